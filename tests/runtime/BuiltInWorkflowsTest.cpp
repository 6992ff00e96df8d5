/*
 * Runs the workflows bundled with the application, first by walking their declarations and then by
 * executing them through the engine. The walk resolves each step's inputs against the outputs
 * listed by the steps before it, without running a step. The execution tests go through
 * EngineEndToEnd, which supplies the engine, settings, profile and overrides along with fake
 * Google and model peers, and compare the run's result with what those peers recorded. The
 * briefing tests share a fixture that scripts the Google answers, so a test adds only the model's
 * behaviour or a settings change before it calls run.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/StepInputs.h"
#include "services/AnthropicClient.h"
#include "support/EngineEndToEnd.h"

using namespace vantrel;
namespace vt = vantrel::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using vt::RecordedRequest;
using vt::ScriptedResponse;

// ---- What every built-in workflow promises its later steps

// A step may take only outputs that an earlier step lists: the library screen shows those lists,
// and the engine's own reference resolution, run over them, finds every other reference missing.
TEST(BuiltInWorkflows, EveryReferencedOutputIsListedByAnEarlierStep) {
    const fs::path workflows = VantrelResources::bundle().resourcesDirectory.value() / "Workflows";
    std::size_t checked = 0;
    for (const fs::directory_entry& folder : fs::directory_iterator(workflows)) {
        SCOPED_TRACE(folder.path().filename().string());
        const WorkflowDocument document = WorkflowLoader().loadWorkflow(folder.path() / "flow.yaml");
        StepOutputsByStep listed;
        for (const FlowStep& step : document.flow.steps) {
            SCOPED_TRACE(step.id);
            // The step's own outputs are added only after this call, so a reference to itself or
            // to a later step throws just like a reference to an unknown name.
            EXPECT_NO_THROW(resolvedInputs(step.inputs.value_or(WorkflowValueObject{}), listed));
            WorkflowValueObject& outputs = listed[step.id];
            for (const StepOutputDefinition& output : step.outputs.value_or(std::vector<StepOutputDefinition>{}))
                outputs.emplace(output.name, WorkflowValue::null());
        }
        ++checked;
    }
    // Without this floor an empty directory would pass with nothing examined. It is a minimum, so
    // adding a workflow needs no change here.
    EXPECT_GE(checked, 4u);
}

// ---- The hello-world workflows, through the real script runner

TEST(HelloWorldWorkflows, RunTheirScriptBlockOnTheManagedRuntime) {
    struct Case {
        const char* flowID;
        const char* runtime;
        const char* greeting;
    };
    for (const Case& c : {Case{"python-hello-world-v1", "python", "Hello, Vantrel! Greetings from Python."},
                          Case{"node-hello-world-v1", "node", "Hello, Vantrel! Greetings from Node."}}) {
        SCOPED_TRACE(c.flowID);
        // A new harness for each case keeps one run's state out of the next.
        vt::EngineEndToEnd e2e;
        std::vector<GenericScriptWorkflowProgress> reports;
        const GenericScriptWorkflowRunResult result =
            e2e.engine->run(c.flowID, e2e.settings, e2e.profile, e2e.overrides,
                            [&](const GenericScriptWorkflowProgress& report) { reports.push_back(report); });

        // Two timed steps go with four progress reports, so a change in how often the engine
        // reports shows up here.
        EXPECT_EQ(reports.size(), 4u);
        EXPECT_EQ(result.outputSummary, "Run complete");
        ASSERT_EQ(result.stepTimings.size(), 2u);
        const Json check = vt::recordedOutput(result, "check_runtime");
        EXPECT_EQ(check["installed"], true);
        EXPECT_EQ(check["runtime"], c.runtime);

        const Json hello = vt::recordedOutput(result, "say_hello");
        EXPECT_EQ(hello["outputs"]["greeting"], c.greeting);
        EXPECT_EQ(hello["outputs"]["step_id"], "say_hello");
        EXPECT_FALSE(hello["outputs"]["runtime_version"].get<std::string>().empty());
        // JSON arrays compare in order, so the script must report exactly these two names in this
        // sequence.
        EXPECT_EQ(hello["audit"]["inputs_seen"], Json::array({"checked_runtime", "name"}));
        EXPECT_NE(result.stdout.find(c.greeting), std::string::npos);
        EXPECT_EQ(result.stderr, "");
        EXPECT_EQ(result.llmCostUSD, 0);
    }
}

// ---- The Google Workspace briefing, against a fake Google and a fake hosted LLM

namespace {

const std::string gmailMessages = "/gmail/v1/users/me/messages";

// Braced pairs that start with a string become an object, while a list of such objects becomes an
// array. That is why "headers" turns into two name/value objects instead of one merged object.
std::string gmailMessage(const std::string& id, const std::string& from, const std::string& subject) {
    return Json{{"id", id},
                {"threadId", id},
                {"internalDate", "1717193580000"},
                {"payload",
                 {{"mimeType", "text/plain"},
                  {"headers", {{{"name", "From"}, {"value", from}}, {{"name", "Subject"}, {"value", subject}}}}}}}
        .dump();
}

class WorkspaceBriefingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The listing carries only ids, so senders and subjects can reach the prompt only through
        // the two message routes that follow.
        e2e.google.on("GET", gmailMessages,
                      ScriptedResponse::json(200, R"({"messages":[{"id":"m1","threadId":"m1"},{"id":"m2","threadId":"m2"}]})"));
        e2e.google.on("GET", gmailMessages + "/m1",
                      ScriptedResponse::json(200, gmailMessage("m1", "Grace <grace@example.com>", "Budget review")));
        e2e.google.on("GET", gmailMessages + "/m2",
                      ScriptedResponse::json(200, gmailMessage("m2", "Alan <alan@example.com>", "Offsite agenda")));
        // One file against two messages, so that swapped counts would fail the assertions on
        // message_count and file_count.
        e2e.google.on("GET", "/drive/v3/files", ScriptedResponse::json(200, R"({"files":[
            {"id":"f1","name":"Quarterly plan","mimeType":"application/vnd.google-apps.document",
             "modifiedTime":"2024-05-30T08:15:00.000Z"}]})"));
    }

    // GoogleTest builds a new fixture for each test, so scripted routes and recorded requests do
    // not carry over.
    vt::EngineEndToEnd e2e;
};

}  // namespace

TEST_F(WorkspaceBriefingTest, ReadsGmailAndDriveAndAsksTheHostedModel) {
    const Json briefing = {{"headline", "Budget and offsite"},
                           {"executive_summary", "Grace wants the budget reviewed; Alan sent the offsite agenda."},
                           {"key_points", {"Budget review", "Offsite agenda"}},
                           {"follow_ups", Json::array()}};
    // The fake model reports 1200 and 300 as its usage. The same pair goes to costUSD further
    // down, so the run's cost has to come from the response.
    e2e.hostedAnswer(briefing, 1200, 300);

    const GenericScriptWorkflowRunResult result =
        e2e.engine->run("google-workspace-briefing-v1", e2e.settings, e2e.profile, e2e.overrides);

    EXPECT_EQ(result.outputSummary, "Grace wants the budget reviewed; Alan sent the offsite agenda.");
    const Json written = vt::recordedOutput(result, "write_briefing");
    EXPECT_EQ(written["briefing"], briefing);
    EXPECT_EQ(written["message_count"], 2);
    EXPECT_EQ(written["file_count"], 1);

    // One token per Google step, each call with that token; nothing of it in what the run kept.
    EXPECT_EQ(e2e.requestsTo(e2e.google, "/token").size(), 3u);
    // The token endpoint is left out because it is where the bearer token is obtained; the other
    // calls must already carry it.
    for (const RecordedRequest& request : e2e.google.requests()) {
        if (request.path == "/token") continue;
        EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(vt::EngineEndToEnd::accessToken));
    }
    for (const AuditStepRecord& record : result.stepRecords) {
        // A braced list needs elements of one type, hence the conversion of outputJSON with
        // optional().
        for (const auto& text : {record.inputJSON, record.outputJSON.optional()}) {
            EXPECT_EQ(text.value_or("").find(vt::EngineEndToEnd::accessToken), std::string::npos) << record.stepID;
        }
    }

    // The prompt shows the messages and files; the cost is the usage priced for the model asked.
    const std::vector<RecordedRequest> calls = e2e.requestsTo(e2e.llm, "/v1/messages");
    // This has to be an ASSERT, because calls[0] would be out of range if no request had been
    // made.
    ASSERT_EQ(calls.size(), 1u);
    const Json call = Json::parse(calls[0].body);
    // Dumping the content lets the search work whether it is a plain string or a list of blocks.
    // The phrases contain nothing that JSON would escape.
    const std::string prompt = call["messages"][0]["content"].dump();
    for (const char* shown : {"Budget review", "Offsite agenda", "Quarterly plan"})
        EXPECT_NE(prompt.find(shown), std::string::npos) << shown;
    // A remaining "{{" would mean that a template placeholder reached the model unresolved.
    EXPECT_EQ(prompt.find("{{"), std::string::npos);
    // The model name is read from the request, so choosing another model for the workflow does not
    // break this line.
    EXPECT_DOUBLE_EQ(result.llmCostUSD, AnthropicClient::costUSD(call["model"].get<std::string>(), 1200, 300));
    // The equality above would also hold if both sides were zero.
    EXPECT_GT(result.llmCostUSD, 0);
}

TEST_F(WorkspaceBriefingTest, AFailingModelGivesTheRuleBasedBriefing) {
    // An error answer from the model must not end the run. The write step still counts both
    // messages, sets llm_fallback_used and makes its own headline at zero cost.
    e2e.llm.on("POST", "/v1/messages", ScriptedResponse::json(529, R"({"error":{"type":"overloaded_error"}})"));

    const GenericScriptWorkflowRunResult result =
        e2e.engine->run("google-workspace-briefing-v1", e2e.settings, e2e.profile, e2e.overrides);

    const Json written = vt::recordedOutput(result, "write_briefing");
    EXPECT_EQ(written["llm_fallback_used"], true);
    EXPECT_EQ(written["llm_cost_usd"], 0);
    EXPECT_EQ(written["message_count"], 2);
    EXPECT_TRUE(written["briefing"]["headline"].get<std::string>().starts_with("Workspace "));
    EXPECT_EQ(result.llmCostUSD, 0);
    EXPECT_TRUE(result.outputSummary.starts_with("App LLM provider isn't configured or failed to respond"));
}

TEST_F(WorkspaceBriefingTest, WithoutASignedInAccountTheGateStopsTheRun) {
    // Clearing the address alone is enough to stop the run at its first step, which is why the
    // failure carries a single record.
    e2e.settings.googleAccount.connectedEmail = "";
    try {
        e2e.engine->run("google-workspace-briefing-v1", e2e.settings, e2e.profile, e2e.overrides);
        // This records a failure without throwing, so the request counts below are still checked.
        // An exception of another type leaves the test and fails it.
        ADD_FAILURE() << "the run went on without an account";
    } catch (const GenericScriptWorkflowFailure& failure) {
        ASSERT_EQ(failure.stepRecords().size(), 1u);
        EXPECT_EQ(failure.stepRecords()[0].stepID, "google_gate");
    }
    // Zero includes the token endpoint, so the account has to be checked before a token is
    // requested.
    EXPECT_EQ(e2e.google.requestCount(), 0u);
    EXPECT_EQ(e2e.llm.requestCount(), 0u);
}
