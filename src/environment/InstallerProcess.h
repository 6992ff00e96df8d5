#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripts/ChildProcess.h"

namespace vantrel {

// An install (a package installer, a model download) stopped because its caller asked.
class InstallCancelledError : public std::runtime_error {
public:
    InstallCancelledError() : std::runtime_error("The install was cancelled.") {}
    static const char* typeName() noexcept { return "InstallCancelledError"; }
};

// What a finished installer child left.
struct InstallerProcessResult {
    ChildExitStatus status;
    std::string standardOutput;  // empty when the bytes were not valid UTF-8
    std::string standardError;   // likewise

    // Standard error, or standard output when standard error is empty: what a failure reports.
    const std::string& failureText() const { return standardError.empty() ? standardOutput : standardError; }
};

namespace InstallerProcess {

// True for variable names that usually hold credentials (API keys, tokens, passwords); such
// variables are not handed to package installers and servers, which run third-party code.
bool isSecretEnvironmentName(std::string_view name);

// The application's environment without its secret-looking variables, with `additions` added or
// replacing entries of the same name.
ChildEnvironment environment(const ChildEnvironment& additions);

// Runs an installer to its end: no time limit, stdin at end of file, both outputs collected.
// Throws InstallCancelledError when `stop` fires (the child's group is stopped and reaped first),
// and std::system_error when the child cannot be started.
InstallerProcessResult run(const std::filesystem::path& executable, std::vector<std::string> arguments,
                           const ChildEnvironment& additions,
                           std::optional<std::filesystem::path> workingDirectory = std::nullopt,
                           std::stop_token stop = {});

}  // namespace InstallerProcess

// Serialises installs into one folder across threads and processes: a process-wide mutex per lock
// file and an exclusive flock on the file itself (created when missing). Waiting ends early with
// InstallCancelledError when `stop` fires. Released on destruction.
class InstallLock {
public:
    InstallLock(const std::filesystem::path& lockFile, std::stop_token stop = {});
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

private:
    std::shared_ptr<std::timed_mutex> mutex_;
    int fd_ = -1;
};

}  // namespace vantrel
