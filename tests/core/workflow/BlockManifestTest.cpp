/*
 * Decodes block manifests from YAML text into BlockDefinition values and checks both the fields
 * and the failures. One test reads a manifest with only the required keys, the next a nearly full
 * one, and the last runs a table of faulty texts, comparing the kind and dotted path carried by
 * the DecodingError. Everything goes through the static decodeYaml on inline text, so the tests
 * share no state and need no order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/DecodingError.h"
#include "core/workflow/BlockManifest.h"

using vantrel::BlockDefinition;
using vantrel::BlockKind;
using vantrel::DecodingError;
using vantrel::WorkflowValue;

TEST(BlockManifest, MinimalManifestTakesDefaults) {
    // The text also carries a key that is no block field; decoding must pass over it instead of
    // failing.
    auto block = BlockDefinition::decodeYaml("id: gmail.search-messages\nname: Search\nversion: 0.1.0\nkind: native\n"
                                             "description: ignored\n");
    EXPECT_EQ(block.version, "0.1.0");
    EXPECT_EQ(block.kind, BlockKind::Native);
    EXPECT_TRUE(block.capabilities.empty());
    EXPECT_TRUE(block.inputs.empty());
    EXPECT_TRUE(block.outputs.empty());
    EXPECT_TRUE(block.fixtures.empty());
    // An absent list or map reads as empty, but an absent optional stays nullopt, so "not given"
    // remains visible to callers.
    EXPECT_EQ(block.summary, std::nullopt);
    EXPECT_EQ(block.execution, std::nullopt);
    EXPECT_EQ(block.effectiveHandlerType(), std::nullopt);
}

TEST(BlockManifest, DecodesAScriptBlock) {
    // Two handler types are given, "top" for the block and "script-step" inside execution, so that
    // the checks below can tell which one wins.
    auto block = BlockDefinition::decodeYaml(R"(id: pdf.rename
name: Rename
version: 1.2.3
summary: Renames files
kind: script
handler_type: top
execution:
  kind: script
  handler_type: script-step
  runtime: python
  entrypoint: scripts/rename.py
  timeout_seconds: 2.5
  resource_limits: {memory_mb: 256}
capabilities: [files.write]
runtime_requirements: [{python: ">=3.11"}]
inputs:
  files:
    type: array
    required: true
    items: {type: string}
  mode:
    type: string
    enum: [copy, move, 3]
    sensitive: no
  options:
    type: object
    properties:
      depth: {type: number, format: int}
outputs:
  count: {type: number}
sensitivity: {level: low}
errors: {E1: failed}
fixtures: [fixtures/a.pdf]
)");
    ASSERT_TRUE(block.execution);
    EXPECT_EQ(block.execution->timeoutSeconds, 2.5);
    EXPECT_EQ(block.execution->entrypoint, "scripts/rename.py");
    EXPECT_EQ(block.execution->resourceLimits->at("memory_mb"), WorkflowValue::integer(256));
    EXPECT_EQ(block.effectiveHandlerType(), "script-step");
    EXPECT_EQ(block.inputs.at("files").required, true);
    EXPECT_EQ(block.inputs.at("files").items, WorkflowValue::object({{"type", WorkflowValue::string("string")}}));
    // Enum values keep their own YAML type: 3 stays an integer although the field itself is
    // declared as a string.
    EXPECT_EQ(block.inputs.at("mode").enumValues,
              (std::vector<WorkflowValue>{WorkflowValue::string("copy"), WorkflowValue::string("move"),
                                          WorkflowValue::integer(3)}));
    EXPECT_EQ(block.inputs.at("mode").sensitive, false);
    EXPECT_EQ(block.inputs.at("options").properties->at("depth").format, "int");
    EXPECT_EQ(block.runtimeRequirements->size(), 1u);
    EXPECT_EQ(block.fixtures, (std::vector<std::string>{"fixtures/a.pdf"}));
    EXPECT_EQ(block.audit, std::nullopt);

    // Clearing the handler type in the copy leaves its execution section in place, so the
    // effective type drops from "script-step" to "top". The copy then differs from the original
    // only inside execution, and equality must notice that.
    auto fallback = block;
    fallback.execution->handlerType.reset();
    EXPECT_EQ(fallback.effectiveHandlerType(), "top");
    EXPECT_FALSE(fallback == block);
}

TEST(BlockManifest, FailuresNameKindAndPath) {
    using Kind = DecodingError::Kind;
    const std::string head = "id: b\nname: B\nversion: 1.0.0\n";
    struct Case {
        std::string text;
        Kind kind;
        std::string path;
    };
    // An absent required key gives KeyNotFound, a text outside the allowed set DataCorrupted, and
    // a value of the wrong YAML type TypeMismatch. The quoted 'yes' is a string, so it does not
    // count as a boolean.
    const std::vector<Case> cases = {
        {head + "kind: Native\n", Kind::DataCorrupted, "kind"},
        {head, Kind::KeyNotFound, "kind"},
        {head + "kind: script\nexecution: {runtime: python}\n", Kind::KeyNotFound, "execution.kind"},
        {head + "kind: script\nexecution: {kind: recipe}\n", Kind::DataCorrupted, "execution.kind"},
        {head + "kind: native\ninputs: {a: {required: true}}\n", Kind::KeyNotFound, "inputs.a.type"},
        {head + "kind: native\ninputs: {a: {type: string, required: 'yes'}}\n", Kind::TypeMismatch, "inputs.a.required"},
        {head + "kind: native\nexecution: {kind: native, timeout_seconds: soon}\n", Kind::TypeMismatch,
         "execution.timeout_seconds"},
        {"name: B\nversion: 1.0.0\nkind: native\n", Kind::KeyNotFound, "id"},
    };
    for (const auto& c : cases) {
        try {
            BlockDefinition::decodeYaml(c.text);
            // Reached only if decoding succeeded. ADD_FAILURE is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "decoded: " << c.text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text;
            EXPECT_EQ(error.codingPath(), c.path) << c.text;
        }
    }
    // A present but empty required text is the empty text, as in workflow documents.
    EXPECT_EQ(BlockDefinition::decodeYaml("id: b\nname:\nversion: 1.0.0\nkind: native\n").name, "");
}
