/*
 * Launches one workflow script as a child process and turns its outcome into a ScriptResult or a
 * ScriptRunnerError. Constructors fill in whichever of the two lookup functions the caller left
 * empty, so `run` can call both without testing them. Each run resolves the script path first and
 * the interpreter second, then builds the child's environment and limits, and finally sorts the
 * outcome into limit, time-out, signal, exit code or success. Nothing is cached between runs: both
 * paths are looked up again every time.
 */
#include "core/scripts/DefaultScriptRunner.h"

#include <system_error>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/scripts/ChildProcess.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "core/workflow/WorkflowBundleLocator.h"

namespace vantrel {

namespace fs = std::filesystem;

DefaultScriptRunner::DefaultScriptRunner(ResourceBundle bundle) : DefaultScriptRunner(std::move(bundle), Options{}) {}

DefaultScriptRunner::DefaultScriptRunner(ResourceBundle bundle, Options options)
    : bundle_(std::move(bundle)), options_(std::move(options)) {
    // The lambda holds its own copy of the companion directory instead of `this`, so the stored
    // function stays valid when the runner is copied or moved.
    if (!options_.runtimeURLProvider) {
        options_.runtimeURLProvider = [companion = options_.companionDirectory](ScriptRuntime runtime,
                                                                                const ResourceBundle&) {
            return defaultRuntimeURL(runtime, companion);
        };
    }
    if (!options_.activeInstalledBundle) options_.activeInstalledBundle = &activeInstalledBundleDirectory;
}

std::optional<fs::path> DefaultScriptRunner::currentExecutableDirectory() {
    std::error_code error;
    // The kernel's link names the running binary itself, whatever the current directory or
    // argv[0]. If it can't be read there is no companion directory, and only a managed runtime can
    // then be found.
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return executable.parent_path();
}

std::optional<fs::path> DefaultScriptRunner::activeInstalledBundleDirectory(const std::string& workflowID) {
    // Asked afresh on every run, so an install or activation takes effect at the next one.
    auto reference = WorkflowBundleLocator().activeInstalledWorkflowReference(workflowID);
    if (!reference) return std::nullopt;
    return reference->directoryURL;
}

fs::path DefaultScriptRunner::defaultRuntimeURL(ScriptRuntime runtime, const std::optional<fs::path>& companionDirectory) {
    // Every failure of the managed lookup leads to the fallback, including a file-system error
    // from creating the runtime folder, not just runtimeNotFound.
    try {
        return ManagedRuntimeLocator::runtimeExecutableURL(runtime, currentManagedRuntimeArchitecture);
    } catch (...) {
        // No usable managed runtime: fall back to the companion beside the executable.
    }
    if (!companionDirectory) throw ScriptRunnerError::runtimeNotFound(runtime);
    fs::path candidate = *companionDirectory / ("vantrel-" + std::string(toText(runtime)));
    std::error_code error;
    if (!fs::exists(candidate, error)) throw ScriptRunnerError::runtimeNotFound(runtime);
    return candidate;
}

fs::path DefaultScriptRunner::resolveScriptURL(const std::string& workflowID, const std::string& relativePath) const {
    // This is a plain substring test, so "../x.py" is refused and so is a name like "a..b.py".
    if (relativePath.find("..") != std::string::npos) throw ScriptRunnerError::invalidPath(relativePath);

    fs::path base;
    if (auto installed = options_.activeInstalledBundle(workflowID)) {
        // An installed version takes precedence over the built-in copy. The built-in branch uses
        // the ID as a folder name, so there it must be a single path component; an ID that isn't
        // is reported as workflowNotFound.
        base = *installed;
    } else if (!bundle_.resourcesDirectory || !FileSystem::isSafePathComponent(workflowID)) {
        throw ScriptRunnerError::workflowNotFound(workflowID);
    } else {
        base = *bundle_.resourcesDirectory / "Workflows" / workflowID;
    }

    fs::path script = FileSystem::joinUnder(base, relativePath);
    std::error_code error;
    if (!fs::exists(script, error)) throw ScriptRunnerError::scriptNotFound(relativePath);
    // The child starts in the invocation's working directory, where a relative script path would
    // point somewhere else.
    return fs::absolute(script);
}

ScriptResult DefaultScriptRunner::run(const ScriptInvocation& invocation, std::stop_token stop) const {
    fs::path script = resolveScriptURL(invocation.workflowID, invocation.spec.relativePath);
    fs::path interpreter = options_.runtimeURLProvider(invocation.spec.runtime, bundle_);

    ChildProcessOptions child;
    child.executable = interpreter;
    child.arguments = {script.string()};
    child.environment = ChildProcess::currentEnvironment();
    child.environment["PYTHONUNBUFFERED"].assign(1, '1');  // (not = "1": a g++ 12 -Wrestrict false alarm)
    // Applied last, so the invocation's variables override both the inherited ones and
    // PYTHONUNBUFFERED.
    for (const auto& [name, value] : invocation.environment) child.environment[name] = value;
    child.workingDirectory = invocation.workingDirectory;
    child.terminateGrace = options_.terminateGrace;
    child.maxCapturedBytes = options_.maxCapturedOutputBytes;

    // Taken after both lookups, so the time spent searching does not count against the script's
    // time-out.
    auto deadline = ChildProcess::deadlineAfter(invocation.spec.timeoutSeconds);
    ChildProcessResult outcome = ChildProcess::run(child, invocation.inputJSON, deadline, stop);

    // The limit and the time-out are tested before the exit status because a child stopped for
    // either may also have ended by a signal, which would otherwise be reported as
    // terminatedBySignal. The optional holds a stream number: 1 is stdout, anything else is
    // reported as stderr.
    if (outcome.outputLimitExceeded) {
        throw ScriptRunnerError::outputTooLarge(*outcome.outputLimitExceeded == 1 ? "stdout" : "stderr",
                                                options_.maxCapturedOutputBytes);
    }
    if (outcome.timedOut) throw ScriptRunnerError::timedOut(invocation.spec.timeoutSeconds);
    // Error output that is not valid UTF-8 is dropped whole from the failure message. A successful
    // result keeps the raw bytes.
    std::string errorText = Text::isValidUTF8(outcome.standardError) ? outcome.standardError : std::string();
    const std::size_t quoteLimit = options_.maxQuotedOutputBytes;
    if (outcome.status.kind == ChildExitStatus::Kind::Signaled)
        throw ScriptRunnerError::terminatedBySignal(outcome.status.value, std::move(errorText), quoteLimit);
    if (outcome.status.value != 0)
        throw ScriptRunnerError::nonZeroExitCode(outcome.status.value, std::move(errorText), quoteLimit);

    ScriptResult result;
    result.exitCode = 0;
    result.standardOutput = std::move(outcome.standardOutput);
    result.standardError = std::move(outcome.standardError);
    result.duration = outcome.durationSeconds;
    return result;
}

}  // namespace vantrel
