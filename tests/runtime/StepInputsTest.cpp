#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/FileSystem.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/AppSettings.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/ManualClock.h"
#include "runtime/StepInputs.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/InMemorySecretStore.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

using namespace vantrel;
using namespace std::chrono_literals;
using vantrel::testing::FakePeer;
using vantrel::testing::ScriptedResponse;

namespace {

WorkflowValue str(const std::string& text) { return WorkflowValue::string(text); }

const StepOutputsByStep& sampleOutputs() {
    static const StepOutputsByStep outputs = {
        {"search", {{"ids", WorkflowValue::array({str("a"), str("b")})}, {"count", WorkflowValue::integer(2)}}},
        {"empty", {}},
    };
    return outputs;
}

std::string failureMessage(const std::function<void()>& work) {
    try {
        work();
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(error.kind(), WorkflowLoaderError::Kind::InvalidResourcePath);
        return error.what();
    }
    return "<no error>";
}

}  // namespace

TEST(StepInputs, ReferenceForms) {
    struct Case {
        const char* name;
        std::string text;
        WorkflowValue expected;
    };
    const WorkflowValue searchOutputs = WorkflowValue::object(sampleOutputs().at("search"));
    const std::vector<Case> cases = {
        {"one output keeps its kind", "{{steps.search.outputs.ids}}", WorkflowValue::array({str("a"), str("b")})},
        {"space around braces and inside", " \n {{  steps.search.outputs.count }}\t", WorkflowValue::integer(2)},
        {"three pieces give all outputs", "{{steps.search.outputs}}", searchOutputs},
        {"empty pieces are dropped", "{{steps..search.outputs.count.}}", WorkflowValue::integer(2)},
        {"profile reference stays", "{{profile.paths.receipts_root}}", str("{{profile.paths.receipts_root}}")},
        {"text before the braces stays", "x {{steps.search.outputs.ids}}", str("x {{steps.search.outputs.ids}}")},
        {"text after the braces stays", "{{steps.search.outputs.ids}}.pdf", str("{{steps.search.outputs.ids}}.pdf")},
        {"two pieces stay, spaces kept", "  {{steps.search}} ", str("  {{steps.search}} ")},
        {"third piece must be outputs", "{{steps.search.output.ids}}", str("{{steps.search.output.ids}}")},
        {"case matters", "{{Steps.search.outputs.ids}}", str("{{Steps.search.outputs.ids}}")},
        {"not braces", "steps.search.outputs.ids", str("steps.search.outputs.ids")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolvedTemplateString(c.text, sampleOutputs()), c.expected) << c.name;
    }
}

TEST(StepInputs, ReferenceFailures) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown step", "{{steps.nowhere.outputs.x}}", "Missing outputs for step nowhere"},
        {"unknown output names the expression", "{{ steps.search.outputs.nope }}",
         "Missing output steps.search.outputs.nope"},
        {"five pieces with outputs", "{{steps.search.outputs.ids.0}}", "Missing output steps.search.outputs.ids.0"},
        {"five pieces, step without outputs entry", "{{steps.other.outputs.a.b}}", "Missing outputs for step other"},
        {"space next to a dot stays in the id", "{{steps.search .outputs.ids}}", "Missing outputs for step search "},
        {"a step with empty outputs has no such output", "{{steps.empty.outputs.x}}",
         "Missing output steps.empty.outputs.x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureMessage([&] { resolvedTemplateString(c.text, sampleOutputs()); }), c.message) << c.name;
    }
    EXPECT_EQ(failureMessage([&] { resolvedTemplateString("{{steps.search.outputs.ids}}", {}); }),
              "Missing outputs for step search");
}

TEST(StepInputs, NestedValuesResolveElementByElement) {
    const WorkflowValueObject inputs = {
        {"list", WorkflowValue::array({WorkflowValue::integer(1), str("{{steps.search.outputs.count}}"), str("plain")})},
        {"nested", WorkflowValue::object({{"inner", str("{{steps.search.outputs.ids}}")}, {"flag", WorkflowValue::boolean(true)}})},
        {"nothing", WorkflowValue::null()},
    };
    const WorkflowValueObject expected = {
        {"list", WorkflowValue::array({WorkflowValue::integer(1), WorkflowValue::integer(2), str("plain")})},
        {"nested", WorkflowValue::object({{"inner", WorkflowValue::array({str("a"), str("b")})},
                                          {"flag", WorkflowValue::boolean(true)}})},
        {"nothing", WorkflowValue::null()},
    };
    EXPECT_EQ(resolvedInputs(inputs, sampleOutputs()), expected);

    const WorkflowValueObject broken = {
        {"a", str("fine")},
        {"b", WorkflowValue::array({str("{{steps.search.outputs.ids}}"), str("{{steps.gone.outputs}}")})},
    };
    EXPECT_EQ(failureMessage([&] { resolvedInputs(broken, sampleOutputs()); }), "Missing outputs for step gone");
}

TEST(StepInputs, NativeStepResult) {
    ManualClock clock;
    const auto startedAt = clock.steadyNow();
    clock.advance(1500ms);

    const WorkflowValueObject input = {{"query", str("from:shop")}, {"limit", WorkflowValue::integer(5)}};
    const WorkflowValueObject output = {{"b", WorkflowValue::integer(1)}, {"a", str("x")}};
    const GenericScriptStepRunResult result = nativeStepResult(input, output, startedAt, clock);
    EXPECT_EQ(result.outputs, output);
    EXPECT_EQ(result.stdout, R"({"a":"x","b":1})");
    EXPECT_EQ(result.previousOutput, result.stdout);
    EXPECT_EQ(result.outputJSON, result.stdout);
    EXPECT_EQ(result.stderr, "");
    EXPECT_EQ(result.inputJSON, "{\n  \"limit\": 5,\n  \"query\": \"from:shop\"\n}");
    EXPECT_DOUBLE_EQ(result.duration, 1.5);

    const GenericScriptStepRunResult empty = nativeStepResult({}, {}, clock.steadyNow(), clock);
    EXPECT_EQ(empty.stdout, "{}");
    EXPECT_EQ(empty.inputJSON, "{}");
    EXPECT_EQ(empty.duration, 0);

    // An input that cannot be written only loses the audit text; an output that cannot fails.
    const WorkflowValueObject notFinite = {{"x", WorkflowValue::number(std::nan(""))}};
    EXPECT_EQ(nativeStepResult(notFinite, output, startedAt, clock).inputJSON, std::nullopt);
    EXPECT_THROW(nativeStepResult(input, notFinite, startedAt, clock), std::invalid_argument);

    // Text that is not UTF-8 is written with a replacement character instead of failing the step.
    const GenericScriptStepRunResult badBytes = nativeStepResult({}, {{"name", str("a\xFF" "b")}}, startedAt, clock);
    EXPECT_EQ(badBytes.stdout, "{\"name\":\"a\xEF\xBF\xBD" "b\"}");
    EXPECT_EQ(badBytes.outputs.at("name"), str("a\xFF" "b"));
}

TEST(StepInputs, IntValueReadings) {
    struct Case {
        const char* name;
        WorkflowValue value;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"int", WorkflowValue::integer(-7), -7},
        {"double truncates", WorkflowValue::number(12.9), 12},
        {"negative double truncates toward zero", WorkflowValue::number(-12.9), -12},
        {"text", str("12"), 12},
        {"signed text", str("+12"), 12},
        {"negative text", str("-12"), -12},
        {"decimal text", str("12.0"), std::nullopt},
        {"spaced text", str(" 12"), std::nullopt},
        {"empty text", str(""), std::nullopt},
        {"sign only", str("+"), std::nullopt},
        {"two signs", str("+-1"), std::nullopt},
        {"beyond 64 bits", str("9223372036854775808"), std::nullopt},
        {"largest", str("9223372036854775807"), 9223372036854775807},
        {"bool", WorkflowValue::boolean(true), std::nullopt},
        {"null", WorkflowValue::null(), std::nullopt},
        {"NaN", WorkflowValue::number(std::nan("")), std::nullopt},
        {"infinity", WorkflowValue::number(std::numeric_limits<double>::infinity()), std::nullopt},
        {"2^63", WorkflowValue::number(9223372036854775808.0), std::nullopt},
        {"-2^63", WorkflowValue::number(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(intValue(c.value), c.expected) << c.name;
}

TEST(StepInputs, LiveGoogleAccessToken) {
    FakePeer google;
    google.on("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"fresh-token"})"));
    auto store = std::make_shared<InMemorySecretStore>();
    GoogleOAuthEndpoints endpoints;
    endpoints.token = google.url("/token");
    GoogleOAuthClient oauth(std::make_shared<HttpClient>(), store, 0, 1s, [](const std::string&) {}, endpoints);

    AppSettings settings = AppSettings::defaults();
    settings.googleAccount.clientID = "client-1";
    settings.googleAccount.clientSecret = "secret-1";

    // Not connected: the manual token, trimmed; blank means nobody is signed in.
    settings.gmailAccessToken = "  ya29.manual \n";
    EXPECT_EQ(liveGoogleAccessToken(settings, oauth), "ya29.manual");
    settings.gmailAccessToken = " \t";
    try {
        liveGoogleAccessToken(settings, oauth);
        ADD_FAILURE() << "expected missingGmailAccessToken";
    } catch (const GenericNativeWorkflowError& error) {
        EXPECT_EQ(error, GenericNativeWorkflowError::missingGmailAccessToken());
        EXPECT_STREQ(error.what(), "No Google account signed in.");
    }
    EXPECT_EQ(google.requestCount(), 0u);

    // Connected: one refresh with the stored token; the manual token is never the fallback.
    settings.googleAccount.connectedEmail = "me@example.com";
    settings.gmailAccessToken = "ya29.manual";
    store->set("refresh-token-1", GoogleOAuthClient::refreshTokenAccount("client-1"));
    EXPECT_EQ(liveGoogleAccessToken(settings, oauth), "fresh-token");
    ASSERT_EQ(google.requestCount(), 1u);
    EXPECT_NE(google.lastRequest().body.find("refresh_token=refresh-token-1"), std::string::npos);
    EXPECT_NE(google.lastRequest().body.find("client_id=client-1"), std::string::npos);

    google.on("POST", "/token", ScriptedResponse::json(400, R"({"error":"invalid_grant"})"));
    EXPECT_THROW(liveGoogleAccessToken(settings, oauth), GoogleOAuthError);
    EXPECT_EQ(google.requestCount(), 2u);
}

TEST(StepInputs, ScriptEnvironment) {
    vantrel::testing::ScopedDataRoot root;
    vantrel::testing::TempDir resources;
    const LLMRouteResolver resolver(WorkflowLoader(), ResourceBundle::at(resources.path()));
    const std::string pythonPath = (root.path() / "script-dependencies" / "python" / "flow-v1").string();

    struct Case {
        const char* name;
        std::string route;  // the profile's route for this step
        std::vector<std::string> capabilities;
        std::string apiKey;
        std::map<std::string, std::string> overrides;
        std::map<std::string, std::string> expected;  // besides OLLAMA_BASE_URL and PYTHONPATH
    };
    const std::string key = "sk-ant-key-123";
    const std::vector<Case> cases = {
        {"hosted alias gets the key", "claude-sonnet", {}, " " + key + "\n", {},
         {{"LLM_PROVIDER", "anthropic"}, {"ANTHROPIC_MODEL", "claude-3-7-sonnet-20250219"}, {"ANTHROPIC_API_KEY", key}}},
        {"hosted alias without a key", "claude-sonnet", {}, " ", {},
         {{"LLM_PROVIDER", "anthropic"}, {"ANTHROPIC_MODEL", "claude-3-7-sonnet-20250219"}}},
        {"local model, no key", "ollama: qwen2.5:7b ", {}, key, {}, {{"LLM_PROVIDER", "ollama"}, {"OLLAMA_MODEL", "qwen2.5:7b"}}},
        {"local route naming no model", "ollama:  ", {}, key, {}, {}},
        {"local route with an llm capability gets the key", "ollama:m", {"llm.generate"}, key, {},
         {{"LLM_PROVIDER", "ollama"}, {"OLLAMA_MODEL", "m"}, {"ANTHROPIC_API_KEY", key}}},
        {"other hosted model: key, no provider", "anthropic:claude-x", {}, key, {}, {{"ANTHROPIC_API_KEY", key}}},
        {"a capability that only mentions llm", "ollama:m", {"gmail.llm"}, key, {},
         {{"LLM_PROVIDER", "ollama"}, {"OLLAMA_MODEL", "m"}}},
        {"overrides win and blank names are dropped", "ollama:m", {}, key,
         {{"PYTHONPATH", "/mine"}, {" ", "x"}, {"ANTHROPIC_API_KEY", "from-override"}, {"VANTREL_FOLDER_OUT", "/out"}},
         {{"LLM_PROVIDER", "ollama"}, {"OLLAMA_MODEL", "m"}, {"ANTHROPIC_API_KEY", "from-override"},
          {"PYTHONPATH", "/mine"}, {"VANTREL_FOLDER_OUT", "/out"}}},
    };
    for (const Case& c : cases) {
        AppSettings settings = AppSettings::defaults();
        settings.anthropicAPIKey = c.apiKey;
        settings.ollamaURL = " http://127.0.0.1:11434 \n";
        ClientProfileDocument profile;
        profile.clientProfile.llmRouting = LLMRouting().settingStepProvider("flow-v1", "step", c.route);
        FlowStep step{};
        step.id = "step";
        step.type = "script-run";
        step.capabilities = c.capabilities;

        std::map<std::string, std::string> expected = {{"OLLAMA_BASE_URL", "http://127.0.0.1:11434"},
                                                       {"PYTHONPATH", pythonPath}};
        for (const auto& [name, value] : c.expected) expected[name] = value;
        EXPECT_EQ(runtimeEnvironment("flow-v1", step, ScriptRuntime::python, settings, profile, c.overrides, resolver),
                  expected)
            << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(pythonPath)) << "the dependency folder is made";

    // The role comes from "llm_role"; Node gets node_modules inside its folder; a blank URL is left out.
    AppSettings settings = AppSettings::defaults();
    settings.ollamaURL = "  ";
    ClientProfileDocument profile;
    profile.clientProfile.llmRouting = LLMRouting().setting("summaries", "ollama:small");
    FlowStep step{};
    step.id = "summarise";
    step.type = "script-run";
    step.config = WorkflowValueObject{{"llm_role", str("summaries")}};
    EXPECT_EQ(runtimeEnvironment("flow-v1", step, ScriptRuntime::node, settings, profile, {}, resolver),
              (std::map<std::string, std::string>{
                  {"LLM_PROVIDER", "ollama"},
                  {"OLLAMA_MODEL", "small"},
                  {"NODE_PATH", (root.path() / "script-dependencies" / "node" / "flow-v1" / "node_modules").string()}}));
    EXPECT_THROW(runtimeEnvironment("../x", step, ScriptRuntime::node, settings, profile, {}, resolver), PathError);
}
