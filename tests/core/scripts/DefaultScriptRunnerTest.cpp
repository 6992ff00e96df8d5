/*
 * Runs real Python and Node scripts through DefaultScriptRunner and checks either the captured
 * output or the ScriptRunnerError that explains a failure. The fixture prepares a temporary data
 * root with interpreter links and a temporary resources folder; a test writes its scripts with
 * builtIn(), describes the call with invocation(), and passes it to runner() or failure(). Scripts
 * must be written before the run, because workflow, script and interpreter are looked up in those
 * folders. The links need /usr/bin/python3 and /usr/bin/node on the machine. Timeouts and
 * cancellation play out in real time against scripts that sleep for 30 s.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/scripts/DefaultScriptRunner.h"
#include "core/scripts/ScriptEnvelopes.h"
#include "support/TempDir.h"

using namespace vantrel;
namespace vt = vantrel::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A data root with managed runtimes that are links to the system's interpreters, and a resources
// folder with one built-in workflow "demo".
class DefaultScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [runtime, version, target] : {std::tuple{"python", "3.10.20+20260414", "/usr/bin/python3"},
                                                std::tuple{"node", "24.14.1", "/usr/bin/node"}}) {
            // The folder must carry the exact version the catalogue pins, or the lookup finds no
            // runtime. The extra "dist" level is fine because the locator searches below the
            // version folder for a path ending in bin/python3 or bin/node.
            fs::path bin = root.path() / "managed-runtimes" / runtime / version / "dist/bin";
            fs::create_directories(bin);
            fs::create_symlink(target, bin / (std::string(runtime) == "python" ? "python3" : "node"));
        }
        fs::create_directories(resources.path() / "Workflows/demo");
    }

    void builtIn(const std::string& relative, const std::string& text) {
        vt::writeFile(resources.path() / "Workflows/demo" / relative, text);
    }

    // Overwrites two options whatever the caller passed: no companion folder, so a runtime can
    // come only from the data root, and a 300 ms grace, so a script that ignores the first stop
    // request doesn't hold the test up. A test that needs a companion has to construct its own
    // runner.
    DefaultScriptRunner runner(DefaultScriptRunner::Options options = {}) {
        options.companionDirectory = std::nullopt;
        options.terminateGrace = 300ms;
        return DefaultScriptRunner(ResourceBundle::at(resources.path()), std::move(options));
    }

    // The workflow is fixed to "demo", the one SetUp creates. The default limit of 20 s is shorter
    // than the 30 s sleeps used below, so a script that isn't stopped some other way still ends in
    // a timeout.
    static ScriptInvocation invocation(ScriptRuntime runtime, std::string path, std::string input = "",
                                       double timeout = 20) {
        ScriptInvocation call;
        call.workflowID = "demo";
        call.spec = ScriptSpec{runtime, std::move(path), timeout};
        call.inputJSON = std::move(input);
        return call;
    }

    // Turns the expected exception into a value, so tests can compare it with ==. Another
    // exception type isn't caught here and fails the test through GoogleTest.
    ScriptRunnerError failure(const ScriptInvocation& call, DefaultScriptRunner::Options options = {}) {
        try {
            runner(std::move(options)).run(call);
        } catch (const ScriptRunnerError& error) {
            return error;
        }
        // ADD_FAILURE doesn't leave the function, so a value must still be returned. The
        // placeholder matches no error the tests expect, which makes the caller's comparison fail
        // too.
        ADD_FAILURE() << "the run succeeded";
        return ScriptRunnerError::workflowNotFound("<none>");
    }

    // Declared first, so it is destroyed last and the data root stays in force while the resources
    // folder is removed.
    vt::ScopedDataRoot root;
    vt::TempDir resources;
};

// Two names and a factor of 3 give the count of 6 that the scripts compute. The non-ASCII "bé"
// shows that text survives the trip to the script and back.
ScriptBlockInputEnvelope sampleEnvelope() {
    ScriptBlockInputEnvelope envelope;
    envelope.inputs = {{"names", WorkflowValue::array({WorkflowValue::string("a"), WorkflowValue::string("bé")})},
                       {"factor", WorkflowValue::integer(3)}};
    envelope.context = ScriptBlockExecutionContext{"demo", "Demo", "step-2", "demo.count", "1.0.0", "/bundle",
                                                   "/staging", {{"step-1", "done"}}};
    return envelope;
}

}  // namespace

TEST_F(DefaultScriptRunnerTest, RunsPythonAndNodeScriptBlocksThroughEnvelopes) {
    // Progress goes to standard error because standard output must hold the envelope and nothing
    // else. The script also returns PYTHONUNBUFFERED as it sees it, which makes the runner's
    // default visible.
    builtIn("scripts/count.py", R"(import json, os, sys
envelope = json.load(sys.stdin)
inputs, context = envelope["inputs"], envelope["context"]
print("working", file=sys.stderr)
json.dump({"outputs": {"count": len(inputs["names"]) * inputs["factor"], "step": context["step_id"],
                       "previous": context["previous_outputs"]["step-1"], "last": inputs["names"][-1],
                       "unbuffered": os.environ.get("PYTHONUNBUFFERED")},
           "audit": {"runtime": "python"}}, sys.stdout)
)");
    // The reply is written on the "end" event, so this script finishes only if the runner closes
    // standard input after sending the envelope.
    builtIn("count.js", R"(let text = "";
process.stdin.on("data", (chunk) => (text += chunk));
process.stdin.on("end", () => {
  const { inputs, context } = JSON.parse(text);
  process.stdout.write(JSON.stringify({ outputs: { count: inputs.names.length * inputs.factor,
    step: context.step_id, previous: context.previous_outputs["step-1"], last: inputs.names.at(-1) } }) + "\n");
});
)");
    auto envelope = sampleEnvelope();
    for (auto [runtime, script] : {std::pair{ScriptRuntime::python, "scripts/count.py"},
                                   std::pair{ScriptRuntime::node, "count.js"}}) {
        SCOPED_TRACE(script);
        auto result = runner().run(invocation(runtime, script, encodeJSON(envelope)));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_GT(result.duration, 0);
        auto output = decodeScriptBlockOutputEnvelope(result.standardOutput);
        EXPECT_EQ(output.outputs.at("count"), WorkflowValue::integer(6));
        EXPECT_EQ(output.outputs.at("step"), WorkflowValue::string("step-2"));
        EXPECT_EQ(output.outputs.at("previous"), WorkflowValue::string("done"));
        EXPECT_EQ(output.outputs.at("last"), WorkflowValue::string("bé"));
        // Only the Python script returns "unbuffered" and an audit. The invocation sets no
        // environment, so the "1" is not something the call asked for.
        if (runtime == ScriptRuntime::python) {
            EXPECT_EQ(output.outputs.at("unbuffered"), WorkflowValue::string("1"));
            EXPECT_EQ(result.standardError, "working\n");
            ASSERT_TRUE(output.audit.has_value());
        }
    }

    // The typed form encodes the record and decodes the output record.
    auto typed = runner().run<ScriptBlockOutputEnvelope>("demo", ScriptSpec{ScriptRuntime::python, "scripts/count.py", 20},
                                                         envelope);
    EXPECT_EQ(typed.outputs.at("count"), WorkflowValue::integer(6));
}

TEST_F(DefaultScriptRunnerTest, EnvironmentLayersAndWorkingFolder) {
    // A missing variable prints as null instead of shortening the array, so each value keeps its
    // place. The working folder comes last.
    builtIn("env.py", "import os, json\nprint(json.dumps([os.environ.get(k) for k in "
                      "('PYTHONUNBUFFERED', 'VANTREL_APP_SUPPORT_ROOT', 'EXTRA')] + [os.getcwd()]))\n");
    auto call = invocation(ScriptRuntime::python, "env.py");
    // The first two names compete with values the runner deals with itself; the call's values must
    // win. PYTHONUNBUFFERED, for example, reaches the script as "0" here and as "1" when the call
    // leaves it out.
    call.environment = {{"PYTHONUNBUFFERED", "0"}, {"VANTREL_APP_SUPPORT_ROOT", "/elsewhere"}, {"EXTRA", "x y"}};
    call.workingDirectory = resources.path();
    auto values = nlohmann::json::parse(runner().run(call).standardOutput);
    // Python's getcwd() reports a path with links resolved, so this comparison relies on the
    // temporary folder's path containing none.
    EXPECT_EQ(values, nlohmann::json::array({"0", "/elsewhere", "x y", resources.path().string()}));
}

TEST_F(DefaultScriptRunnerTest, ActiveInstalledVersionWinsOverTheBuiltInCopy) {
    // The inner double quotes are part of the output: run<std::string> decodes standard output as
    // JSON, and a bare word would be refused.
    builtIn("which.py", "print('\"built-in\"')\n");
    fs::path flow = root.path() / "bundles/demo";
    vt::writeFile(flow / "2.0.0/which.py", "print('\"installed\"')\n");
    vt::writeFile(flow / "3.0.0/which.py", "print('\"inactive\"')\n");
    // Both versions get a complete manifest, so the only thing that sets them apart is which one
    // active.json names.
    for (const char* version : {"2.0.0", "3.0.0"}) {
        vt::writeFile(flow / version / "flow.yaml", std::string("flow:\n  id: demo\n  name: Demo\n  version: \"") +
                                                        version + "\"\n  triggers: []\n  steps: []\n");
    }
    // Installed versions exist already, but without active.json none is active and the built-in
    // copy is used.
    EXPECT_EQ(runner().run<std::string>("demo", {ScriptRuntime::python, "which.py", 20}, nullptr), "built-in");
    // Naming 2.0.0 while 3.0.0 is also present shows that the choice follows active.json and not
    // the highest version number.
    vt::writeFile(flow / "active.json", R"({"active_version":"2.0.0","flow_id":"demo","installed_at":"x"})");
    EXPECT_EQ(runner().run<std::string>("demo", {ScriptRuntime::python, "which.py", 20}, nullptr), "installed");
}

TEST_F(DefaultScriptRunnerTest, ResolutionFailuresHappenBeforeAnythingRuns) {
    // The file exists, so the refusals below that use ok.py come from the path, the workflow or
    // the resources and not from a missing script.
    builtIn("ok.py", "print('{}')\n");
    EXPECT_EQ(failure(invocation(ScriptRuntime::python, "a/../ok.py")), ScriptRunnerError::invalidPath("a/../ok.py"));
    // Two dots are refused even inside a file name, where they don't climb to a parent folder. No
    // ok..py exists, so getting invalidPath also shows that the text is checked before the disk.
    EXPECT_EQ(failure(invocation(ScriptRuntime::python, "ok..py")), ScriptRunnerError::invalidPath("ok..py"));
    EXPECT_EQ(failure(invocation(ScriptRuntime::python, "missing.py")), ScriptRunnerError::scriptNotFound("missing.py"));

    auto unknown = invocation(ScriptRuntime::python, "ok.py");
    unknown.workflowID = "a/b";  // never a path into the resources
    EXPECT_EQ(failure(unknown), ScriptRunnerError::workflowNotFound("a/b"));

    // An empty bundle has no built-in workflows, and this data root has no installed ones, so
    // "demo" can't be found in either place. failure() can't be used because its runner gets the
    // resources folder.
    DefaultScriptRunner::Options bare;
    bare.companionDirectory = std::nullopt;
    DefaultScriptRunner noResources(ResourceBundle{}, bare);
    try {
        noResources.run(invocation(ScriptRuntime::python, "ok.py"));
        ADD_FAILURE() << "ran without resources";
    } catch (const ScriptRunnerError& error) {
        EXPECT_EQ(error, ScriptRunnerError::workflowNotFound("demo"));
    }

    // The helper has already switched the companion off, so removing the managed copy leaves Node
    // with no source. ok.js is created first so that the script lookup succeeds and the runtime is
    // what's missing.
    fs::remove_all(root.path() / "managed-runtimes/node");
    builtIn("ok.js", "");
    EXPECT_EQ(failure(invocation(ScriptRuntime::node, "ok.js")), ScriptRunnerError::runtimeNotFound(ScriptRuntime::node));

    // A companion runtime beside the executable serves when no managed one is installed.
    vt::TempDir companion;
    // The companion is looked up by this file name, not as plain "node".
    fs::create_symlink("/usr/bin/node", companion / "vantrel-node");
    vt::writeFile(resources.path() / "Workflows/demo/ok.js", "console.log('[1]')\n");
    // Built directly, because runner() would clear companionDirectory again.
    DefaultScriptRunner::Options beside;
    beside.companionDirectory = companion.path();
    DefaultScriptRunner withCompanion(ResourceBundle::at(resources.path()), beside);
    EXPECT_EQ(withCompanion.run(invocation(ScriptRuntime::node, "ok.js")).standardOutput, "[1]\n");
}

TEST_F(DefaultScriptRunnerTest, ReportsHowAScriptEnded) {
    // Text goes to both streams to show that the message quotes standard error and leaves
    // "partial" out. The final newline is trimmed from the message.
    builtIn("fail.py", "import sys\nprint('partial')\nsys.stderr.write('bad input\\n')\nsys.exit(2)\n");
    builtIn("killed.py", "import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n");
    builtIn("slow.py", "import time\ntime.sleep(30)\n");
    // Ignoring SIGTERM means the polite stop has no effect, so the run can end early only if the
    // runner turns to a forced kill after the grace period.
    builtIn("stubborn.py", "import signal, time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                           "print('ready', flush=True)\ntime.sleep(30)\n");
    // Both streams get far more than a pipe buffer holds, one after the other. A runner that read
    // them in turn, or waited for the exit before reading, could block forever.
    builtIn("noise.py", "import sys\nsys.stdout.write('x' * 3_000_000)\nsys.stderr.write('y' * 2_000_000)\n");

    auto failed = failure(invocation(ScriptRuntime::python, "fail.py"));
    EXPECT_EQ(std::string(failed.what()), "Script failed with exit code 2: bad input");
    EXPECT_EQ(failure(invocation(ScriptRuntime::python, "killed.py")), ScriptRunnerError::terminatedBySignal(9, ""));

    for (const char* script : {"slow.py", "stubborn.py"}) {
        SCOPED_TRACE(script);
        auto started = std::chrono::steady_clock::now();
        // Both scripts must report the timeout with its limit, not the signal that ended them.
        EXPECT_EQ(failure(invocation(ScriptRuntime::python, script, "", 0.5)), ScriptRunnerError::timedOut(0.5));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // not the script's 30 s
    }

    // The script never reads its 2 MB of input, so the runner must keep draining output while that
    // write is stuck and must accept that the reader goes away. The text isn't valid JSON either:
    // this form of run passes inputJSON on without parsing it.
    auto noisy = runner().run(invocation(ScriptRuntime::python, "noise.py", std::string(2'000'000, '{'), 20));
    EXPECT_EQ(noisy.standardOutput.size(), 3'000'000u);
    EXPECT_EQ(noisy.standardError.size(), 2'000'000u);
}

TEST_F(DefaultScriptRunnerTest, CapsWhatARunawayScriptCanMakeUsHold) {
    // Writes 200,000 bytes, well over the 4096 allowed, and then sleeps. The run has to end when
    // the cap is passed, not when the script finishes.
    builtIn("flood.py", "import sys, time\nsys.stdout.write('x' * 200_000)\nsys.stdout.flush()\ntime.sleep(30)\n");
    // The compiler puts a real "é" into the script, so 5000 of them come to 10,000 bytes of UTF-8
    // on standard error.
    builtIn("loud.py", "import sys\nsys.stderr.write('\u00e9' * 5000)\nsys.exit(3)\n");

    DefaultScriptRunner::Options small;
    small.maxCapturedOutputBytes = 4096;
    auto started = std::chrono::steady_clock::now();
    auto flooded = failure(invocation(ScriptRuntime::python, "flood.py"), small);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // not the script's 30 s
    EXPECT_EQ(flooded, ScriptRunnerError::outputTooLarge("stdout", 4096));
    EXPECT_EQ(std::string(flooded.what()), "Script wrote more than 4 KiB to stdout and was stopped.");

    // Quoted standard error is cut on a character boundary (each "é" is two bytes) and says so.
    DefaultScriptRunner::Options quoting;
    // An odd limit falls inside a character: 50 of them take 100 bytes, and byte 101 is the first
    // half of the next. The cut therefore moves back to 100.
    quoting.maxQuotedOutputBytes = 101;
    auto loud = failure(invocation(ScriptRuntime::python, "loud.py"), quoting);
    std::string kept;
    for (int i = 0; i < 50; ++i) kept += "\u00e9";
    // The marker gives the bytes actually kept, not the limit of 101, next to the full size of
    // what the script wrote.
    const std::string marker = "\n[cut: the first 100 bytes of 10000 bytes are shown]";
    EXPECT_EQ(loud.text(), kept + marker);
    EXPECT_EQ(std::string(loud.what()), "Script failed with exit code 3: " + kept + marker);

    // Output quoted by an invalid-JSON failure is held to the same kind of cap.
    auto invalid = ScriptRunnerError::invalidJSONOutput(std::string(300, 'z'), 64);
    EXPECT_EQ(invalid.text(), std::string(64, 'z') + "\n[cut: the first 64 bytes of 300 bytes are shown]");
    // Text within the limit is kept whole and gets no marker.
    EXPECT_EQ(ScriptRunnerError::invalidJSONOutput("short", 64).text(), "short");
}

TEST_F(DefaultScriptRunnerTest, CancellationStopsTheScript) {
    builtIn("slow.py", "import time\ntime.sleep(30)\n");
    std::stop_source source;
    // Uses the stop source by reference, so the source is declared first and outlives the thread.
    // The 300 ms delay gives the script time to start.
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        source.request_stop();
    });
    try {
        runner().run(invocation(ScriptRuntime::python, "slow.py"), source.get_token());
        ADD_FAILURE() << "a cancelled script succeeded";
    } catch (const ScriptRunnerError& error) {
        // Cancellation has no error of its own: it shows up as the SIGTERM (15) that ended the
        // script.
        EXPECT_EQ(error, ScriptRunnerError::terminatedBySignal(15, ""));
    }
    // Has to happen before the thread object is destroyed, since destroying a std::thread that is
    // still joinable terminates the process.
    canceller.join();
}
