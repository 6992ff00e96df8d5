/*
 * Checks how steps whose block names an input folder, output folder or input file become settings
 * with a key, an environment variable, a path and a status. The fixture tests pass a YAML flow and
 * stored preferences to workflowFolderSettings, which also creates the managed folders it reports.
 * folderEnvironmentOverrides then turns such a list into the variables for a run. Because folders
 * are really created, the fixture gives each test a data root of its own. The extension list is
 * read from a step's config alone and is tested without the fixture.
 */
#include "dashboard/presentation/WorkflowFolderSettingPresentation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "PresentationFixture.h"
#include "dashboard/inputs/RunInputs.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::flowFromYaml;

// The id receipts-v1 comes back in the expected results: unchanged in setting ids and folder
// paths, and as RECEIPTS_V1 in variable names. Steps must be indented by four spaces.
FlowDefinition flowWithSteps(const std::string& steps) {
    return flowFromYaml("flow:\n  id: receipts-v1\n  name: Receipts\n  version: \"1\"\n  triggers: []\n  steps:\n" +
                        steps);
}

// Only for a single step in braces form; at(0) throws if parsing gives none.
FlowStep stepFromYaml(const std::string& step) { return flowWithSteps("    - " + step + "\n").steps.at(0); }

// GoogleTest builds a new fixture for each test, so neither stored choices nor the data root
// object carry over from one test to the next.
class WorkflowFolderSettingPresentationTest : public ::testing::Test {
protected:
    // The key has to be given in the form used on disk, which can differ from the setting key: "in
    // box" is stored in the folder in_box.
    fs::path managed(const char* kindFolder, const char* key) const {
        return dataRoot.path() / "workflow-data" / "receipts-v1" / kindFolder / key;
    }
    // Stores the path untouched, blanks included, so trimming is left to the code being tested. A
    // second call with the same key replaces the first choice.
    void choose(const std::string& settingKey, const std::string& path) {
        preferences.folderPreferences["receipts-v1"][settingKey] = WorkflowFolderPreference{path, std::nullopt};
    }

    testing::ScopedDataRoot dataRoot;
    FlowLibraryPreferencesDocument preferences;
};

TEST_F(WorkflowFolderSettingPresentationTest, AManagedInputFolderIsCreatedAndInForce) {
    const auto settings = workflowFolderSettings(
        flowWithSteps("    - {id: inbox, name: Inbox, type: filesystem-input-folder, block: filesystem.input-folder@1.0.0}\n"),
        preferences);

    // Stops the test before settings[0] is read from a list that might be empty.
    ASSERT_EQ(settings.size(), 1u);
    const std::string folder = managed("inputs", "inbox").string();
    // Nothing in the test creates this folder, so building the settings must have done it.
    EXPECT_TRUE(fs::is_directory(folder));
    // With no stored choice the path in force and the default are the same folder. The variable
    // name is the prefix, the workflow id and the setting key in upper case, with the hyphen
    // turned into an underscore.
    EXPECT_EQ(settings[0], (WorkflowFolderSettingPresentation{
                               .id = "receipts-v1.inbox",
                               .workflowID = "receipts-v1",
                               .stepID = "inbox",
                               .title = "Inbox",
                               .kind = WorkflowFolderKind::input,
                               .settingKey = "inbox",
                               .environmentKey = "VANTREL_FOLDER_RECEIPTS_V1_INBOX",
                               .path = folder,
                               .defaultPath = folder,
                               .usesManagedDefault = true,
                               .status = "App Managed",
                               .allowedExtensions = {},
                           }));
}

TEST_F(WorkflowFolderSettingPresentationTest, AStoredChoiceIsTrimmedAndKeepsItsTilde) {
    // Only the ends are trimmed; the space inside "My Receipts" belongs to the path.
    choose("filed", "  ~/My Receipts \n");
    choose("blank", " \t");
    const auto settings = workflowFolderSettings(
        flowWithSteps("    - {id: filed, name: Filed, type: x, block: filesystem.output-folder}\n"
                      "    - {id: blank, name: Blank, type: x, block: filesystem.output-folder@2}\n"),
        preferences);

    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].kind, WorkflowFolderKind::output);
    EXPECT_EQ(settings[0].path, "~/My Receipts");
    // The default still names the managed folder although a custom path is in force.
    EXPECT_EQ(settings[0].defaultPath, managed("outputs", "filed").string());
    EXPECT_EQ(settings[0].status, "Custom");
    EXPECT_FALSE(settings[0].usesManagedDefault);
    // A blank stored path is no choice.
    EXPECT_EQ(settings[1].path, managed("outputs", "blank").string());
    EXPECT_EQ(settings[1].status, "App Managed");
    EXPECT_TRUE(settings[1].usesManagedDefault);

    // The run gets the choice with the tilde expanded, and the managed folder where there is none.
    const char* home = std::getenv("HOME");
    // Must stop the test, because building a std::string from a null pointer below is undefined.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(folderEnvironmentOverrides(settings),
              (std::map<std::string, std::string>{
                  {"VANTREL_FOLDER_RECEIPTS_V1_FILED", std::string(home) + "/My Receipts"},
                  {"VANTREL_FOLDER_RECEIPTS_V1_BLANK", managed("outputs", "blank").string()},
              }));
}

// The step's type plays no part: the last row has an input type but an output block and counts as
// output. The name is the first non-empty piece between "@" signs and must match exactly,
// including case, unlike normalizedBlockID, which lower-cases it.
TEST_F(WorkflowFolderSettingPresentationTest, OnlyTheBlockDeclaresASetting) {
    const struct {
        const char* step;
        std::optional<WorkflowFolderKind> kind;
    } cases[] = {
        {"{id: s, name: S, type: filesystem-input-folder}", std::nullopt},
        {"{id: s, name: S, type: filesystem-input-folder, block: ''}", std::nullopt},
        {"{id: s, name: S, type: x, block: '@@'}", std::nullopt},
        {"{id: s, name: S, type: x, block: filesystem.input-folders@1}", std::nullopt},
        {"{id: s, name: S, type: x, block: Filesystem.Input-Folder@1}", std::nullopt},
        {"{id: s, name: S, type: x, block: '@filesystem.input-file@@1'}", WorkflowFolderKind::file},
        {"{id: s, name: S, type: filesystem-input-folder, block: filesystem.output-folder@1}", WorkflowFolderKind::output},
    };
    for (const auto& c : cases) EXPECT_EQ(workflowFolderKind(stepFromYaml(c.step)), c.kind) << c.step;
}

TEST_F(WorkflowFolderSettingPresentationTest, SettingKeyAndVariableFromConfiguration) {
    // A setting_key that is a number or blank falls back to the step's id, and an env that is not
    // text falls back to the derived variable name. Usable texts are trimmed first, so ' MY_FILE '
    // becomes MY_FILE.
    const auto settings = workflowFolderSettings(
        flowWithSteps("    - {id: a, name: A, type: x, block: filesystem.input-folder@1, config: {setting_key: 42}}\n"
                      "    - {id: b, name: B, type: x, block: filesystem.input-folder@1, config: {setting_key: ' in box '}}\n"
                      "    - {id: c, name: C, type: x, block: filesystem.input-file@1, config: {env: ' MY_FILE ', setting_key: ' '}}\n"
                      "    - {id: d, name: D, type: x, block: filesystem.output-folder@1, config: {env: 7}}\n"),
        preferences);

    ASSERT_EQ(settings.size(), 4u);
    EXPECT_EQ(settings[0].settingKey, "a");
    EXPECT_EQ(settings[0].environmentKey, "VANTREL_FOLDER_RECEIPTS_V1_A");
    // One key takes three forms here: "in box" in the setting and its id, IN_BOX in the variable
    // and in_box on disk.
    EXPECT_EQ(settings[1].settingKey, "in box");
    EXPECT_EQ(settings[1].id, "receipts-v1.in box");
    EXPECT_EQ(settings[1].environmentKey, "VANTREL_FOLDER_RECEIPTS_V1_IN_BOX");
    EXPECT_EQ(settings[1].path, managed("inputs", "in_box").string());
    EXPECT_EQ(settings[2].settingKey, "c");
    EXPECT_EQ(settings[2].environmentKey, "MY_FILE");
    EXPECT_EQ(settings[3].environmentKey, "VANTREL_FOLDER_RECEIPTS_V1_D");
}

TEST_F(WorkflowFolderSettingPresentationTest, AnInputFileIsPickedOnRunWhateverIsStored) {
    // Stored under the right key, so the empty path below shows that a stored choice is ignored
    // for a file.
    choose("statement", "/home/me/statement.pdf");
    const auto settings = workflowFolderSettings(
        flowWithSteps("    - {id: statement, name: Statement, type: x, block: filesystem.input-file@1.0.0,"
                      " config: {allowed_extensions: 'pdf'}}\n"),
        preferences);

    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].kind, WorkflowFolderKind::file);
    // Files get the prefix VANTREL_FILE_, where both folder kinds use VANTREL_FOLDER_.
    EXPECT_EQ(settings[0].environmentKey, "VANTREL_FILE_RECEIPTS_V1_STATEMENT");
    EXPECT_EQ(settings[0].path, "");
    EXPECT_EQ(settings[0].defaultPath, "");
    // True although there is no default path, so a true value does not promise that a folder
    // exists.
    EXPECT_TRUE(settings[0].usesManagedDefault);
    EXPECT_EQ(settings[0].status, "Pick on run");
    EXPECT_EQ(settings[0].allowedExtensions, std::vector<std::string>{"pdf"});
    EXPECT_FALSE(fs::exists(dataRoot.path() / "workflow-data"));  // nothing to manage for a file
}

TEST_F(WorkflowFolderSettingPresentationTest, AnUnmakeableManagedFolderFallsBackToItsStandardPath) {
    // A regular file in this place makes it impossible to create any directory below it, which
    // forces the fallback.
    testing::writeFile(dataRoot.path() / "workflow-data", "a file where the folder belongs");

    // The fallback is a text starting with the tilde, not a path under the test's data root. It
    // keeps the space in "in box", which a managed folder name would replace.
    EXPECT_EQ(resolvedWorkflowFolderDefaultPath("receipts-v1", "in box", WorkflowFolderKind::input),
              "~/.local/share/Vantrel/workflow-data/receipts-v1/inputs/in box");
    EXPECT_EQ(resolvedWorkflowFolderDefaultPath("receipts-v1", "done", WorkflowFolderKind::output),
              "~/.local/share/Vantrel/workflow-data/receipts-v1/outputs/done");
    // Texts that would climb out of the workflow's folder are made safe like managed folder names.
    EXPECT_EQ(resolvedWorkflowFolderDefaultPath("..", "../../Documents", WorkflowFolderKind::output),
              "~/.local/share/Vantrel/workflow-data/default/outputs/Documents");

    // The same fallback must come through the full path from flow to setting. The status stays App
    // Managed because it reflects that no choice is stored.
    const auto settings = workflowFolderSettings(
        flowWithSteps("    - {id: inbox, name: Inbox, type: x, block: filesystem.input-folder@1}\n"), preferences);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].path, "~/.local/share/Vantrel/workflow-data/receipts-v1/inputs/inbox");
    EXPECT_EQ(settings[0].status, "App Managed");
}

// A text is split at commas and a list is taken entry by entry, skipping entries that are not
// text. Each piece loses outer blanks and dots, is lower-cased and is dropped if nothing remains.
TEST(AllowedFileExtensionsTest, TextsAndListsBecomeBareLowerCaseExtensions) {
    // ' ..Tar.GZ.. ' becomes tar.gz because only outer dots go, and 'pdf,PDF' gives pdf twice
    // because duplicates are kept. A config value that is neither text nor list gives no
    // extensions.
    const struct {
        const char* config;
        std::vector<std::string> extensions;
    } cases[] = {
        {"{allowed_extensions: ' .PDF , png,, . ,'}", {"pdf", "png"}},
        {"{allowed_extensions: [PDF, .jpg, 3, [png], ' ..Tar.GZ.. ']}", {"pdf", "jpg", "tar.gz"}},
        {"{allowed_extensions: 'pdf,PDF'}", {"pdf", "pdf"}},
        {"{allowed_extensions: 'ÉPS'}", {"éps"}},
        {"{allowed_extensions: 3}", {}},
        {"{allowed_extensions: {pdf: true}}", {}},
        {"{allowed_extensions: null}", {}},
        {"{other: pdf}", {}},
    };
    for (const auto& c : cases) {
        const FlowStep step = stepFromYaml(std::string("{id: s, name: S, type: x, config: ") + c.config + "}");
        EXPECT_EQ(allowedFileExtensionList(step), c.extensions) << c.config;
    }
    // A step without any config is covered apart, since each row above supplies one.
    EXPECT_TRUE(allowedFileExtensionList(stepFromYaml("{id: s, name: S, type: x}")).empty());
}

}  // namespace
}  // namespace vantrel
