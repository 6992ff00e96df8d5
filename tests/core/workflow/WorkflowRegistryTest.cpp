/*
 * Checks how workflow bundles are found, loaded and reported, first with the shipped ones and then
 * with tiny bundles written to temporary folders. Built-in bundles sit under Workflows in a
 * resources folder, while installed ones sit under bundles in the data root, and the registry and
 * the loader look in both. Each test therefore creates its scoped data root before anything else,
 * and writes its bundles before it asks for a listing or a lookup.
 */
#include "core/workflow/WorkflowRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/FileSystem.h"
#include "core/workflow/WorkflowValue.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

// Steps are pasted directly after "steps:", so the argument brings its own separator: the default
// " []" gives an empty list on the same line, while callers with real steps start with a newline
// and a four-space indent.
std::string flow(const std::string& id, const std::string& steps = " []", const std::string& version = "1.0.0") {
    return "flow:\n  id: " + id + "\n  name: " + id + "\n  version: " + version + "\n  triggers: []\n  steps:" + steps +
           "\n";
}

// Writes one version of a flow below the data root in the layout the loader reads. Versions of one
// id lie side by side, and active.json names the one in use, so installing with active set to
// false adds a version without selecting it.
void install(const fs::path& dataRoot, const std::string& id, const std::string& version, const std::string& flowText,
             bool active) {
    const fs::path folder = dataRoot / "bundles" / id;
    writeFile(folder / version / "flow.yaml", flowText);
    if (active) {
        writeFile(folder / "active.json", "{\"active_version\": \"" + version + "\", \"flow_id\": \"" + id +
                                              "\", \"installed_at\": \"2026-01-01T00:00:00Z\"}");
    }
}

// Every "{{ steps.<id>.outputs.<name> }}" text inside a value.
void collectReferences(const WorkflowValue& value, std::vector<std::pair<std::string, std::string>>& found) {
    // Walks arrays and objects recursively and appends to the caller's vector, so pairs from all
    // nesting levels end up in one list. Numbers, booleans and nulls hold no references and fall
    // through to the default.
    switch (value.kind()) {
    case WorkflowValue::Kind::String: {
        std::string text = value.asString();
        const auto open = text.find("{{"), close = text.rfind("}}");
        if (open == std::string::npos || close == std::string::npos) return;
        std::string expression = text.substr(open + 2, close - open - 2);
        std::vector<std::string> parts;
        // Splits on dots and trims blanks: " steps.a.outputs.text " becomes steps, a, outputs,
        // text. The bound is inclusive so that the piece after the last dot is handled too; that
        // piece sets dot to the size, and start then passes the end and stops the loop.
        for (size_t start = 0; start <= expression.size();) {
            size_t dot = expression.find('.', start);
            if (dot == std::string::npos) dot = expression.size();
            std::string part = expression.substr(start, dot - start);
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            if (!part.empty()) parts.push_back(part);
            start = dot + 1;
        }
        // Only the exact four-part form counts, which adds the pair (a, text) for the example
        // above. Expressions of another shape are left out without an error.
        if (parts.size() == 4 && parts[0] == "steps" && parts[2] == "outputs") found.emplace_back(parts[1], parts[3]);
        return;
    }
    case WorkflowValue::Kind::Array:
        for (const auto& element : value.asArray()) collectReferences(element, found);
        return;
    case WorkflowValue::Kind::Object:
        for (const auto& [key, member] : value.asObject()) collectReferences(member, found);
        return;
    default:
        return;
    }
}

TEST(ShippedWorkflows, LoadFromTheBuildTreeResourcesWithoutErrors) {
    testing::ScopedDataRoot root;
    const ResourceBundle bundle = VantrelResources::resolvedBundle();
    // Has to be fatal, because the next lines dereference the optional directory.
    ASSERT_TRUE(bundle.resourcesDirectory) << "no resources folder beside the test executable";
    EXPECT_TRUE(fs::exists(*bundle.resourcesDirectory / "Defaults" / "client_profile.example.yaml"));

    const WorkflowRegistry registry;
    const WorkflowListing listing = registry.availableEntries(bundle);
    // Reports each failure with its own message first, so a broken bundle explains itself instead
    // of only showing up as an id missing from the comparison below.
    for (const auto& failure : listing.failures) ADD_FAILURE() << failure.bundle.flowID << ": " << failure.message;
    std::vector<std::string> ids;
    for (const auto& entry : listing.entries) ids.push_back(entry.document.flow.id);
    // Compares the order as well as the set, so adding or renaming a shipped workflow means
    // updating this list in its sorted place.
    EXPECT_EQ(ids, (std::vector<std::string>{"google-workspace-briefing-v1", "node-hello-world-v1",
                                             "python-hello-world-v1", "receipts-to-folder-v1"}));

    for (const auto& entry : listing.entries) {
        const auto& document = entry.document;
        EXPECT_EQ(entry.bundle.flowID, document.flow.id);
        EXPECT_EQ(entry.bundle.version, document.flow.version);
        ASSERT_TRUE(entry.bundle.manifest) << document.flow.id;
        const auto resolutions = registry.loader().validateWorkflowBlocks(document, entry.bundle.directoryURL);
        std::map<std::string, BlockDefinition> blockOfStep;
        for (const auto& resolution : resolutions) blockOfStep.emplace(resolution.stepID, resolution.definition);

        // Every step names a block, and each output reference names an earlier step's declared output.
        std::set<std::string> earlier;
        for (const auto& step : document.flow.steps) {
            ASSERT_TRUE(blockOfStep.contains(step.id)) << document.flow.id << "/" << step.id;
            std::vector<std::pair<std::string, std::string>> references;
            // A step without inputs is treated as an empty object, which yields no references.
            collectReferences(WorkflowValue::object(step.inputs.value_or(WorkflowValueObject{})), references);
            for (const auto& [stepID, output] : references) {
                EXPECT_TRUE(earlier.contains(stepID)) << step.id << " refers to " << stepID;
                // The check above is not fatal, so an unknown step id still gets here; without
                // this guard, at() would throw and end the whole test.
                if (blockOfStep.contains(stepID)) {
                    EXPECT_TRUE(blockOfStep.at(stepID).outputs.contains(output)) << step.id << " refers to " << stepID << "." << output;
                }
            }
            if (step.config && step.config->contains("prompt_template")) {
                // The template path is relative to the bundle folder, and the validated result is
                // what gets joined to that folder.
                const auto prompt = WorkflowLoader::validateRelativePackagePath(step.config->at("prompt_template").asString());
                EXPECT_TRUE(fs::is_regular_file(entry.bundle.directoryURL / prompt)) << prompt;
            }
            // Added only after the step's own references were checked, so a step that refers to
            // itself or to a later step fails.
            earlier.insert(step.id);
        }
    }

    const fs::path receipts = *bundle.resourcesDirectory / "Workflows" / "receipts-to-folder-v1";
    const auto examples = WorkflowValue::parseJSON(FileSystem::readFile(receipts / "data" / "default_naming_examples.json"));
    ASSERT_EQ(examples.kind(), WorkflowValue::Kind::Array);
    EXPECT_FALSE(examples.asArray().empty());
    for (const auto& example : examples.asArray()) EXPECT_EQ(example.kind(), WorkflowValue::Kind::String);
    EXPECT_EQ(listing.entries.back().document.flow.steps.front().id, "setup");
}

TEST(WorkflowRegistry, BrokenBundlesAreListedBesideTheOnesThatLoad) {
    testing::ScopedDataRoot root;
    testing::TempDir resources;
    writeFile(resources / "Workflows" / "alpha" / "flow.yaml", flow("alpha"));
    writeFile(resources / "Workflows" / "beta" / "flow.yaml", flow("beta", "\n    - {id: s, name: S, type: t, block: no.such@0.1.0}"));
    writeFile(resources / "Workflows" / "gamma" / "flow.yaml", "flow: [not a document");
    writeFile(resources / "Workflows" / "notes" / "README.md", "no flow here");
    install(root.path(), "zeta", "2.0.0",
            flow("zeta", "\n    - {id: a, name: A, type: t}\n    - {id: a, name: B, type: t}", "2.0.0"), true);
    install(root.path(), "omega", "1.0.0", flow("omega"), true);

    const WorkflowListing listing = WorkflowRegistry().availableEntries(ResourceBundle::at(resources.path()));
    std::vector<std::string> loaded;
    for (const auto& entry : listing.entries) loaded.push_back(entry.bundle.flowID);
    // Installed workflows come before built-in ones, which is why omega precedes alpha.
    EXPECT_EQ(loaded, (std::vector<std::string>{"omega", "alpha"}));

    std::map<std::string, WorkflowLoadFailure> failures;
    for (const auto& failure : listing.failures) failures.emplace(failure.bundle.flowID, failure);
    // Three failures are beta, gamma and zeta. The check is fatal because the lookups below use
    // at().
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures.at("beta").message, "step s couldn't find block: no.such@0.1.0");
    EXPECT_EQ(failures.at("beta").errorType, "WorkflowBlockValidationError");
    EXPECT_EQ(failures.at("beta").bundle.directoryURL, resources / "Workflows" / "beta");
    EXPECT_EQ(failures.at("gamma").bundle.directoryURL, resources / "Workflows" / "gamma");
    EXPECT_EQ(failures.at("gamma").errorType, "DecodingError");
    EXPECT_EQ(failures.at("zeta").errorType, "WorkflowLoaderError");
    EXPECT_EQ(failures.at("zeta").bundle.source, WorkflowSourceKind::installed);
}

TEST(WorkflowRegistry, ListingErrorsStillFailTheCall) {
    testing::ScopedDataRoot root;
    // Errors inside one bundle are collected as failures, but a default-constructed ResourceBundle
    // makes the listing itself impossible, and that must throw rather than return an empty result.
    EXPECT_ANY_THROW(WorkflowRegistry().availableEntries(ResourceBundle{}));
}

TEST(WorkflowLoaderLookup, ActiveInstalledVersionWinsOverTheBuiltInOne) {
    testing::ScopedDataRoot root;
    testing::TempDir resources;
    writeFile(resources / "Workflows" / "demo" / "flow.yaml", flow("demo"));
    const auto bundle = ResourceBundle::at(resources.path());
    const WorkflowLoader loader;

    EXPECT_EQ(loader.availableWorkflowReference("demo", bundle).source, WorkflowSourceKind::bundled);
    // Without active.json the installed copy is not selected, so the built-in one still answers.
    install(root.path(), "demo", "1.0.0", flow("demo"), false);
    EXPECT_EQ(loader.availableWorkflowReference("demo", bundle).source, WorkflowSourceKind::bundled);
    install(root.path(), "demo", "2.0.0", flow("demo", " []", "2.0.0"), true);
    const auto reference = loader.availableWorkflowReference("demo", bundle);
    EXPECT_EQ(reference.source, WorkflowSourceKind::installed);
    EXPECT_EQ(reference.version, "2.0.0");
    EXPECT_EQ(loader.loadAvailableWorkflow("demo", bundle).flow.id, "demo");
    EXPECT_EQ(loader.installedWorkflowURL("demo"), root.path() / "bundles" / "demo" / "2.0.0" / "flow.yaml");

    // By now demo exists in both places, so "Demo" shows that ids match by exact case, even where
    // the file system itself ignores case.
    for (const char* id : {"Demo", "missing"}) {
        try {
            loader.availableWorkflowReference(id, bundle);
            ADD_FAILURE() << id;
        } catch (const WorkflowLoaderError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Workflow not found: ") + id);
        }
    }
    EXPECT_THROW(loader.loadInstalledWorkflow("missing"), WorkflowLoaderError);
}

}  // namespace
}  // namespace vantrel
