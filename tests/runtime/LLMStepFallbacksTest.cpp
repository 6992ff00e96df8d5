/*
 * Checks what an LLM step produces when no model can answer: a rule-based news briefing built from
 * the context, or the outputs of a Python or Node script from the workflow's bundle. The briefing
 * and the readings of the step's config are tested by direct calls. The script tests run a whole
 * step through the harness with a route that cannot be used, so the fallback has to take over. The
 * echo scripts send back what they received, which lets the step's outputs show the inputs,
 * environment and working folder.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/scripts/ScriptRunnerError.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/steps/LLMStepFallbacks.h"
#include "LLMStepTestSupport.h"

using namespace vantrel;
namespace vt = vantrel::testing;
namespace fs = std::filesystem;
using vt::text;
using Json = nlohmann::json;

namespace {

FlowStep briefingStep(WorkflowValueObject config = {}) {
    FlowStep step;
    step.id = "brief";
    step.config = std::move(config);
    return step;
}

// A missing section or summary leaves the key out altogether, which is a different input from a
// blank one. The URL takes the title as given, spaces included.
WorkflowValue article(const std::string& title, std::optional<std::string> section = std::nullopt,
                      std::optional<std::string> summary = std::nullopt) {
    WorkflowValueObject object{{"title", text(title)}, {"url", text("https://news.example/" + title)}};
    if (section) object.emplace("section", text(*section));
    if (summary) object.emplace("summary", text(*summary));
    return WorkflowValue::object(std::move(object));
}

// Prints, as its outputs, what it was given: its inputs, its execution context, its environment
// and working folder; and whatever the step's "extra" context entry holds.
constexpr const char* echoPython = R"(import json, os, sys
envelope = json.load(sys.stdin)
outputs = {
    "runtime": "python",
    "reason": envelope["inputs"]["reason"],
    "input_keys": sorted(envelope["inputs"].keys()),
    "context": envelope["context"],
    "pythonpath": os.environ.get("PYTHONPATH", ""),
    "provider": os.environ.get("LLM_PROVIDER", ""),
    "override": os.environ.get("RUN_OVERRIDE", ""),
    "cwd": os.getcwd(),
}
outputs.update(envelope["inputs"]["context"].get("extra", {}))
print(json.dumps({"outputs": outputs, "audit": {"note": "ignored"}}))
)";

// Input arrives in chunks, so the envelope can be parsed only at the end event. Unlike the Python
// script it does not copy "extra" into its outputs.
constexpr const char* echoNode = R"(let data = "";
process.stdin.on("data", (chunk) => (data += chunk));
process.stdin.on("end", () => {
  const envelope = JSON.parse(data);
  const outputs = { runtime: "node", reason: envelope.inputs.reason, node_path: process.env.NODE_PATH || "",
                    cwd: process.cwd() };
  process.stdout.write(JSON.stringify({ outputs }));
});
)";

}  // namespace

// The two spaces in the headline are the gap left by the empty date between "News" and "daily
// briefing". Comparing the whole object also shows that no "risk_watch" key appears unless asked
// for.
TEST(LLMNewsBriefing, EmptyContextGivesTheBareBriefing) {
    const WorkflowValueObject briefing = fallbackNewsBriefing({}, briefingStep(), "LLM provider not configured: LLM route is empty");
    EXPECT_EQ(briefing, (WorkflowValueObject{
                            {"headline", text("News  daily briefing")},
                            {"executive_summary",
                             text("App LLM provider isn't configured or failed to respond, so falling back to a "
                                  "rule-based summary. Reason: LLM provider not configured: LLM route is empty")},
                            {"key_points", WorkflowValue::array()},
                            {"market_implications", WorkflowValue::array()},
                            {"articles", WorkflowValue::array()},
                        }));
}

// Strings go in before t1, t5 and t9, making 15 entries with 12 articles. The limits count
// articles only: the first ten raw entries would end at t7, but the list ends at t9, and the key
// points stop at eight with t7.
TEST(LLMNewsBriefing, ArticlesAreTheObjectsInOrderWithinTheLimits) {
    WorkflowValueArray articles;
    for (int index = 0; index < 12; ++index) {
        if (index % 4 == 1) articles.push_back(text("stray string"));
        articles.push_back(article("t" + std::to_string(index), "World"));
    }
    const WorkflowValueObject context{{"articles", WorkflowValue::array(articles)}, {"date", text(" 2026-01-05 ")}};
    const WorkflowValueObject briefing =
        fallbackNewsBriefing(context, briefingStep({{"fallback_headline_prefix", text(" Markets")}}), "down");

    EXPECT_EQ(briefing.at("headline"), text(" Markets  2026-01-05  daily briefing"));  // both as written
    const WorkflowValueArray& keyPoints = briefing.at("key_points").asArray();
    ASSERT_EQ(keyPoints.size(), 8u);
    EXPECT_EQ(keyPoints.front(), text("World: t0"));
    EXPECT_EQ(keyPoints.back(), text("World: t7"));
    const WorkflowValueArray& entries = briefing.at("articles").asArray();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.back().asObject().at("title"), text("t9"));

    // A date or prefix that is not text is ignored, which gives the bare headline again. A blank
    // section becomes "News", and without a summary the trimmed title fills "one_line" too. The
    // URL is passed on with its inner spaces.
    const WorkflowValueObject odd = fallbackNewsBriefing(
        {{"articles", WorkflowValue::array({article("  Rates rise  ", "  "), article("Oil", "Energy", " Up 3% ")})},
         {"date", WorkflowValue::integer(5)}},
        briefingStep({{"fallback_headline_prefix", WorkflowValue::integer(1)}}), "r");
    EXPECT_EQ(odd.at("headline"), text("News  daily briefing"));
    EXPECT_EQ(odd.at("key_points"), WorkflowValue::array({text("News: Rates rise"), text("Energy: Oil")}));
    EXPECT_EQ(odd.at("articles").asArray()[0], WorkflowValue::object({{"title", text("Rates rise")},
                                                                       {"title_zh", text("Rates rise")},
                                                                       {"one_line", text("Rates rise")},
                                                                       {"url", text("https://news.example/  Rates rise")}}));
    EXPECT_EQ(odd.at("articles").asArray()[1].asObject().at("one_line"), text("Up 3%"));

    EXPECT_TRUE(fallbackNewsBriefing({{"articles", text("not a list")}}, briefingStep(), "r").at("articles").asArray().empty());
}

// Text is trimmed and compared without case, and "yes", "1" and "true" count as yes, but "on" does
// not. The integer 1 is not accepted although the text "1" is. A refusal leaves the key out
// instead of adding an empty list.
TEST(LLMNewsBriefing, RiskWatchReadings) {
    struct Case {
        WorkflowValue value;
        bool added;
    };
    for (const Case& c : {
             Case{text("Yes"), true},
             Case{text("  yES \n"), true},
             Case{text("1"), true},
             Case{text("TRUE"), true},
             Case{WorkflowValue::boolean(true), true},
             Case{text("no"), false},
             Case{text("on"), false},
             Case{text("0"), false},
             Case{WorkflowValue::integer(1), false},
             Case{WorkflowValue::boolean(false), false},
         }) {
        const WorkflowValueObject briefing = fallbackNewsBriefing({}, briefingStep({{"include_risk_watch", c.value}}), "r");
        EXPECT_EQ(briefing.contains("risk_watch"), c.added) << c.value.dumpJSON();
        if (c.added) {
            EXPECT_EQ(briefing.at("risk_watch"), WorkflowValue::array());
        }
    }
    // Three answers are possible: a recognised no is false, while unknown text gives no value, so
    // callers can tell them apart.
    EXPECT_EQ(boolValue(text("false")), false);
    EXPECT_EQ(boolValue(text("maybe")), std::nullopt);
}

// A missing or non-text runtime means Python, but text that is not a known name is an error, even
// when blank. Names are trimmed yet compared with case, so " node " works and "Node" fails.
TEST(LLMScriptFallbackReadings, RuntimeTimeoutAndBlockForms) {
    EXPECT_EQ(fallbackRuntime(briefingStep()), ScriptRuntime::python);
    EXPECT_EQ(fallbackRuntime(briefingStep({{"fallback_runtime", text(" node ")}})), ScriptRuntime::node);
    EXPECT_EQ(fallbackRuntime(briefingStep({{"fallback_runtime", WorkflowValue::integer(2)}})), ScriptRuntime::python);
    // The message shows the trimmed value, so "  " and "" both leave two spaces before "for".
    for (const auto& [value, shown] : {std::pair{"Node", "Node"}, std::pair{"", ""}, std::pair{"  ", ""}}) {
        try {
            fallbackRuntime(briefingStep({{"fallback_runtime", text(value)}}));
            ADD_FAILURE() << "accepted " << value;
        } catch (const WorkflowLoaderError& error) {
            EXPECT_EQ(std::string(error.what()), "Unsupported fallback runtime " + std::string(shown) + " for step brief");
        }
    }

    struct Timeout {
        std::optional<WorkflowValue> value;
        double seconds;
    };
    // Numbers and numeric text are accepted; the rest falls back to 30 seconds. "nan" and "inf"
    // are listed because common number parsers accept them, and neither is a usable time limit.
    for (const Timeout& c : {
             Timeout{std::nullopt, 30},
             Timeout{text("45"), 45},
             Timeout{WorkflowValue::integer(45), 45},
             Timeout{WorkflowValue::number(2.5), 2.5},
             Timeout{text("soon"), 30},
             Timeout{WorkflowValue::boolean(true), 30},
             Timeout{text("nan"), 30},
             Timeout{text("inf"), 30},
         }) {
        WorkflowValueObject config;
        if (c.value) config.emplace("fallback_timeout_seconds", *c.value);
        EXPECT_EQ(fallbackTimeoutSeconds(briefingStep(config)), c.seconds) << (c.value ? c.value->dumpJSON() : "-");
    }

    vt::LLMStepHarness h;
    const WorkflowBundleReference reference("demo", "1.0.0", WorkflowSourceKind::bundled, h.bundleDirectory(),
                                            std::nullopt, true);
    struct Block {
        std::optional<std::string> block;
        std::string id;
        std::string version;
    };
    // A reference splits at the "@" into id and version. Text that is no reference is kept whole
    // as the id with an empty version, and a step without a block gets the id "fallback".
    for (const Block& c : {
             Block{"summarise.news@1.2.0", "summarise.news", "1.2.0"},
             Block{"not a reference", "not a reference", ""},
             Block{std::nullopt, "fallback", ""},
         }) {
        FlowStep step = vt::LLMStepHarness::step();
        step.block = c.block;
        const WorkflowStepRequest request{h.workflow, reference, h.blockResolutions, step, h.previousOutputs,
                                          h.stepOutputs, h.settings, h.profile, h.environmentOverrides,
                                          h.stagingDirectory, h.services};
        const ScriptBlockExecutionContext context = fallbackExecutionContext(request);
        EXPECT_EQ(context.blockID, c.id);
        EXPECT_EQ(context.blockVersion, c.version);
    }
}

class LLMScriptFallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.bundleFile("prompts/naming.txt", "{{ context }}");
        h.bundleFile("fallback/echo.py", echoPython);
        h.bundleFile("fallback/echo.js", echoNode);
        h.bundleFile("fallback/silent.py", "import sys\nsys.stdin.read()\n");
        h.profile.clientProfile.llmRouting.namingProposal = "";  // the model cannot be asked
    }

    // try_emplace leaves keys the test has set alone, so even a deliberately blank
    // "fallback_script" survives and only absent keys get the defaults.
    static FlowStep fallbackStep(WorkflowValueObject config, WorkflowValueObject inputs = {}) {
        config.try_emplace("fallback_strategy", text("bundled_script"));
        config.try_emplace("fallback_script", text("fallback/echo.py"));
        return vt::LLMStepHarness::step(std::move(config), std::move(inputs));
    }

    vt::LLMStepHarness h;
};

TEST_F(LLMScriptFallbackTest, PythonScriptGetsTheContextReasonAndEnvironment) {
    h.environmentOverrides = {{"RUN_OVERRIDE", "from the run"}, {"  ", "skipped"}};
    // Fails differently from the fixture's empty route: the reason handed to the script becomes
    // "Unsupported LLM route: ollama:".
    h.profile.clientProfile.llmRouting.namingProposal = "ollama:";  // a local route naming no model
    // The padded path must be trimmed before the file is found. The provider "x" is there to show
    // that it does not reach the script as LLM_PROVIDER.
    FlowStep step = fallbackStep({{"fallback_script", text("  fallback/echo.py ")}, {"default_llm_provider", text("x")}},
                                 {{"vendor", text("ACME")}});
    step.block = "news.summary@1.0.0";

    const GenericScriptStepRunResult result = h.run(step);

    const WorkflowValueObject& outputs = result.outputs;
    EXPECT_EQ(outputs.at("runtime"), text("python"));
    EXPECT_EQ(outputs.at("reason"), text("Unsupported LLM route: ollama:"));
    EXPECT_EQ(outputs.at("input_keys"), WorkflowValue::array({text("context"), text("reason")}));
    EXPECT_EQ(outputs.at("pythonpath"), text(AppSupportPaths::pythonDependenciesDirectory("demo").string()));
    // getcwd reports the path with links resolved, so the expected side is made canonical;
    // PYTHONPATH is compared as written. canonical also throws if the folder does not exist.
    EXPECT_EQ(outputs.at("cwd"), text(fs::canonical(AppSupportPaths::pythonDependenciesDirectory("demo")).string()));
    EXPECT_EQ(outputs.at("provider"), text(""));
    EXPECT_EQ(outputs.at("override"), text("from the run"));
    // The script prints neither key here, so both the mark and the zero cost were added by the
    // step.
    EXPECT_EQ(outputs.at("llm_fallback_used"), WorkflowValue::boolean(true));
    EXPECT_EQ(outputs.at("llm_cost_usd"), WorkflowValue::number(0.0));

    const WorkflowValueObject& context = outputs.at("context").asObject();
    EXPECT_EQ(context.at("workflow_id"), text("demo"));
    EXPECT_EQ(context.at("flow_name"), text("Demo flow"));
    EXPECT_EQ(context.at("step_id"), text("propose"));
    EXPECT_EQ(context.at("block_id"), text("news.summary"));
    EXPECT_EQ(context.at("block_version"), text("1.0.0"));
    EXPECT_EQ(context.at("bundle_root"), text(h.bundleDirectory().string()));
    EXPECT_EQ(context.at("staging_dir"), text(h.stagingDirectory.string()));
    EXPECT_EQ(context.at("previous_outputs"), WorkflowValue::object());

    const Json audit = vt::auditInput(result);
    EXPECT_EQ(audit["fallback_strategy"], "bundled_script");
    EXPECT_EQ(audit["context"], (Json{{"vendor", "ACME"}}));
}

// The search path is the "node_modules" folder inside the dependencies folder, while the script
// runs in the dependencies folder itself.
TEST_F(LLMScriptFallbackTest, NodeScriptRunsWithItsSearchPath) {
    const GenericScriptStepRunResult result =
        h.run(fallbackStep({{"fallback_script", text("fallback/echo.js")}, {"fallback_runtime", text("node")}}));
    EXPECT_EQ(result.outputs.at("runtime"), text("node"));
    EXPECT_EQ(result.outputs.at("reason"), text("LLM provider not configured: LLM route is empty"));
    EXPECT_EQ(result.outputs.at("node_path"),
              text((AppSupportPaths::nodeDependenciesDirectory("demo") / "node_modules").string()));
    EXPECT_EQ(result.outputs.at("cwd"), text(fs::canonical(AppSupportPaths::nodeDependenciesDirectory("demo")).string()));
}

TEST_F(LLMScriptFallbackTest, ScriptOutputsAreShapedAndMarked) {
    // The echo script copies these into its outputs, so it claims that no fallback was used and
    // reports a cost of its own.
    const WorkflowValueObject extra{{"llm_fallback_used", WorkflowValue::boolean(false)},
                                    {"llm_cost_usd", WorkflowValue::number(0.75)},
                                    {"title", text("Brief")}};
    // With a result key the script's outputs move under "answer". The top level then has no cost,
    // so 0.0 is added there while 0.75 stays nested, and "title" comes from the context instead of
    // the script's "Brief".
    const GenericScriptStepRunResult result = h.run(fallbackStep(
        {{"result_key", text("answer")}, {"passthrough_context_keys", text("title")}},
        {{"context", WorkflowValue::object({{"extra", WorkflowValue::object(extra)}, {"title", text("From context")}})}}));
    EXPECT_EQ(result.outputs.at("title"), text("From context"));
    EXPECT_EQ(result.outputs.at("llm_fallback_used"), WorkflowValue::boolean(true));
    EXPECT_EQ(result.outputs.at("llm_cost_usd"), WorkflowValue::number(0.0));  // under "answer", not at the top
    EXPECT_EQ(result.outputs.at("answer").asObject().at("llm_cost_usd"), WorkflowValue::number(0.75));

    // Without a result key the script's outputs stay at the top level, where its false mark is
    // overwritten but its cost is not.
    const GenericScriptStepRunResult plain =
        h.run(fallbackStep({}, {{"context", WorkflowValue::object({{"extra", WorkflowValue::object(extra)}})}}));
    EXPECT_EQ(plain.outputs.at("llm_fallback_used"), WorkflowValue::boolean(true));
    EXPECT_EQ(plain.outputs.at("llm_cost_usd"), WorkflowValue::number(0.75));  // the script's own is kept
    EXPECT_EQ(plain.outputs.at("title"), text("Brief"));
}

TEST_F(LLMScriptFallbackTest, FallbackFailuresEndTheStep) {
    h.bundleFile("fallback/fails.py", "import sys\nsys.stderr.write('boom')\nsys.exit(3)\n");
    vt::TempDir outside;
    // This script would succeed if it ran, so the case below can fail only because the link leads
    // out of the bundle; the path text itself holds no "..".
    vt::writeFile(outside / "evil.py", "print('{\"outputs\":{}}')\n");
    fs::create_symlink(outside.path(), h.bundleDirectory() / "linked");

    struct Case {
        WorkflowValueObject config;
        std::string message;
    };
    // A script path that is blank or not text is reported as missing. The silent script exits
    // normally, so it is the empty output that ends the step, with a placeholder in the message
    // where the output would be.
    for (const Case& c : {
             Case{{{"fallback_script", text("  ")}}, "LLM step is missing fallback_script: propose"},
             Case{{{"fallback_script", WorkflowValue::integer(1)}}, "LLM step is missing fallback_script: propose"},
             Case{{{"fallback_script", text("../escape.py")}}, "Invalid bundled path: ../escape.py"},
             Case{{{"fallback_script", text("linked/evil.py")}}, "Invalid bundled prompt symlink: linked/evil.py"},
             Case{{{"fallback_runtime", text("Node")}}, "Unsupported fallback runtime Node for step propose"},
             Case{{{"fallback_runtime", text(" ")}}, "Unsupported fallback runtime  for step propose"},
             Case{{{"fallback_script", text("fallback/silent.py")}}, "Script output isn't valid JSON: <empty stdout>"},
         }) {
        EXPECT_EQ(h.failure(fallbackStep(c.config)), c.message);
    }

    // Caught by type so that the kind can be checked: exit code 3 must surface as a script error,
    // not as empty or invalid output.
    try {
        h.run(fallbackStep({{"fallback_script", text("fallback/fails.py")}}));
        ADD_FAILURE() << "the failing script passed";
    } catch (const ScriptRunnerError& error) {
        EXPECT_EQ(error.kind(), ScriptRunnerError::Kind::nonZeroExitCode);
    }

    // Without the fallback keys a missing script only matters once the model has failed.
    h.profile.clientProfile.llmRouting.namingProposal = "ollama:llama3.2";
    // With a usable route and an answer ready, the step takes "a" from the model. The blank script
    // path would be an error in the fallback, so success shows it was not checked up front.
    h.localAnswer({{"a", 1}});
    EXPECT_EQ(h.run(fallbackStep({{"fallback_script", text(" ")}})).outputs.at("a"), WorkflowValue::integer(1));
}
