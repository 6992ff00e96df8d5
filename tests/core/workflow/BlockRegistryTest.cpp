/*
 * Checks the built-in block catalogue, lookups in BlockRegistry, the text forms of a definition's
 * source and the messages of validation errors. The registry tests build small registries from the
 * block helper and query them by exact reference or by id. A registry is treated as a value:
 * registering returns a changed copy, and the tests go back to the original to see that it kept
 * its contents.
 */
#include "core/workflow/BlockRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/workflow/BuiltInBlockCatalog.h"

namespace vantrel {
namespace {

// Fills only the fields that the registry tests look at; the name serves as a marker that tells
// two blocks with the same id and version apart.
BlockDefinition block(std::string id, std::string version, std::string name = "Block") {
    BlockDefinition definition{};
    definition.id = std::move(id);
    definition.version = std::move(version);
    definition.name = std::move(name);
    definition.kind = BlockKind::Native;
    return definition;
}

// Keeps the order of its argument, so the result shows the order in which the registry returned
// the definitions.
std::vector<std::string> versionsOf(const std::vector<BlockDefinition>& definitions) {
    std::vector<std::string> versions;
    for (const auto& definition : definitions) versions.push_back(definition.version);
    return versions;
}

TEST(BuiltInBlockCatalog, HoldsTheFifteenNativeBlocksInOrder) {
    const auto& all = BuiltInBlockDefinitions::all();
    const std::vector<std::string> ids = {
        "context.prepare-run", "context.load-examples", "filesystem.input-folder", "filesystem.input-file",
        "filesystem.output-folder", "gmail.search-messages", "gmail.list-attachments", "llm.generate-structured",
        "human.batch-approval", "gmail.download-attachments", "filesystem.rename-and-file",
        "settings.google-oauth-gate", "managed-runtime.check", "managed-runtime.dependencies", "google.workspace-read"};
    // This check has to be fatal, because the loop below indexes the catalogue with positions
    // taken from ids.
    ASSERT_EQ(all.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto& definition = all[i];
        EXPECT_EQ(definition.id, ids[i]);
        EXPECT_EQ(definition.version, "0.1.0");
        EXPECT_EQ(definition.kind, BlockKind::Native);
        EXPECT_TRUE(definition.handlerType.has_value());
        // With no execution section, the effective handler type can only come from the block's own
        // handlerType.
        EXPECT_EQ(definition.effectiveHandlerType(), definition.handlerType);
        EXPECT_FALSE(definition.execution || definition.runtimeRequirements || definition.sensitivity ||
                     definition.audit || definition.errors);
        EXPECT_TRUE(definition.fixtures.empty());
        for (const auto* fields : {&definition.inputs, &definition.outputs}) {
            for (const auto& [name, schema] : *fields) {
                // An optional field leaves required unset instead of saying false, so an explicit
                // false here would fail the test.
                EXPECT_TRUE(schema.required == std::nullopt || schema.required == true) << ids[i] << " " << name;
                EXPECT_FALSE(schema.description || schema.items || schema.properties || schema.enumValues ||
                             schema.format || schema.sensitive);
            }
        }
    }

    // Positions follow the ids list above, counted from zero: 8 is human.batch-approval and 9 is
    // gmail.download-attachments. Inserting a block earlier in the catalogue shifts every index
    // used from here on.
    const auto& approval = all[8];
    EXPECT_EQ(approval.name, "Batch Approval");
    EXPECT_EQ(approval.handlerType, std::optional<std::string>("batch-approval"));
    EXPECT_EQ(approval.summary, std::optional<std::string>("Pause for editable batch approval."));
    EXPECT_EQ(approval.inputs.at("table").required, std::optional<bool>(true));
    EXPECT_EQ(approval.inputs.at("candidates").required, std::nullopt);
    EXPECT_EQ(approval.inputs.at("candidates").type, "array");

    const auto& download = all[9];
    EXPECT_EQ(download.capabilities, (std::vector<std::string>{"google.gmail.readonly", "filesystem.write.derived"}));
    EXPECT_EQ(download.handlerType, std::optional<std::string>("gmail-download-attachments"));

    EXPECT_EQ(all[3].outputs.at("size_bytes").type, "number");
    EXPECT_EQ(all[7].outputs.size(), 4u);
    EXPECT_EQ(all[10].handlerType, std::optional<std::string>("native-file-write"));
    EXPECT_EQ(all[12].summary, std::optional<std::string>("Verify an Vantrel managed script runtime is installed."));
    EXPECT_TRUE(all[14].inputs.empty());
}

TEST(BlockRegistry, BuiltInLookupsAreExact) {
    const auto& registry = BlockRegistry::builtIn();
    EXPECT_TRUE(registry.definition({"gmail.search-messages", "0.1.0"}).has_value());
    // Each reference differs from a registered one in a single detail: patch number, letter case,
    // a leading space, a leading zero. None may match, so the lookup neither trims nor normalises
    // numbers.
    for (const BlockReference& reference : std::vector<BlockReference>{{"gmail.search-messages", "0.1.1"},
                                                                       {"Gmail.search-messages", "0.1.0"},
                                                                       {" gmail.search-messages", "0.1.0"},
                                                                       {"gmail.search-messages", "00.1.0"}}) {
        EXPECT_FALSE(registry.definition(reference).has_value()) << reference.id << "@" << reference.version;
    }
    EXPECT_EQ(registry.definitions("gmail.search-messages").size(), 1u);
    EXPECT_TRUE(registry.definitions("nothing.here").empty());
    // The empty registry does not fall back to the built-in blocks.
    EXPECT_TRUE(BlockRegistry::empty().definitions("gmail.search-messages").empty());
}

TEST(BlockRegistry, VersionsSortAsTextAndLaterDuplicatesWin) {
    // Two entries share id and version 0.10.0. Their names show which one survives, and the
    // versions are given out of order to make the sorting visible.
    const BlockRegistry registry({block("a.b", "1.0.0"), block("a.b", "0.2.0"), block("a.b", "0.10.0", "first"),
                                  block("a.b", "0.10.0", "second")});
    // Text order puts 0.10.0 before 0.2.0, because '1' sorts before '2' at the first differing
    // character. Code that wants the newest version must not simply take the last element.
    EXPECT_EQ(versionsOf(registry.definitions("a.b")), (std::vector<std::string>{"0.10.0", "0.2.0", "1.0.0"}));
    EXPECT_EQ(registry.definition({"a.b", "0.10.0"})->name, "second");

    // The first call replaces an existing entry and the second adds a new id, both on copies. The
    // two checks on registry at the end show that the original still has "second" and no block c.
    const BlockRegistry changed = registry.registering(block("a.b", "0.10.0", "third")).registering(block("c", "9.0.0"));
    EXPECT_EQ(changed.definition({"a.b", "0.10.0"})->name, "third");
    EXPECT_TRUE(changed.definition({"c", "9.0.0"}).has_value());
    EXPECT_EQ(registry.definition({"a.b", "0.10.0"})->name, "second");
    EXPECT_FALSE(registry.definition({"c", "9.0.0"}).has_value());
}

TEST(BlockRegistry, LookupsTakeEitherSpellingOfIdentifierAndVersion) {
    // "café" with a precomposed é and with e + U+0301.
    const std::string composed = "caf\xC3\xA9";
    // This spelling takes six bytes and the composed one five, so a plain byte comparison would
    // treat them as different texts.
    const std::string decomposed = "cafe\xCC\x81";
    struct Case {
        std::string storedID, storedVersion, askedID, askedVersion;
    };
    // The first two cases cross the spellings of the id in both directions; the third does the
    // same for the version, which must be matched in the same way.
    const Case cases[] = {
        {composed + ".block", "0.1.0", decomposed + ".block", "0.1.0"},
        {decomposed + ".block", "0.1.0", composed + ".block", "0.1.0"},
        {"a.b", "0.1." + composed, "a.b", "0.1." + decomposed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.askedID + "@" + c.askedVersion);
        // The unrelated block "other" is there so that a lookup has to choose, not just return
        // whatever is stored.
        const BlockRegistry registry = BlockRegistry({block("other", "1.0.0")}).registering(block(c.storedID, c.storedVersion));
        const auto found = registry.definition({c.askedID, c.askedVersion});
        ASSERT_TRUE(found.has_value());
        // Matching ignores the spelling, but the definition comes back as it was stored, not
        // rewritten to the spelling asked for.
        EXPECT_EQ(found->id, c.storedID);
        EXPECT_EQ(versionsOf(registry.definitions(c.askedID)), std::vector<std::string>{c.storedVersion});
        // Registering under the other spelling replaces the block rather than adding a second.
        const BlockRegistry replaced = registry.registering(block(c.askedID, c.askedVersion, "again"));
        EXPECT_EQ(replaced.definitions(c.storedID).size(), 1u);
        // After the replacement the old spelling finds the new block, so both spellings lead to
        // one entry.
        EXPECT_EQ(replaced.definition({c.storedID, c.storedVersion})->name, "again");
    }
}

TEST(BlockRegistry, SourceTexts) {
    EXPECT_EQ(toText(BlockDefinitionSource::Bundled), "bundled");
    EXPECT_EQ(toText(BlockDefinitionSource::Builtin), "builtin");
    EXPECT_EQ(blockDefinitionSourceFromText("builtin"), BlockDefinitionSource::Builtin);
    // Source texts are matched with letter case, and an unknown text gives nullopt instead of an
    // error.
    EXPECT_EQ(blockDefinitionSourceFromText("Builtin"), std::nullopt);
}

TEST(WorkflowBlockValidationError, Messages) {
    using E = WorkflowBlockValidationError;
    const std::pair<E, std::string> cases[] = {
        {E::invalidReference("s", "x@1", "Block reference must use <block-id>@<semver> format: x@1"),
         "step s has an invalid block reference: x@1 (Block reference must use <block-id>@<semver> format: x@1)"},
        {E::missingBlock("s", " a.b@0.1.0 "), "step s couldn't find block:  a.b@0.1.0 "},
        {E::blockIDMismatch("s", "a", "b"), "step s bundled block id mismatch; expected a, got b"},
        {E::blockVersionMismatch("s", "a", "1.0.0", "0.1.0"), "step s block a version mismatch; expected 1.0.0, got 0.1.0"},
        {E::handlerTypeMismatch("s", "a", "x", "y"), "step s block a handler type mismatch; expected x, got y"},
        {E::unknownInput("s", "a", "i"), "step s passed an undeclared input to block a: i"},
        {E::missingRequiredInput("s", "a", "i"), "step s is missing required input for block a: i"},
        {E::unknownOutput("s", "a", "o"), "step s declares an undefined output for block a: o"},
        {E::invalidBundledPath("s", "a", "../x"), "step s bundled block a has an invalid path: ../x"},
        {E::missingBundledPath("s", "a", "x.py"), "step s bundled block a couldn't find file: x.py"},
        {E::invalidBlockManifest("/b/block.yaml", "bad"), "Invalid block manifest: /b/block.yaml (bad)"},
    };
    // Collecting the kinds in a set shows that no two factories share one: eleven cases must leave
    // eleven entries.
    std::set<E::Kind> kinds;
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(std::string(error.what()), message);
        kinds.insert(error.kind());
    }
    EXPECT_EQ(kinds.size(), 11u);
    EXPECT_EQ(E::unknownInput("s", "a", "i"), E::unknownInput("s", "a", "i"));
    // Both errors hold the same three texts, so only the kind can make them unequal. The next line
    // keeps the kind and changes only the path.
    EXPECT_FALSE(E::unknownInput("s", "a", "i") == E::unknownOutput("s", "a", "i"));
    EXPECT_FALSE(E::missingBundledPath("s", "a", "x") == E::missingBundledPath("s", "a", "y"));
}

}  // namespace
}  // namespace vantrel
