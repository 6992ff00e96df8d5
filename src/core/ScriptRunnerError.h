#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/ScriptRuntime.h"

namespace vantrel {

// The ways running a workflow script can fail. `what()` is the fixed English message.
class ScriptRunnerError : public std::runtime_error {
public:
    enum class Kind {
        workflowNotFound,
        scriptNotFound,
        runtimeNotFound,
        invalidPath,
        timedOut,
        nonZeroExitCode,
        invalidJSONOutput,
        // The child was ended by a signal; kept apart from exit codes so that a kill is never
        // reported as "exit code 9".
        terminatedBySignal,
    };

    static ScriptRunnerError workflowNotFound(std::string workflowID);
    static ScriptRunnerError scriptNotFound(std::string path);
    static ScriptRunnerError runtimeNotFound(ScriptRuntime runtime);
    static ScriptRunnerError invalidPath(std::string path);
    static ScriptRunnerError timedOut(double seconds);
    static ScriptRunnerError nonZeroExitCode(std::int32_t exitCode, std::string standardError);
    static ScriptRunnerError invalidJSONOutput(std::string output);
    static ScriptRunnerError terminatedBySignal(int signal, std::string standardError);

    Kind kind() const noexcept { return kind_; }
    // The text payload: identifier, path, output or standard error (untrimmed); empty otherwise.
    const std::string& text() const noexcept { return text_; }
    ScriptRuntime runtime() const noexcept { return runtime_; }
    double seconds() const noexcept { return seconds_; }
    // The exit code, or the signal number for terminatedBySignal.
    std::int32_t code() const noexcept { return code_; }

    static const char* typeName() noexcept { return "ScriptRunnerError"; }

    // Same case and equal payloads; texts by content, seconds as numbers.
    friend bool operator==(const ScriptRunnerError& lhs, const ScriptRunnerError& rhs);

private:
    ScriptRunnerError(Kind kind, std::string message);

    Kind kind_;
    std::string text_;
    ScriptRuntime runtime_ = ScriptRuntime::python;
    double seconds_ = 0;
    std::int32_t code_ = 0;
};

}  // namespace vantrel
