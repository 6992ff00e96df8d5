/*
 * Tests a reset that deletes the application's data root and its stored secrets. A typical test
 * redirects the data root to a temporary place, fills it through populateDataRoot, runs
 * resetAllLocalData and then looks at the disk and at the call log of InMemorySecretStore. The
 * redirection has to come first, because the helper takes its paths from AppSupportPaths when it
 * runs. Secret store failures are swallowed, while a refused or unresolvable root is thrown.
 */
#include "environment/LocalDataResetService.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestArchives.h"
#include "core/base/AppSupportPaths.h"
#include "services/InMemorySecretStore.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataRoot;
using testing::ScopedEnvironmentVariable;
using testing::TempDir;

// Every kind of thing the application keeps in its data root.
void populateDataRoot() {
    testing::writeFile(AppSupportPaths::appSettingsURL(), "{}");
    testing::writeFile(AppSupportPaths::flowLibraryPreferencesURL(), "{}");
    testing::writeFile(AppSupportPaths::clientProfileURL(), "client_profile: {}\n");
    testing::writeFile(AppSupportPaths::databaseURL(), "db");
    // The suffix is joined as a string because operator/ would make it a child of the database
    // file.
    testing::writeFile(AppSupportPaths::databaseURL().string() + "-wal", "wal");
    testing::writeFile(AppSupportPaths::auditLogURL(), "[]");
    testing::writeFile(AppSupportPaths::workflowPluginRootDirectory("flow-v1") / "1.0.0" / "flow.yaml", "x");
    testing::writeFile(AppSupportPaths::pythonDependenciesDirectory("flow-v1") / "lib.py", "x");
    testing::writeFile(AppSupportPaths::managedRuntimeVersionDirectory(ScriptRuntime::node, "24") / "bin" / "node", "x");
    testing::writeFile(AppSupportPaths::localLLMModelsDirectory() / "blob", "x");
    testing::writeFile(AppSupportPaths::workflowOutputDirectory("flow-v1", "out") / "file.pdf", "x");
    testing::writeFile(AppSupportPaths::appSupportDirectory() / "staging" / "generic" / "run" / "a.txt", "x");
    // The reset has to recognise this leftover temporary file as the application's own, or it
    // would keep the data root from being removed.
    testing::writeFile(AppSupportPaths::appSupportDirectory() / ".app-settings.json.tmp-Ab12Cd", "partial");
}

std::shared_ptr<InMemorySecretStore> storeWithToken() {
    auto store = std::make_shared<InMemorySecretStore>();
    // The value is the first argument and the item's name the second; the call log records the
    // name.
    store->set("refresh", "refresh-token::client-1");
    return store;
}

TEST(LocalDataResetService, RemovesTheOverriddenDataRootEntirely) {
    ScopedDataRoot root;
    populateDataRoot();
    auto store = storeWithToken();

    LocalDataResetService(store).resetAllLocalData("client-1");

    EXPECT_FALSE(fs::exists(root.path()));
    EXPECT_TRUE(store->items().empty());
    // The refresh token is not deleted on its own here, because deleteAll has already succeeded.
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"set refresh-token::client-1", "deleteAll"}));
}

TEST(LocalDataResetService, WithoutTheOverrideRemovesTheStandardFolderAndCreatesAMissingOneFirst) {
    TempDir dataHome;
    ScopedEnvironmentVariable noOverride("VANTREL_APP_SUPPORT_ROOT", std::nullopt);
    ScopedEnvironmentVariable xdg("XDG_DATA_HOME", dataHome.path().string());
    fs::path standard = dataHome / "Vantrel";
    // ASSERT, not EXPECT: if the redirection failed, the lines below would fill and then delete
    // the real data folder of whoever runs the test.
    ASSERT_EQ(AppSupportPaths::appSupportDirectory(), standard);
    populateDataRoot();

    LocalDataResetService service(std::make_shared<InMemorySecretStore>());
    service.resetAllLocalData("");
    EXPECT_FALSE(fs::exists(standard));
    EXPECT_TRUE(fs::exists(dataHome.path()));

    // Missing: the resolver creates it, and the reset removes it again.
    service.resetAllLocalData("");
    EXPECT_FALSE(fs::exists(standard));
}

TEST(LocalDataResetService, LeavesForeignFilesAndTheirFolderInPlace) {
    ScopedDataRoot root;
    populateDataRoot();
    testing::writeFile(root.path() / "my-notes.txt", "keep me");
    testing::writeFile(root.path() / "photos" / "cat.jpg", "keep me too");

    // What populateDataRoot wrote goes, but the root itself has to stay because it still holds
    // entries that are not the application's.
    LocalDataResetService(std::make_shared<InMemorySecretStore>()).resetAllLocalData("");

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root.path())) left.push_back(entry.path().filename().string());
    // directory_iterator returns entries in no particular order, so they are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"my-notes.txt", "photos"}));
    EXPECT_EQ(testing::readFile(root.path() / "photos" / "cat.jpg"), "keep me too");
}

TEST(LocalDataResetService, SecretStoreFailuresNeverStopTheReset) {
    struct Case {
        const char* what;
        std::string clientID;
        bool failSingleDelete;
        std::vector<std::string> calls;
    };
    // A failed deleteAll makes the service fall back to deleting the one refresh token, whose name
    // is built from the trimmed client id. A blank id leaves no name to try. Failed calls are
    // logged too, so the expected lists include them.
    const std::vector<Case> cases = {
        {"blank client id", " \n", false, {"deleteAll"}},
        {"single item deleted", "  client-1 \n", false, {"deleteAll", "delete refresh-token::client-1"}},
        {"both fail", "client-1", true, {"deleteAll", "delete refresh-token::client-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedDataRoot root;
        populateDataRoot();
        auto store = std::make_shared<InMemorySecretStore>();
        auto failure = KeychainStoreError::unexpectedStatus("clear", KeychainStatus::notAvailable);
        store->setFailure(InMemorySecretStore::Operation::deleteAll, failure);
        if (c.failSingleDelete) store->setFailure(InMemorySecretStore::Operation::deleteItem, failure);

        EXPECT_NO_THROW(LocalDataResetService(store).resetAllLocalData(c.clientID));

        EXPECT_EQ(store->calls(), c.calls);
        EXPECT_FALSE(fs::exists(root.path()));
    }
}

TEST(LocalDataResetService, RefusesTheFileSystemRootAndTheHomeFolder) {
    TempDir home;
    ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
    testing::writeFile(home / "app-settings.json", "mine");
    testing::writeFile(home / "bundles" / "x", "mine");
    // The last path is the home folder in another spelling, which a plain path comparison would
    // miss. The first is the real root, so the refusal has to come before anything is deleted.
    for (const fs::path& root : {fs::path("/"), home.path(), home.path() / "."}) {
        SCOPED_TRACE(root.string());
        LocalDataResetService service(std::make_shared<InMemorySecretStore>(), [&] { return root; });
        try {
            service.resetAllLocalData("");
            // Catching by hand lets the kind be checked, and this non-fatal failure lets the
            // remaining roots run.
            ADD_FAILURE() << "reset went ahead";
        } catch (const LocalDataResetError& error) {
            EXPECT_EQ(error.kind(), LocalDataResetError::Kind::unsafeDataRoot);
        }
    }
    EXPECT_TRUE(fs::exists(home / "app-settings.json"));
    EXPECT_TRUE(fs::exists(home / "bundles" / "x"));
}

TEST(LocalDataResetService, AFailureToResolveTheDataRootIsThrown) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so the data root cannot be created.
    // Unlike a secret store failure, this one has to reach the caller.
    testing::writeFile(dir / "file", "in the way");
    ScopedEnvironmentVariable root("VANTREL_APP_SUPPORT_ROOT", (dir / "file" / "Vantrel").string());
    EXPECT_THROW(LocalDataResetService(std::make_shared<InMemorySecretStore>()).resetAllLocalData(""),
                 fs::filesystem_error);
}

}  // namespace
}  // namespace vantrel
