/*
 * Edits and saves the settings and the client profile through a store made by the fixture, and
 * checks what every outcome leaves behind. An edit changes the live copy; a save carries it to the
 * file, and a finish signal that arrives through the event loop reports the result. The tests then
 * compare the live copy, the last saved copy, the file and the recorded login-item calls, because
 * a failed or partial save makes these differ. A test that needs a certain starting file writes it
 * before makeStore, since what the store loads is what later saves are compared with.
 */
#include <filesystem>

#include <nlohmann/json.hpp>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include "StoreFixture.h"
#include "core/profile/ClientProfileStore.h"
#include "services/InMemorySecretStore.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"

using namespace vantrel;
using vantrel::testing::HoldableSecretStore;
using vantrel::testing::StoreFixture;
using vantrel::testing::kStateTimeoutMs;

namespace {

namespace fs = std::filesystem;

// One save of the settings as they stand, waited for; its outcome.
bool saveSettings(DashboardStore& store) {
    // Attached before the save starts so that the finish cannot be missed; wait() then turns the
    // event loop until the signal arrives or the time is up.
    QSignalSpy finished(&store, &DashboardStore::appSettingsSaveFinished);
    store.saveAppSettings();
    // QVERIFY cannot be used in a helper that returns a value, because it leaves with a bare
    // return, so a timeout ends the whole test program.
    if (!finished.wait(kStateTimeoutMs)) qFatal("The settings save did not finish");
    return finished.front().front().toBool();
}

// Works like saveSettings, on the profile's own finish signal, whose first argument is likewise
// the outcome.
bool saveProfile(DashboardStore& store) {
    QSignalSpy finished(&store, &DashboardStore::clientProfileSaveFinished);
    store.saveClientProfile();
    if (!finished.wait(kStateTimeoutMs)) qFatal("The profile save did not finish");
    return finished.front().front().toBool();
}

void setLaunchAtLogin(DashboardStore& store, bool on) {
    AppSettings settings = store.appSettings();
    settings.launchAtLogin = on;
    store.setAppSettings(settings);
}

// Loads through a new settings store over the same secrets, so the answer comes from the file and
// the secret store and not from what the dashboard store holds in memory.
AppSettings settingsOnDisk(StoreFixture& fixture) {
    return AppSettingsStore(fixture.environment.secrets, BuiltInGoogleClient{}).load();
}

// Puts a folder where the store writes the file, so the write fails.
void blockWithFolder(const fs::path& file) {
    fs::remove(file);
    // The child keeps the folder from being empty, so a plain remove cannot clear it; the tests
    // unblock the path with remove_all.
    fs::create_directories(file / "in-the-way");
}

// Returns a fixed text when no row has the label, so a missing row shows up as a readable
// mismatch.
std::string clientRow(const FlowSummary& flow) {
    for (const auto& row : flow.dataSourceSummary) {
        if (row.label == "Client") return row.value;
    }
    return "(none)";
}

}  // namespace

class DashboardStoreSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void theLoginItemFollowsOnlySavesThatChangeLaunchAtLogin() {
        StoreFixture fixture;
        fixture.writeSettings(AppSettings::defaults(BuiltInGoogleClient{}));
        DashboardStore& store = fixture.makeStore();
        QVERIFY(fixture.loginItem->calls().empty());

        // The live value still equals the loaded one (true), so this save writes without asking
        // the login item for its status.
        QVERIFY(saveSettings(store));
        QVERIFY(fixture.loginItem->calls().empty());

        setLaunchAtLogin(store, false);
        QVERIFY(saveSettings(store));
        QVERIFY(!fixture.loginItem->registered());
        // Going from true to false costs exactly two calls: the status is asked first, then the
        // item is unregistered.
        QCOMPARE(fixture.loginItem->calls(), (std::vector<std::string>{"status", "unregister"}));
        QCOMPARE(settingsOnDisk(fixture).launchAtLogin, false);
        QCOMPARE(store.savedAppSettings()->launchAtLogin, false);

        QVERIFY(saveSettings(store));
        // The last successful save moved the saved copy to false, so false is now compared with
        // false and the count stays at two.
        QCOMPARE(fixture.loginItem->calls().size(), std::size_t{2});
        QVERIFY(!store.lastErrorMessage());
    }

    void withoutLoadedSettingsASaveWritesButLeavesTheLoginItemAlone() {
        StoreFixture fixture;
        // The text stops in the middle of a value, so it does not parse and the store is left with
        // no saved copy.
        testing::writeFile(fixture.environment.dataRoot() / "app-settings.json", "{\"launchAtLogin\": tru");
        DashboardStore& store = fixture.makeStore();
        QVERIFY(!store.savedAppSettings());

        setLaunchAtLogin(store, false);
        QVERIFY(saveSettings(store));
        QCOMPARE(settingsOnDisk(fixture).launchAtLogin, false);
        QVERIFY(store.savedAppSettings());
        // With no earlier saved value there is nothing to compare false with, so the item stays
        // registered although the file now says otherwise. This save fills the saved copy for the
        // next comparison.
        QVERIFY(fixture.loginItem->calls().empty());
        QVERIFY(fixture.loginItem->registered());
    }

    void aFailedSaveLeavesTheComparisonWithTheLastSuccessfulOne() {
        StoreFixture fixture;
        fixture.writeSettings(AppSettings::defaults(BuiltInGoogleClient{}));
        DashboardStore& store = fixture.makeStore();
        const fs::path file = fixture.environment.dataRoot() / "app-settings.json";
        // Blocked only after the store has loaded the real file, so the saved copy holds true and
        // just the write can fail.
        blockWithFolder(file);

        setLaunchAtLogin(store, false);
        QVERIFY(!saveSettings(store));
        QVERIFY(store.lastErrorMessage());
        QVERIFY(!store.lastErrorMessage()->empty());
        // A failed save moves neither copy: the saved one stays true and the edit stays live as
        // false.
        QCOMPARE(store.savedAppSettings()->launchAtLogin, true);
        QCOMPARE(store.appSettings().launchAtLogin, false);
        QVERIFY(fixture.loginItem->calls().empty());

        fs::remove_all(file);
        // No new edit is needed. The live false is compared with the saved true, so the change
        // missed by the failed save is still found and the item is unregistered now.
        QVERIFY(saveSettings(store));
        QCOMPARE(fixture.loginItem->calls(), (std::vector<std::string>{"status", "unregister"}));
        QCOMPARE(settingsOnDisk(fixture).launchAtLogin, false);
    }

    void aRefusedLoginItemIsReportedAndNotRetriedBySavingTheSameValue() {
        StoreFixture fixture;
        fixture.writeSettings(AppSettings::defaults(BuiltInGoogleClient{}));
        DashboardStore& store = fixture.makeStore();
        fixture.loginItem->refuse("the autostart folder is read-only");

        setLaunchAtLogin(store, false);
        // The outcome covers the write of the settings, so it is true even though the login item
        // refuses.
        QVERIFY(saveSettings(store));
        // Polled, because the refusal may be reported after the save has already finished.
        QTRY_VERIFY_WITH_TIMEOUT(store.lastErrorMessage(), kStateTimeoutMs);
        QCOMPARE(*store.lastErrorMessage(),
                 std::string("Failed to configure launch-at-login: the autostart folder is read-only"));
        QCOMPARE(store.savedAppSettings()->launchAtLogin, false);

        // The saved copy is false by now, so saving false again is no change. The count is
        // compared with itself, whatever calls the refused attempt made.
        const auto calls = fixture.loginItem->calls().size();
        QVERIFY(saveSettings(store));
        QCOMPARE(fixture.loginItem->calls().size(), calls);
    }

    // Off, then on again before the first write ended: compared with the copy taken when each
    // save was asked for, the second would see no change and leave the item unregistered.
    void offThenOnInTwoQuickSavesLeavesTheItemRegistered() {
        StoreFixture fixture;
        auto secrets = std::make_shared<HoldableSecretStore>(fixture.environment.secrets);
        // The hook has to be set before makeStore, which builds the services. It swaps in a
        // settings store whose secret writes pass through the gate.
        fixture.adjust = [secrets](DashboardServices& services) {
            services.appSettingsStore = std::make_shared<AppSettingsStore>(secrets, BuiltInGoogleClient{});
        };
        fixture.writeSettings(AppSettings::defaults(BuiltInGoogleClient{}));
        DashboardStore& store = fixture.makeStore();

        // A new key makes the write store a secret first, where it is held.
        secrets->hold();
        AppSettings off = store.appSettings();
        off.launchAtLogin = false;
        off.anthropicAPIKey = "key-one";
        store.setAppSettings(off);
        store.saveAppSettings();
        // Waits until the first write is really stopped at the gate; otherwise the second save
        // might be asked for after the first had ended, and the overlap would not be tested.
        QTRY_COMPARE_WITH_TIMEOUT(secrets->writesAtGate(), 1, kStateTimeoutMs);

        AppSettings on = off;
        on.launchAtLogin = true;
        // A second new key marks the second save: the wait below ends when key-two reaches the
        // saved copy, which key-one cannot satisfy.
        on.anthropicAPIKey = "key-two";
        store.setAppSettings(on);
        store.saveAppSettings();
        secrets->release();

        QTRY_VERIFY_WITH_TIMEOUT(store.savedAppSettings()->anthropicAPIKey == "key-two", kStateTimeoutMs);
        // Compared in turn, the first save goes from true to false and the second from false to
        // true, so the item ends registered.
        QVERIFY(fixture.loginItem->registered());
        QCOMPARE(settingsOnDisk(fixture).launchAtLogin, true);
        QVERIFY(!store.lastErrorMessage());
    }

    // Without a keychain, a typed key must not hold back launch at login, the OAuth client or any
    // other setting; it stays typed, unsaved, and the keychain's old key stays where it was.
    void aKeyTheKeychainCannotTakeIsLeftUnsavedAndEverythingElseIsSaved() {
        StoreFixture fixture;
        AppSettings initial = AppSettings::defaults(BuiltInGoogleClient{});
        initial.anthropicAPIKey = "sk-stored";
        fixture.writeSettings(initial);
        DashboardStore& store = fixture.makeStore();
        QCOMPARE(store.appSettings().anthropicAPIKey, std::string("sk-stored"));
        QVERIFY(store.isSecretStoreReachable());
        QSignalSpy reachability(&store, &DashboardStore::isSecretStoreReachableChanged);
        const auto unavailable = [](const char* operation) {
            return KeychainStoreError::unexpectedStatus(operation, KeychainStatus::notAvailable);
        };
        // Writing and deleting fail, while no failure is set for reading.
        fixture.environment.secrets->setFailure(InMemorySecretStore::Operation::set, unavailable("add"));
        fixture.environment.secrets->setFailure(InMemorySecretStore::Operation::deleteItem, unavailable("delete"));

        AppSettings edited = store.appSettings();
        edited.anthropicAPIKey = "sk-typed";
        edited.launchAtLogin = false;
        edited.googleAccount.clientID = "custom-client.apps.googleusercontent.com";
        store.setAppSettings(edited);
        // Attached after the edit, so it counts only what the save itself publishes.
        QSignalSpy published(&store, &DashboardStore::appSettingsChanged);
        // The outcome is false as soon as one part is left unsaved, even though the file was
        // written.
        QVERIFY(!saveSettings(store));

        QVERIFY(store.lastErrorMessage());
        QCOMPARE(*store.lastErrorMessage(), std::string("Keychain is currently unavailable. The Anthropic API key "
                                                        "was not saved; the other settings were."));
        // The raw text is read here, because loading through a settings store would bring in the
        // key from the secret store and hide what the file holds.
        const std::string contents = testing::readFile(fixture.environment.dataRoot() / "app-settings.json");
        const auto json = nlohmann::json::parse(contents);
        QCOMPARE(json["launchAtLogin"].get<bool>(), false);
        QCOMPARE(json["googleAccount"]["clientID"].get<std::string>(), edited.googleAccount.clientID);
        QCOMPARE(json["anthropicAPIKey"].get<std::string>(), std::string());
        // Both keys begin with this prefix, so one search rules out the stored and the typed one.
        QVERIFY(contents.find("sk-") == std::string::npos);
        QCOMPARE(fixture.environment.secrets->items().at("anthropicAPIKey"), std::string("sk-stored"));
        QVERIFY(!fixture.loginItem->registered());

        // The typed key stays in the live settings; the saved copy holds what the keychain has.
        QCOMPARE(published.count(), 0);
        QCOMPARE(store.appSettings(), edited);
        QCOMPARE(store.savedAppSettings()->anthropicAPIKey, std::string("sk-stored"));
        QCOMPARE(store.savedAppSettings()->launchAtLogin, false);
        // The screens say the key is not stored while the keychain cannot be reached.
        QVERIFY(!store.isSecretStoreReachable());
        QCOMPARE(reachability.count(), 1);

        // With the keychain back, saving again stores the key.
        fixture.environment.secrets->setFailure(InMemorySecretStore::Operation::set, std::nullopt);
        QVERIFY(saveSettings(store));
        QCOMPARE(fixture.environment.secrets->items().at("anthropicAPIKey"), std::string("sk-typed"));
        QCOMPARE(*store.savedAppSettings(), edited);
        QVERIFY(store.isSecretStoreReachable());
        QCOMPARE(reachability.count(), 2);
    }

    void aFailedProfileSaveKeepsTheDerivedStateAndShowsTheError() {
        StoreFixture fixture;
        fixture.environment.addBuiltInWorkflow(
            "alpha", "flow:\n  id: alpha\n  name: Alpha\n  version: 1.0.0\n  triggers: []\n"
                     "  requires_profile_schema: [client_name]\n  steps: []\n");
        DashboardStore& store = fixture.makeStore();
        const std::string before = clientRow(store.flows().front());
        QVERIFY(before != "Renamed Ltd");
        const fs::path file = fixture.environment.dataRoot() / "client_profile.yml";
        blockWithFolder(file);

        ClientProfileDocument profile = store.clientProfile();
        profile.clientProfile.clientName = "Renamed Ltd";
        store.setClientProfile(profile);
        QSignalSpy flowsChanged(&store, &DashboardStore::flowsChanged);
        QVERIFY(!saveProfile(store));
        QVERIFY(store.lastErrorMessage());
        QVERIFY(!store.lastErrorMessage()->empty());
        // The flow summaries are built from the profile, but a failed save does not rebuild them,
        // so the Client row keeps the old name while the live profile has the new one.
        QCOMPARE(flowsChanged.count(), 0);
        QCOMPARE(clientRow(store.flows().front()), before);
        QCOMPARE(store.clientProfile().clientProfile.clientName, std::string("Renamed Ltd"));

        fs::remove_all(file);
        // The edit is still live, so saving again is enough to store it and to refresh the Client
        // row.
        QVERIFY(saveProfile(store));
        QCOMPARE(clientRow(store.flows().front()), std::string("Renamed Ltd"));
        QCOMPARE(ClientProfileStore().load(file).clientProfile.clientName, std::string("Renamed Ltd"));
    }

    void aProfileEditPublishesOnlyAChangeAndSavesNothing() {
        StoreFixture fixture;
        DashboardStore& store = fixture.makeStore();
        const ClientProfileDocument before = store.clientProfile();
        QSignalSpy changed(&store, &DashboardStore::clientProfileChanged);

        // The return value tells whether the edit changed anything: an empty edit and one that
        // assigns the present value both give false and publish nothing.
        QVERIFY(!store.editClientProfile([](ClientProfile&) {}));
        QVERIFY(!store.editClientProfile([&](ClientProfile& profile) { profile.gmail.account = before.clientProfile.gmail.account; }));
        QCOMPARE(changed.count(), 0);

        // 2^53 is 9007199254740992 and the next double is 9007199254740994, so this odd value is
        // the smallest positive integer a double cannot hold.
        QVERIFY(store.editClientProfile([](ClientProfile& profile) { profile.monthlyLLMBudgetUSD = 9'007'199'254'740'993; }));
        QCOMPARE(changed.count(), 1);
        ClientProfile expected = before.clientProfile;
        expected.monthlyLLMBudgetUSD = 9'007'199'254'740'993;
        QVERIFY(store.clientProfile().clientProfile == expected);
        // Beyond 2^53 a double would round it; the screens read the digits.
        QCOMPARE(store.clientProfileRecord().monthlyLLMBudgetText(), QStringLiteral("9007199254740993"));
        // Lets background work end first, so a write started by the edit would be on disk before
        // the file is examined.
        store.waitForWorkers(1000);
        // Either no file exists or it still holds the profile from before the edit; both mean that
        // nothing was saved.
        QVERIFY(!fs::exists(fixture.environment.dataRoot() / "client_profile.yml") ||
                ClientProfileStore().load(fixture.environment.dataRoot() / "client_profile.yml").clientProfile ==
                    before.clientProfile);
    }
};

QTEST_GUILESS_MAIN(DashboardStoreSettingsTest)
#include "DashboardStoreSettingsTest.moc"
