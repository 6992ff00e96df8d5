/*
 * Checks how model roles found in a workflow become requirement entries and step entries with a
 * default provider, allowed providers and a hint. Roles are gathered from step configuration,
 * declared requirements and an extra list, then merged and sorted. Steps look up their role among
 * the requirements and fall back to the app's local model when nothing matches. Each test writes
 * its flow as YAML and sets the local model before taking a context.
 */
#include "dashboard/presentation/LLMRoutingPresentation.h"

#include <gtest/gtest.h>

#include "PresentationFixture.h"

namespace vantrel {
namespace {

using testing::flowFromYaml;

// The order is part of the expectation, since vectors compare element by element: the hosted model
// first, then the local ones with the "ollama:" prefix.
const std::vector<std::string> kDefaultProviders{"claude-sonnet",      "ollama:qwen2.5:7b", "ollama:llama3.1:8b",
                                                 "ollama:mistral:7b",  "ollama:llama3.2:3b",
                                                 "ollama:qwen2.5:14b"};
// Expected wherever a requirement declares no quality hint of its own.
constexpr const char* kRoleHint =
    "Switch the model behind this workflow role based on speed, quality, and privacy needs.";

// Reduces requirements to their role ids, in the order returned, for tests that are about
// collecting and sorting only.
std::vector<std::string> ids(const std::vector<FlowLLMRequirementPresentation>& requirements) {
    std::vector<std::string> out;
    for (const auto& requirement : requirements) out.push_back(requirement.id);
    return out;
}

class LLMRoutingPresentationTest : public ::testing::Test {
protected:
    // Rebuilt for each test, so a local model chosen in one test does not affect another.
    testing::PresentationFixture fixture;
};

TEST_F(LLMRoutingPresentationTest, DefaultProvidersComeFromTheLocalModelList) {
    EXPECT_EQ(defaultLLMProviderOptions(), kDefaultProviders);
}

// A role is split at underscores, empty pieces are dropped and the first character of each piece
// is upper-cased. The rest keeps its case, so "mIxed" becomes "MIxed", and a space does not start
// a new piece, so "two words" becomes "Two words".
TEST_F(LLMRoutingPresentationTest, HumanizesRolesPieceByPiece) {
    const std::pair<const char*, const char*> cases[] = {
        {"naming_proposal", "Naming Proposal"},
        {"", ""},
        {"__a__b_", "A B"},
        {"already_Upper_mIxed", "Already Upper MIxed"},
        {"étude_ßig", "Étude SSig"},  // full upper-casing of the first character
        {"e\u0301t\u00e9", "E\u0301t\u00e9"},  // the first character is a whole cluster
        {"two words_x", "Two words X"},
    };
    for (const auto& [role, expected] : cases) EXPECT_EQ(humanizedLLMRole(role), expected) << role;
}

TEST_F(LLMRoutingPresentationTest, AWorkflowWithoutRolesHasNoEntries) {
    const auto flow = flowFromYaml(R"(flow:
  id: plain
  name: Plain
  version: "1"
  triggers: []
  steps:
    - {id: s1, name: Script, type: script-run, config: {timeout: 3}}
)");
    const auto context = fixture.context();
    EXPECT_TRUE(llmRequirements(&flow, {}, context).empty());
    EXPECT_TRUE(llmSteps(flow, context).empty());
    // A null flow is accepted and gives the same empty result as a flow without roles.
    EXPECT_TRUE(llmRequirements(nullptr, {}, context).empty());
}

TEST_F(LLMRoutingPresentationTest, TheNamingProposalRoleInFull) {
    const auto flow = flowFromYaml(R"(flow:
  id: receipts-to-folder-v1
  name: Receipts
  version: "1"
  triggers: []
  steps:
    - {id: propose, name: Propose names, type: llm-generate-structured, config: {llm_role: naming_proposal}}
)");
    fixture.appSettings.localLLMModel = "mistral:7b";  // the naming role keeps its own default
    const auto context = fixture.context();

    EXPECT_EQ(llmRequirements(&flow, {}, context),
              (std::vector<FlowLLMRequirementPresentation>{
                  {"naming_proposal", "Naming Proposal", "ollama:qwen2.5:7b", kDefaultProviders, kRoleHint}}));
    // The step entry's id is the flow id and the step id joined by a dot, which keeps equal step
    // ids from different workflows apart.
    EXPECT_EQ(llmSteps(flow, context),
              (std::vector<FlowLLMStepPresentation>{{"receipts-to-folder-v1.propose", "receipts-to-folder-v1",
                                                     "propose", "Propose names", "naming_proposal",
                                                     "ollama:qwen2.5:7b", kDefaultProviders, kRoleHint}}));
}

// Label, default, allowed list and hint each fall back separately when not declared. An allowed
// list that is declared but empty also falls back to the full provider list, so it does not mean
// that nothing is permitted.
TEST_F(LLMRoutingPresentationTest, DeclaredRequirementsOverrideEachDefault) {
    const auto flow = flowFromYaml(R"(flow:
  id: wf
  name: WF
  version: "1"
  llm_requirements:
    summary:
      label: Summariser
      default: claude-sonnet
      allowed: [claude-sonnet, "ollama:mistral:7b"]
      quality_hint: Long texts.
    empty_allowed:
      allowed: []
  triggers: []
  steps:
    - {id: s1, name: Sum, type: llm-generate-structured, config: {llm_role: summary}}
)");
    // Supplies the default for roles that declare none, with the prefix added: "empty_allowed" and
    // "triage" get "ollama:llama3.2:3b", while "summary" keeps its declared "claude-sonnet".
    fixture.appSettings.localLLMModel = "llama3.2:3b";
    const auto context = fixture.context();

    // "triage" appears in neither the steps nor the declarations; being passed as an extra role is
    // enough to give it an entry, sorted in with the others.
    const auto requirements = llmRequirements(&flow, {"triage"}, context);
    EXPECT_EQ(requirements,
              (std::vector<FlowLLMRequirementPresentation>{
                  {"empty_allowed", "Empty Allowed", "ollama:llama3.2:3b", kDefaultProviders, kRoleHint},
                  {"summary", "Summariser", "claude-sonnet", {"claude-sonnet", "ollama:mistral:7b"}, "Long texts."},
                  {"triage", "Triage", "ollama:llama3.2:3b", kDefaultProviders, kRoleHint},
              }));
    // Only "summary" is used by a step, so the other two requirements produce no step entry, and
    // the step takes over the declared values.
    const auto steps = llmSteps(flow, context);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].defaultProvider, "claude-sonnet");
    EXPECT_EQ(steps[0].allowedProviders, (std::vector<std::string>{"claude-sonnet", "ollama:mistral:7b"}));
    EXPECT_EQ(steps[0].qualityHint, "Long texts.");
}

// The role decides, not the step type: "alpha" sits on a script-run step and is still collected.
// Six steps shrink to four requirements, as "naming_proposal" is used twice and the accented role
// is spelled in two equivalent ways.
TEST_F(LLMRoutingPresentationTest, RolesAreCollectedOnceAndSortedWhateverTheStepOrder) {
    const auto flow = flowFromYaml(R"(flow:
  id: wf
  name: WF
  version: "1"
  triggers: []
  steps:
    - {id: s1, name: One, type: llm-generate-structured, config: {llm_role: naming_proposal}}
    - {id: s2, name: Two, type: script-run, config: {llm_role: alpha}}
    - {id: s3, name: Three, type: llm-generate-structured, config: {llm_role: naming_proposal}}
    - {id: s4, name: Four, type: llm-generate-structured, config: {llm_role: Zulu}}
    - {id: s5, name: Five, type: llm-generate-structured, config: {llm_role: "\u00e9t\u00e9"}}
    - {id: s6, name: Six, type: llm-generate-structured, config: {llm_role: "e\u0301te\u0301"}}
)");
    const auto context = fixture.context();
    // Code-point order: capitals before small letters, accented letters last; canonically equal
    // spellings are one role.
    EXPECT_EQ(ids(llmRequirements(&flow, {}, context)),
              (std::vector<std::string>{"Zulu", "alpha", "naming_proposal", "\u00e9t\u00e9"}));

    // Steps are not merged or sorted: each keeps its place in the flow, even where two share a
    // role.
    const auto steps = llmSteps(flow, context);
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].id, "wf.s1");
    EXPECT_EQ(steps[2].id, "wf.s3");
    EXPECT_EQ(steps[2].role, "naming_proposal");
    EXPECT_EQ(steps[2].defaultProvider, "ollama:qwen2.5:7b");
    EXPECT_EQ(steps[5].role, "e\u0301te\u0301") << "the step keeps its own spelling";
    EXPECT_EQ(steps[5].qualityHint, kRoleHint) << "and finds the role spelled the other way";
}

// The two builders treat role text differently. Requirements keep it as written, including blank
// and padded texts, whereas steps trim it and skip what ends up empty. Of the five steps only
// "padded" remains, with the role "summary".
TEST_F(LLMRoutingPresentationTest, OnlyNonBlankTextRolesMakeLLMSteps) {
    const auto flow = flowFromYaml(R"(flow:
  id: wf
  name: WF
  version: "1"
  llm_requirements:
    padded:
      default: "ollama:declared"
  triggers: []
  steps:
    - {id: number, name: N, type: llm-generate-structured, config: {llm_role: 7}}
    - {id: spaces, name: S, type: llm-generate-structured, config: {llm_role: "   "}}
    - {id: empty, name: E, type: llm-generate-structured, config: {llm_role: ""}}
    - {id: padded, name: P, type: llm-generate-structured, config: {llm_role: "  summary\n"}}
    - {id: nested, name: X, type: llm-generate-structured, config: {llm_role: [a]}}
)");
    // Differs from the declared "ollama:declared", so the expected step default shows that the
    // trimmed role took the local model and not the requirement named "padded", which is the
    // step's id and not its role.
    fixture.appSettings.localLLMModel = "llama3.1:8b";
    const auto context = fixture.context();

    // Blank texts are roles as written; numbers and lists are not.
    EXPECT_EQ(ids(llmRequirements(&flow, {}, context)),
              (std::vector<std::string>{"", "   ", "  summary\n", "padded"}));

    // The trimmed role matches no requirement as written, so the step falls back.
    EXPECT_EQ(llmSteps(flow, context),
              (std::vector<FlowLLMStepPresentation>{{"wf.padded", "wf", "padded", "P", "summary",
                                                     "ollama:llama3.1:8b", kDefaultProviders,
                                                     "Falls back to the workflow default model when not overridden."}}));
}

}  // namespace
}  // namespace vantrel
