/*
 * Checks the parts shared by script runners: error messages and equality, reading a ScriptSpec,
 * decoding standard output, and the typed run of JSONScriptRunner. No process is started; a small
 * counting runner stands in where a run is needed. Its counter shows whether a call got as far as
 * running, which is how the last test proves that unusable input is refused beforehand. Errors are
 * compared as whole values, payload included, so a changed payload fails as surely as a changed
 * kind.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/scripts/ScriptEnvelopes.h"
#include "core/scripts/ScriptRunner.h"

using vantrel::ScriptRunnerError;
using vantrel::ScriptRuntime;
using vantrel::ScriptSpec;

TEST(ScriptRunnerError, MessagesFollowTheFixedTexts) {
    struct Case {
        ScriptRunnerError error;
        std::string message;
    };
    // Seconds are cut toward zero, not rounded: 59.99 shows as 59, 0.5 as 0 and -2.5 as -2.
    // Standard error is trimmed, including Unicode spaces such as U+2003, and if nothing is left
    // the colon goes too. Output that isn't valid JSON is quoted untrimmed, since the stray
    // characters may be the cause.
    const Case cases[] = {
        {ScriptRunnerError::workflowNotFound("wf-1"), "Workflow not found: wf-1"},
        {ScriptRunnerError::scriptNotFound("scripts/run.py"), "Workflow script not found: scripts/run.py"},
        {ScriptRunnerError::runtimeNotFound(ScriptRuntime::python),
         "python runtime not found. Install it from Settings first."},
        {ScriptRunnerError::runtimeNotFound(ScriptRuntime::node),
         "node runtime not found. Install it from Settings first."},
        {ScriptRunnerError::invalidPath("../x.py"), "Invalid script path: ../x.py"},
        {ScriptRunnerError::timedOut(30.0), "Script timed out after 30s."},
        {ScriptRunnerError::timedOut(59.99), "Script timed out after 59s."},
        {ScriptRunnerError::timedOut(0.5), "Script timed out after 0s."},
        {ScriptRunnerError::timedOut(-2.5), "Script timed out after -2s."},
        {ScriptRunnerError::nonZeroExitCode(3, " \n\t\n"), "Script failed with exit code 3."},
        {ScriptRunnerError::nonZeroExitCode(2, "first\nsecond\n"), "Script failed with exit code 2: first\nsecond"},
        {ScriptRunnerError::nonZeroExitCode(-1, "\u2003boom\u00a0"), "Script failed with exit code -1: boom"},
        {ScriptRunnerError::invalidJSONOutput(""), "Script output isn't valid JSON: "},
        {ScriptRunnerError::invalidJSONOutput(" raw \n"), "Script output isn't valid JSON:  raw \n"},
        {ScriptRunnerError::terminatedBySignal(9, ""), "Script was terminated by signal 9 (SIGKILL)."},
        {ScriptRunnerError::terminatedBySignal(15, "bye\n"), "Script was terminated by signal 15 (SIGTERM): bye"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.error.what()), c.message);
    EXPECT_EQ(ScriptRunnerError::nonZeroExitCode(2, "first\n").text(), "first\n");  // payload stays untrimmed
}

TEST(ScriptRunnerError, EqualityComparesCaseAndPayloads) {
    EXPECT_FALSE(ScriptRunnerError::scriptNotFound("a.py") == ScriptRunnerError::invalidPath("a.py"));
    EXPECT_FALSE(ScriptRunnerError::nonZeroExitCode(1, "x") == ScriptRunnerError::nonZeroExitCode(1, "y"));
    // Number and text are the same, so only the kind of error tells an exit code of 9 from signal
    // 9.
    EXPECT_FALSE(ScriptRunnerError::nonZeroExitCode(9, "") == ScriptRunnerError::terminatedBySignal(9, ""));
    EXPECT_TRUE(ScriptRunnerError::timedOut(30) == ScriptRunnerError::timedOut(30.0));
    EXPECT_FALSE(ScriptRunnerError::runtimeNotFound(ScriptRuntime::python) ==
                 ScriptRunnerError::runtimeNotFound(ScriptRuntime::node));
}

TEST(ScriptSpecJSON, ReadsStrictlyAndRoundTrips) {
    // Unknown keys are ignored and the integer 45 is accepted as a double.
    auto spec = vantrel::scriptSpecFromJSON(
        nlohmann::json::parse(R"({"runtime":"node","relativePath":" a/b.js ","timeoutSeconds":45,"extra":1})"));
    EXPECT_EQ(spec.runtime, ScriptRuntime::node);
    EXPECT_EQ(spec.relativePath, " a/b.js ");  // verbatim
    EXPECT_EQ(spec.timeoutSeconds, 45.0);

    // In turn: a missing limit, a runtime in the wrong case, a null path, a number given as text,
    // and a root that isn't an object. Each is valid JSON, so the exception comes from reading the
    // spec and not from parsing.
    for (const char* bad : {R"({"runtime":"node","relativePath":"a.js"})",
                            R"({"runtime":"Python","relativePath":"a.py","timeoutSeconds":1})",
                            R"({"runtime":"python","relativePath":null,"timeoutSeconds":1})",
                            R"({"runtime":"python","relativePath":"a.py","timeoutSeconds":"1"})",
                            R"(["python"])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(vantrel::scriptSpecFromJSON(nlohmann::json::parse(bad)), vantrel::DecodingError);
    }

    ScriptSpec original{ScriptRuntime::python, "scripts/x.py", 12.5};
    // Goes through dumped text, so it covers what is really written and not just the JSON value in
    // memory.
    EXPECT_EQ(vantrel::scriptSpecFromJSON(nlohmann::json::parse(vantrel::toJSON(original).dump())), original);
}

TEST(ScriptJSONOutput, AcceptsOnlyOneJSONValueWithWhiteSpace) {
    EXPECT_EQ(vantrel::decodeScriptJSONOutput<nlohmann::json>(" {\"a\":1}\n")["a"], 1);
    struct Case {
        std::string output;
        std::string payload;
    };
    // Bytes that aren't UTF-8 are replaced by a fixed note, while other refused output is quoted
    // as it came. The explicit length 13 carries the string past the NUL that follows the
    // seven-character object; without it the text would end there and look valid.
    for (const Case& c : {Case{"progress\n{\"a\":1}\n", "progress\n{\"a\":1}\n"}, Case{"{} {}", "{} {}"},
                          Case{"", ""}, Case{"\xff\xfe", "<non-utf8 stdout>"},
                          Case{std::string("{\"a\":1}\0garbage", 13), std::string("{\"a\":1}\0garbage", 13)},
                          Case{"[1.5e+9999]", "[1.5e+9999]"}}) {
        try {
            vantrel::decodeScriptJSONOutput<nlohmann::json>(c.output);
            ADD_FAILURE() << "accepted " << c.output;
        } catch (const ScriptRunnerError& error) {
            EXPECT_EQ(error, ScriptRunnerError::invalidJSONOutput(c.payload));
        }
    }
    // The right JSON but the wrong shape for the record is refused the same way.
    EXPECT_THROW(vantrel::decodeScriptJSONOutput<ScriptSpec>(R"({"runtime":"ruby"})"), ScriptRunnerError);
}

TEST(ScriptJSONOutput, DeeplyNestedOutputIsRefusedNotACrash) {
    const std::size_t depth = 200000;
    std::string output = R"({"outputs":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    try {
        vantrel::decodeScriptJSONOutput<vantrel::ScriptBlockOutputEnvelope>(output);
        ADD_FAILURE() << "accepted nesting " << depth << " levels deep";
    } catch (const ScriptRunnerError& error) {
        // Both sides are made by the same factory, so a default cap on quoted output would shorten
        // them alike.
        EXPECT_EQ(error, ScriptRunnerError::invalidJSONOutput(output));
    }
    EXPECT_NO_THROW(vantrel::decodeScriptJSONOutput<vantrel::ScriptBlockOutputEnvelope>(R"({"outputs":{"a":[[1]]}})"));
}

namespace {

// Counts the runs it is asked for and answers every one with an empty object.
class CountingRunner : public vantrel::JSONScriptRunner {
public:
    using JSONScriptRunner::run;
    // Mutable because run is const and still has to count.
    mutable int runs = 0;
    vantrel::ScriptResult run(const vantrel::ScriptInvocation&, std::stop_token) const override {
        ++runs;
        // Exit code 0 with "{}" is what the typed overload then decodes as its result.
        return vantrel::ScriptResult{0, "{}", "", 0};
    }
};

}  // namespace

TEST(JSONScriptRunner, AnInputWithoutAJSONFormRunsNothing) {
    const CountingRunner runner;
    const ScriptSpec spec{ScriptRuntime::python, "a.py", 5};
    const double infinity = std::numeric_limits<double>::infinity();
    // JSON has no NaN or infinity, and nlohmann::json writes them as null, so a script would
    // silently get a different input. The cases put such a value in a record, deep inside nested
    // containers, and directly in an array.
    const nlohmann::json cases[] = {
        vantrel::toJSON(ScriptSpec{ScriptRuntime::python, "a.py", std::nan("")}),
        nlohmann::json{{"outer", {{"list", {1, -infinity}}}}},
        nlohmann::json::array({infinity}),
    };
    for (const auto& input : cases) {
        // The caller's input is at fault, hence std::invalid_argument and not a ScriptRunnerError.
        EXPECT_THROW(runner.run<nlohmann::json>("wf", spec, input), std::invalid_argument);
    }
    // A typed record is written through its own JSON form, so it is checked the same way.
    EXPECT_THROW(runner.run<nlohmann::json>("wf", spec, ScriptSpec{ScriptRuntime::node, "b.js", infinity}),
                 std::invalid_argument);
    // Four refused calls and still no run: the check comes before the runner is asked for
    // anything.
    EXPECT_EQ(runner.runs, 0);

    // The same kind of record with a finite 1.5 goes through and runs once, so it was the value
    // that was refused and not the type.
    EXPECT_EQ(runner.run<nlohmann::json>("wf", spec, ScriptSpec{ScriptRuntime::node, "b.js", 1.5}),
              nlohmann::json::object());
    EXPECT_EQ(runner.runs, 1);
}
