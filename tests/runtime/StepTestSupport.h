#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/profile/ClientProfile.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/ManualClock.h"
#include "runtime/StepDispatching.h"
#include "support/ScopedEnvironmentVariable.h"

namespace vantrel::testing {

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

// Engine services with a manual clock and nothing else; tests add the services a step uses.
inline EngineServices servicesWithClock(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>()) {
    EngineServices services;
    services.clock = std::move(clock);
    return services;
}

// A step of the given type; config and action as given.
inline FlowStep makeStep(std::string type, std::string id, std::string name, WorkflowValueObject config = {},
                         std::optional<WorkflowValueObject> action = std::nullopt) {
    FlowStep step;
    step.id = std::move(id);
    step.name = std::move(name);
    step.type = std::move(type);
    if (!config.empty()) step.config = std::move(config);
    step.action = std::move(action);
    return step;
}

inline FlowDefinition makeWorkflow(std::string id) {
    FlowDefinition workflow;
    workflow.id = std::move(id);
    workflow.name = "Test flow";
    workflow.version = "1.0.0";
    return workflow;
}

inline WorkflowValue text(std::string value) { return WorkflowValue::string(std::move(value)); }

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
