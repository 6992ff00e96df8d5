/*
 * Checks how a workflow step is turned into what the dashboard shows: accent, role, key-value
 * items, outputs and the network flag. Steps are parsed from short YAML texts, and a field is set
 * directly where a test needs exact values. Value rendering is tested on its own first, because
 * action, input, config and schema items all carry rendered text. One test then compares a
 * complete record, so a change to any compared field shows up there.
 */
#include "dashboard/presentation/StepPresentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PresentationFixture.h"

namespace vantrel {
namespace {

using testing::flowFromYaml;

// The steps of a workflow whose "steps:" list is given.
std::vector<FlowStep> stepsFromYaml(const std::string& steps) {
    // The list items must arrive indented by four spaces and end with a newline, as they are
    // appended below "steps:" unchanged.
    return flowFromYaml("flow:\n  id: wf\n  name: WF\n  version: \"1\"\n  triggers: []\n  steps:\n" + steps).steps;
}

// Takes a step in YAML's braces form, which may span several lines. The at(0) throws if the parser
// yields no step, where an index would read past the end.
FlowStep stepFromYaml(const std::string& step) { return stepsFromYaml("    - " + step + "\n").at(0); }

// An approval type wins over everything, so approval-llm is human. Next come types starting with
// llm-, then the mere presence of llm_role in the config, even when it is null or a number. The
// role shows llm_role only when it is a string, untrimmed, and the type otherwise. Type matching
// is case-sensitive, which leaves LLM-step deterministic.
TEST(StepPresentationTest, AccentAndRoleFollowTypeThenLLMRole) {
    struct Case {
        const char* step;
        StepAccent accent;
        const char* role;
    };
    const Case cases[] = {
        {"{id: s, name: S, type: batch-approval}", StepAccent::human, "batch-approval"},
        {"{id: s, name: S, type: approval-llm}", StepAccent::human, "approval-llm"},
        {"{id: s, name: S, type: llm-generate-structured}", StepAccent::llm, "llm-generate-structured"},
        {"{id: s, name: S, type: script-run, config: {llm_role: naming_proposal}}", StepAccent::llm, "naming_proposal"},
        {"{id: s, name: S, type: script-run, config: {llm_role: 3}}", StepAccent::llm, "script-run"},
        {"{id: s, name: S, type: script-run, config: {llm_role: ' padded '}}", StepAccent::llm, " padded "},
        {"{id: s, name: S, type: Approval-Gate}", StepAccent::deterministic, "Approval-Gate"},
        {"{id: s, name: S, type: Approval-Gate, config: {llm_role: null}}", StepAccent::llm, "Approval-Gate"},
        {"{id: s, name: S, type: LLM-step}", StepAccent::deterministic, "LLM-step"},
        {"{id: s, name: S, type: script-run, config: {role: llm}}", StepAccent::deterministic, "script-run"},
    };
    for (const auto& c : cases) {
        const FlowStep step = stepFromYaml(c.step);
        const StepPresentation presentation = makeStepPresentation(step);
        // The free function and the record are both checked, so the two cannot drift apart.
        EXPECT_EQ(accent(step), c.accent) << c.step;
        EXPECT_EQ(presentation.accent, c.accent) << c.step;
        EXPECT_EQ(presentation.role, c.role) << c.step;
    }
}

// Numbers keep a mark of their kind: the integer -42 has no decimal point, while the
// floating-point 100000 is shown as 100000.0.
TEST(StepPresentationTest, RendersEveryKindOfValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles use the shortest digits that read back to the same value. Plain notation covers
    // 0.0001 and 9999999999999998.0, while 1e16 and 1e-5 switch to an exponent of at least two
    // digits. The sign of zero is kept, that of NaN is dropped. An empty array renders as nothing,
    // so nested in a list it leaves "1, 2, , x", and an empty object keeps both inner spaces.
    const std::pair<WorkflowValue, const char*> cases[] = {
        {WorkflowValue::string("text, with \"quotes\""), "text, with \"quotes\""},
        {WorkflowValue::integer(-42), "-42"},
        {WorkflowValue::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {WorkflowValue::boolean(false), "false"},
        {WorkflowValue::null(), "null"},
        {WorkflowValue::number(100000), "100000.0"},
        {WorkflowValue::number(0.1), "0.1"},
        {WorkflowValue::number(-2.5), "-2.5"},
        {WorkflowValue::number(0), "0.0"},
        {WorkflowValue::number(-0.0), "-0.0"},
        {WorkflowValue::number(0.0001), "0.0001"},
        {WorkflowValue::number(1.0 / 3), "0.3333333333333333"},
        {WorkflowValue::number(9999999999999998.0), "9999999999999998.0"},
        {WorkflowValue::number(1e16), "1e+16"},
        {WorkflowValue::number(1e-5), "1e-05"},
        {WorkflowValue::number(-1.5e-7), "-1.5e-07"},
        {WorkflowValue::number(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
        {WorkflowValue::number(nan), "nan"},
        {WorkflowValue::number(-nan), "nan"},
        {WorkflowValue::number(inf), "inf"},
        {WorkflowValue::number(-inf), "-inf"},
        {WorkflowValue::array(), ""},
        {WorkflowValue::object(), "{  }"},
        {WorkflowValue::array({WorkflowValue::array({WorkflowValue::integer(1), WorkflowValue::integer(2)}),
                               WorkflowValue::array(), WorkflowValue::string("x")}),
         "1, 2, , x"},
        // Keys in code-point order after NFC: "Z" < "a" < "é" whichever way "é" is spelled.
        {WorkflowValue::object({{"e\u0301", WorkflowValue::integer(1)},
                                {"a", WorkflowValue::object({{"n", WorkflowValue::array()}})},
                                {"Z", WorkflowValue::number(2)}}),
         "{ Z: 2.0, a: { n:  }, e\u0301: 1 }"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(renderWorkflowValue(value), text) << text;
}

// The number in an item's id is its place after sorting, not its place in the document: query is
// written first, yet max gets fetch-action-0.
TEST(StepPresentationTest, KeyValueItemsAreSortedAndNumberedInThatOrder) {
    // The nested object lists y before x on purpose, because keys inside a rendered value must
    // come out sorted too.
    const FlowStep step = stepFromYaml(R"({id: fetch, name: Fetch, type: gmail-search,
        action: {query: "from:shop", max: 5},
        inputs: {b: [1, 2], a: {y: null, x: true}},
        config: {}})");
    const StepPresentation presentation = makeStepPresentation(step);
    EXPECT_EQ(presentation.actionItems, (std::vector<StepKeyValuePresentation>{{"fetch-action-0", "max", "5"},
                                                                              {"fetch-action-1", "query", "from:shop"}}));
    EXPECT_EQ(presentation.inputItems,
              (std::vector<StepKeyValuePresentation>{{"fetch-input-0", "a", "{ x: true, y: null }"},
                                                     {"fetch-input-1", "b", "1, 2"}}));
    // An empty config and an absent one both give an empty list.
    EXPECT_TRUE(presentation.configItems.empty());
    EXPECT_TRUE(makeKeyValueItems(std::nullopt, "p").empty());
}

TEST(StepPresentationTest, CopiesTheStepAndNumbersItsOutputs) {
    // Network.Upload is in mixed case to show that the capability text is copied unchanged while
    // still turning requiresNetwork on.
    const FlowStep step = stepFromYaml(R"({id: file, name: File receipts, type: native-file-write,
        block: "files.write@1.0.0", on_error: halt, replaces_manual_minutes: 12,
        capabilities: [filesystem.write, Network.Upload],
        outputs: [{name: folder, type: string},
                  {name: files, type: array, schema: {items: string, min: 0}}]})");
    // Schema ids extend the id of their output, so the second output's first schema entry is
    // file-output-1-schema-0. An output without a schema has an empty list, and the role equals
    // the type because the step has no llm_role.
    EXPECT_EQ(makeStepPresentation(step),
              (StepPresentation{
                  .id = "file",
                  .title = "File receipts",
                  .role = "native-file-write",
                  .accent = StepAccent::deterministic,
                  .type = "native-file-write",
                  .actionItems = {},
                  .inputItems = {},
                  .configItems = {},
                  .outputItems = {{"file-output-0", "folder", "string", {}},
                                  {"file-output-1", "files", "array",
                                   {{"file-output-1-schema-0", "items", "string"},
                                    {"file-output-1-schema-1", "min", "0"}}}},
                  .capabilities = {"filesystem.write", "Network.Upload"},
                  .requiresNetwork = true,
                  .onError = "halt",
                  .replacesManualMinutes = 12,
              }));

    // Sections missing from the step become empty lists, while missing single values stay unset
    // and get no default.
    const StepPresentation bare = makeStepPresentation(stepFromYaml("{id: s, name: S, type: context-load}"));
    EXPECT_TRUE(bare.actionItems.empty() && bare.inputItems.empty() && bare.configItems.empty());
    EXPECT_TRUE(bare.outputItems.empty());
    EXPECT_EQ(bare.onError, std::nullopt);
    EXPECT_EQ(bare.replacesManualMinutes, std::nullopt);
    EXPECT_EQ(makeStepPresentation(stepFromYaml("{id: s, name: S, type: t, on_error: warn}")).onError, "warn");
}

// After lower-casing, a capability counts if it is exactly "network" or "internet", or starts with
// "network.". The dot matters: NETWORK.read matches, networking.read does not. There is no such
// prefix rule for internet, and spaces are not trimmed.
TEST(StepPresentationTest, NetworkCapabilityIsMatchedOnTheLowerCasedText) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, false},
        {{"network"}, true},
        {{"NETWORK.read"}, true},
        {{"Internet"}, true},
        {{"files.read", "internet"}, true},
        {{"networkx"}, false},
        {{"networking.read"}, false},
        {{"internet.read"}, false},
        {{"network "}, false},
        {{"NETWOR\u212A"}, true},  // the Kelvin sign lower-cases to k
    };
    for (const auto& [capabilities, expected] : cases) {
        FlowStep step = stepFromYaml("{id: s, name: S, type: t}");
        // Set on the parsed step directly, so the trailing space and the Kelvin sign reach the
        // function without passing through YAML.
        step.capabilities = capabilities;
        EXPECT_EQ(requiresNetworkCapability(step), expected) << ::testing::PrintToString(capabilities);
    }
}

// The block text is split at "@" and empty pieces are skipped, so "@1.0.0" yields "1.0.0" and not
// an empty id. Without any piece, or without a block, the result is empty.
TEST(StepPresentationTest, NormalizedBlockIDIsTheLowerCasedFirstPiece) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, ""},
        {"Gmail.Search-Messages@1.0.0", "gmail.search-messages"},
        {"@1.0.0", "1.0.0"},
        {"@@", ""},
        {"", ""},
        {"drive.read@1@2", "drive.read"},
        {"plain", "plain"},
    };
    for (const auto& [block, expected] : cases) {
        FlowStep step = stepFromYaml("{id: s, name: S, type: t}");
        // Assigned directly so that an absent block and an empty one are both tried as they are,
        // whatever the parser makes of them.
        step.block = block;
        EXPECT_EQ(normalizedBlockID(step), expected) << block.value_or("<none>");
    }
}

}  // namespace
}  // namespace vantrel
