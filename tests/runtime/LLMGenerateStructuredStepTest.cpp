#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/steps/LLMGenerateStructuredStep.h"
#include "services/HttpClient.h"
#include "LLMStepTestSupport.h"

using namespace vantrel;
using namespace std::chrono_literals;
namespace vt = vantrel::testing;
namespace fs = std::filesystem;
using vt::text;
using Json = nlohmann::json;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

FlowStep stepWithConfig(WorkflowValueObject config, std::optional<WorkflowValueObject> action = std::nullopt) {
    FlowStep step;
    step.id = "propose";
    step.config = std::move(config);
    step.action = std::move(action);
    return step;
}

std::string loaderFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(error.kind(), WorkflowLoaderError::Kind::InvalidResourcePath);
        return error.what();
    }
    ADD_FAILURE() << "no WorkflowLoaderError";
    return {};
}

}  // namespace

TEST(LLMStepConfiguration, RoleSystemPromptAndStrategyReadings) {
    const LLMStepConfiguration defaults = LLMStepConfiguration::read(stepWithConfig({}));
    EXPECT_EQ(defaults.role, "naming_proposal");
    EXPECT_EQ(defaults.promptTemplate, std::nullopt);
    EXPECT_EQ(defaults.systemPrompt, "Return valid JSON only.");
    EXPECT_EQ(defaults.maxTokens, 2048);
    EXPECT_EQ(defaults.timeoutSeconds, std::nullopt);
    EXPECT_EQ(defaults.fallbackStrategy, "");

    // An int role is ignored; an empty one is the role "" (roles are taken as written).
    EXPECT_EQ(LLMStepConfiguration::read(stepWithConfig({{"llm_role", WorkflowValue::integer(3)}})).role, "naming_proposal");
    EXPECT_EQ(LLMStepConfiguration::read(stepWithConfig({{"llm_role", text("")}})).role, "");
    EXPECT_EQ(LLMStepConfiguration::read(stepWithConfig({{"llm_role", text(" summary ")}})).role, " summary ");

    const LLMStepConfiguration read = LLMStepConfiguration::read(stepWithConfig({
        {"prompt_template", text("  prompts/a.txt \n")},
        {"system_prompt", text("  Be terse. ")},
        {"fallback_strategy", text(" news_briefing_summary ")},
    }));
    EXPECT_EQ(read.promptTemplate, "prompts/a.txt");
    EXPECT_EQ(read.systemPrompt, "Be terse.");
    EXPECT_EQ(read.fallbackStrategy, "news_briefing_summary");

    for (const WorkflowValue& blank : {text(""), text(" \t\n"), WorkflowValue::integer(1)}) {
        EXPECT_EQ(LLMStepConfiguration::read(stepWithConfig({{"prompt_template", blank}})).promptTemplate, std::nullopt);
    }
}

TEST(LLMStepConfiguration, MaxTokensReadings) {
    struct Case {
        WorkflowValue value;
        std::int64_t expected;
    };
    for (const Case& c : {
             Case{WorkflowValue::integer(500), 500},
             Case{WorkflowValue::number(500.9), 500},
             Case{text("500"), 500},
             Case{text("+500"), 500},
             Case{WorkflowValue::integer(0), 0},
             Case{WorkflowValue::integer(-5), -5},
             Case{text("-5"), -5},
             Case{text(" 500"), 2048},
             Case{text("500.0"), 2048},
             Case{text("5e2"), 2048},
             Case{text(""), 2048},
             Case{text("+"), 2048},
             Case{text("99999999999999999999"), 2048},
             Case{WorkflowValue::boolean(true), 2048},
             Case{WorkflowValue::number(1e30), 2048},
             Case{WorkflowValue::number(notANumber), 2048},
             Case{WorkflowValue::number(infinity), 2048},
         }) {
        EXPECT_EQ(LLMStepConfiguration::read(stepWithConfig({{"max_tokens", c.value}})).maxTokens, c.expected)
            << c.value.dumpJSON();
    }
}

TEST(LLMStepConfiguration, TimeoutComesFromTheConfigElseTheAction) {
    struct Case {
        std::optional<WorkflowValue> config;
        std::optional<WorkflowValue> action;
        std::optional<double> expected;
    };
    for (const Case& c : {
             Case{WorkflowValue::integer(45), WorkflowValue::integer(9), 45.0},
             Case{WorkflowValue::number(2.5), std::nullopt, 2.5},
             Case{text("12.5"), std::nullopt, 12.5},
             Case{std::nullopt, WorkflowValue::integer(9), 9.0},
             Case{text("soon"), text("9"), 9.0},
             Case{WorkflowValue::boolean(true), std::nullopt, std::nullopt},
             Case{std::nullopt, std::nullopt, std::nullopt},
             // A non-finite number is no time-out; the action's value then counts.
             Case{WorkflowValue::number(notANumber), WorkflowValue::integer(9), 9.0},
             Case{text("inf"), std::nullopt, std::nullopt},
             Case{std::nullopt, text("nan"), std::nullopt},
         }) {
        WorkflowValueObject config;
        if (c.config) config.emplace("timeout_seconds", *c.config);
        std::optional<WorkflowValueObject> action;
        if (c.action) action = WorkflowValueObject{{"timeout_seconds", *c.action}};
        EXPECT_EQ(LLMStepConfiguration::read(stepWithConfig(config, action)).timeoutSeconds, c.expected)
            << (c.config ? c.config->dumpJSON() : "-") << " / " << (c.action ? c.action->dumpJSON() : "-");
    }
}

TEST(LLMStepPaths, RelativeWorkflowPathRules) {
    EXPECT_EQ(validateRelativeWorkflowPath("  prompts/naming.txt\n"), "prompts/naming.txt");
    EXPECT_EQ(validateRelativeWorkflowPath("a..b/c.txt"), "a..b/c.txt");
    for (const std::string path : {"", "   ", "../x.txt", "prompts/../../x.txt", "/etc/passwd", "~/x.txt",
                                   "prompts\\x.txt", "prompts//x.txt", "./x.txt", "prompts/./x.txt", "prompts/",
                                   " /x.txt"}) {
        EXPECT_EQ(loaderFailure([&] { validateRelativeWorkflowPath(path); }), "Invalid bundled path: " + path) << path;
    }
}

TEST(LLMStepPaths, BundledTextStaysInsideTheBundleAndFollowsNoLink) {
    vt::TempDir outside;
    vt::writeFile(outside / "secret.txt", "outside");
    vt::TempDir bundle;
    vt::writeFile(bundle / "prompts/naming.txt", "Name {{vendor}}");
    vt::writeFile(bundle / "prompts/latin1.txt", "caf\xe9");
    fs::create_symlink(bundle / "prompts/naming.txt", bundle / "prompts/linked.txt");
    fs::create_symlink(outside.path(), bundle / "shared");
    const WorkflowBundleReference reference("demo", "1.0.0", WorkflowSourceKind::installed, bundle.path(), std::nullopt,
                                            true);

    EXPECT_EQ(bundledText(" prompts/naming.txt ", reference), "Name {{vendor}}");
    EXPECT_EQ(loaderFailure([&] { bundledText("prompts/linked.txt", reference); }),
              "Invalid bundled prompt symlink: prompts/linked.txt");
    EXPECT_EQ(loaderFailure([&] { bundledText("shared/secret.txt", reference); }),
              "Invalid bundled prompt symlink: shared/secret.txt");
    EXPECT_EQ(loaderFailure([&] { bundledText(" prompts/missing.txt", reference); }),
              "Missing bundled prompt path: prompts/missing.txt");
    EXPECT_EQ(loaderFailure([&] { bundledText("../secret.txt", reference); }), "Invalid bundled path: ../secret.txt");
    EXPECT_THROW(bundledText("prompts/latin1.txt", reference), std::runtime_error);
}

TEST(LLMStepPrompt, OnlyExactAndSingleSpacedPlaceholdersAreReplacedInOnePass) {
    const WorkflowValueObject context{{"vendor", text("ACME")}, {"count", WorkflowValue::integer(3)}};
    EXPECT_EQ(renderPromptTemplate("{{vendor}} {{ vendor }} {{  vendor  }} {{vendor }} {{ count }} {{unknown}} {{{vendor}}}",
                                   context),
              R"("ACME" "ACME" {{  vendor  }} {{vendor }} 3 {{unknown}} {"ACME"})");

    // A value that itself holds placeholders goes in as written: it is never scanned again.
    const WorkflowValueObject mail{{"body", text("see {{context}} and {{ vendor }}")}, {"vendor", text("ACME")}};
    EXPECT_EQ(renderPromptTemplate("Mail: {{body}}", mail), R"(Mail: "see {{context}} and {{ vendor }}")");

    // {{context}} is the whole context, indented with sorted keys, even over a "context" entry.
    const WorkflowValueObject nested{{"b", WorkflowValue::array({WorkflowValue::integer(1)})}, {"a", text("x")}};
    EXPECT_EQ(renderPromptTemplate("{{ context }}", nested), "{\n  \"a\": \"x\",\n  \"b\": [\n    1\n  ]\n}");

    EXPECT_THROW(renderPromptTemplate("no placeholders", {{"bad", WorkflowValue::number(notANumber)}}), std::invalid_argument);
    EXPECT_EQ(renderPromptTemplate("{{", {}), "{{");
}

TEST(LLMStepShaping, ContextSelectionAndOutputShaping) {
    const WorkflowValueObject objectContext{{"a", WorkflowValue::integer(1)}};
    EXPECT_EQ(llmStepContext({{"context", WorkflowValue::object(objectContext)}, {"b", WorkflowValue::integer(2)}}),
              objectContext);
    const WorkflowValueObject plain{{"context", text("words")}, {"b", WorkflowValue::integer(2)}};
    EXPECT_EQ(llmStepContext(plain), plain);

    const WorkflowValueObject model{{"items", WorkflowValue::array({text("x")})}, {"vendor", text("model")}};
    const WorkflowValueObject context{
        {"vendor", text("ACME")},
        {"month", text("2026-01")},
        {"rows", WorkflowValue::array(WorkflowValueArray(7, WorkflowValue::integer(0)))},
        {"name", text("not a list")},
    };
    EXPECT_EQ(shapedLLMOutput(model, context, stepWithConfig({})), model);
    EXPECT_EQ(shapedLLMOutput(model, context, stepWithConfig({{"result_key", text(" proposals ")}})),
              (WorkflowValueObject{{"proposals", WorkflowValue::object(model)}}));

    const WorkflowValueObject shaped = shapedLLMOutput(
        model, context,
        stepWithConfig({
            {"passthrough_context_keys", text("vendor, ,month,vendor,absent")},
            {"static_outputs", WorkflowValue::object({{"kind", text("receipt")}, {"month", text("fixed")}})},
            {"count_outputs", WorkflowValue::object({{"row_count", text("rows")},
                                                     {"name_count", text("name")},
                                                     {"absent_count", text("absent")},
                                                     {"odd", WorkflowValue::integer(1)}})},
        }));
    EXPECT_EQ(shaped, (WorkflowValueObject{{"items", WorkflowValue::array({text("x")})},
                                           {"vendor", text("ACME")},
                                           {"month", text("fixed")},
                                           {"kind", text("receipt")},
                                           {"row_count", WorkflowValue::integer(7)}}));

    EXPECT_EQ(stringList(nullptr), std::vector<std::string>{});
    const WorkflowValue list = WorkflowValue::array({text(" a "), WorkflowValue::integer(1), text(""), text("a")});
    EXPECT_EQ(stringList(&list), (std::vector<std::string>{"a", "a"}));
    const WorkflowValue number = WorkflowValue::integer(5);
    EXPECT_EQ(stringList(&number), std::vector<std::string>{});
}

class LLMGenerateStructuredStepTest : public ::testing::Test {
protected:
    void SetUp() override { h.bundleFile("prompts/naming.txt", "Vendor {{vendor}}; all: {{ context }}"); }
    vt::LLMStepHarness h;
};

TEST_F(LLMGenerateStructuredStepTest, LocalRouteAsksTheServerAndRecordsTheAuditInput) {
    h.localAnswer({{"name", "2026-01 ACME.pdf"}});
    h.stepOutputs["fetch"] = {{"vendor", text("ACME")}};
    const FlowStep step = vt::LLMStepHarness::step(
        {{"prompt_template", text("  prompts/naming.txt ")}, {"max_tokens", text("+500")}, {"system_prompt", text("Only JSON.")}},
        {{"vendor", text("{{ steps.fetch.outputs.vendor }}")}});

    const GenericScriptStepRunResult result = h.run(step);

    EXPECT_EQ(result.outputs,
              (WorkflowValueObject{{"name", text("2026-01 ACME.pdf")}, {"llm_cost_usd", WorkflowValue::number(0.0)}}));
    const Json sent = Json::parse(h.peer.lastRequest().body);
    EXPECT_EQ(sent["model"], "llama3.2");
    EXPECT_EQ(sent["options"]["num_predict"], 500);
    EXPECT_EQ(sent["messages"][0]["content"], "Only JSON.");
    EXPECT_EQ(sent["messages"][1]["content"], "Vendor \"ACME\"; all: {\n  \"vendor\": \"ACME\"\n}");
    EXPECT_EQ(h.transport->timeouts(), std::vector<std::chrono::milliseconds>{60s});  // the client's own default

    EXPECT_EQ(vt::auditInput(result), (Json{{"context", {{"vendor", "ACME"}}},
                                            {"llm_role", "naming_proposal"},
                                            {"llm_route", "ollama:llama3.2"},
                                            {"prompt_template", "prompts/naming.txt"},
                                            {"max_tokens", 500}}));
    EXPECT_EQ(result.stderr, "");
}

TEST_F(LLMGenerateStructuredStepTest, HostedRouteSendsTheTrimmedKeyAndTheActionTimeout) {
    h.profile.clientProfile.llmRouting.namingProposal = "claude-sonnet";
    h.hostedAnswer({{"name", "a.pdf"}});
    FlowStep step = vt::LLMStepHarness::step({{"llm_role", text("naming_proposal")}}, {{"vendor", text("ACME")}});
    step.action = WorkflowValueObject{{"timeout_seconds", WorkflowValue::integer(45)}};

    const GenericScriptStepRunResult result = h.run(step);

    const vt::RecordedRequest seen = h.peer.lastRequest();
    EXPECT_EQ(seen.path, "/v1/messages");
    EXPECT_EQ(seen.header("x-api-key"), "sk-test-secret-key");
    EXPECT_EQ(Json::parse(seen.body)["model"], "claude-3-7-sonnet-20250219");
    EXPECT_EQ(h.transport->timeouts(), std::vector<std::chrono::milliseconds>{45s});
    const Json audit = vt::auditInput(result);
    EXPECT_EQ(audit["timeout_seconds"], 45.0);
    EXPECT_EQ(audit["llm_route"], "claude-sonnet");
    EXPECT_EQ(result.inputJSON->find("sk-test"), std::string::npos);
    EXPECT_EQ(result.inputJSON->find(h.peer.baseURL()), std::string::npos);
}

TEST_F(LLMGenerateStructuredStepTest, CostRules) {
    const double callCost = AnthropicClient::costUSD("claude-3-7-sonnet-20250219", 1000, 500);
    ASSERT_GT(callCost, 0);
    EXPECT_EQ(AnthropicClient::costUSD("claude-3-7-sonnet-20250219", -1000, -500), 0.0);
    struct Case {
        std::string name;
        bool hosted;
        int inputTokens;
        Json answer;
        WorkflowValueObject config;
        WorkflowValue expected;
    };
    for (const Case& c : {
             Case{"hosted cost replaces the model's", true, 1000, {{"llm_cost_usd", 9.5}}, {}, WorkflowValue::number(callCost)},
             Case{"free hosted call ignores the model's", true, 0, {{"llm_cost_usd", 9.5}}, {}, WorkflowValue::number(0.0)},
             Case{"negative usage costs nothing", true, -1000000, {{"a", 1}}, {},
                  WorkflowValue::number(AnthropicClient::costUSD("claude-3-7-sonnet-20250219", 0, 500))},
             Case{"free hosted call adds zero", true, 0, {{"a", 1}}, {}, WorkflowValue::number(0.0)},
             Case{"free hosted call keeps a static cost", true, 0, {{"a", 1}},
                  {{"static_outputs", WorkflowValue::object({{"llm_cost_usd", WorkflowValue::integer(2)}})}},
                  WorkflowValue::integer(2)},
             Case{"hosted cost replaces a static one", true, 1000, {{"a", 1}},
                  {{"static_outputs", WorkflowValue::object({{"llm_cost_usd", WorkflowValue::integer(2)}})}},
                  WorkflowValue::number(callCost)},
             // A model cannot bill its own run, in any form.
             Case{"local answer ignores the model's", false, 0, {{"llm_cost_usd", "own"}}, {}, WorkflowValue::number(0.0)},
             Case{"local answer ignores a huge figure", false, 0, {{"llm_cost_usd", 1e300}}, {}, WorkflowValue::number(0.0)},
             Case{"local answer ignores a negative figure", false, 0, {{"llm_cost_usd", -250}}, {},
                  WorkflowValue::number(0.0)},
             Case{"local answer keeps a static cost", false, 0, {{"a", 1}},
                  {{"static_outputs", WorkflowValue::object({{"llm_cost_usd", WorkflowValue::number(1.25)}})}},
                  WorkflowValue::number(1.25)},
         }) {
        h.profile.clientProfile.llmRouting.namingProposal = c.hosted ? "claude-sonnet" : "local";
        if (c.hosted) h.hostedAnswer(c.answer, c.inputTokens, c.inputTokens ? 500 : 0);
        else h.localAnswer(c.answer);
        const GenericScriptStepRunResult result = h.run(vt::LLMStepHarness::step(c.config));
        EXPECT_EQ(result.outputs.at("llm_cost_usd"), c.expected) << c.name;
        EXPECT_FALSE(result.outputs.contains("llm_fallback_used")) << c.name;
    }
    EXPECT_EQ(Json::parse(h.peer.lastRequest().body)["model"], "qwen2.5:7b");  // "local" is the configured model
}

TEST_F(LLMGenerateStructuredStepTest, ResultKeyPassthroughAndCountsShapeTheAnswer) {
    h.localAnswer({{"items", {1, 2}}});
    const FlowStep step = vt::LLMStepHarness::step(
        {{"result_key", text("proposals")},
         {"passthrough_context_keys", WorkflowValue::array({text("vendor")})},
         {"count_outputs", WorkflowValue::object({{"row_count", text("rows")}})}},
        {{"context", WorkflowValue::object({{"vendor", text("ACME")},
                                            {"rows", WorkflowValue::array({text("r1"), text("r2")})}})},
         {"ignored", text("outside the context")}});

    const GenericScriptStepRunResult result = h.run(step);

    EXPECT_EQ(result.outputs,
              (WorkflowValueObject{
                  {"proposals", WorkflowValue::object({{"items", WorkflowValue::array({WorkflowValue::integer(1),
                                                                                        WorkflowValue::integer(2)})}})},
                  {"vendor", text("ACME")},
                  {"row_count", WorkflowValue::integer(2)},
                  {"llm_cost_usd", WorkflowValue::number(0.0)}}));
    EXPECT_FALSE(vt::auditInput(result)["context"].contains("ignored"));
}

TEST_F(LLMGenerateStructuredStepTest, FailuresThatNeverFallBack) {
    h.localAnswer({{"a", 1}});
    const WorkflowValueObject fallback{{"fallback_strategy", text("news_briefing_summary")}};
    for (const WorkflowValue& missing : {text(""), text("  "), WorkflowValue::integer(4)}) {
        WorkflowValueObject config = fallback;
        config["prompt_template"] = missing;
        EXPECT_EQ(h.failure(vt::LLMStepHarness::step(config)), "LLM step is missing prompt_template: propose");
    }
    FlowStep noConfig = vt::LLMStepHarness::step();
    noConfig.config.reset();
    EXPECT_EQ(h.failure(noConfig), "LLM step is missing prompt_template: propose");

    WorkflowValueObject config = fallback;
    config["prompt_template"] = text("prompts/none.txt");
    EXPECT_EQ(h.failure(vt::LLMStepHarness::step(config)), "Missing bundled prompt path: prompts/none.txt");
    config["prompt_template"] = text("prompts/../x.txt");
    EXPECT_EQ(h.failure(vt::LLMStepHarness::step(config)), "Invalid bundled path: prompts/../x.txt");

    EXPECT_EQ(h.failure(vt::LLMStepHarness::step(fallback, {{"vendor", text("{{ steps.fetch.outputs.vendor }}")}})),
              "Missing outputs for step fetch");
    EXPECT_THROW(h.run(vt::LLMStepHarness::step(fallback, {{"ratio", WorkflowValue::number(notANumber)}})),
                 std::invalid_argument);
    EXPECT_EQ(h.peer.requestCount(), 0u);
}

TEST(LLMGenerateStructuredStepFallbackDecision, ModelFailuresGoToTheFallbackDecision) {
    struct Case {
        std::string name;
        std::string route;
        std::function<void(vt::LLMStepHarness&)> prepare;
        std::string message;
    };
    const std::vector<Case> cases{
        {"empty route", "", [](auto&) {}, "LLM provider not configured: LLM route is empty"},
        {"blank server address", "ollama:llama3.2", [](auto& h) { h.settings.ollamaURL = " \n"; },
         "LLM provider not configured: Ollama URL is empty"},
        {"blank key", "anthropic:claude-haiku-4-5", [](auto& h) { h.settings.anthropicAPIKey = "  "; },
         "LLM provider not configured: Anthropic API key is empty"},
        {"no local model", "local", [](auto& h) { h.settings.localLLMModel = " "; }, "Unsupported LLM route: local"},
        {"unknown route", "Ollama", [](auto&) {}, "Unsupported LLM route: Ollama"},
        {"server error", "ollama:llama3.2",
         [](auto& h) { h.peer.on("POST", "/api/chat", vt::ScriptedResponse::text(500, "model not loaded")); },
         "Ollama API error (500): model not loaded"},
        {"hosted error", "claude-sonnet",
         [](auto& h) { h.peer.on("POST", "/v1/messages", vt::ScriptedResponse::text(529, "overloaded")); },
         "Anthropic API error (529): overloaded"},
    };
    for (const Case& c : cases) {
        vt::LLMStepHarness h;
        h.bundleFile("prompts/naming.txt", "{{ context }}");
        h.profile.clientProfile.llmRouting.namingProposal = c.route;
        c.prepare(h);

        EXPECT_EQ(h.failure(vt::LLMStepHarness::step()), c.message) << c.name;

        const GenericScriptStepRunResult briefed = h.run(vt::LLMStepHarness::step(
            {{"fallback_strategy", text("news_briefing_summary")}, {"fallback_headline_prefix", text("Daily")}}));
        EXPECT_EQ(briefed.outputs.at("llm_fallback_used"), WorkflowValue::boolean(true)) << c.name;
        EXPECT_EQ(briefed.outputs.at("llm_cost_usd"), WorkflowValue::number(0.0)) << c.name;
        EXPECT_EQ(briefed.outputs.at("executive_summary").asString(),
                  "App LLM provider isn't configured or failed to respond, so falling back to a rule-based summary. "
                  "Reason: " + c.message)
            << c.name;
        EXPECT_EQ(vt::auditInput(briefed)["fallback_strategy"], "news_briefing_summary") << c.name;

        // A strategy that differs only in case is no strategy; the model's failure is dropped.
        EXPECT_EQ(h.failure(vt::LLMStepHarness::step({{"fallback_strategy", text("News_Briefing_Summary")}})),
                  "Unsupported LLM fallback_strategy: News_Briefing_Summary")
            << c.name;
    }
}

TEST_F(LLMGenerateStructuredStepTest, AnAnsweringModelOnlyRecordsTheStrategy) {
    h.localAnswer({{"a", 1}});
    const GenericScriptStepRunResult result =
        h.run(vt::LLMStepHarness::step({{"fallback_strategy", text("bundled_script")}, {"timeout_seconds", text("nan")}}));
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"a", WorkflowValue::integer(1)}, {"llm_cost_usd", WorkflowValue::number(0.0)}}));
    const Json audit = vt::auditInput(result);
    EXPECT_EQ(audit["fallback_strategy"], "bundled_script");
    EXPECT_FALSE(audit.contains("timeout_seconds"));
}

TEST_F(LLMGenerateStructuredStepTest, AnUnusableServerAddressIsNotQuotedInTheError) {
    h.settings.ollamaURL = "ftp://user:hunter2@llm.internal";
    const std::string message = h.failure(vt::LLMStepHarness::step());
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    EXPECT_EQ(message.find("llm.internal"), std::string::npos) << message;
    EXPECT_TRUE(message.starts_with("Ollama URL is invalid: ")) << message;
}

TEST_F(LLMGenerateStructuredStepTest, AStoppedRequestEndsTheStepWithoutFallingBack) {
    std::promise<void> arrived;
    h.peer.on("POST", "/api/chat", [&](const vt::RecordedRequest&) {
        arrived.set_value();
        return vt::ScriptedResponse::json(200, R"({"message":{"content":"{\"a\":1}"}})").withDelay(20s);
    });
    std::stop_source stop;
    std::exception_ptr outcome;
    bool returned = false;
    std::thread runThread([&] {
        try {
            h.run(vt::LLMStepHarness::step({{"fallback_strategy", text("news_briefing_summary")}}), stop.get_token());
            returned = true;
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    arrived.get_future().wait();
    stop.request_stop();
    runThread.join();
    h.peer.stop();

    EXPECT_FALSE(returned);
    ASSERT_TRUE(outcome);
    try {
        std::rethrow_exception(outcome);
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
    }
}
