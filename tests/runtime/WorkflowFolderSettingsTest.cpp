/*
 * Checks how a workflow's folder setting is named and located. A workflow ID and a setting key
 * together give an environment variable name, one form for folders and one for files, and also a
 * managed path under the application's data root. Asking for a managed path creates the
 * directories it needs, so those tests set up a scoped data root first.
 */
#include "runtime/steps/WorkflowFolderSettings.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(WorkflowFolderSettingsTest, EnvironmentKeysUpperCaseAndKeepOnlyLettersAndNumbersOfAnyScript) {
    struct Case {
        const char* workflowID;
        const char* settingKey;
        const char* folderKey;
    };
    // The two parts are cleaned separately and joined by "_". In the emoji row the emoji and the
    // space each give one "_", which with the joining one makes the three in FLOW___FILES.
    const Case cases[] = {
        {"hello-world", "source.dir", "VANTREL_FOLDER_HELLO_WORLD_SOURCE_DIR"},
        {"a-b", "c d", "VANTREL_FOLDER_A_B_C_D"},
        {"straße", "in", "VANTREL_FOLDER_STRASSE_IN"},             // full upper-casing grows the text
        {"ﬁle", "x", "VANTREL_FOLDER_FILE_X"},                     // a ligature becomes two letters
        {"報告", "入力", "VANTREL_FOLDER_報告_入力"},              // letters of other scripts stay
        {"αβ", "٣", "VANTREL_FOLDER_ΑΒ_٣"},                        // Greek upper case, Arabic-Indic digit
        {"inbox", "e\xCC\x81t\xC3\xA9", "VANTREL_FOLDER_INBOX_E\xCC\x81T\xC3\x89"},  // a combining accent rides its letter
        {"flow", "📁 files", "VANTREL_FOLDER_FLOW___FILES"},         // each non-letter character is one "_"
        {"i", "", "VANTREL_FOLDER_I_"},                             // the root locale: never a dotted capital I
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.workflowID) + " / " + c.settingKey);
        EXPECT_EQ(workflowFolderEnvironmentKey(c.workflowID, c.settingKey), c.folderKey);
        // "VANTREL_FOLDER_" is 15 characters long, so this keeps the cleaned part and checks that
        // both key forms share it.
        const std::string fileKey = "VANTREL_FILE_" + std::string(c.folderKey).substr(15);
        EXPECT_EQ(workflowFileEnvironmentKey(c.workflowID, c.settingKey), fileKey);
    }
}

TEST(WorkflowFolderSettingsTest, KindTextsRoundTrip) {
    for (WorkflowFolderKind kind : {WorkflowFolderKind::input, WorkflowFolderKind::output, WorkflowFolderKind::file}) {
        EXPECT_EQ(workflowFolderKindFromText(toText(kind)), kind);
    }
    EXPECT_EQ(toText(WorkflowFolderKind::output), "output");
    // Kind texts are matched with their case, and an unknown text gives no value instead of a
    // default.
    EXPECT_FALSE(workflowFolderKindFromText("Input").has_value());
}

TEST(WorkflowFolderSettingsTest, ManagedPathsLiveUnderTheDataRootAndCreateOnlyFolders) {
    // Has to come before appSupportDirectory() is read, so the expected paths and the created ones
    // share a root.
    testing::ScopedDataRoot dataRoot;
    const fs::path data = AppSupportPaths::appSupportDirectory() / "workflow-data" / "flow-v1";

    const std::string input = managedWorkflowFolderPath("flow-v1", "source dir", WorkflowFolderKind::input);
    // The space in the key becomes "_", but the hyphen in "flow-v1" stays, unlike in the
    // environment keys.
    EXPECT_EQ(input, (data / "inputs" / "source_dir").string());
    EXPECT_TRUE(fs::is_directory(input));

    const std::string output = managedWorkflowFolderPath("flow-v1", "results", WorkflowFolderKind::output);
    EXPECT_EQ(output, (data / "outputs" / "results").string());
    EXPECT_TRUE(fs::is_directory(output));

    const std::string file = managedWorkflowFolderPath("flow-v1", "invoice", WorkflowFolderKind::file);
    // A file setting gets a directory of its own under inputs. That directory is created, while
    // the file is left for someone else to put there.
    EXPECT_EQ(file, (data / "inputs" / "invoice" / "selected-file").string());
    EXPECT_TRUE(fs::is_directory(data / "inputs" / "invoice"));
    EXPECT_FALSE(fs::exists(file));

    // As a folder name ".." would lead out of workflow-data, so it is refused with an exception.
    EXPECT_THROW(managedWorkflowFolderPath("..", "x", WorkflowFolderKind::input), PathError);
}

TEST(WorkflowFolderSettingsTest, ManagedPathFailsWhenItsFolderCannotBeMade) {
    testing::ScopedDataRoot dataRoot;
    // A regular file at this name stops the directories below it from being created, and the file
    // system's own exception must reach the caller.
    testing::writeFile(AppSupportPaths::appSupportDirectory() / "workflow-data", "a file where a folder belongs");
    EXPECT_THROW(managedWorkflowFolderPath("flow-v1", "x", WorkflowFolderKind::output), fs::filesystem_error);
}

}  // namespace
}  // namespace vantrel
