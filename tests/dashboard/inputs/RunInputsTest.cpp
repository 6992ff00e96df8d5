/*
 * Checks what a workflow's folder and file settings turn into ahead of a run: environment
 * variables, folder access scopes, a verdict on a picked input file, and a refusal when two
 * settings share one variable. Settings are built by hand where the exact path or extension list
 * matters, and parsed from YAML where the variable name derived from a step is itself under test.
 * In the tables of cases an empty optional means the check has no objection, and a text is the
 * exact message expected.
 */
#include "dashboard/inputs/RunInputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "PresentationFixture.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::flowFromYaml;

// The title is fixed because the folder message of validateRuntimeInputFile begins with it; the
// texts expected in RunTimeInputFileChecks depend on this word.
WorkflowFolderSettingPresentation setting(WorkflowFolderKind kind, std::string environmentKey, std::string path,
                                          std::vector<std::string> extensions = {}) {
    WorkflowFolderSettingPresentation setting;
    setting.kind = kind;
    setting.title = "Receipts";
    setting.environmentKey = std::move(environmentKey);
    setting.path = std::move(path);
    setting.allowedExtensions = std::move(extensions);
    return setting;
}

// An unset HOME gives empty text, since a std::string must not be built from a null pointer.
std::string home() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

// Blanks around a path go before the tilde is looked at, so " ~/My Receipts\n" still expands. A
// tilde stands for the home folder when it is the whole path or a slash follows it at the start;
// "~alice/x" and "/a/~/b" pass through unchanged. Comparing the whole map also proves that the
// file setting PICKED yields no variable.
TEST(RunInputsTest, FolderVariablesCarryExpandedPathsAndNoFiles) {
    const std::map<std::string, std::string> expected{
        {"MANAGED", "/data/workflow-data/wf/inputs/inbox"},
        {"HOME_PATH", home() + "/My Receipts"},
        {"BARE_TILDE", home()},
        {"OTHER_USER", "~alice/x"},
        {"INNER_TILDE", "/a/~/b"},
    };
    EXPECT_EQ(folderEnvironmentOverrides({
                  setting(WorkflowFolderKind::input, "MANAGED", "/data/workflow-data/wf/inputs/inbox"),
                  setting(WorkflowFolderKind::output, "HOME_PATH", " ~/My Receipts\n"),
                  setting(WorkflowFolderKind::file, "PICKED", "/ignored.pdf"),
                  setting(WorkflowFolderKind::output, "BARE_TILDE", "~"),
                  setting(WorkflowFolderKind::input, "OTHER_USER", "~alice/x"),
                  setting(WorkflowFolderKind::input, "INNER_TILDE", "/a/~/b"),
              }),
              expected);
    EXPECT_TRUE(folderEnvironmentOverrides({}).empty());
}

TEST(RunInputsTest, ScopesOnlyForBookmarksThatStillNameSomething) {
    testing::TempDir folders;
    fs::create_directories(folders / "present");
    fs::create_directories(folders / "removed");
    // The bookmark has to be made while the folder exists; removing the folder afterwards leaves a
    // well-formed bookmark that names nothing.
    const std::string removedBookmark = bookmarkText(folders / "removed");
    fs::remove(folders / "removed");

    FlowLibraryPreferencesDocument preferences;
    auto& choices = preferences.folderPreferences["wf"];
    choices["a-none"] = {"/x", std::nullopt};
    choices["b-blank"] = {"/x", " \n"};
    choices["c-not-base64"] = {"/x", "not base64!"};
    choices["d-removed"] = {"/x", removedBookmark};
    choices["e-present"] = {"/x", "  " + bookmarkText(folders / "present") + "\n"};
    // The call below gets just the workflow's id and the preferences, so a saved choice opens its
    // scope without any check that the workflow still has a setting of that key.
    choices["f-gone-key"] = {"/x", bookmarkText(folders.path())};
    preferences.folderPreferences["other"]["k"] = {"/x", bookmarkText(folders.path())};

    const auto scopes = workflowFolderAccessScopes("wf", preferences);
    // Stops the test before the indexing below if a scope is missing. The scopes come in key
    // order, "e-present" before "f-gone-key".
    ASSERT_EQ(scopes.size(), 2u);
    EXPECT_EQ(scopes[0]->url(), folders / "present");
    EXPECT_TRUE(scopes[0]->didStartAccessing());
    EXPECT_EQ(scopes[1]->url(), folders.path());

    EXPECT_TRUE(workflowFolderAccessScopes("nobody", preferences).empty());
    EXPECT_TRUE(workflowFolderAccessScopes("wf", FlowLibraryPreferencesDocument{}).empty());
}

TEST(RunInputsTest, RunTimeInputFileChecks) {
    testing::TempDir dir;
    for (const char* name : {"notes.txt", "README", "REPORT.PDF", "photo.jpg"}) testing::writeFile(dir / name, "x");
    fs::create_directories(dir / "folder.pdf");

    // A folder is refused even when its name ends in an allowed extension or no extensions are
    // listed. The allowed list is shown sorted and without repeats, so pdf, jpg, pdf reads "jpg,
    // pdf". README has no extension and leaves a bare dot in the message. Case is ignored, and an
    // empty list lets every extension through.
    const struct {
        std::string file;
        std::vector<std::string> allowed;
        std::optional<std::string> message;
    } cases[] = {
        {"missing.pdf", {"pdf"}, "Input file not found: " + (dir / "missing.pdf").string()},
        {"folder.pdf", {"pdf"}, "Receipts expects a file, not a folder: " + (dir / "folder.pdf").string()},
        {"folder.pdf", {}, "Receipts expects a file, not a folder: " + (dir / "folder.pdf").string()},
        {"notes.txt", {"pdf", "jpg", "pdf"}, "Input file extension .txt isn't supported. Allowed: jpg, pdf"},
        {"README", {"pdf"}, "Input file extension . isn't supported. Allowed: pdf"},
        {"REPORT.PDF", {"pdf"}, std::nullopt},
        {"photo.jpg", {"pdf", "jpg"}, std::nullopt},
        {"notes.txt", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validateRuntimeInputFile(dir / c.file,
                                           setting(WorkflowFolderKind::file, "F", "", c.allowed)),
                  c.message)
            << c.file;
    }
}

TEST(RunInputsTest, TwoSettingsOnOneVariableRefuseTheRun) {
    testing::ScopedDataRoot dataRoot;
    const FlowLibraryPreferencesDocument preferences;
    const auto settingsOf = [&](const std::string& steps) {
        return workflowFolderSettings(
            flowFromYaml("flow:\n  id: wf\n  name: WF\n  version: \"1\"\n  triggers: []\n  steps:\n" + steps),
            preferences);
    };
    // The first case shows that a file setting may reuse the key "in" of a folder setting, while
    // two folder settings, input and output, may not. An explicit env is trimmed before it is
    // compared, and "in box" and "in-box" both become IN_BOX.
    const struct {
        const char* name;
        std::string steps;
        std::optional<std::string> message;
    } cases[] = {
        {"distinct settings",
         "    - {id: in, name: In, type: x, block: filesystem.input-folder@1}\n"
         "    - {id: out, name: Out, type: x, block: filesystem.output-folder@1}\n"
         "    - {id: in2, name: File, type: x, block: filesystem.input-file@1, config: {setting_key: in}}\n",
         std::nullopt},
        {"one setting key in two steps",
         "    - {id: in, name: In, type: x, block: filesystem.input-folder@1}\n"
         "    - {id: out, name: Out, type: x, block: filesystem.output-folder@1, config: {setting_key: in}}\n",
         "Receipts has two folder settings that use the variable VANTREL_FOLDER_WF_IN; give one its own setting_key "
         "or env."},
        {"one explicit variable for a folder and a file",
         "    - {id: in, name: In, type: x, block: filesystem.input-folder@1, config: {env: SHARED}}\n"
         "    - {id: f, name: F, type: x, block: filesystem.input-file@1, config: {env: ' SHARED'}}\n",
         "Receipts has two folder settings that use the variable SHARED; give one its own setting_key or env."},
        {"keys that differ only in replaced characters",
         "    - {id: a, name: A, type: x, block: filesystem.input-folder@1, config: {setting_key: in box}}\n"
         "    - {id: b, name: B, type: x, block: filesystem.output-folder@1, config: {setting_key: in-box}}\n",
         "Receipts has two folder settings that use the variable VANTREL_FOLDER_WF_IN_BOX; give one its own "
         "setting_key or env."},
    };
    // The name in the message is the first argument, not the flow's own name, which is WF here.
    for (const auto& c : cases) EXPECT_EQ(environmentKeyClash("Receipts", settingsOf(c.steps)), c.message) << c.name;
}

}  // namespace
}  // namespace vantrel
