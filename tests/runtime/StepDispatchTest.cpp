/*
 * Runs single workflow steps through StepDispatch and checks which path a step takes, what its
 * script receives, what it may print and how it can fail or be stopped. The fixture writes four
 * small Python scripts into a bundle; a test then sets blocks, earlier outputs or overrides on the
 * harness and calls dispatch, which builds the request from the harness as it stands at that
 * moment. A resolved block with a script execution decides first, whatever the step's type;
 * without one, "script-run" starts the step's own script and other types go to the handler table.
 * Block and step are tied together only by the step id "run". The time-out choice, the handler
 * table and the input JSON are also tested without the harness.
 */
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/base/DecodingError.h"
#include "core/scripts/ScriptRunnerError.h"
#include "core/workflow/BlockRegistry.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/InstallerProcess.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/AuditPayloadEncoder.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/StepDispatch.h"
#include "runtime/steps/ScriptSteps.h"
#include "LLMStepTestSupport.h"

using namespace vantrel;
namespace vt = vantrel::testing;
namespace fs = std::filesystem;
using vt::text;
using Json = nlohmann::json;

namespace {

// Answers with everything it was given: its inputs, its context, where it runs and its search path.
constexpr const char* echoBlockScript = R"(import json, os, sys
envelope = json.load(sys.stdin)
print(json.dumps({"outputs": {"inputs": envelope["inputs"], "context": envelope["context"],
                              "cwd": os.getcwd(), "pythonpath": os.environ.get("PYTHONPATH", "")}}))
)";

// Prints its input "text" exactly as given, and "said" on standard error.
constexpr const char* printBlockScript = R"(import json, sys
envelope = json.load(sys.stdin)
sys.stdout.write(envelope["inputs"]["text"])
sys.stderr.write("said")
)";

// A "script-run" script: prints the previous output "say" as it is, else its own input back.
constexpr const char* legacyScript = R"(import json, sys
raw = sys.stdin.read()
given = json.loads(raw)
say = given["previous_outputs"].get("say")
sys.stdout.write(raw if say is None else say)
)";

// Says it has started (when asked to) and then sleeps far past any test.
constexpr const char* sleepingScript = R"(import os, sys, time, urllib.request
sys.stdin.read()
if os.environ.get("STARTED_URL"):
    urllib.request.build_opener(urllib.request.ProxyHandler({})).open(os.environ["STARTED_URL"]).read()
time.sleep(120)
)";

// Without a kind the block gets no execution at all. With one, runtime and entrypoint are filled
// in even for a native block, so a test can show that they are not used there.
BlockDefinition blockDefinition(std::optional<BlockExecutionKind> kind, const std::string& entrypoint,
                                std::initializer_list<const char*> outputs) {
    BlockDefinition block{};
    block.id = "demo.block";
    block.name = "Demo block";
    block.version = "0.3.0";
    block.kind = BlockKind::Script;
    if (kind) {
        BlockExecutionDefinition execution{};
        execution.kind = *kind;
        execution.runtime = "managed_runtime.python";
        execution.entrypoint = entrypoint;
        block.execution = execution;
    }
    // The names are what the dispatch tests rely on: the echo test returns objects under outputs
    // declared as "string" here and still passes.
    for (const char* name : outputs) {
        BlockFieldSchema schema{};
        schema.type = "string";
        block.outputs.emplace(name, schema);
    }
    return block;
}

// Holds the harness and the shorthands for building and running one step. Tests change the harness
// directly, and what they set stays in force for each later dispatch of the same test.
class StepDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.bundleFile("scripts/echo.py", echoBlockScript);
        h.bundleFile("scripts/print.py", printBlockScript);
        h.bundleFile("scripts/legacy.py", legacyScript);
        h.bundleFile("scripts/sleep.py", sleepingScript);
    }

    // The step "run" names the block; its resolution is the given definition.
    void resolveBlock(BlockDefinition definition) {
        // Cleared first because emplace does not replace an entry that is already there, so a
        // second call in one test would otherwise keep the old block.
        h.blockResolutions.clear();
        // Reading the id and version beside the move is sound because a braced list is evaluated
        // from left to right: the reference is built before the definition is moved from.
        h.blockResolutions.emplace(
            "run", WorkflowBlockResolution{"run", BlockReference::parse(definition.id + "@" + definition.version),
                                           std::move(definition), BlockDefinitionSource::Bundled, std::nullopt});
    }

    // Empty config or inputs are left unset, so the step then carries no such object instead of an
    // empty one.
    static FlowStep step(std::string type, WorkflowValueObject config = {}, WorkflowValueObject inputs = {}) {
        FlowStep step;
        step.id = "run";
        step.name = "Run it";
        step.type = std::move(type);
        if (!config.empty()) step.config = std::move(config);
        if (!inputs.empty()) step.inputs = std::move(inputs);
        return step;
    }

    // The request is built anew on each call, so changes to the harness between two calls take
    // effect. The default stop token belongs to no source and can't be stopped.
    GenericScriptStepRunResult dispatch(const FlowStep& step, std::stop_token stop = {}) {
        const WorkflowBundleReference reference(vt::LLMStepHarness::workflowID, "1.0.0", WorkflowSourceKind::bundled,
                                                h.bundleDirectory(), std::nullopt, true);
        const WorkflowStepRequest request{h.workflow, reference, h.blockResolutions, step, h.previousOutputs,
                                          h.stepOutputs, h.settings, h.profile, h.environmentOverrides,
                                          h.stagingDirectory, h.services};
        return StepDispatch().runWorkflowStep(request, std::move(stop));
    }

    // The message of what the dispatch throws; fails the test when the step succeeds.
    std::string failure(const FlowStep& step, std::stop_token stop = {}) {
        try {
            dispatch(step, std::move(stop));
        } catch (const std::exception& error) {
            return error.what();
        }
        // Records the failure without leaving the function, which FAIL could not do here because a
        // value has to be returned.
        ADD_FAILURE() << "the step succeeded";
        return {};
    }

    // A Python runtime that records its arguments instead of installing anything, and then hangs
    // when asked to.
    fs::path fakePackageInstaller(bool hangs = false) {
        // The fake takes the place of python3 in the managed runtime's folder, whose name includes
        // the version and must match the one the installer starts. A test that also needs real
        // Python has to run that part before calling this.
        const fs::path bin = h.root.path() / "managed-runtimes" / "python" / "3.10.20+20260414" / "bin";
        const fs::path record = h.root.path() / "installer-arguments";
        // If the entry is a link, writing to it would go through to its target, so the entry
        // itself is removed first. A missing entry is no error for remove.
        fs::remove(bin / "python3");
        // The arguments are recorded before the hang, so the file shows that the installer was
        // started. With exec the sleep takes over the shell's process, so ending that process
        // leaves no sleeping child behind.
        vt::writeFile(bin / "python3", "#!/bin/sh\necho \"$@\" > '" + record.string() + "'\n" +
                                      (hangs ? "exec sleep 120\n" : ""));
        // Without the execute permission the script could not be started as a program.
        fs::permissions(bin / "python3", fs::perms::owner_all);
        return record;
    }

    vt::LLMStepHarness h;
};

}  // namespace


// ---- Which path a step takes

TEST_F(StepDispatchTest, AScriptBlockRunsWithItsEnvelopeWhateverTheStepType) {
    // Declares the four names the echo script prints; a name left out here would fail the step as
    // an undefined output.
    resolveBlock(blockDefinition(BlockExecutionKind::Script, "scripts/echo.py", {"inputs", "context", "cwd", "pythonpath"}));
    // The same earlier step is given in two forms: typed values, from which the template below is
    // resolved, and plain text, which reaches the script in its context.
    h.stepOutputs["earlier"] = {{"rows", WorkflowValue::array({WorkflowValue::integer(1), WorkflowValue::integer(2)})}};
    h.previousOutputs = {{"earlier", "{\"rows\":[1,2]}"}};

    // The last type has no handler, so the step can only succeed if the block is looked at before
    // the type.
    for (const char* type : {"script-run", "runtime-check", "unknown_type"}) {
        SCOPED_TRACE(type);
        // The template has spaces around it and still yields the list itself, not its text. The
        // second input has no braces and goes through unchanged.
        const GenericScriptStepRunResult result =
            dispatch(step(type, {}, {{"rows", text(" {{ steps.earlier.outputs.rows }} ")}, {"plain", text("as is")}}));

        const WorkflowValueObject& outputs = result.outputs;
        EXPECT_EQ(outputs.at("inputs"), WorkflowValue::object({{"rows", h.stepOutputs["earlier"]["rows"]},
                                                               {"plain", text("as is")}}));
        EXPECT_EQ(outputs.at("context"),
                  WorkflowValue::object({{"workflow_id", text("demo")},
                                         {"flow_name", text("Demo flow")},
                                         {"step_id", text("run")},
                                         {"block_id", text("demo.block")},
                                         {"block_version", text("0.3.0")},
                                         {"bundle_root", text(h.bundleDirectory().string())},
                                         {"staging_dir", text(h.stagingDirectory.string())},
                                         {"previous_outputs", WorkflowValue::object({{"earlier", text("{\"rows\":[1,2]}")}})}}));
        // The script reports its working folder with links resolved, hence the canonical path,
        // while PYTHONPATH arrives exactly as it was set.
        EXPECT_EQ(outputs.at("cwd"), text(fs::canonical(AppSupportPaths::pythonDependenciesDirectory("demo")).string()));
        EXPECT_EQ(outputs.at("pythonpath"), text(AppSupportPaths::pythonDependenciesDirectory("demo").string()));

        // The result's stdout is the outputs encoded again, without the "outputs" wrapper the
        // script printed; the printed text is kept in outputJSON.
        EXPECT_EQ(result.stdout, EngineJSONEncoder::encode(outputs));
        EXPECT_EQ(result.previousOutput, result.stdout);
        EXPECT_EQ(Json::parse(result.outputJSON.value())["outputs"], Json::parse(result.stdout));  // as printed
        const Json audit = vt::auditInput(result);
        // The audit holds the resolved list and not the template text.
        EXPECT_EQ(audit["inputs"]["rows"], Json::array({1, 2}));
        EXPECT_EQ(audit["context"]["block_id"], "demo.block");
    }
}

TEST_F(StepDispatchTest, StepsWithoutAScriptBlockGoByTheirType) {
    h.previousOutputs = {{"first", "one"}};
    // The inputs are there to be left out: the object expected below has no trace of them.
    const FlowStep legacy = step("script-run", {{"runtime", text("python")}, {"entrypoint", text("scripts/legacy.py")}},
                                 {{"ignored", text("inputs are not sent")}});
    // An ordered object keeps its keys as written here, so comparing the dumped text below also
    // checks their order. The script prints its input back because no earlier output is called
    // "say".
    const nlohmann::ordered_json expected = {{"flow_id", "demo"}, {"flow_name", "Demo flow"}, {"step_id", "run"},
                           {"previous_outputs", {{"first", "one"}}}};

    // Covers a native block and a block without any execution. Either way the step's own script
    // must run; the block's echo script would print something else.
    for (const std::optional<BlockExecutionKind> execution : {std::optional(BlockExecutionKind::Native),
                                                              std::optional<BlockExecutionKind>()}) {
        resolveBlock(blockDefinition(execution, "scripts/echo.py", {}));
        const GenericScriptStepRunResult result = dispatch(legacy);
        EXPECT_EQ(result.stdout, expected.dump());  // the keys in their documented order
        EXPECT_EQ(result.outputs, WorkflowValue::fromJSON(expected).asObject());
        EXPECT_EQ(Json::parse(result.inputJSON.value()), expected);
    }

    // Now the step has no block at all, and its type alone leads to the handler.
    h.blockResolutions.clear();
    const GenericScriptStepRunResult check = dispatch(step("runtime-check", {{"runtime", text("node")}}));
    EXPECT_EQ(check.outputs.at("runtime"), text("node"));
    EXPECT_EQ(check.outputs.at("installed"), WorkflowValue::boolean(true));
}

TEST(StepDispatchTable, EverySupportedTypeButTheTwoSpecialOnesHasAHandler) {
    // Compared as whole sets, so a type added to only one of the two lists fails here. The two
    // left out are dealt with elsewhere: "script-run" starts the step's script, and
    // "batch-approval" ends in the error tested below.
    std::set<std::string> expected;
    for (const std::string& type : GenericScriptWorkflowService::supportedStepTypes()) {
        if (type != "script-run" && type != "batch-approval") expected.insert(type);
    }
    std::set<std::string> handled;
    for (const auto& [type, handler] : StepDispatch::handlers()) handled.insert(type);
    EXPECT_EQ(handled, expected);
}

TEST_F(StepDispatchTest, TypesWithoutAHandler) {
    // Caught by hand, since both the kind and the message are checked. Waiting for approval
    // reaches the caller as an exception, not as a result.
    try {
        dispatch(step("batch-approval"));
        ADD_FAILURE() << "the approval step ran";
    } catch (const GenericWorkflowStepError& error) {
        EXPECT_EQ(error.kind(), GenericWorkflowStepError::Kind::approvalRequired);
        EXPECT_STREQ(error.what(), "Workflow is waiting for human approval: run");
    }
    // Most of these are near misses of real types, with an underscore or other letter case; the
    // match has to be exact, and the error repeats the type as it was given.
    for (const char* type : {"script_run", "context_prepare", "Script-Run", "", "steps.custom"}) {
        try {
            dispatch(step(type));
            ADD_FAILURE() << type << " ran";
        } catch (const ExecutionEngineError& error) {
            EXPECT_EQ(error, ExecutionEngineError::missingHandler(type));
            EXPECT_EQ(std::string(error.what()), "No handler runs the step type " + std::string(type));
        }
    }
}

TEST_F(StepDispatchTest, ContextLoadAndPrepareAreOneHandler) {
    // This test creates neither of the two folders named below, and the expected naming example is
    // the one bundled here.
    h.bundleFile("data/default_naming_examples.json", R"(["2024-01-03_Shop_1.pdf"])");
    FlowStep prepare = step("context-prepare");
    prepare.action = WorkflowValueObject{{"target_folder", text((h.root.path() / "out").string())},
                                         {"read_folder", text((h.root.path() / "earlier").string())}};
    // Only the type differs from the first step, so a difference in the outputs could come from
    // nothing else.
    FlowStep load = prepare;
    load.type = "context-load";

    const GenericScriptStepRunResult prepared = dispatch(prepare);
    const GenericScriptStepRunResult loaded = dispatch(load);
    EXPECT_EQ(loaded.outputs, prepared.outputs);
    EXPECT_EQ(prepared.outputs.at("naming_examples"), WorkflowValue::array({text("2024-01-03_Shop_1.pdf")}));
}

// ---- Time-outs

TEST(ScriptStepTimeout, FirstUsableSourceWins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<double> block;
        std::optional<WorkflowValue> config;
        std::optional<WorkflowValue> action;
        double expected;
    };
    // The order is block, config, action, then the default of 60. A value that is unreadable or
    // not finite is skipped and the search goes on: "nan" in the config with "12" in the action
    // gives 12. Zero and negative numbers are usable values, so 0 in the config beats 30 in the
    // action.
    const Case cases[] = {
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, 60},
        {"config text", std::nullopt, text("90"), std::nullopt, 90},
        {"config double over action", std::nullopt, WorkflowValue::number(2.5), WorkflowValue::integer(9), 2.5},
        {"block wins", 15, text("90"), WorkflowValue::integer(30), 15},
        {"boolean skipped", std::nullopt, WorkflowValue::boolean(true), WorkflowValue::integer(45), 45},
        {"unreadable text skipped", std::nullopt, text("ninety"), std::nullopt, 60},
        {"nan text skipped", std::nullopt, text("nan"), text("12"), 12},
        {"infinite text skipped", std::nullopt, text("-inf"), std::nullopt, 60},
        {"nan block skipped", nan, text("90"), std::nullopt, 90},
        {"infinite block skipped", infinity, std::nullopt, std::nullopt, 60},
        {"zero kept", std::nullopt, WorkflowValue::integer(0), WorkflowValue::integer(30), 0},
        {"negative kept", -5, text("90"), std::nullopt, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowStep step;
        step.id = "run";
        if (c.config) step.config = WorkflowValueObject{{"timeout_seconds", *c.config}};
        if (c.action) step.action = WorkflowValueObject{{"timeout_seconds", *c.action}};
        std::optional<BlockExecutionDefinition> execution;
        // A case without a block time-out passes no execution at all, not one whose time-out is
        // unset.
        if (c.block) {
            execution.emplace();
            execution->kind = BlockExecutionKind::Script;
            execution->timeoutSeconds = c.block;
        }
        EXPECT_EQ(scriptStepTimeoutSeconds(execution, step), c.expected);
    }

    // A "script-run" step has no block: a block time-out is never read for it.
    FlowStep step;
    step.action = WorkflowValueObject{{"timeout_seconds", text("7")}};
    EXPECT_EQ(scriptStepTimeoutSeconds(std::nullopt, step), 7);
}

TEST_F(StepDispatchTest, AZeroOrNegativeTimeoutEndsTheScriptAtOnce) {
    // The kind is checked as well, because a script stopped by a signal raises the same error
    // type.
    const auto expectTimeout = [this](const FlowStep& sleeper) {
        try {
            dispatch(sleeper);
            ADD_FAILURE() << "the script ran to its end";
        } catch (const ScriptRunnerError& error) {
            EXPECT_EQ(error.kind(), ScriptRunnerError::Kind::timedOut) << error.what();
        }
    };
    // Neither value is replaced by the default of 60: both are taken as they are and leave the
    // script no time.
    for (const char* seconds : {"0", "-3"}) {
        SCOPED_TRACE(seconds);
        expectTimeout(step("script-run", {{"runtime", text("python")},
                                          {"entrypoint", text("scripts/sleep.py")},
                                          {"timeout_seconds", text(seconds)}}));
    }

    // A script block's own time-out wins over the step's.
    BlockDefinition block = blockDefinition(BlockExecutionKind::Script, "scripts/sleep.py", {});
    // The two values pull apart: under the step's 600 seconds the script would sleep through its
    // 120 seconds and no time-out would come.
    block.execution->timeoutSeconds = 0;
    resolveBlock(block);
    expectTimeout(step("script-run", {{"timeout_seconds", WorkflowValue::integer(600)}}));
}

// ---- What a script block may print

TEST_F(StepDispatchTest, BlockOutputReadings) {
    resolveBlock(blockDefinition(BlockExecutionKind::Script, "scripts/print.py", {"greeting", "count"}));
    struct Case {
        const char* printed;
        std::optional<std::string> failure;  // the message, or success
    };
    // The first four texts are not objects with an "outputs" key and share one message, with a
    // placeholder for empty output. In the fifth, "zeta" is printed before "alpha" but "alpha" is
    // reported, so the choice does not follow the printed order. The last two succeed although
    // "count" is missing: a declared output may be absent, an undeclared one may not be present.
    const Case cases[] = {
        {"", "Script output isn't valid JSON: <empty stdout>"},
        {"not json", "Script output isn't valid JSON: not json"},
        {"[1, 2]", "Script output isn't valid JSON: [1, 2]"},
        {R"({"audit": {}})", R"(Script output isn't valid JSON: {"audit": {}})"},
        {R"({"outputs": {"greeting": "hi", "zeta": 1, "alpha": 2}})",
         "step run declares an undefined output for block demo.block: alpha"},
        {R"({"outputs": {"greeting": "hi"}, "audit": {"seen": true}})", std::nullopt},
        {R"({ "outputs" : { } })", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // None of these texts contains an opening double brace, so they reach the script without
        // being taken for a template.
        const FlowStep printing = step("script-run", {}, {{"text", text(c.printed)}});
        if (c.failure) {
            EXPECT_EQ(failure(printing), *c.failure);
            continue;
        }
        const GenericScriptStepRunResult result = dispatch(printing);
        EXPECT_EQ(result.stdout, EngineJSONEncoder::encode(result.outputs));
        // The printed text is kept to the letter, with its spacing and extra keys such as "audit",
        // while stdout above holds the outputs alone.
        EXPECT_EQ(result.outputJSON, std::string(c.printed));
        EXPECT_EQ(result.stderr, "said");
    }

    const GenericScriptStepRunResult empty = dispatch(step("script-run", {}, {{"text", text(R"({ "outputs" : { } })")}}));
    EXPECT_TRUE(empty.outputs.empty());
    // The spaces the script printed are gone, which shows that this text was written anew from the
    // empty outputs.
    EXPECT_EQ(empty.stdout, "{}");
    EXPECT_EQ(empty.previousOutput, "{}");

    // A block that declares no outputs accepts only none.
    resolveBlock(blockDefinition(BlockExecutionKind::Script, "scripts/print.py", {}));
    EXPECT_EQ(failure(step("script-run", {}, {{"text", text(R"({"outputs": {"greeting": "hi"}})")}})),
              "step run declares an undefined output for block demo.block: greeting");
}

TEST_F(StepDispatchTest, ScriptRunOutputIsAnObjectOrNothing) {
    const FlowStep legacy = step("script-run", {{"runtime", text("python")}, {"entrypoint", text("scripts/legacy.py")}});
    struct Case {
        const char* printed;
        WorkflowValueObject outputs;
    };
    // Unlike a script block, a "script-run" script may print anything. Plain text and an array,
    // which would fail a block, just leave the outputs empty; only an object fills them.
    const Case cases[] = {
        {"Hello there\n", {}},
        {"[1, 2]", {}},
        {"{\"count\": 3, \"names\": [\"a\"]}",
         {{"count", WorkflowValue::integer(3)}, {"names", WorkflowValue::array({text("a")})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // With "say" present the script prints that text instead of its own input.
        h.previousOutputs = {{"say", c.printed}};
        const GenericScriptStepRunResult result = dispatch(legacy);
        EXPECT_EQ(result.outputs, c.outputs);
        // Kept exactly as printed, down to the final line break, with no new encoding.
        EXPECT_EQ(result.stdout, c.printed);
        EXPECT_EQ(result.previousOutput, c.printed);
        EXPECT_EQ(result.outputJSON, std::string(c.printed));
    }

    // The key is present but empty, so the script prints nothing; without the key it would print
    // its input. Empty output leaves outputJSON unset, not set to an empty text.
    h.previousOutputs = {{"say", ""}};
    const GenericScriptStepRunResult silent = dispatch(legacy);
    EXPECT_TRUE(silent.outputs.empty());
    EXPECT_EQ(silent.stdout, "");
    EXPECT_FALSE(silent.outputJSON.has_value());
}

// ---- Dependencies, failures before the script, and the run's stop

TEST_F(StepDispatchTest, DependenciesAreInstalledBeforeInputsAreResolved) {
    const fs::path record = fakePackageInstaller();
    h.bundleFile("scripts/requirements.txt", "requests==2.31.0\n");
    resolveBlock(blockDefinition(BlockExecutionKind::Script, "scripts/echo.py", {"inputs"}));

    // The input names a step without outputs, so resolving it has to fail. The record and the
    // marker checked below can then exist only if the install was finished before that.
    EXPECT_EQ(failure(step("script-run", {}, {{"rows", text("{{ steps.nowhere.outputs.rows }}")}})),
              "Missing outputs for step nowhere");
    // Stops the test here if there is no record, since the next line reads it.
    ASSERT_TRUE(fs::exists(record));
    EXPECT_NE(vt::readFile(record).find("-m pip install -r"), std::string::npos);
    EXPECT_TRUE(fs::exists(AppSupportPaths::pythonDependenciesDirectory("demo") /
                           std::string(ScriptDependencyInstaller::dependencyMarkerFileName)));
}

TEST_F(StepDispatchTest, AStepWithoutRuntimeOrEntrypointInstallsNothing) {
    const fs::path record = fakePackageInstaller();
    h.bundleFile("scripts/requirements.txt", "requests==2.31.0\n");
    struct Case {
        WorkflowValueObject config;
        const char* message;
    };
    // Each case lacks something the step needs before its script can start. A runtime with the
    // wrong letter case counts as missing when it comes from the step, while the block's unknown
    // runtime below gets a message of its own.
    const Case cases[] = {
        {{{"entrypoint", text("scripts/legacy.py")}}, "Missing runtime for step run"},
        {{{"runtime", text("Python")}, {"entrypoint", text("scripts/legacy.py")}}, "Missing runtime for step run"},
        {{{"runtime", text("python")}}, "Missing entrypoint for step run"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(step("script-run", c.config)), c.message);

    BlockDefinition ruby = blockDefinition(BlockExecutionKind::Script, "scripts/echo.py", {});
    ruby.execution->runtime = "ruby";
    resolveBlock(ruby);
    EXPECT_EQ(failure(step("script-run")), "Unsupported block runtime ruby for step run");
    // One check at the end covers all four attempts, because a record written by any of them would
    // still be there.
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(StepDispatchTest, TheRunsStopReachesTheInstallerAndTheScript) {
    // The script tells the fake peer it has started, then sleeps far past any test.
    std::promise<void> started;
    // A promise can be fulfilled only once, so only one script may report its start. The second
    // dispatch below keeps to that, as it ends in the installer before its script begins.
    h.peer.on("GET", "/started", [&started](const vt::RecordedRequest&) {
        started.set_value();
        return vt::ScriptedResponse::text(200, "ok");
    });
    h.environmentOverrides = {{"STARTED_URL", h.peer.url("/started")}};
    const FlowStep sleeper =
        step("script-run", {{"runtime", text("python")}, {"entrypoint", text("scripts/sleep.py")}});

    std::stop_source stop;
    // The dispatch blocks until the script ends, so it needs a thread of its own. A deferred call
    // would not start before get, and the wait below would not return.
    auto running = std::async(std::launch::async, [&] { return dispatch(sleeper, stop.get_token()); });
    // Waiting for the report makes sure the stop meets a running script and not one that has yet
    // to start.
    started.get_future().wait();
    stop.request_stop();
    try {
        // An exception thrown on the other thread is raised again here, so the catch below sees
        // it.
        running.get();
        ADD_FAILURE() << "the stopped script ran to its end";
    } catch (const ScriptRunnerError& error) {
        // This kind tells a stop from a time-out, which raises the same error type.
        EXPECT_EQ(error.kind(), ScriptRunnerError::Kind::terminatedBySignal) << error.what();
    }

    // An installer that would never end on its own.
    fakePackageInstaller(/*hangs=*/true);
    h.bundleFile("scripts/requirements.txt", "requests==2.31.0\n");
    // The stop was already requested above, so the token is stopped from the outset. The cancelled
    // install must leave no marker, the file the dependency test takes as the sign of a finished
    // install.
    EXPECT_THROW(dispatch(sleeper, stop.get_token()), InstallCancelledError);
    EXPECT_FALSE(fs::exists(AppSupportPaths::pythonDependenciesDirectory("demo") /
                            std::string(ScriptDependencyInstaller::dependencyMarkerFileName)));
}

TEST(GenericScriptInputJSON, WritesItsKeysInOrderAndReadsThemStrictly) {
    const GenericScriptInput input{"flow", "Flow", "step", {{"a", "1"}}};
    // Compared as text, so the order of the keys counts and not just their values.
    EXPECT_EQ(input.toJSON().dump(), R"({"flow_id":"flow","flow_name":"Flow","step_id":"step","previous_outputs":{"a":"1"}})");
    // The text is parsed into the plain JSON type, which sorts its keys, so reading does not
    // depend on the order in which they were written.
    EXPECT_EQ(GenericScriptInput::fromJSON(Json::parse(input.toJSON().dump())), input);
    // A missing key, a number among the previous outputs, a null id and an array in place of the
    // object: each must raise an error and not be filled in or converted.
    for (const char* bad : {R"({"flow_id":"f","flow_name":"F","step_id":"s"})",
                            R"({"flow_id":"f","flow_name":"F","step_id":"s","previous_outputs":{"a":1}})",
                            R"({"flow_id":null,"flow_name":"F","step_id":"s","previous_outputs":{}})", "[]"}) {
        EXPECT_THROW(GenericScriptInput::fromJSON(Json::parse(bad)), DecodingError) << bad;
    }
}
