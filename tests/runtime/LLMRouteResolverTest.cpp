/*
 * Checks which LLM route a workflow step ends up with, and how a route string is then read as a
 * local or a hosted model. The fixture writes flow documents under temporary folders, and a table
 * of routing settings goes through one resolver that loads them by workflow id. The route readings
 * need no files and call two static readers.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/AppSupportPaths.h"
#include "core/workflow/ActivationRecord.h"
#include "runtime/LLMRouteResolver.h"
#include "support/TempDir.h"

using namespace vantrel;
using vantrel::testing::writeFile;

namespace {

// The requirements text is pasted in whole, so it must bring its own indentation and closing
// newline. Steps share the line with their key, so a block list has to begin with a newline.
std::string flowDocument(const std::string& id, const std::string& requirements, const std::string& steps = "[]") {
    return "flow:\n  id: " + id + "\n  name: " + id + "\n  version: 1.0.0\n" + requirements +
           "  triggers: []\n  steps: " + steps + "\n";
}

// The quotes keep outer spaces through YAML parsing, so " ollama:req-model " still has them when
// loaded and the expected "ollama:req-model" shows a later trim.
std::string requirement(const std::string& role, const std::string& route) {
    return "  llm_requirements:\n    " + role + ":\n      label: L\n      default: \"" + route + "\"\n";
}

// A resources folder with two built-in workflows and a data root with two installed ones: a
// working "installed-v1" and a "shadowed-v1" whose active document names a block that does not
// exist, so it fails to load although the built-in copy under the same id would.
class LLMRouteResolverTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the resolver exists before these files do; the
    // expected routes depend on it reading the folders when asked.
    void SetUp() override {
        writeFile(resources / "Workflows" / "briefing-v1" / "flow.yaml",
                  flowDocument("briefing-v1", requirement("briefing", " ollama:req-model ")));
        writeFile(resources / "Workflows" / "shadowed-v1" / "flow.yaml",
                  flowDocument("shadowed-v1", requirement("briefing", "claude-built-in")));
        install("installed-v1", flowDocument("installed-v1", requirement("briefing", "anthropic:installed-model")));
        install("shadowed-v1",
                flowDocument("shadowed-v1", requirement("briefing", "claude-broken"),
                             "\n    - id: s\n      name: S\n      type: script-run\n      block: no.such@0.1.0"));
    }

    void install(const std::string& flowID, const std::string& document) {
        const auto flowFolder = AppSupportPaths::bundlesDirectory() / flowID;
        writeFile(flowFolder / "1.0.0" / "flow.yaml", document);
        WorkflowActivationRecord{flowID, "1.0.0", "2026-01-01T00:00:00Z"}.write(flowFolder / "active.json");
    }

    // Members are built in this order, and the resolver's initialiser calls resources.path(), so
    // resources must stay above it.
    vantrel::testing::ScopedDataRoot dataRoot;
    vantrel::testing::TempDir resources;
    LLMRouteResolver resolver{WorkflowLoader(), ResourceBundle::at(resources.path())};
};

struct RouteCase {
    const char* name;
    LLMRouting routing;
    std::string role;
    std::string workflowID;
    std::optional<std::string> stepDefault;  // the step's "default_llm_provider"
    std::string route;
};

// Roles are keyed by role name, workflows by workflow id, and steps by workflow and step id joined
// with a dot.
LLMRouting routing(std::string namingProposal, std::string defaultProvider,
                   std::map<std::string, std::string> roles = {}, std::map<std::string, std::string> workflows = {},
                   std::map<std::string, std::string> steps = {}) {
    return LLMRouting(std::move(namingProposal), std::move(defaultProvider), std::move(roles), std::move(workflows),
                      std::move(steps));
}

}  // namespace

// The order pinned here is step route, workflow default, role route, the workflow's requirement,
// the step's default, then the profile's provider for the role. Neighbouring levels are set
// against each other, so swapping two of them fails a case.
TEST_F(LLMRouteResolverTest, ResolutionOrder) {
    // Only outer whitespace is dropped: "  anthropic:  claude-opus-4 \n" keeps its two inner
    // spaces. A blank step route is passed over, but a blank route for a listed role gives an
    // empty result, not the default provider.
    const std::vector<RouteCase> cases = {
        {"step route beats the workflow default",
         routing("claude-sonnet", "claude-sonnet", {}, {{"briefing-v1", "claude-sonnet"}},
                 {{"briefing-v1.summarise", "ollama:qwen2.5:7b"}}),
         "briefing", "briefing-v1", std::nullopt, "ollama:qwen2.5:7b"},
        {"blank step route passed over for the workflow default",
         routing("", "", {}, {{"briefing-v1", "  anthropic:  claude-opus-4 \n"}}, {{"briefing-v1.summarise", "  "}}),
         "briefing", "briefing-v1", std::nullopt, "anthropic:  claude-opus-4"},
        {"workflow default beats the role route",
         routing("", "", {{"briefing", "local"}}, {{"briefing-v1", "claude-sonnet"}}), "briefing", "briefing-v1",
         std::nullopt, "claude-sonnet"},
        {"role route beats the workflow's requirement", routing("", "", {{"briefing", "local"}}), "briefing",
         "briefing-v1", std::nullopt, "local"},
        {"built-in requirement beats the step's default", routing("", "claude-sonnet"), "briefing", "briefing-v1",
         "ollama:step-model", "ollama:req-model"},
        {"installed requirement", routing("", "claude-sonnet"), "briefing", "installed-v1", std::nullopt,
         "anthropic:installed-model"},
        {"workflow that fails to load has no requirements", routing("", "claude-sonnet"), "briefing", "shadowed-v1",
         "ollama:step-model", "ollama:step-model"},
        {"unknown workflow falls to the role's provider", routing("", "claude-sonnet"), "briefing", "no-such-v1",
         std::nullopt, "claude-sonnet"},
        {"listed role with a blank route stays empty",
         routing("claude-sonnet", "claude-sonnet", {{"summary", " "}}), "summary", "briefing-v1", std::nullopt, ""},
        {"unlisted role gets the default provider", routing("claude-sonnet", " ollama:fallback "), "summary",
         "briefing-v1", std::nullopt, "ollama:fallback"},
        {"blank naming route never reaches the default provider", routing("", "claude-sonnet"), "naming_proposal",
         "briefing-v1", std::nullopt, ""},
        {"role compared with case", routing("", "", {{"Briefing", "local"}}), "briefing", "no-such-v1",
         std::nullopt, ""},
    };
    for (const RouteCase& c : cases) {
        ClientProfileDocument profile;
        profile.clientProfile.llmRouting = c.routing;
        FlowStep step{};
        // Has to match the part after the dot in the step route keys; otherwise the first case
        // would resolve to "claude-sonnet".
        step.id = "summarise";
        step.type = "llm-generate-structured";
        if (c.stepDefault) step.config = WorkflowValueObject{{"default_llm_provider", WorkflowValue::string(*c.stepDefault)}};
        EXPECT_EQ(resolver.resolvedLLMRoute(c.role, c.workflowID, step, profile), c.route) << c.name;
    }
}

// No row expects both a local and a hosted model. An empty optional also covers a route that names
// no model, such as "anthropic:".
TEST(LLMRouteReadings, LocalThenHosted) {
    AppSettings settings;
    settings.localLLMModel = " qwen2.5:7b ";
    struct Case {
        std::string route;
        std::optional<std::string> local;
        std::optional<std::string> hosted;
    };
    // The prefix outranks the model name, so "ollama:claude-3" is the local model "claude-3". The
    // short name "claude-sonnet" becomes a dated id while a full id passes unchanged, and case
    // matters: "Claude-sonnet" and "Local" give nothing.
    const std::vector<Case> cases = {
        {"claude-sonnet", std::nullopt, "claude-3-7-sonnet-20250219"},
        {"claude-haiku-4-5-20251001", std::nullopt, "claude-haiku-4-5-20251001"},
        {"anthropic:  claude-opus-4 ", std::nullopt, "claude-opus-4"},
        {"anthropic:", std::nullopt, std::nullopt},
        {"anthropic:   ", std::nullopt, std::nullopt},
        {"sonnet", std::nullopt, std::nullopt},
        {"Claude-sonnet", std::nullopt, std::nullopt},
        {"ollama:", std::nullopt, std::nullopt},
        {" ollama: llama3.2 \n", "llama3.2", std::nullopt},
        {"ollama:claude-3", "claude-3", std::nullopt},
        {"local", "qwen2.5:7b", std::nullopt},
        {"local-llm", "qwen2.5:7b", std::nullopt},
        {"ollama", "qwen2.5:7b", std::nullopt},
        {"Local", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LLMRouteResolver::ollamaModel(c.route, settings), c.local) << c.route;
        EXPECT_EQ(LLMRouteResolver::anthropicModel(c.route), c.hosted) << c.route;
    }
    // A blank setting counts as no local model, so "local" gives no value instead of an empty
    // name.
    settings.localLLMModel = " \n";
    EXPECT_EQ(LLMRouteResolver::ollamaModel("local", settings), std::nullopt);
}
