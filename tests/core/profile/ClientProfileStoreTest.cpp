/*
 * Exercises ClientProfileStore on real files: seeding client_profile.yml from a resource bundle,
 * rewriting a legacy receipts root, loading and saving. The fixture supplies a scoped data root
 * and a store, and each test plants a profile or a seed, calls the store, then compares both the
 * returned document and the bytes on disk. Looking at both matters because a wrong rewrite can
 * leave the returned document correct. The failure tests also check that whatever was on disk
 * beforehand is still there afterwards.
 */
#include "core/profile/ClientProfileStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/base/DecodingError.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

const fs::path kShippedResources = fs::path(VANTREL_SOURCE_DIR) / "resources";

// receiptsRoot is pasted between double quotes without escaping, so spaces at its ends survive but
// a quote or backslash would change the YAML. extra follows the last line as it stands: text
// starting at column zero becomes a top-level key beside client_profile.
std::string profileText(const std::string& receiptsRoot, const std::string& extra = "") {
    return "client_profile:\n"
           "  client_name: Acme\n"
           "  approvers: {owner: o}\n"
           "  gmail: {account: a, auth_method: oauth, search_query: q}\n"
           "  paths:\n"
           "    receipts_root: \"" + receiptsRoot + "\"\n"
           "    folder_name_template: \"{{YYYY}}\"\n"
           "  llm_routing: {}\n"
           "  monthly_llm_budget_usd: 5\n" + extra;
}

// A resources folder whose example profile holds `seed`.
ResourceBundle bundleWithSeed(const testing::TempDir& dir, const std::string& seed) {
    writeFile(dir / "Defaults" / "client_profile.example.yaml", seed);
    return ResourceBundle::at(dir.path());
}

// Equal content cannot show whether a file was written again, but a new file moved over the old
// one has another inode. If stat fails, the expectation is recorded and the zeroed struct yields
// 0.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_ino;
}

class ClientProfileStoreTest : public ::testing::Test {
protected:
    // Declared before store, so it is set up first and destroyed last.
    testing::ScopedDataRoot root;
    ClientProfileStore store;
    fs::path profilePath() const { return root.path() / "client_profile.yml"; }
};

TEST_F(ClientProfileStoreTest, SeedsAFreshDataRootWithAnExactCopyOfTheShippedExample) {
    const auto document = store.loadOrCreateDefault(ResourceBundle::at(kShippedResources));
    // A byte comparison, so the seed must be copied and not decoded and encoded again. It also
    // needs the shipped example to hold the migrated root already, since a legacy one would be
    // rewritten during this call.
    EXPECT_EQ(readFile(profilePath()), readFile(kShippedResources / "Defaults" / "client_profile.example.yaml"));
    const auto& profile = document.clientProfile;
    EXPECT_EQ(profile.clientName, "Example Company");
    EXPECT_EQ(profile.paths.receiptsRoot, ClientProfileStore::migratedReceiptsRoot);
    EXPECT_EQ(profile.paths.folderNameTemplate, "{{YYYY}}_{{MM}}_Receipts");
    EXPECT_EQ(profile.gmail.targetYearMonth, std::nullopt);
    EXPECT_EQ(profile.llmRouting.provider("naming_proposal"), "claude-sonnet");
    EXPECT_EQ(profile.monthlyLLMBudgetUSD, 5);
    // Nothing but the profile is left behind by the copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

TEST_F(ClientProfileStoreTest, LegacySeedIsRewrittenAtOnceAndOnlyOnce) {
    testing::TempDir resources;
    const auto bundle = bundleWithSeed(resources, profileText(std::string(ClientProfileStore::legacyReceiptsRoot)));
    const auto first = store.loadOrCreateDefault(bundle);
    EXPECT_EQ(first.clientProfile.paths.receiptsRoot, ClientProfileStore::migratedReceiptsRoot);
    // Migration writes the encoded document, so the file now differs from the seed text in layout
    // as well as in the root.
    EXPECT_EQ(readFile(profilePath()), encodeClientProfileDocument(first));
    // Spells the path out instead of using the constant, which pins the text on disk and shows
    // that the tilde is stored unexpanded.
    EXPECT_NE(readFile(profilePath()).find("~/.local/share/Vantrel/workflow-data/receipts-to-folder-v1/outputs/receipts_output_folder"),
              std::string::npos);

    const ino_t before = inodeOf(profilePath());
    EXPECT_EQ(store.loadOrCreateDefault(bundle), first);
    EXPECT_EQ(inodeOf(profilePath()), before) << "a migrated profile must not be written again";
}

TEST_F(ClientProfileStoreTest, OnlyTheExactLegacyTextIsMigrated) {
    const std::string legacy(ClientProfileStore::legacyReceiptsRoot);
    // Near misses: a trailing slash, a lower-case folder name, a leading space and a trailing
    // space. Trimming, case folding or path normalisation before the comparison would make one of
    // them match.
    for (const std::string& root : {legacy + "/", std::string("~/documents/Vantrel/Receipts"), " " + legacy, legacy + " "}) {
        writeFile(profilePath(), profileText(root));
        // An empty bundle has no seed to offer, so success here also shows that an existing
        // profile is used without one.
        const auto document = store.loadOrCreateDefault(ResourceBundle{});
        EXPECT_EQ(document.clientProfile.paths.receiptsRoot, root);
        EXPECT_EQ(readFile(profilePath()), profileText(root));
    }
}

TEST_F(ClientProfileStoreTest, LoadReturnsTheFileAsWrittenWithoutMigrating) {
    writeFile(profilePath(), profileText(std::string(ClientProfileStore::legacyReceiptsRoot)));
    const auto document = store.load(profilePath());
    EXPECT_EQ(document.clientProfile.paths.receiptsRoot, ClientProfileStore::legacyReceiptsRoot);
    EXPECT_EQ(readFile(profilePath()), profileText(std::string(ClientProfileStore::legacyReceiptsRoot)));
}

TEST_F(ClientProfileStoreTest, MissingSeedFailsWithoutCreatingAProfile) {
    testing::TempDir emptyResources;
    for (const auto& bundle : {ResourceBundle{}, ResourceBundle::at(emptyResources.path())}) {
        try {
            // Called inside try because the kind of the error is checked, which EXPECT_THROW
            // cannot do.
            store.loadOrCreateDefault(bundle);
            ADD_FAILURE() << "expected defaultProfileMissing";
        } catch (const ClientProfileStoreError& error) {
            EXPECT_EQ(error.kind(), ClientProfileStoreError::Kind::DefaultProfileMissing);
        }
        EXPECT_FALSE(fs::exists(profilePath()));
    }
}

TEST_F(ClientProfileStoreTest, ExistingEntriesAreNeverReplacedBySeed) {
    testing::TempDir resources;
    const auto bundle = bundleWithSeed(resources, profileText("seeded"));

    writeFile(profilePath(), "client_profile: [broken");
    EXPECT_THROW(store.loadOrCreateDefault(bundle), DecodingError);
    // The second call shows that the first failure did not clear the way for seeding.
    EXPECT_THROW(store.loadOrCreateDefault(bundle), DecodingError);
    EXPECT_EQ(readFile(profilePath()), "client_profile: [broken");

    fs::remove(profilePath());
    // A folder in the profile's place counts as an existing entry too: it must surface as a
    // filesystem error and not be replaced.
    fs::create_directory(profilePath());
    EXPECT_THROW(store.loadOrCreateDefault(bundle), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(profilePath()));
}

TEST_F(ClientProfileStoreTest, ProfileThatIsNotUTF8FailsToLoad) {
    // In UTF-8 the byte E9 opens a three-byte sequence, but here the closing quote follows it.
    writeFile(profilePath(), profileText("caf\xE9"));
    EXPECT_THROW(store.load(profilePath()), DecodingError);
}

TEST_F(ClientProfileStoreTest, SaveReplacesTheFileAndDropsUnknownKeys) {
    writeFile(profilePath(), profileText("r", "unknown_key: 1\n"));
    auto document = store.load(profilePath());
    // Starts with a brace, so written without quotes it would read back as a YAML mapping instead
    // of text.
    document.clientProfile.paths.receiptsRoot = "{{ profile.x }} yes";
    document.clientProfile.llmRouting = document.clientProfile.llmRouting.settingStepProvider("wf", "s", "ollama:q");
    store.save(document);
    EXPECT_EQ(store.load(profilePath()), document);
    EXPECT_EQ(readFile(profilePath()).find("unknown_key"), std::string::npos);
    EXPECT_EQ(fs::status(profilePath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ClientProfileStoreDataRoot, DataRootThatCannotBeCreatedFailsBeforeAnythingIsWritten) {
    testing::TempDir dir;
    writeFile(dir / "file", "not a folder");
    testing::ScopedDataRoot scoped;
    // The root lies beneath a regular file, so creating it fails whatever the user's permissions
    // are.
    setenv("VANTREL_APP_SUPPORT_ROOT", (dir / "file" / "root").c_str(), 1);
    ClientProfileStore store;
    EXPECT_THROW(store.loadOrCreateDefault(ResourceBundle::at(kShippedResources)), fs::filesystem_error);
    EXPECT_THROW(store.save(ClientProfileDocument{}), fs::filesystem_error);
    EXPECT_EQ(readFile(dir / "file"), "not a folder");
}

}  // namespace
}  // namespace vantrel
