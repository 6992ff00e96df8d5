#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/scripts/ScriptRunnerError.h"
#include "core/scripts/ScriptRuntime.h"
#include "core/yaml/JSONText.h"

namespace vantrel {

// What to run and for how long.
struct ScriptSpec {
    ScriptRuntime runtime = ScriptRuntime::python;
    std::string relativePath;    // the script, relative to the workflow bundle's folder
    double timeoutSeconds = 0;

    friend bool operator==(const ScriptSpec&, const ScriptSpec&) = default;
};

// JSON form with camel-case keys; every key is required and typed strictly. Reading throws
// DecodingError.
nlohmann::json toJSON(const ScriptSpec& spec);
ScriptSpec scriptSpecFromJSON(const nlohmann::json& json);
void to_json(nlohmann::json& json, const ScriptSpec& spec);
void from_json(const nlohmann::json& json, ScriptSpec& spec);

// One run request.
struct ScriptInvocation {
    std::string workflowID;
    ScriptSpec spec;
    std::string inputJSON;                              // written whole to the script's stdin
    std::map<std::string, std::string> environment;     // on top of the application's environment
    std::optional<std::filesystem::path> workingDirectory;
};

// A run that ended with exit code 0.
struct ScriptResult {
    std::int32_t exitCode = 0;
    std::string standardOutput;
    std::string standardError;
    double duration = 0;   // seconds, from just before the launch until both streams were read
};

// Runs one workflow script and waits for it. Implementations are immutable and callable from any
// thread at once. Failures are ScriptRunnerError, or std::system_error when the child cannot start.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;

    // `stop` cancels: a still-running child is asked to end, and the run reports how it ended.
    virtual ScriptResult run(const ScriptInvocation& invocation, std::stop_token stop) const = 0;
    ScriptResult run(const ScriptInvocation& invocation) const { return run(invocation, std::stop_token{}); }
};

// Reads a script's whole standard output as one JSON value of type Output; any other text (a log
// line before it, a second value after it) fails with invalidJSONOutput carrying the output, or
// "<non-utf8 stdout>" when the bytes are not UTF-8.
template <class Output>
Output decodeScriptJSONOutput(const std::string& standardOutput);

// A runner that also exchanges typed records: Input must convert to nlohmann::json and Output
// from it (to_json / from_json).
class JSONScriptRunner : public ScriptRunner {
public:
    using ScriptRunner::run;

    template <class Output, class Input>
    Output run(const std::string& workflowID, const ScriptSpec& spec, const Input& input,
               std::stop_token stop = {}) const {
        ScriptInvocation invocation;
        invocation.workflowID = workflowID;
        invocation.spec = spec;
        // A failure here (a non-finite number, text that is not UTF-8) runs nothing.
        invocation.inputJSON = JSONText::dump(nlohmann::json(input));
        ScriptResult result = run(invocation, stop);
        return decodeScriptJSONOutput<Output>(result.standardOutput);
    }
};

namespace detail {
[[noreturn]] void throwInvalidJSONOutput(const std::string& standardOutput);
// Parses a script's output as one JSON text (JSONText::parse).
nlohmann::json parseScriptOutput(const std::string& standardOutput);
}

template <class Output>
Output decodeScriptJSONOutput(const std::string& standardOutput) {
    try {
        return detail::parseScriptOutput(standardOutput).get<Output>();
    } catch (const std::exception&) {
        detail::throwInvalidJSONOutput(standardOutput);
    }
}

}  // namespace vantrel
