#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/ClientProfile.h"
#include "core/WorkflowLoader.h"

namespace vantrel::testing {

// Sets (or, with no value, unsets) one environment variable while the object lives.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
        if (value) setenv(name_.c_str(), value->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ~ScopedEnvironmentVariable() {
        if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The receipts client's profile, as the built-in example describes it.
inline ClientProfile receiptsProfile(std::optional<std::string> targetYearMonth = std::nullopt) {
    ClientProfile profile;
    profile.clientName = "Acme";
    profile.approvers.owner = "owner@example.com";
    profile.gmail.account = "me@example.com";
    profile.gmail.authMethod = "oauth";
    profile.gmail.searchQuery = "has:attachment filename:pdf";
    profile.gmail.targetYearMonth = std::move(targetYearMonth);
    profile.paths.receiptsRoot = "~/Receipts";
    profile.paths.folderNameTemplate = "{{YYYY}}_{{MM}}_Receipts";
    profile.monthlyLLMBudgetUSD = 25;
    return profile;
}

// Runs `action` and returns the message of the WorkflowLoaderError it throws ("" when it throws
// nothing; other exceptions propagate).
inline std::string loaderErrorMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(error.kind(), WorkflowLoaderError::Kind::InvalidResourcePath);
        return error.what();
    }
    return {};
}

}  // namespace vantrel::testing
