/*
 * Lays out workflow bundles on disk and checks what WorkflowBundleLocator finds. Built-in bundles
 * sit in Workflows/<folder> under the resources, installed ones in bundles/<flow>/<version> under
 * the data root, where active.json names the version in force. The fixture gives each test a fresh
 * pair of folders; tests write YAML and JSON files with the small text helpers, call the locator
 * and compare short summaries. The combined listing joins active installed versions with the
 * built-in flows that they do not replace.
 */
#include "core/workflow/WorkflowBundleLocator.h"

#include "core/base/FileSystem.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::testing::ScopedDataRoot;
using vantrel::testing::TempDir;
using vantrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Builds the smallest flow document the tests need, with no triggers and no steps; id and version
// are inserted as plain YAML, without quoting.
std::string flowYaml(const std::string& id, const std::string& version) {
    return "flow:\n  id: " + id + "\n  name: N\n  version: " + version + "\n  triggers: []\n  steps: []\n";
}

std::string manifestYaml(const std::string& id, const std::string& version) {
    return "plugin:\n  id: " + id + "\n  version: " + version +
           "\n  display_name: D\n  entrypoint: flow.yaml\n  runtime_requirements: []\n  permissions: []\n"
           "  artifacts: []\n";
}

// The default flow id matches no folder used in these tests, so a bundle that becomes active does
// so through the version alone.
std::string activeJson(const std::string& version, const std::string& flowID = "whatever") {
    return R"({"flow_id": ")" + flowID + R"(", "active_version": ")" + version +
           R"(", "installed_at": "2026-01-01T00:00:00Z"})";
}

// Reduces a reference to comparable facts. The folder path is left out because it differs from run
// to run, and the manifest shrinks to whether one was read. The stream operator makes failed
// comparisons readable.
struct Summary {
    std::string flowID;
    std::string version;
    WorkflowSourceKind source;
    bool isActive;
    bool hasManifest;
    friend bool operator==(const Summary&, const Summary&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Summary& s) {
        return out << s.flowID << "@" << s.version << " " << toText(s.source) << (s.isActive ? " active" : "")
                   << (s.hasManifest ? " manifest" : "");
    }
};

std::vector<Summary> summarise(const std::vector<WorkflowBundleReference>& references) {
    std::vector<Summary> out;
    for (const auto& r : references) out.push_back({r.flowID, r.version, r.source, r.isActive, r.manifest.has_value()});
    return out;
}

constexpr auto bundled = WorkflowSourceKind::bundled;
constexpr auto installed = WorkflowSourceKind::installed;

// The locator is not handed the data root; the tests expect it to work below root.path() while
// root is alive. The resource bundle, in contrast, is passed to each call that needs it.
class WorkflowBundleLocatorTest : public ::testing::Test {
protected:
    ScopedDataRoot root;
    TempDir resourcesDir;
    // Initialised from resourcesDir, so it has to be declared after it: members are constructed in
    // declaration order.
    ResourceBundle resources = ResourceBundle::at(resourcesDir.path());
    WorkflowBundleLocator locator;

    fs::path builtIn(const std::string& folder) const { return resourcesDir / "Workflows" / folder; }
    fs::path installedFolder(const std::string& flow) const { return root.path() / "bundles" / flow; }
};

}  // namespace

TEST_F(WorkflowBundleLocatorTest, BuiltInBundlesTakeTheirIdentityFromManifestThenDocumentThenFolder) {
    // This document does not parse and there is no manifest, so the bundle is still listed, under
    // its folder name and version 0.1.0.
    writeFile(builtIn("demo") / "flow.yaml", "flow: [not a document");
    writeFile(builtIn("documented") / "flow.yaml", flowYaml("doc-flow", "2.0"));
    // Manifest and document disagree here on both id and version, which shows that the manifest
    // wins.
    writeFile(builtIn("manifested") / "flow.yaml", flowYaml("doc-says", "9.9.9"));
    writeFile(builtIn("manifested") / "manifest.yaml", manifestYaml("manifest-says", "1.10"));
    writeFile(builtIn("brokenManifest") / "flow.yaml", flowYaml("from-doc", "1.0.0"));
    // Required keys are missing, so this manifest is treated as absent and the identity comes from
    // the flow document.
    writeFile(builtIn("brokenManifest") / "manifest.yaml", "plugin: {id: x}");
    // A manifest alone does not make a bundle: without flow.yaml the folder is not listed.
    writeFile(builtIn("noFlow") / "manifest.yaml", manifestYaml("ghost", "1.0.0"));
    writeFile(builtIn(".hidden") / "flow.yaml", flowYaml("hidden", "1.0.0"));
    // The byte 0xff never occurs in valid UTF-8, so the document cannot be read as text and the
    // folder name steps in.
    writeFile(builtIn("notUTF8") / "flow.yaml", "flow:\n  id: \xff\n");
    writeFile(resourcesDir / "Workflows" / "stray-file", "");

    // The order follows the folder names, not the ids: brokenManifest comes first although its id,
    // from-doc, would sort after demo. Hidden folders and plain files are passed over.
    EXPECT_EQ(summarise(locator.bundledWorkflowReferences(resources)),
              (std::vector<Summary>{{"from-doc", "1.0.0", bundled, true, false},
                                    {"demo", "0.1.0", bundled, true, false},
                                    {"doc-flow", "2.0", bundled, true, false},
                                    {"manifest-says", "1.10", bundled, true, true},
                                    {"notUTF8", "0.1.0", bundled, true, false}}));
    EXPECT_EQ(locator.bundledWorkflowReferences(resources)[0].directoryURL, builtIn("brokenManifest"));
}

TEST_F(WorkflowBundleLocatorTest, BuiltInListingErrors) {
    EXPECT_TRUE(locator.bundledWorkflowReferences(resources).empty());  // no Workflows folder
    // A missing Workflows folder just means no built-in flows, but a file in its place is an
    // error.
    writeFile(resourcesDir / "Workflows", "a file where the folder should be");
    EXPECT_THROW(locator.bundledWorkflowReferences(resources), fs::filesystem_error);

    // Here the resource root itself does not exist. The combined listing reports that with its own
    // error, which carries the path.
    ResourceBundle missing = ResourceBundle::at(resourcesDir / "nowhere");
    try {
        locator.availableWorkflowReferences(missing);
        FAIL() << "expected invalidBundleRoot";
    } catch (const WorkflowBundleLocatorError& error) {
        EXPECT_EQ(error.kind(), WorkflowBundleLocatorError::Kind::invalidBundleRoot);
        EXPECT_EQ(error.bundleURL(), resourcesDir / "nowhere");
    }
}

TEST_F(WorkflowBundleLocatorTest, InstalledVersionsAreActiveOnlyWhenTheRecordNamesThem) {
    EXPECT_TRUE(locator.installedWorkflowReferences().empty());
    EXPECT_TRUE(fs::is_directory(root.path() / "bundles"));  // created on demand

    writeFile(builtIn("receipts") / "flow.yaml", flowYaml("receipts", "0.9.0"));
    writeFile(builtIn("Alpha") / "flow.yaml", flowYaml("Alpha", "1.0.0"));
    writeFile(builtIn("beta") / "flow.yaml", flowYaml("beta", "1.0.0"));
    writeFile(installedFolder("receipts") / "1.1.0" / "flow.yaml", flowYaml("receipts", "1.1.0"));
    writeFile(installedFolder("receipts") / "1.1.0" / "manifest.yaml", manifestYaml("receipts", "1.1.0"));
    writeFile(installedFolder("receipts") / "1.0.0" / "flow.yaml", flowYaml("receipts", "1.0.0"));
    writeFile(installedFolder("receipts") / "1.0.0" / "manifest.yaml", manifestYaml("receipts", "1.0.0"));
    // The record names another flow id, yet version 1.0.0 becomes active: the folder that holds
    // the record decides which flow it belongs to.
    writeFile(installedFolder("receipts") / "active.json", activeJson("1.0.0", "someone-else"));
    // Nothing here can be parsed, so the id comes from the flow folder and the version from the
    // version folder. That is enough for the record to activate it.
    writeFile(installedFolder("zeta") / "3.0" / "flow.yaml", "broken: [");
    writeFile(installedFolder("zeta") / "active.json", activeJson("3.0"));
    writeFile(root.path() / "bundles" / "stray-file", "");
    writeFile(root.path() / "bundles" / ".cache" / "1.0" / "flow.yaml", flowYaml("cache", "1.0"));

    // All installed versions are listed, active or not; the hidden .cache folder and the stray
    // file are not.
    EXPECT_EQ(summarise(locator.installedWorkflowReferences()),
              (std::vector<Summary>{{"receipts", "1.0.0", installed, true, true},
                                    {"receipts", "1.1.0", installed, false, true},
                                    {"zeta", "3.0", installed, true, false}}));
    // Installed flows come first, then built-in ones. The inactive 1.1.0 is dropped, and the
    // built-in receipts 0.9.0 is hidden by the installed version in force.
    EXPECT_EQ(summarise(locator.availableWorkflowReferences(resources)),
              (std::vector<Summary>{{"receipts", "1.0.0", installed, true, true},
                                    {"zeta", "3.0", installed, true, false},
                                    {"Alpha", "1.0.0", bundled, true, false},
                                    {"beta", "1.0.0", bundled, true, false}}));

    auto active = locator.activeInstalledWorkflowReference("receipts");
    ASSERT_TRUE(active);
    EXPECT_EQ(active->directoryURL, installedFolder("receipts") / "1.0.0");
    // Ids are matched with letter case. Alpha, in the next check, exists only as a built-in flow,
    // so it has no installed reference either.
    EXPECT_FALSE(locator.activeInstalledWorkflowReference("Receipts"));
    EXPECT_FALSE(locator.activeInstalledWorkflowReference("Alpha"));

    // Without a usable activation record nothing installed is in force and the built-in returns.
    for (std::string record : {std::string(), std::string(R"({"flow_id": "r", "active_version": "1.0.0"})")}) {
        // In the second round the file is already gone; fs::remove then returns false and does not
        // throw.
        fs::remove(installedFolder("receipts") / "active.json");
        // The first round leaves no record at all. The second writes one without installed_at,
        // which fails to decode and must have the same effect.
        if (!record.empty()) writeFile(installedFolder("receipts") / "active.json", record);
        auto available = summarise(locator.availableWorkflowReferences(resources));
        // The built-in receipts now stands last, behind zeta, Alpha and beta, so back() picks it
        // out.
        EXPECT_EQ(available.back(), (Summary{"receipts", "0.9.0", bundled, true, false}));
        EXPECT_FALSE(locator.activeInstalledWorkflowReference("receipts"));
    }
}

TEST_F(WorkflowBundleLocatorTest, TwoActiveBundlesForOneFlowKeepTheFirstByName) {
    // Two flow folders whose active versions both declare the plugin "shared".
    writeFile(installedFolder("b-copy") / "1.0" / "flow.yaml", flowYaml("x", "1.0"));
    writeFile(installedFolder("b-copy") / "1.0" / "manifest.yaml", manifestYaml("shared", "1.0"));
    writeFile(installedFolder("b-copy") / "active.json", activeJson("1.0"));
    // Written after b-copy, so that the order of creation cannot explain why a-copy wins.
    writeFile(installedFolder("a-copy") / "2.0" / "flow.yaml", flowYaml("x", "2.0"));
    writeFile(installedFolder("a-copy") / "2.0" / "manifest.yaml", manifestYaml("shared", "2.0"));
    writeFile(installedFolder("a-copy") / "active.json", activeJson("2.0"));
    // An installed version folder without anything readable falls back to the folder names.
    writeFile(installedFolder("plain") / "v7" / "flow.yaml", "");
    // The record matches the version folder's name, v7, which need not look like a semantic
    // version.
    writeFile(installedFolder("plain") / "active.json", activeJson("v7"));

    auto available = locator.availableWorkflowReferences(resources);
    // Folders are taken by name, so a-copy is met first and b-copy is dropped as a second
    // "shared". The result is then in order of id, which puts plain ahead of shared although
    // a-copy sorts before plain.
    EXPECT_EQ(summarise(available), (std::vector<Summary>{{"plain", "v7", installed, true, false},
                                                          {"shared", "2.0", installed, true, true}}));
    EXPECT_EQ(available[1].directoryURL, installedFolder("a-copy") / "2.0");
    EXPECT_EQ(locator.activeInstalledWorkflowReference("shared")->version, "2.0");
}

// The link targets are complete bundles, one of them with an activation record, so they would be
// listed if they were real folders. Only their being links can explain the empty results.
TEST_F(WorkflowBundleLocatorTest, LinksAreNotFollowedIntoBundles) {
    TempDir elsewhere;
    writeFile(elsewhere / "outside" / "1.0" / "flow.yaml", flowYaml("outside", "1.0"));
    writeFile(elsewhere / "outside" / "active.json", activeJson("1.0"));
    // The parent folders must exist before a link can be created in them, and the locator has not
    // run yet to create bundles.
    fs::create_directories(root.path() / "bundles");
    fs::create_directory_symlink(elsewhere / "outside", installedFolder("outside"));
    fs::create_directories(resourcesDir / "Workflows");
    fs::create_directory_symlink(elsewhere / "outside" / "1.0", builtIn("linked"));

    EXPECT_TRUE(locator.installedWorkflowReferences().empty());
    EXPECT_TRUE(locator.bundledWorkflowReferences(resources).empty());
}

TEST_F(WorkflowBundleLocatorTest, ActivationRecordsAndTheirPlace) {
    // Asking for the path also creates the flow's folder, so the record can be written straight
    // away.
    fs::path url = locator.activationRecordURL("demo");
    EXPECT_EQ(url, installedFolder("demo") / "active.json");
    EXPECT_TRUE(fs::is_directory(installedFolder("demo")));
    // An id with a parent step would lead out of the bundles folder, so it is refused and not
    // turned into a path.
    EXPECT_THROW(locator.activationRecordURL("../demo"), PathError);

    WorkflowActivationRecord record{"demo", "1.2.0", FileSystem::iso8601UTCNow()};
    record.write(url);
    // Loading takes the flow's folder, not the path of active.json that write was given.
    EXPECT_EQ(locator.loadActivationRecord(installedFolder("demo")), record);
    // A missing record is an error when loaded directly, while the listings above treat it as no
    // active version.
    EXPECT_THROW(locator.loadActivationRecord(installedFolder("none")), fs::filesystem_error);
}
