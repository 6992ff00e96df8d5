/*
 * Checks how YAML text becomes a workflow value, and how decoding failures are reported. One test
 * decodes a fixture file and reads back its sections; the others build small documents in place,
 * so that a single line decides the outcome. Failing texts go through a helper that turns the
 * thrown error into a kind and a path, which a table then compares with what is expected.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/DecodingError.h"
#include "core/workflow/WorkflowDocument.h"

using vantrel::DecodingError;
using vantrel::StepErrorBehavior;
using vantrel::WorkflowDocument;
using vantrel::WorkflowValue;

namespace {

// Reads a whole file from the folder named by the VANTREL_TEST_FIXTURES macro. A file that can't
// be opened gives an empty string instead of an error here, so the failure shows up later, in
// decoding.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(VANTREL_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A minimal flow with `stepLines` (each indented for a step mapping) as its one step.
std::string flowWithStep(const std::string& stepLines) {
    // The step already has id, name and type, so `stepLines` only adds to it. Its lines need six
    // spaces of indent and a closing newline; a line that sets `id` again makes a repeated key,
    // which one failure case uses on purpose.
    return "flow:\n  id: f\n  name: F\n  version: 1.0.0\n  triggers: []\n  steps:\n    - id: s\n      name: S\n"
           "      type: t\n" + stepLines;
}

struct Failure {
    DecodingError::Kind kind;
    std::string path;
};

// Decodes text that is expected to fail and returns the kind and path of the error. If decoding
// succeeds, the test is marked as failed but goes on with a value-initialized result, so the
// remaining table rows still run. An exception of another type isn't caught here.
Failure failureOf(const std::string& text) {
    try {
        WorkflowDocument::decodeYaml(text);
    } catch (const DecodingError& error) {
        return {error.kind(), error.codingPath()};
    }
    ADD_FAILURE() << "decoded: " << text;
    return {};
}

}  // namespace

TEST(WorkflowDocument, DecodesEverySection) {
    auto flow = WorkflowDocument::decodeYaml(fixture("receipts-flow.yaml")).flow;
    EXPECT_EQ(flow.id, "receipts-to-folder-v1");
    EXPECT_EQ(flow.version, "1.10");  // a text as written, never a number
    EXPECT_EQ(flow.description, "Files a month of mailed receipts.");
    EXPECT_EQ(flow.requiresProfileSchema, (std::vector<std::string>{"receipts", "paths"}));
    // ASSERT stops the test at once, which matters because the next line dereferences the
    // optional.
    ASSERT_TRUE(flow.roi);
    EXPECT_EQ(flow.roi->replacesManualMinutesPerRun, 45);
    ASSERT_TRUE(flow.llmRequirements);
    const auto& naming = flow.llmRequirements->at("naming_proposal");
    EXPECT_EQ(naming.defaultProvider, "anthropic:claude-sonnet");
    EXPECT_EQ(naming.allowed, (std::vector<std::string>{"anthropic", "ollama"}));
    // This requirement sets nothing, so it must equal a default-constructed one; its key is still
    // kept in the map.
    EXPECT_EQ(flow.llmRequirements->at("summary"), vantrel::WorkflowLLMRequirement{});
    ASSERT_EQ(flow.triggers.size(), 2u);
    EXPECT_EQ(flow.triggers[1].cron, "0 9 1 * *");
    // Only the second trigger has a cron text; for the first one the field stays unset instead of
    // becoming an empty string.
    EXPECT_EQ(flow.triggers[0].cron, std::nullopt);

    ASSERT_EQ(flow.steps.size(), 3u);
    // Steps keep the order of the document, and the index-based checks below rely on it.
    EXPECT_EQ(flow.steps[0].id, "search");
    EXPECT_EQ(flow.steps[1].id, "approve");
    EXPECT_EQ(flow.steps[2].id, "file");
    const auto& search = flow.steps[0];
    EXPECT_EQ(search.block, "gmail.search-messages@0.1.0");
    EXPECT_EQ(search.capabilities, (std::vector<std::string>{"google.gmail.readonly"}));  // merged in
    EXPECT_EQ(search.onError, StepErrorBehavior::Halt);
    EXPECT_EQ(search.replacesManualMinutes, 1000);
    ASSERT_TRUE(search.inputs);
    EXPECT_EQ(search.inputs->at("query"), WorkflowValue::string("{{ profile.gmail_query }}"));
    EXPECT_TRUE(search.inputs->at("month").isNull());  // kept, with null
    ASSERT_TRUE(search.outputs);
    EXPECT_EQ((*search.outputs)[0].schema->at("items"), WorkflowValue::string("object"));
    EXPECT_EQ(flow.steps[1].onError, StepErrorBehavior::Warn);
    EXPECT_EQ(flow.steps[1].config->at("limit"), WorkflowValue::integer(20));
    EXPECT_EQ(flow.steps[2].name, "");  // present but empty
    EXPECT_TRUE(flow.steps[2].capabilities.empty());
    EXPECT_EQ(flow.steps[2].block, std::nullopt);

    ASSERT_TRUE(flow.artifacts);
    EXPECT_EQ((*flow.artifacts)[0].fields->at(0).value, "2024-05");
    // The three audit checks cover the three states of an optional flag: written as true, written
    // as false, and not written at all.
    EXPECT_EQ(flow.audit->recordLLMCalls, true);
    EXPECT_EQ(flow.audit->recordManualMinutesReplaced, false);
    EXPECT_EQ(flow.audit->recordStepTimings, std::nullopt);
    EXPECT_EQ(flow.onStepFailure->defaultBehavior, "halt");
}

TEST(WorkflowDocument, OptionalValuesAndDefaults) {
    // Decodes a document with one step and returns that step. The return type is a plain value, so
    // the step is copied out before the temporary document is destroyed.
    auto step = [](const std::string& lines) { return WorkflowDocument::decodeYaml(flowWithStep(lines)).flow.steps.at(0); };
    EXPECT_TRUE(step("").capabilities.empty());
    EXPECT_TRUE(step("      capabilities: []\n").capabilities.empty());
    // A key with no value is YAML null, and for this optional field it counts the same as a
    // missing key.
    EXPECT_EQ(step("      on_error:\n").onError, std::nullopt);
    EXPECT_EQ(step("      on_error: 'halt'\n").onError, StepErrorBehavior::Halt);
    // Decoding keeps the block text as it stands. Its format isn't checked at this stage, so even
    // a malformed reference decodes.
    EXPECT_EQ(step("      block: not a reference\n").block, "not a reference");
    // An empty mapping and a missing key stay distinct: the first gives an empty object, the
    // second no value.
    EXPECT_EQ(step("      inputs: {}\n").inputs, vantrel::WorkflowValueObject{});
    EXPECT_EQ(step("").inputs, std::nullopt);

    // Unknown keys are ignored both beside `flow` and inside it. The plain scalars 2024, yes and
    // 1.0 could be read as a number, a boolean and a number, but text fields keep their spelling,
    // so the version stays "1.0" and doesn't shrink to "1".
    auto flow = WorkflowDocument::decodeYaml(
                    "extra: 1\nflow:\n  id: 2024\n  name: yes\n  version: 1.0\n  description:\n  unknown: [1]\n"
                    "  triggers: []\n  steps: []\n")
                    .flow;
    EXPECT_EQ(flow.id, "2024");
    EXPECT_EQ(flow.name, "yes");
    EXPECT_EQ(flow.version, "1.0");
    EXPECT_EQ(flow.description, std::nullopt);
    EXPECT_TRUE(flow.steps.empty());
}

TEST(WorkflowDocument, FailuresNameKindAndPath) {
    using Kind = DecodingError::Kind;
    struct Case {
        std::string text;
        Kind kind;
        std::string path;
    };
    // A missing key is reported under the path it would have had, while a key that is present with
    // null or the wrong shape is a type mismatch: leaving out `triggers` gives KeyNotFound, an
    // empty `triggers:` gives TypeMismatch. Quoted '1000' isn't accepted as a number, nor 2.5 as
    // whole minutes. Text of the right type but with an unknown value, such as `Halt` with a
    // capital, is DataCorrupted. Broken syntax, a repeated key and a second document have an empty
    // path, and so has a root that isn't a mapping.
    const std::vector<Case> cases = {
        {"flow:\n  id: f\n  name: F\n  version: 1\n  steps: []\n", Kind::KeyNotFound, "flow.triggers"},
        {"flow:\n  id: f\n  name: F\n  version: 1\n  triggers: []\n", Kind::KeyNotFound, "flow.steps"},
        {"flow:\n  id: f\n  name: F\n  version: 1\n  triggers:\n  steps: []\n", Kind::TypeMismatch, "flow.triggers"},
        {"flow:\n  name: F\n  version: 1\n  triggers: []\n  steps: []\n", Kind::KeyNotFound, "flow.id"},
        {"flow:\n  id: [f]\n  name: F\n  version: 1\n  triggers: []\n  steps: []\n", Kind::TypeMismatch, "flow.id"},
        {flowWithStep("      on_error: Halt\n"), Kind::DataCorrupted, "flow.steps[0].on_error"},
        {flowWithStep("      replaces_manual_minutes: '1000'\n"), Kind::TypeMismatch,
         "flow.steps[0].replaces_manual_minutes"},
        {flowWithStep("      replaces_manual_minutes: 2.5\n"), Kind::TypeMismatch, "flow.steps[0].replaces_manual_minutes"},
        {flowWithStep("      capabilities: gmail\n"), Kind::TypeMismatch, "flow.steps[0].capabilities"},
        {flowWithStep("      inputs: [1]\n"), Kind::TypeMismatch, "flow.steps[0].inputs"},
        {flowWithStep("      outputs:\n        - name: x\n"), Kind::KeyNotFound, "flow.steps[0].outputs[0].type"},
        {flowWithStep("      id: again\n"), Kind::DataCorrupted, ""},  // a repeated key
        {"flow:\n  id: f\n  name: F\n  version: 1\n  triggers: []\n  steps: []\n  audit: {record_cost: 'yes'}\n",
         Kind::TypeMismatch, "flow.audit.record_cost"},
        {"flow:\n  id: f\n  name: F\n  version: 1\n  triggers: []\n  steps: []\n  llm_requirements:\n    naming:\n",
         Kind::TypeMismatch, "flow.llm_requirements.naming"},
        {"flow:\n  id: f\n  name: F\n  version: 1\n  triggers: [{cron: x}]\n  steps: []\n", Kind::KeyNotFound,
         "flow.triggers[0].type"},
        {"", Kind::TypeMismatch, ""},
        {"- flow\n", Kind::TypeMismatch, ""},
        {"other: 1\n", Kind::KeyNotFound, "flow"},
        {"flow: {}\n---\nflow: {}\n", Kind::DataCorrupted, ""},
        {"flow: [\n", Kind::DataCorrupted, ""},
    };
    for (const auto& c : cases) {
        // The source text is attached to both checks, since the table rows have no names of their
        // own.
        Failure failure = failureOf(c.text);
        EXPECT_EQ(failure.kind, c.kind) << c.text;
        EXPECT_EQ(failure.path, c.path) << c.text;
    }
}
