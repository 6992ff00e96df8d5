#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/GenericScriptWorkflowService.h"
#include "EngineEndToEnd.h"

using namespace vantrel;
namespace vt = vantrel::testing;
using Json = nlohmann::json;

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
        vt::EngineEndToEnd e2e;
        std::vector<GenericScriptWorkflowProgress> reports;
        const GenericScriptWorkflowRunResult result =
            e2e.engine->run(c.flowID, e2e.settings, e2e.profile, e2e.overrides,
                            [&](const GenericScriptWorkflowProgress& report) { reports.push_back(report); });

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
        EXPECT_EQ(hello["audit"]["inputs_seen"], Json::array({"checked_runtime", "name"}));
        EXPECT_NE(result.stdout.find(c.greeting), std::string::npos);
        EXPECT_EQ(result.stderr, "");
        EXPECT_EQ(result.llmCostUSD, 0);
    }
}
