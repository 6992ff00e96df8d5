#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/scripts/ScriptRuntime.h"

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
        // The script wrote more to one stream than the runner keeps, and was stopped.
        outputTooLarge,
    };

    // The most bytes of a script's output or standard error quoted in a message (and kept as the
    // text payload); longer texts are cut and marked as cut.
    static constexpr std::size_t kQuotedOutputLimit = 64 * 1024;

    static ScriptRunnerError workflowNotFound(std::string workflowID);
    static ScriptRunnerError scriptNotFound(std::string path);
    static ScriptRunnerError runtimeNotFound(ScriptRuntime runtime);
    static ScriptRunnerError invalidPath(std::string path);
    static ScriptRunnerError timedOut(double seconds);
    static ScriptRunnerError nonZeroExitCode(std::int32_t exitCode, std::string standardError,
                                             std::size_t quoteLimit = kQuotedOutputLimit);
    static ScriptRunnerError invalidJSONOutput(std::string output, std::size_t quoteLimit = kQuotedOutputLimit);
    static ScriptRunnerError terminatedBySignal(int signal, std::string standardError,
                                                std::size_t quoteLimit = kQuotedOutputLimit);
    // `stream` is "stdout" or "stderr"; `limit` the bytes kept of it.
    static ScriptRunnerError outputTooLarge(std::string stream, std::size_t limit);

    // `text` itself when it has at most `limit` bytes; otherwise its first whole characters within
    // `limit` bytes followed by a line saying how much was cut.
    static std::string quotedOutput(std::string text, std::size_t limit = kQuotedOutputLimit);

    Kind kind() const noexcept { return kind_; }
    // The text payload: identifier, path, output or standard error (untrimmed); empty otherwise.
    const std::string& text() const noexcept { return text_; }
    ScriptRuntime runtime() const noexcept { return runtime_; }
    double seconds() const noexcept { return seconds_; }
    // The exit code, or the signal number for terminatedBySignal.
    std::int32_t code() const noexcept { return code_; }
    // The byte limit that outputTooLarge went past.
    std::size_t limit() const noexcept { return limit_; }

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
    std::size_t limit_ = 0;
};

}  // namespace vantrel
