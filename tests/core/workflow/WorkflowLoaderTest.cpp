/*
 * Checks how the loader matches workflow steps to block definitions and how it finds workflow
 * files on disk. Most tests write manifests into a temporary bundle, build the YAML of a workflow
 * from small text helpers, and then run the block check, which returns resolutions or throws.
 * Manifests and the files they name have to be written before the check runs, because it reads
 * them from disk. The last tests need no shared bundle: they cover the rule for relative paths and
 * the lookup of workflow files by entrypoint or id.
 */
#include "core/workflow/WorkflowLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;
using Kind = WorkflowBlockValidationError::Kind;

// A one-step workflow document; `step` is the step's mapping body, indented under "- ".
std::string flowWith(const std::string& steps) {
    // The argument is the text of whole list items, so the results of several step() calls can be
    // joined and passed together.
    return "flow:\n  id: demo\n  name: Demo\n  version: 1.0.0\n  triggers: []\n  steps:\n" + steps;
}

// Builds one list item. An empty `block` leaves the key out altogether, which is different from
// writing an empty reference. The block is put in double quotes so that spaces at its ends survive
// YAML parsing; `extra` must bring its own six-space indent and newline.
std::string step(const std::string& id, const std::string& type, const std::string& block,
                 const std::string& extra = "") {
    std::string text = "    - id: " + id + "\n      name: Step " + id + "\n      type: " + type + "\n";
    if (!block.empty()) text += "      block: \"" + block + "\"\n";
    return text + extra;
}

// A bundled block manifest with the given id, version and extra lines.
std::string blockYaml(const std::string& id, const std::string& version, const std::string& extra) {
    // `extra` holds further top-level lines. The id and version are quoted so that odd values,
    // such as an id with a space, reach the loader unchanged. The top-level kind is always script;
    // a case that needs a native block says so under `execution`.
    return "id: \"" + id + "\"\nname: Test block\nversion: \"" + version + "\"\nkind: script\n" + extra;
}

// GoogleTest creates a new fixture object for each test, so no test sees the blocks or scripts of
// another. Within one test the bundle is shared, which is why loops over several manifests clear
// the blocks folder first.
class WorkflowLoaderTest : public ::testing::Test {
protected:
    testing::TempDir bundle;
    WorkflowLoader loader;

    std::vector<WorkflowBlockResolution> validate(const std::string& steps) {
        // Decoding runs first, so a text that isn't a valid workflow raises a decoding error
        // before the block check starts.
        return loader.validateWorkflowBlocks(WorkflowDocument::decodeYaml(flowWith(steps)), bundle.path());
    }
    void addBlock(const std::string& folder, const std::string& yaml) {
        // The folder is the id under which the loader looks for the block, while the id inside the
        // YAML is separate. The two can differ, and the id mismatch case depends on that.
        writeFile(bundle / "blocks" / folder / "block.yaml", yaml);
    }

    // Runs the check and returns the validation error it raises.
    WorkflowBlockValidationError failure(const std::string& steps) {
        // Only block validation errors are caught; a decoding or loader error leaves the helper
        // and fails the test. When nothing is thrown, the failure is recorded and a placeholder
        // error returned, so a loop can go on to its next case.
        try {
            validate(steps);
        } catch (const WorkflowBlockValidationError& error) {
            return error;
        }
        ADD_FAILURE() << "no validation error for\n" << steps;
        return WorkflowBlockValidationError::missingBlock("", "");
    }
};

TEST_F(WorkflowLoaderTest, StepsWithoutBlocksAreNeverChecked) {
    // The step type is unknown and the inputs and outputs match no block, yet nothing is raised,
    // and the step adds no entry to the result.
    const auto resolutions = validate(step("a", "anything", "", "      inputs: {x: 1}\n      outputs: [{name: y, type: z}]\n"));
    EXPECT_TRUE(resolutions.empty());
}

TEST_F(WorkflowLoaderTest, ResolvesBuiltInAndBundledBlocksInStepOrder) {
    addBlock("demo.greet", blockYaml("demo.greet", "0.1.0",
                                     "execution: {kind: script, runtime: python, entrypoint: scripts/greet.py}\n"
                                     "inputs: {name: {type: string, required: true}}\n"));
    // The manifest names this script as its entrypoint, and the check requires the file to exist.
    writeFile(bundle / "scripts" / "greet.py", "print('{}')\n");
    // The first reference has spaces in front and a line break behind, which YAML folds into a
    // space; the loader trims both before parsing. In the second step `name` is null, which still
    // counts as passing the required input, because the check looks at whether the key is present.
    const auto resolutions = validate(
        step("list", "gmail-list-attachments", "  gmail.list-attachments@0.1.0\n",
             "      inputs: {messages: \"{{ steps.search.outputs.messages }}\"}\n"
             "      outputs: [{name: candidates, type: array}]\n") +
        step("greet", "script-run", "demo.greet@0.1.0", "      inputs: {name: null}\n"));
    ASSERT_EQ(resolutions.size(), 2u);
    EXPECT_EQ(resolutions[0].stepID, "list");
    EXPECT_EQ(resolutions[0].reference, (BlockReference{"gmail.list-attachments", "0.1.0"}));
    EXPECT_EQ(resolutions[0].source, BlockDefinitionSource::Builtin);
    // A built-in block has no manifest file in the bundle, so it has no location to report.
    EXPECT_EQ(resolutions[0].definitionURL, std::nullopt);
    EXPECT_EQ(resolutions[1].source, BlockDefinitionSource::Bundled);
    EXPECT_EQ(resolutions[1].definitionURL, std::optional<fs::path>(bundle / "blocks" / "demo.greet" / "block.yaml"));
    EXPECT_EQ(resolutions[1].definition.execution->entrypoint, std::optional<std::string>("scripts/greet.py"));
}

TEST_F(WorkflowLoaderTest, ReferenceAndLookupFailures) {
    struct Case {
        std::string steps;
        std::string message;
    };
    // In mismatch messages "expected" is what the step asks for and "got" is what the block
    // declares. Parsing ignores outer spaces, but the message quotes the reference as written,
    // hence the two spaces before x.y. Handler types are compared exactly, so gmail_search doesn't
    // match gmail-search. Leaving out `inputs` and giving an empty mapping both end in the same
    // missing input error. In the last case `messages` is a declared output, so the error names
    // `nope`.
    const Case cases[] = {
        {step("s", "t", "nope"),
         "step s has an invalid block reference: nope (Block reference must use <block-id>@<semver> format: nope)"},
        {step("s", "t", " x.y@0.1.0 "), "step s couldn't find block:  x.y@0.1.0 "},
        {step("s", "gmail-search", "gmail.search-messages@0.2.0"),
         "step s block gmail.search-messages version mismatch; expected 0.2.0, got 0.1.0"},
        {step("s", "gmail_search", "gmail.search-messages@0.1.0"),
         "step s block gmail.search-messages handler type mismatch; expected gmail_search, got gmail-search"},
        {step("s", "gmail-search", "gmail.search-messages@0.1.0", "      inputs: {query: q, other: 1}\n"),
         "step s passed an undeclared input to block gmail.search-messages: other"},
        {step("s", "gmail-list-attachments", "gmail.list-attachments@0.1.0"),
         "step s is missing required input for block gmail.list-attachments: messages"},
        {step("s", "gmail-list-attachments", "gmail.list-attachments@0.1.0", "      inputs: {}\n"),
         "step s is missing required input for block gmail.list-attachments: messages"},
        {step("s", "gmail-search", "gmail.search-messages@0.1.0", "      outputs: [{name: messages, type: array}, {name: nope, type: x}]\n"),
         "step s declares an undefined output for block gmail.search-messages: nope"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(failure(c.steps).what()), c.message) << c.steps;
    }
}

TEST_F(WorkflowLoaderTest, InputAndOutputNamesMatchUnderEitherSpelling) {
    // "café" with a precomposed é and with e + U+0301.
    const std::string composed = "caf\xC3\xA9";
    // Both spellings show the same text but differ in bytes: C3 A9 against 65 CC 81. A plain byte
    // comparison would treat them as two names.
    const std::string decomposed = "cafe\xCC\x81";
    struct Case {
        std::string declared, passed;
    };
    // Runs both directions, so it isn't enough to normalize only the declared name or only the
    // passed one.
    for (const Case& c : {Case{composed, decomposed}, Case{decomposed, composed}}) {
        SCOPED_TRACE(c.declared + " passed as " + c.passed);
        // The folder demo.b is used in both rounds, so the manifest of the previous round has to
        // go first.
        fs::remove_all(bundle / "blocks");
        addBlock("demo.b", blockYaml("demo.b", "0.1.0",
                                     "inputs: {\"" + c.declared + "\": {type: string, required: true}}\n"
                                     "outputs: {\"" + c.declared + "\": {type: string}}\n"));
        const std::string passing = "      inputs: {\"" + c.passed + "\": x}\n      outputs: [{name: \"" + c.passed +
                                    "\", type: string}]\n";
        // One resolution means that the required input was found and the output recognized under
        // the other spelling. The manifest has no `execution` section, and the check accepts that.
        EXPECT_EQ(validate(step("s", "t", "demo.b@0.1.0", passing)).size(), 1u);
        // A name that is only alike stays undeclared.
        EXPECT_EQ(failure(step("s", "t", "demo.b@0.1.0", "      inputs: {\"" + c.passed + "\": x, cafe: y}\n")).kind(),
                  Kind::UnknownInput);
    }
}

TEST_F(WorkflowLoaderTest, BundledManifestFailures) {
    struct Case {
        std::string block;
        Kind kind;
        std::string message;
    };
    const std::string ref = "demo.b@0.1.0";
    // The order of checks shows in the results. An id with a space is an invalid manifest, not an
    // id mismatch, so its format is checked before it is compared with the reference. Versions are
    // compared as text, so 0.1.00 differs from 0.1.0. The handler type under `execution` is the
    // one compared, even when the top-level one fits the step. A blank entrypoint counts as
    // missing for a script block, but as an invalid path for a native one.
    const Case cases[] = {
        {"id: [", Kind::InvalidBlockManifest, ""},
        {blockYaml("demo.other", "0.1.0", ""), Kind::BlockIDMismatch,
         "step s bundled block id mismatch; expected demo.b, got demo.other"},
        {blockYaml("demo.b", "0.1.00", ""), Kind::BlockVersionMismatch,
         "step s block demo.b version mismatch; expected 0.1.0, got 0.1.00"},
        {blockYaml("demo b", "0.1.0", ""), Kind::InvalidBlockManifest,
         "Invalid block manifest: demo b@0.1.0 (Invalid block id: demo b)"},
        {blockYaml("demo.b", "0.1.0", "handler_type: t\nexecution: {kind: native, handler_type: u}\n"),
         Kind::HandlerTypeMismatch, "step s block demo.b handler type mismatch; expected t, got u"},
        {blockYaml("demo.b", "0.1.0", "execution: {kind: native, handler_type: u}\n"), Kind::HandlerTypeMismatch,
         "step s block demo.b handler type mismatch; expected t, got u"},
        {blockYaml("demo.b", "0.1.0", "execution: {kind: script}\n"), Kind::InvalidBlockManifest,
         "Invalid block manifest: demo.b (script block is missing execution.entrypoint)"},
        {blockYaml("demo.b", "0.1.0", "execution: {kind: script, entrypoint: '  '}\n"), Kind::InvalidBlockManifest,
         "Invalid block manifest: demo.b (script block is missing execution.entrypoint)"},
        {blockYaml("demo.b", "0.1.0", "execution: {kind: native, entrypoint: '  '}\n"), Kind::InvalidBundledPath,
         "step s bundled block demo.b has an invalid path:   "},
        {blockYaml("demo.b", "0.1.0", "fixtures: [fixtures/missing.json]\n"), Kind::MissingBundledPath,
         "step s bundled block demo.b couldn't find file: fixtures/missing.json"},
    };
    for (const auto& c : cases) {
        fs::remove_all(bundle / "blocks");
        addBlock("demo.b", c.block);
        // The step type is t, so the handler type cases fail on the u in the manifest and the
        // other cases get past that comparison or stop before it.
        const auto error = failure(step("s", "t", ref));
        EXPECT_EQ(error.kind(), c.kind) << c.block;
        // An empty message means that only the kind is compared. For unparsable YAML the message
        // contains the path of the temporary bundle, which can't be written in the table.
        if (!c.message.empty()) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.block;
        }
    }
}

TEST_F(WorkflowLoaderTest, BrokenBundledManifestNeverFallsBackToTheBuiltInBlock) {
    // The id is that of a built-in block, and the step below would fit it. Falling back to the
    // built-in block would therefore make the check pass, so the error shows that a bundled
    // manifest takes precedence even when it can't be parsed.
    addBlock("gmail.search-messages", "id: [unclosed");
    const auto error = failure(step("s", "gmail-search", "gmail.search-messages@0.1.0"));
    EXPECT_EQ(error.kind(), Kind::InvalidBlockManifest);
    // With no readable id in the manifest, the error carries the path of the file instead.
    EXPECT_EQ(error.value(), (bundle / "blocks" / "gmail.search-messages" / "block.yaml").string());
    EXPECT_NE(std::string(error.what()).find("Invalid block manifest: " + bundle.path().string()), std::string::npos);
}

TEST_F(WorkflowLoaderTest, BundledPathsStayInsideTheBundle) {
    writeFile(bundle / "scripts" / "run.py", "");
    fs::create_directories(bundle / "data");
    // The target of this link is a real file inside the bundle, so its rejection below comes from
    // the link itself and not from where it leads.
    fs::create_symlink(bundle / "scripts" / "run.py", bundle / "scripts" / "link.py");
    // The target doesn't exist, which separates a broken link from a working one.
    fs::create_symlink(bundle / "scripts" / "gone.py", bundle / "scripts" / "dangling.py");
    testing::TempDir outside;
    writeFile(outside / "evil.py", "");
    // The file behind this folder link exists, so the case linked/evil.py can't fail merely
    // because something is missing.
    fs::create_directory_symlink(outside.path(), bundle / "linked");

    // Keys are inserted into double-quoted YAML, so a backslash is escaped twice: the C++ literal
    // holds two, and YAML turns them into one, as in the expected value. Paths are judged by their
    // text first: scripts/../scripts/run.py would lead to an existing file but is invalid because
    // of its `..` segment. A link whose target is gone is reported as missing, a working link as
    // invalid.
    const std::map<std::string, std::pair<Kind, std::string>> entrypoints = {
        {"/etc/passwd", {Kind::InvalidBundledPath, "/etc/passwd"}},
        {"~/run.py", {Kind::InvalidBundledPath, "~/run.py"}},
        {"scripts\\\\run.py", {Kind::InvalidBundledPath, "scripts\\run.py"}},
        {"../run.py", {Kind::InvalidBundledPath, "../run.py"}},
        {"scripts/../scripts/run.py", {Kind::InvalidBundledPath, "scripts/../scripts/run.py"}},
        {"./scripts/run.py", {Kind::InvalidBundledPath, "./scripts/run.py"}},
        {"scripts//run.py", {Kind::InvalidBundledPath, "scripts//run.py"}},
        {"scripts/", {Kind::InvalidBundledPath, "scripts/"}},
        {"scripts/none.py", {Kind::MissingBundledPath, "scripts/none.py"}},
        {"scripts/link.py", {Kind::InvalidBundledPath, "scripts/link.py"}},
        {"scripts/dangling.py", {Kind::MissingBundledPath, "scripts/dangling.py"}},
        {"linked/evil.py", {Kind::InvalidBundledPath, "linked/evil.py"}},
    };
    for (const auto& [entrypoint, expected] : entrypoints) {
        // Each entrypoint gets its own manifest under the same id, so the earlier one is removed.
        fs::remove_all(bundle / "blocks");
        addBlock("demo.b", blockYaml("demo.b", "0.1.0", "execution: {kind: script, entrypoint: \"" + entrypoint + "\"}\n"));
        const auto error = failure(step("s", "script-run", "demo.b@0.1.0"));
        EXPECT_EQ(error.kind(), expected.first) << entrypoint;
        // The error keeps the path as the manifest gives it after YAML decoding, not an absolute
        // path within the bundle.
        EXPECT_EQ(error.value(), expected.second) << entrypoint;
        EXPECT_EQ(error.stepID(), "s");
        EXPECT_EQ(error.blockID(), "demo.b");
    }

    fs::remove_all(bundle / "blocks");
    // The accepted counterpart to the table: spaces around an entrypoint are trimmed before the
    // lookup, and a fixture may name a folder instead of a file.
    addBlock("demo.b", blockYaml("demo.b", "0.1.0",
                                 "execution: {kind: script, entrypoint: \" scripts/run.py \"}\nfixtures: [data]\n"));
    EXPECT_EQ(validate(step("s", "script-run", "demo.b@0.1.0")).size(), 1u);
}

TEST_F(WorkflowLoaderTest, RepeatedStepIDsAreRejectedBeforeAnyBlockIsChecked) {
    try {
        // The middle step refers to a block that doesn't exist. If blocks were checked before ids,
        // a block validation error would be thrown instead, and the handler below wouldn't catch
        // it.
        validate(step("same", "a", "") + step("other", "b", "missing.block@0.1.0") + step("same", "c", ""));
        FAIL() << "expected a duplicate step id error";
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(error.kind(), WorkflowLoaderError::Kind::DuplicateStepID);
        EXPECT_EQ(error.payload(), "same");
        EXPECT_NE(std::string(error.what()).find("same"), std::string::npos);
    }
}

TEST(WorkflowLoaderPaths, RelativePackagePathRule) {
    // The function returns the trimmed path, so callers should go on with the result and not with
    // their argument.
    EXPECT_EQ(WorkflowLoader::validateRelativePackagePath(" \tscripts/a.py\n"), "scripts/a.py");
    // Dots are only refused when they make up a whole segment; inside a longer name, as in a..b or
    // .c, they are allowed.
    EXPECT_EQ(WorkflowLoader::validateRelativePackagePath("a..b/.c"), "a..b/.c");
    // Covers text that is blank after trimming, a leading slash or tilde, a backslash, empty
    // segments from a doubled or trailing slash, and segments that are `.` or `..`.
    for (const char* bad : {"", "  ", "/a", "~a", "a\\b", "a//b", "a/", "./a", "a/..", ".."}) {
        try {
            WorkflowLoader::validateRelativePackagePath(bad);
            ADD_FAILURE() << bad;
        } catch (const WorkflowBlockValidationError& error) {
            EXPECT_EQ(error.kind(), Kind::InvalidBundledPath);
            // The error quotes the argument untrimmed, so two spaces come back as two spaces.
            EXPECT_EQ(error.value(), bad);
            // The rule is a static function that knows nothing of steps, so the step id stays
            // empty.
            EXPECT_EQ(error.stepID(), "");
        }
    }
}

// Fills in the plugin fields these tests set and leaves the rest of the manifest at its defaults.
WorkflowPluginManifest manifestWithEntrypoint(std::string entrypoint) {
    WorkflowPluginManifest manifest;
    manifest.plugin.id = "demo";
    manifest.plugin.version = "1.0.0";
    manifest.plugin.entrypoint = std::move(entrypoint);
    return manifest;
}

TEST(WorkflowLoaderBundles, WorkflowFileComesFromTheCheckedEntrypoint) {
    testing::TempDir root;
    const fs::path folder = root / "demo";
    // This file exists in all the cases below, so picking docs/main.yaml shows that the entrypoint
    // of a manifest wins over flow.yaml.
    writeFile(folder / "flow.yaml", flowWith(""));
    writeFile(folder / "docs" / "main.yaml", flowWith(""));
    // The file outside the folder exists, so ../outside.yaml is refused because of its path and
    // not because nothing is there.
    writeFile(root / "outside.yaml", flowWith(""));
    const WorkflowLoader loader;

    // Without a manifest the loader uses flow.yaml in the workflow folder.
    EXPECT_EQ(loader.workflowURL({"demo", "1", WorkflowSourceKind::bundled, folder, std::nullopt, true}), folder / "flow.yaml");
    EXPECT_EQ(loader.workflowURL({"demo", "1", WorkflowSourceKind::installed, folder, manifestWithEntrypoint("docs/main.yaml"), true}),
              folder / "docs" / "main.yaml");
    try {
        // The path rule raises a block validation error, but callers of workflowURL get a loader
        // error of kind InvalidResourcePath that carries the message about the path.
        loader.workflowURL({"demo", "1", WorkflowSourceKind::installed, folder, manifestWithEntrypoint("../outside.yaml"), true});
        FAIL();
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(error.kind(), WorkflowLoaderError::Kind::InvalidResourcePath);
        EXPECT_EQ(std::string(error.what()), "Invalid bundled path: ../outside.yaml");
    }
    try {
        // The path is well formed but the file is missing. The loader doesn't fall back to the
        // flow.yaml beside it, and the message names the workflow id, not the file.
        loader.workflowURL({"gone", "1", WorkflowSourceKind::installed, folder, manifestWithEntrypoint("none.yaml"), true});
        FAIL();
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(std::string(error.what()), "Workflow not found: gone");
    }
}

TEST(WorkflowLoaderBundles, BuiltInWorkflowLookup) {
    testing::TempDir resources;
    // A built-in workflow is found at Workflows/<id>/flow.yaml below the resource folder.
    writeFile(resources / "Workflows" / "demo" / "flow.yaml",
              flowWith(step("s", "gmail-search", "gmail.search-messages@0.1.0")));
    // This workflow decodes without trouble but names an unknown block, so loading it fails only
    // if the block check is part of loading.
    writeFile(resources / "Workflows" / "broken" / "flow.yaml", flowWith(step("s", "t", "no.such@0.1.0")));
    const WorkflowLoader loader;
    const auto bundle = ResourceBundle::at(resources.path());

    EXPECT_EQ(loader.loadBundledWorkflow("demo", bundle).flow.steps.size(), 1u);
    EXPECT_THROW(loader.loadBundledWorkflow("broken", bundle), WorkflowBlockValidationError);
    // "../Workflows/demo" would lead back to the existing demo folder if it were simply joined to
    // the path. It is reported as not found, so an id must be a plain folder name.
    for (const char* id : {"missing", "../Workflows/demo", "", ".."}) {
        try {
            loader.bundledWorkflowURL(id, bundle);
            ADD_FAILURE() << id;
        } catch (const WorkflowLoaderError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Workflow not found: ") + id);
        }
    }
    try {
        // A default-constructed bundle has no location. That gets its own message, so it can't be
        // mistaken for an unknown workflow id.
        loader.bundledWorkflowURL("demo", ResourceBundle{});
        FAIL();
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(std::string(error.what()), "Bundle has no resource URL");
    }
}

}  // namespace
}  // namespace vantrel
