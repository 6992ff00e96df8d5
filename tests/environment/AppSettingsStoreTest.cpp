#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "environment/AppSettings.h"
#include "environment/AppSettingsStore.h"
#include "services/InMemorySecretStore.h"
#include "support/TempDir.h"

using vantrel::AppSettings;
using vantrel::AppSettingsStore;
using vantrel::BuiltInGoogleClient;
using vantrel::DecodingError;
using vantrel::GoogleAccountSettings;
using vantrel::InMemorySecretStore;
using vantrel::KeychainStoreError;
using vantrel::testing::readFile;
using vantrel::testing::ScopedDataRoot;
using vantrel::testing::writeFile;

namespace {

const std::string kBuiltInID = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
const std::string kLegacyID = "123456789012-zyxwvutsrqponmlkjihgfedcba543210.apps.googleusercontent.com";
const std::string kBuiltInSecret = "GOCSPX-abcdefghijklmnopqrstuvwxyz_1";
const BuiltInGoogleClient kBuiltIn{kBuiltInID, kBuiltInSecret, kLegacyID};

const char* const kDefaultFile = R"({
  "anthropicAPIKey": "",
  "gmailAccessToken": "",
  "gmailAuthorized": false,
  "googleAccount": {
    "clientID": "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com",
    "clientSecret": "GOCSPX-abcdefghijklmnopqrstuvwxyz_1",
    "connectedEmail": "",
    "driveQuery": "trashed = false",
    "gmailQuery": "newer_than:30d",
    "grantedScopes": []
  },
  "launchAtLogin": true,
  "localLLMModel": "qwen2.5:7b",
  "ollamaURL": "http:\/\/localhost:11434",
  "openWindowOnLaunch": false,
  "showMenuBar": true,
  "startOllamaOnLaunch": false
}
)";

std::string googleAccountJSON(const std::string& clientID, const std::string& clientSecret) {
    return R"({"clientID": ")" + clientID + R"(", "clientSecret": ")" + clientSecret +
           R"(", "connectedEmail": "", "grantedScopes": [], "gmailQuery": "q", "driveQuery": "d"})";
}

struct SettingsFixture : ::testing::Test {
    ScopedDataRoot root;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    AppSettingsStore store{secrets, kBuiltIn};
    std::filesystem::path file() const { return root.path() / "app-settings.json"; }
};

}  // namespace

TEST_F(SettingsFixture, NoFileWritesTheDefaultsPrivately) {
    const auto outcome = store.loadWithOutcome();
    EXPECT_TRUE(outcome.createdFile);
    EXPECT_EQ(outcome.settings, AppSettings::defaults(kBuiltIn));
    EXPECT_EQ(outcome.settings.googleAccount.clientID, kBuiltInID);
    EXPECT_EQ(readFile(file()), kDefaultFile);
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    const auto again = store.loadWithOutcome();
    EXPECT_FALSE(again.createdFile);
    EXPECT_EQ(again.settings, outcome.settings);
}

TEST_F(SettingsFixture, ReadsLenientlyAtTheTopAndStrictlyInsideTheGoogleRecord) {
    struct Case {
        std::string name;
        std::string json;
        std::function<void(AppSettings&)> expect;  // applied to the defaults; empty when the load must fail
    };
    const std::vector<Case> cases = {
        {"empty object", "{}", [](AppSettings&) {}},
        {"null counts as absent", R"({"launchAtLogin": null, "googleAccount": null})", [](AppSettings&) {}},
        {"values as written", R"({"launchAtLogin": false, "ollamaURL": "http:\/\/127.0.0.1:1", "extra": [1]})",
         [](AppSettings& s) {
             s.launchAtLogin = false;
             s.ollamaURL = "http://127.0.0.1:1";
         }},
        {"string for a Boolean", R"({"launchAtLogin": "yes"})", nullptr},
        {"number for a Boolean", R"({"showMenuBar": 1})", nullptr},
        {"Boolean for a string", R"({"localLLMModel": true})", nullptr},
        {"empty Google record", R"({"googleAccount": {}})", nullptr},
        {"Google record with a null", R"({"googleAccount": {"clientID": null, "clientSecret": "", "connectedEmail": "",
            "grantedScopes": [], "gmailQuery": "", "driveQuery": ""}})", nullptr},
        {"scope that is not text", R"({"googleAccount": {"clientID": "", "clientSecret": "", "connectedEmail": "",
            "grantedScopes": [1], "gmailQuery": "", "driveQuery": ""}})", nullptr},
        {"not an object", "[]", nullptr},
        {"not JSON", "{\"launchAtLogin\": tru", nullptr},
        {"blank client ID", R"({"googleAccount": )" + googleAccountJSON(" \\t", "custom-secret") + "}",
         [](AppSettings& s) {
             s.googleAccount.clientSecret = "custom-secret";
             s.googleAccount.gmailQuery = "q";
             s.googleAccount.driveQuery = "d";
         }},
        {"legacy client ID", R"({"googleAccount": )" + googleAccountJSON(" " + kLegacyID + "\\n", "old") + "}",
         [](AppSettings& s) {
             s.googleAccount.gmailQuery = "q";
             s.googleAccount.driveQuery = "d";
         }},
        {"custom client, blank secret", R"({"googleAccount": )" + googleAccountJSON(" mine ", " ") + "}",
         [](AppSettings& s) {
             s.googleAccount.clientID = " mine ";
             s.googleAccount.gmailQuery = "q";
             s.googleAccount.driveQuery = "d";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(), c.json);
        if (!c.expect) {
            EXPECT_THROW(store.load(), DecodingError);
        } else {
            AppSettings expected = AppSettings::defaults(kBuiltIn);
            c.expect(expected);
            EXPECT_EQ(store.load(), expected);
        }
        EXPECT_EQ(readFile(file()), c.json);  // reading never rewrites (no secrets involved)
    }
}

TEST_F(SettingsFixture, ACorruptFileIsReportedWithoutQuotingItsContent) {
    // Cut off inside an old plain key and inside the client secret: the error names the file only.
    for (const std::string& json : {std::string(R"({"anthropicAPIKey": "sk-ant-hidden-value)"),
                                   std::string(R"({"googleAccount": {"clientSecret": "GOCSPX-hidden-value" x)")}) {
        SCOPED_TRACE(json);
        writeFile(file(), json);
        try {
            store.load();
            ADD_FAILURE() << "a corrupt file must fail the load";
        } catch (const DecodingError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("app-settings.json"), std::string::npos) << message;
            EXPECT_EQ(message.find("hidden-value"), std::string::npos) << message;
        }
        EXPECT_EQ(readFile(file()), json);
    }
}

TEST(GoogleAccountSettings, RepairWithoutBuiltInClientAndConnection) {
    GoogleAccountSettings settings = GoogleAccountSettings::defaults(BuiltInGoogleClient{});
    EXPECT_EQ(settings.clientID, "");
    settings.clientID = "  ";
    settings.clientSecret = "s";
    // With no legacy client configured, only blank values are replaced.
    EXPECT_EQ(settings.repaired(BuiltInGoogleClient{}).clientID, "");
    EXPECT_EQ(settings.repaired(BuiltInGoogleClient{}).clientSecret, "s");

    settings.connectedEmail = " \n\t ";
    EXPECT_FALSE(settings.isConnected());
    settings.connectedEmail = " me@example.com ";
    EXPECT_TRUE(settings.isConnected());
}

TEST_F(SettingsFixture, SaveWritesEveryKeyAndDropsUnknownOnes) {
    writeFile(file(), R"({"unknownKey": 1, "showMenuBar": false})");
    AppSettings settings = store.load();
    settings.googleAccount.grantedScopes = {"https://www.googleapis.com/auth/gmail.readonly", "openid"};
    settings.googleAccount.connectedEmail = "zoë@example.com";
    store.save(settings);

    const auto json = nlohmann::json::parse(readFile(file()));
    EXPECT_FALSE(json.contains("unknownKey"));
    EXPECT_EQ(json.size(), 10U);
    EXPECT_EQ(json["googleAccount"].size(), 6U);
    EXPECT_EQ(json["showMenuBar"], false);
    EXPECT_NE(readFile(file()).find(R"("https:\/\/www.googleapis.com\/auth\/gmail.readonly")"), std::string::npos);
    EXPECT_EQ(store.load(), settings);

    const std::string before = readFile(file());
    settings.localLLMModel = "bad\xff";
    EXPECT_THROW(store.save(settings), std::invalid_argument);
    EXPECT_EQ(readFile(file()), before);
}

TEST_F(SettingsFixture, SecretsLiveInTheSecretStoreAndTheFileHoldsThemEmpty) {
    AppSettings settings = store.load();
    settings.anthropicAPIKey = "sk-ant-secret";
    settings.gmailAccessToken = "ya29.token";
    store.save(settings);
    EXPECT_EQ(secrets->items(), (std::map<std::string, std::string>{{"anthropicAPIKey", "sk-ant-secret"},
                                                                   {"gmailAccessToken", "ya29.token"}}));
    const std::string contents = readFile(file());
    EXPECT_EQ(contents.find("sk-ant-secret"), std::string::npos);
    EXPECT_EQ(contents.find("ya29.token"), std::string::npos);

    AppSettingsStore fresh(secrets, kBuiltIn);
    EXPECT_EQ(fresh.load(), settings);  // callers still see the values

    settings.anthropicAPIKey.clear();
    fresh.save(settings);
    EXPECT_EQ(secrets->items(), (std::map<std::string, std::string>{{"gmailAccessToken", "ya29.token"}}));
    fresh.save(settings);  // nothing changed: the secret store is not asked again
    EXPECT_EQ(secrets->calls().back(), "delete anthropicAPIKey");
}

TEST_F(SettingsFixture, PlainSecretsOfAnOlderFileMoveIntoTheSecretStore) {
    writeFile(file(), R"({"anthropicAPIKey": "sk-old", "gmailAccessToken": "", "keptUnknown": "x",
                          "googleAccount": {"clientID": "", "clientSecret": "", "connectedEmail": "",
                          "grantedScopes": [], "gmailQuery": "q", "driveQuery": "d"}})");
    secrets->set("ya29.stored", "gmailAccessToken");
    const auto outcome = store.loadWithOutcome();
    EXPECT_TRUE(outcome.secretStoreProblems.empty());
    EXPECT_TRUE(outcome.secretStoreReachable);
    EXPECT_EQ(outcome.settings.anthropicAPIKey, "sk-old");
    EXPECT_EQ(outcome.settings.gmailAccessToken, "ya29.stored");
    EXPECT_EQ(secrets->items().at("anthropicAPIKey"), "sk-old");

    const auto json = nlohmann::json::parse(readFile(file()));
    EXPECT_EQ(json["anthropicAPIKey"], "");
    EXPECT_EQ(json["keptUnknown"], "x");              // only the secret changed
    EXPECT_EQ(json["googleAccount"]["clientID"], "");  // the repair is not written by a load
}

TEST_F(SettingsFixture, AnUnavailableSecretStoreLosesNothing) {
    const auto unavailable = KeychainStoreError::unexpectedStatus("read", vantrel::KeychainStatus::notAvailable);
    writeFile(file(), R"({"anthropicAPIKey": "sk-old"})");
    secrets->setFailure(InMemorySecretStore::Operation::set, unavailable);
    secrets->setFailure(InMemorySecretStore::Operation::read, unavailable);
    secrets->setFailure(InMemorySecretStore::Operation::deleteItem, unavailable);

    const auto outcome = store.loadWithOutcome();
    EXPECT_EQ(outcome.settings.anthropicAPIKey, "sk-old");  // still in the file, not moved
    // One message for the unreachable store, naming both secrets it kept, not one per secret.
    EXPECT_EQ(outcome.secretStoreProblems,
              std::vector<std::string>{"Keychain is currently unavailable. The Anthropic API key and the Gmail "
                                       "fallback access token can't be read or saved until it is back."});
    EXPECT_FALSE(outcome.secretStoreReachable);
    EXPECT_EQ(readFile(file()), R"({"anthropicAPIKey": "sk-old"})");

    // The other settings are saved without the secret store. The old plain key is the only copy
    // there is, so it stays in the file until the secret store takes it.
    AppSettings settings = outcome.settings;
    settings.showMenuBar = false;
    const auto saved = store.save(settings);
    EXPECT_EQ(saved.unsavedSecrets,
              "Keychain is currently unavailable. The Anthropic API key was not saved; the other settings were.");
    EXPECT_EQ(saved.saved, settings);
    EXPECT_EQ(saved.secretStoreReachable, false);
    auto json = nlohmann::json::parse(readFile(file()));
    EXPECT_EQ(json["showMenuBar"], false);
    EXPECT_EQ(json["anthropicAPIKey"], "sk-old");
    EXPECT_EQ(json["gmailAccessToken"], "");
    EXPECT_EQ(AppSettingsStore(secrets, kBuiltIn).loadWithOutcome().settings.anthropicAPIKey, "sk-old");

    // A key typed over it is not written in its place.
    settings.anthropicAPIKey = "sk-typed";
    EXPECT_FALSE(store.save(settings).unsavedSecrets.empty());
    EXPECT_EQ(readFile(file()).find("sk-typed"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(readFile(file()))["anthropicAPIKey"], "sk-old");

    // A token that could not be read and is left empty does not count as unsaved; a key cleared
    // on purpose leaves the file without it.
    settings.anthropicAPIKey.clear();
    secrets->setFailure(InMemorySecretStore::Operation::set, std::nullopt);
    const auto cleared = store.save(settings);
    EXPECT_EQ(cleared.unsavedSecrets, "");
    // Clearing them met the same unreachable store.
    EXPECT_EQ(cleared.secretStoreReachable, false);
    json = nlohmann::json::parse(readFile(file()));
    EXPECT_EQ(json["showMenuBar"], false);
    EXPECT_EQ(json["anthropicAPIKey"], "");

    // A store that answers but refuses still reports each secret on its own.
    secrets->setFailure(InMemorySecretStore::Operation::read,
                        KeychainStoreError::unexpectedStatus("read", vantrel::KeychainStatus::authFailed));
    const auto refused = AppSettingsStore(secrets, kBuiltIn).loadWithOutcome();
    EXPECT_TRUE(refused.secretStoreReachable);
    ASSERT_EQ(refused.secretStoreProblems.size(), 2U);
    EXPECT_EQ(refused.secretStoreProblems[1].rfind("Could not read gmailAccessToken from the keychain: ", 0), 0U);
}

// The keychain held a key when the settings were loaded, then stopped taking secrets.
TEST_F(SettingsFixture, ASecretTheStoreDoesNotTakeLeavesItsOldValueAndTheRestIsSaved) {
    struct Case {
        std::string name;
        KeychainStoreError failure;
        std::string line;
        bool reachable;  // a refusal is an answer
    };
    const std::vector<Case> cases = {
        {"unavailable", KeychainStoreError::unexpectedStatus("add", vantrel::KeychainStatus::notAvailable),
         "Keychain is currently unavailable. The Anthropic API key and the Gmail fallback access token were not "
         "saved; the other settings were.",
         false},
        {"refusing", KeychainStoreError::unexpectedStatus("add", vantrel::KeychainStatus::userCanceled),
         "Keychain add failed (-128): Keychain permission prompt was cancelled. The Anthropic API key and the "
         "Gmail fallback access token were not saved; the other settings were.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        secrets->setFailure(InMemorySecretStore::Operation::set, std::nullopt);
        secrets->set("sk-stored", "anthropicAPIKey");
        secrets->deleteItem("gmailAccessToken");
        writeFile(file(), "{}");
        AppSettings settings = store.load();
        ASSERT_EQ(settings.anthropicAPIKey, "sk-stored");

        secrets->setFailure(InMemorySecretStore::Operation::set, c.failure);
        settings.anthropicAPIKey = "sk-typed";
        settings.gmailAccessToken = "ya29.typed";
        settings.launchAtLogin = false;
        const auto outcome = store.save(settings);
        EXPECT_EQ(outcome.unsavedSecrets, c.line);
        EXPECT_EQ(outcome.secretStoreReachable, c.reachable);
        AppSettings expected = settings;
        expected.anthropicAPIKey = "sk-stored";
        expected.gmailAccessToken = "";
        EXPECT_EQ(outcome.saved, expected);

        const std::string contents = readFile(file());
        const auto json = nlohmann::json::parse(contents);
        EXPECT_EQ(json["launchAtLogin"], false);
        EXPECT_EQ(json["anthropicAPIKey"], "");
        EXPECT_EQ(json["gmailAccessToken"], "");
        EXPECT_EQ(contents.find("typed"), std::string::npos);
        EXPECT_EQ(secrets->items(), (std::map<std::string, std::string>{{"anthropicAPIKey", "sk-stored"}}));

        // Once the keychain takes secrets again, the same save stores them.
        secrets->setFailure(InMemorySecretStore::Operation::set, std::nullopt);
        const auto again = store.save(settings);
        EXPECT_EQ(again.unsavedSecrets, "");
        EXPECT_EQ(again.secretStoreReachable, true);
        EXPECT_EQ(again.saved, settings);
        // Nothing left to store: the save asks nothing of the keychain and tells nothing of it.
        EXPECT_FALSE(store.save(settings).secretStoreReachable.has_value());
        EXPECT_EQ(secrets->items(), (std::map<std::string, std::string>{{"anthropicAPIKey", "sk-typed"},
                                                                       {"gmailAccessToken", "ya29.typed"}}));
    }
}
