/*
 * Pins where the application keeps its data and which calls create folders on the way. The root
 * comes from a per-thread override, else from VANTREL_APP_SUPPORT_ROOT if it isn't blank, else
 * from an absolute XDG_DATA_HOME, else from HOME. Asking for the root creates it, whereas merely
 * resolving it leaves the disk alone. Workflow identifiers must already be one path component,
 * while setting keys are rewritten into one. The tests change the environment and the current
 * folder, which belong to the whole process, so scope guards put them back.
 */
#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

using namespace vantrel;
using vantrel::testing::ScopedDataRoot;
using vantrel::testing::TempDir;
using vantrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Sets (or unsets) one environment variable for a scope.
class ScopedEnv {
public:
    // Copies the old value, since setenv may invalidate the pointer from getenv. An empty
    // previous_ means the variable wasn't set at all, which differs from being set to an empty
    // string.
    ScopedEnv(const char* key, const char* value) : key_(key) {
        if (const char* old = std::getenv(key)) previous_ = old;
        if (value) setenv(key, value, 1);
        else unsetenv(key);
    }
    // Guards on the same key unwind in reverse order: in the first test the second XDG_DATA_HOME
    // guard puts back the temporary path, then the first one puts back the original.
    ~ScopedEnv() {
        if (previous_) setenv(key_.c_str(), previous_->c_str(), 1);
        else unsetenv(key_.c_str());
    }

private:
    std::string key_;
    std::optional<std::string> previous_;
};

// Runs the body with the current folder moved to `dir`.
class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCurrentPath() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

}  // namespace

TEST(AppSupportPathsTest, StandardRootIsUnderXDGDataHomeAndCreatedPrivate) {
    TempDir dir;
    ScopedEnv noOverride("VANTREL_APP_SUPPORT_ROOT", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());

    fs::path root = AppSupportPaths::appSupportDirectory();
    EXPECT_EQ(root, dir / "xdg" / "Vantrel");
    struct stat info {};
    ASSERT_EQ(stat(root.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask keeps the permission bits. 0700 gives access
    // to the owner and to no group or other users.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(AppSupportPaths::dataRootSource(), AppSupportPaths::DataRootSource::standard);

    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and .local/share under HOME takes
    // its place.
    ScopedEnv relativeXdg("XDG_DATA_HOME", "relative/place");
    ScopedEnv home("HOME", (dir / "home").c_str());
    EXPECT_EQ(AppSupportPaths::appSupportDirectory(), dir / "home" / ".local" / "share" / "Vantrel");
}

TEST(AppSupportPathsTest, EnvironmentOverrideIsUsedUntrimmedAndBlankCountsAsAbsent) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    for (const char* blank : {"", "   ", " \n\t"}) {
        ScopedEnv value("VANTREL_APP_SUPPORT_ROOT", blank);
        EXPECT_EQ(AppSupportPaths::appSupportDirectory(), dir / "xdg" / "Vantrel");
    }
    {
        // The two trailing spaces belong to the folder name: a value of nothing but whitespace
        // counts as absent, but any other is used as it stands.
        std::string trailing = (dir / "root").string() + "  ";
        ScopedEnv value("VANTREL_APP_SUPPORT_ROOT", trailing.c_str());
        EXPECT_EQ(AppSupportPaths::appSupportDirectory(), fs::path(trailing));
        EXPECT_TRUE(fs::is_directory(trailing));
        EXPECT_EQ(AppSupportPaths::dataRootSource(), AppSupportPaths::DataRootSource::environment);
    }
    {
        // With spaces in front, the value is a relative path and not /abs. It splits into a folder
        // named by two spaces with abs below it, taken from the current folder, so the guard keeps
        // the result inside the temporary one.
        ScopedCurrentPath cwd(dir.path());
        std::string leading = "  /abs";
        ScopedEnv value("VANTREL_APP_SUPPORT_ROOT", leading.c_str());
        EXPECT_EQ(AppSupportPaths::appSupportDirectory(), dir / "  " / "abs");
    }
}

TEST(AppSupportPathsTest, ThreadOverrideWinsAndStaysOnItsThread) {
    ScopedDataRoot environmentRoot;
    TempDir overrideDir;
    {
        AppSupportPaths::ScopedOverrideRoot bound(overrideDir / "bound");
        EXPECT_EQ(AppSupportPaths::appSupportDirectory(), overrideDir / "bound");
        EXPECT_EQ(AppSupportPaths::dataRootSource(), AppSupportPaths::DataRootSource::override);
        fs::path other;
        // The new thread has no override of its own and gets the environment's root. Joining first
        // makes sure that other has been written.
        std::thread([&] { other = AppSupportPaths::appSupportDirectory(); }).join();
        EXPECT_EQ(other, environmentRoot.path());
    }
    EXPECT_EQ(AppSupportPaths::appSupportDirectory(), environmentRoot.path());
}

TEST(AppSupportPathsTest, ResolvingTheRootCreatesNothing) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    {
        ScopedEnv noOverride("VANTREL_APP_SUPPORT_ROOT", nullptr);
        EXPECT_EQ(AppSupportPaths::resolvedAppSupportDirectory(), dir / "xdg" / "Vantrel");
    }
    {
        ScopedEnv value("VANTREL_APP_SUPPORT_ROOT", (dir / "chosen").c_str());
        EXPECT_EQ(AppSupportPaths::resolvedAppSupportDirectory(), dir / "chosen");
        // Bound while the variable is still set, so this also shows which of the two wins when
        // only resolving.
        AppSupportPaths::ScopedOverrideRoot bound(dir / "bound");
        EXPECT_EQ(AppSupportPaths::resolvedAppSupportDirectory(), dir / "bound");
    }
    EXPECT_FALSE(fs::exists(dir / "xdg"));
    EXPECT_FALSE(fs::exists(dir / "chosen"));
    EXPECT_FALSE(fs::exists(dir / "bound"));
}

TEST(AppSupportPathsTest, LayoutNamesFilesAndCreatesFolders) {
    ScopedDataRoot root;
    const fs::path r = root.path();

    EXPECT_EQ(AppSupportPaths::databaseURL(), r / "vantrel.sqlite");
    EXPECT_EQ(AppSupportPaths::auditLogURL(), r / "audit-log.json");
    EXPECT_EQ(AppSupportPaths::appSettingsURL(), r / "app-settings.json");
    EXPECT_EQ(AppSupportPaths::flowLibraryPreferencesURL(), r / "flow-library-preferences.json");
    EXPECT_EQ(AppSupportPaths::clientProfileURL(), r / "client_profile.yml");
    EXPECT_FALSE(fs::exists(r / "vantrel.sqlite"));

    struct Case { fs::path got; fs::path expected; };
    // The getters run while this table is built, so the loop below finds the folders already
    // there. The key "  Receipts Folder  " is trimmed and its inner space becomes an underscore.
    // "../x" is accepted as a key and becomes x, though an identifier like it is refused.
    std::vector<Case> folders = {
        {AppSupportPaths::bundlesDirectory(), r / "bundles"},
        {AppSupportPaths::workflowPluginRootDirectory("flow-a"), r / "bundles" / "flow-a"},
        {AppSupportPaths::workflowDataDirectory("wf"), r / "workflow-data" / "wf"},
        {AppSupportPaths::workflowInputDirectory("receipts-to-folder-v1", "  Receipts Folder  "),
         r / "workflow-data" / "receipts-to-folder-v1" / "inputs" / "Receipts_Folder"},
        {AppSupportPaths::workflowOutputDirectory("wf", "../x"), r / "workflow-data" / "wf" / "outputs" / "x"},
        {AppSupportPaths::pythonDependenciesDirectory("wf"), r / "script-dependencies" / "python" / "wf"},
        {AppSupportPaths::nodeDependenciesDirectory("wf"), r / "script-dependencies" / "node" / "wf"},
        {AppSupportPaths::managedRuntimeRootDirectory(ScriptRuntime::node), r / "managed-runtimes" / "node"},
        {AppSupportPaths::localLLMModelsDirectory(), r / "local-llm" / "models"},
    };
    for (const Case& c : folders) {
        EXPECT_EQ(c.got, c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
    }

    // The runtime's folder is created but the version's own is not, so a caller can't take the
    // returned path as existing.
    fs::path version = AppSupportPaths::managedRuntimeVersionDirectory(ScriptRuntime::python, "3.12.4");
    EXPECT_EQ(version, r / "managed-runtimes" / "python" / "3.12.4");
    EXPECT_FALSE(fs::exists(version));
    EXPECT_TRUE(fs::is_directory(r / "managed-runtimes" / "python"));
}

TEST(AppSupportPathsTest, IdentifiersThatAreNotOneComponentAreRefusedBeforeAnythingIsCreated) {
    ScopedDataRoot root;
    // The identifier has to be checked before the parent folders are made as well: a refused call
    // may leave neither bundles nor workflow-data behind.
    EXPECT_THROW(AppSupportPaths::workflowPluginRootDirectory("../escape"), PathError);
    EXPECT_THROW(AppSupportPaths::workflowDataDirectory("a/b"), PathError);
    EXPECT_THROW(AppSupportPaths::workflowInputDirectory("..", "key"), PathError);
    EXPECT_THROW(AppSupportPaths::pythonDependenciesDirectory(""), PathError);
    EXPECT_THROW(AppSupportPaths::managedRuntimeVersionDirectory(ScriptRuntime::node, "1/../../x"), PathError);
    EXPECT_FALSE(fs::exists(root.path() / "bundles"));
    EXPECT_FALSE(fs::exists(root.path() / "workflow-data"));
    EXPECT_FALSE(fs::exists(root.path() / "escape"));
}

TEST(AppSupportPathsTest, ManagedFoldersAcceptAFolderOrALinkToOneAndRefuseAFileAnywhereOnTheWay) {
    ScopedDataRoot root;
    const fs::path data = root.path() / "workflow-data";
    fs::create_directories(root.path() / "elsewhere");
    fs::create_directories(data / "linked" / "outputs");
    // The link is accepted, and the returned path keeps the link's name instead of the target's.
    fs::create_directory_symlink(root.path() / "elsewhere", data / "linked" / "outputs" / "out");
    EXPECT_EQ(AppSupportPaths::workflowOutputDirectory("linked", "out"), data / "linked" / "outputs" / "out");

    // Puts a regular file at three depths: as the last folder, as the workflow's own folder and as
    // the inputs folder between them. Each call has to fail, and the first file must still be
    // there afterwards.
    fs::create_directories(data / "file-last" / "outputs");
    writeFile(data / "file-last" / "outputs" / "out", "");
    writeFile(data / "file-between", "");
    fs::create_directories(data / "file-inputs");
    writeFile(data / "file-inputs" / "inputs", "");
    EXPECT_THROW(AppSupportPaths::workflowOutputDirectory("file-last", "out"), fs::filesystem_error);
    EXPECT_THROW(AppSupportPaths::workflowOutputDirectory("file-between", "out"), fs::filesystem_error);
    EXPECT_THROW(AppSupportPaths::workflowInputDirectory("file-inputs", "in"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_regular_file(data / "file-last" / "outputs" / "out"));
}

TEST(AppSupportPathsTest, UnusableRootFailsWithTheFileSystemError) {
    TempDir dir;
    writeFile(dir / "file", "");
    // The root would lie beneath a regular file, so it can't be created. Even databaseURL throws,
    // although it only names a file and doesn't create it.
    ScopedEnv value("VANTREL_APP_SUPPORT_ROOT", (dir / "file" / "root").c_str());
    EXPECT_THROW(AppSupportPaths::appSupportDirectory(), fs::filesystem_error);
    EXPECT_THROW(AppSupportPaths::databaseURL(), fs::filesystem_error);
}

TEST(AppSupportPathsTest, SettingKeysBecomeSafeFolderNames) {
    struct Case { std::string key; std::string folder; };
    // Letters and digits of other scripts stay, a dot, backslash or space inside the key turns
    // into an underscore, and separators at the edges go: "--a--" gives a. When nothing is left,
    // the name is default. One literal is split before its last e because a hex escape reads on
    // through every hex digit, so \x9Fe would be a single escape.
    std::vector<Case> cases = {
        {"../x", "x"},
        {"", "default"},
        {"...", "default"},
        {"._-", "default"},
        {"/", "default"},
        {"a.b", "a_b"},
        {"--a--", "a"},
        {"Größe 2", "Größe_2"},
        {"Gro\xCC\x88\xC3\x9F" "e", "Gro\xCC\x88\xC3\x9F" "e"},  // o + combining diaeresis stays one character
        {"\xD9\xA3", "\xD9\xA3"},                                   // Arabic-Indic digit three
        {"\xE2\x85\xAB", "\xE2\x85\xAB"},                           // Roman numeral twelve
        {"a\\b", "a_b"},
        {"\xE2\x80\x83 key\n", "key"},                              // em space and line break trimmed
        {"in folder", "in_folder"},
    };
    for (const Case& c : cases) {
        std::string folder = AppSupportPaths::sanitizedWorkflowFolderComponent(c.key);
        EXPECT_EQ(folder, c.folder) << c.key;
        EXPECT_TRUE(FileSystem::isSafePathComponent(folder)) << c.key;
    }
}

TEST(AppSupportPathsTest, ResourcesFolderComesFromTheEnvironmentOrBesideTheExecutable) {
    TempDir dir;
    fs::create_directories(dir / "res" / "Workflows");
    {
        ScopedEnv value("VANTREL_RESOURCES_DIR", (dir / "res").c_str());
        ResourceBundle found = VantrelResources::resolvedBundle();
        ASSERT_TRUE(found.resourcesDirectory);
        EXPECT_EQ(*found.resourcesDirectory, dir / "res");
    }
    {
        // A folder that the variable names but that doesn't exist gives a bundle without a
        // resources directory, not an exception.
        ScopedEnv value("VANTREL_RESOURCES_DIR", (dir / "missing").c_str());
        EXPECT_FALSE(VantrelResources::resolvedBundle().resourcesDirectory);
    }
    {
        ScopedEnv none("VANTREL_RESOURCES_DIR", nullptr);
        ScopedCurrentPath cwd(dir.path());  // a resources folder in the current folder is never used
        fs::create_directories(dir / "resources");
        ResourceBundle found = VantrelResources::resolvedBundle();
        // /proc/self/exe is Linux's link to the running program, so the expected folder doesn't
        // depend on where the test was started.
        fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
        EXPECT_EQ(found.bundleURL, exeDir / "resources");
    }
    VantrelResources::setBundle(ResourceBundle::at(dir / "res"));
    // Comparing the optional with a path also fails when the optional is empty, so no separate
    // check is needed.
    EXPECT_EQ(VantrelResources::bundle().resourcesDirectory, dir / "res");
}
