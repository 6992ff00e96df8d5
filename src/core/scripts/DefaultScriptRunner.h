#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/AppSupportPaths.h"
#include "core/scripts/ScriptRunner.h"

namespace vantrel {

// Runs a workflow's script: finds it in the workflow's active installed version (else in the
// built-in copy under the resources' Workflows/<id>/), finds the interpreter (a managed runtime,
// else a companion "vantrel-<runtime>" beside the application's executable), and runs
// `<interpreter> <absolute script path>` with the input on stdin under the ScriptSpec's time-out.
// Immutable; any number of runs may proceed at once from any threads.
class DefaultScriptRunner final : public JSONScriptRunner {
public:
    // Chooses the interpreter for a runtime; may throw (its error passes through).
    using RuntimeURLProvider = std::function<std::filesystem::path(ScriptRuntime, const ResourceBundle&)>;
    // The folder of a workflow's active installed version, if there is one.
    using ActiveInstalledBundleLookup = std::function<std::optional<std::filesystem::path>(const std::string&)>;

    struct Options {
        RuntimeURLProvider runtimeURLProvider;             // default: defaultRuntimeURL
        ActiveInstalledBundleLookup activeInstalledBundle; // default: the installed bundles in the data root
        // Where companion runtimes live; default: the folder of the running executable.
        std::optional<std::filesystem::path> companionDirectory = currentExecutableDirectory();
        // How long a timed-out or cancelled script gets to go after SIGTERM before SIGKILL.
        std::chrono::milliseconds terminateGrace{3000};
        // The most bytes kept of each output stream; a script that writes more is stopped and
        // fails with outputTooLarge, so a runaway script cannot exhaust the application's memory.
        std::size_t maxCapturedOutputBytes = 64 * 1024 * 1024;
        // The most bytes of standard error quoted in a failure's message.
        std::size_t maxQuotedOutputBytes = ScriptRunnerError::kQuotedOutputLimit;
    };

    explicit DefaultScriptRunner(ResourceBundle bundle);
    DefaultScriptRunner(ResourceBundle bundle, Options options);

    using JSONScriptRunner::run;
    ScriptResult run(const ScriptInvocation& invocation, std::stop_token stop) const override;

    // The managed runtime for the build's architecture, else the companion runtime
    // `companionDirectory`/vantrel-<runtime>; otherwise runtimeNotFound.
    static std::filesystem::path defaultRuntimeURL(ScriptRuntime runtime,
                                                   const std::optional<std::filesystem::path>& companionDirectory);

    // The active installed version of a workflow under <data root>/bundles, or nothing.
    static std::optional<std::filesystem::path> activeInstalledBundleDirectory(const std::string& workflowID);

    static std::optional<std::filesystem::path> currentExecutableDirectory();

    const ResourceBundle& bundle() const { return bundle_; }

private:
    std::filesystem::path resolveScriptURL(const std::string& workflowID, const std::string& relativePath) const;

    ResourceBundle bundle_;
    Options options_;
};

}  // namespace vantrel
