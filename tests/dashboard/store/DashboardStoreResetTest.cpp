#include <filesystem>
#include <stdexcept>
#include <string>

#include <QSignalSpy>
#include <QtTest/QtTest>

#include "StoreActionsFixture.h"
#include "StoreFixture.h"
#include "core/audit/AuditLogStore.h"
#include "core/profile/ClientProfileStore.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::HoldableSecretStore;
using vantrel::testing::StoreActionsFixture;
using vantrel::testing::StoreFixture;
using vantrel::testing::kStateTimeoutMs;

namespace {

namespace fs = std::filesystem;

// Starts a reset and waits for its end; its outcome.
bool resetAndWait(DashboardStore& store) {
    QSignalSpy finished(&store, &DashboardStore::localDataResetFinished);
    store.resetLocalData();
    if (!finished.wait(kStateTimeoutMs)) qFatal("The reset did not finish");
    return finished.front().front().toBool();
}

std::string exampleClientName() {
    return ClientProfileStore()
        .load(fs::path(VANTREL_SOURCE_DIR) / "resources" / "Defaults" / "client_profile.example.yaml")
        .clientProfile.clientName;
}

}  // namespace

class DashboardStoreResetTest : public QObject {
    Q_OBJECT

private slots:
    void withoutRunsTheResetStartsAgainAsOnAFirstStart() {
        StoreFixture fixture;
        fixture.environment.addBuiltInWorkflow("alpha");
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.googleAccount.clientID = "client-id";
        settings.localLLMModel = "llama3.2:3b";
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();
        ClientProfileDocument profile = store.clientProfile();
        profile.clientProfile.clientName = "Renamed Ltd";
        store.setClientProfile(profile);
        QSignalSpy profileSaved(&store, &DashboardStore::clientProfileSaveFinished);
        store.saveClientProfile();
        QVERIFY(profileSaved.wait(kStateTimeoutMs));
        store.createFlowFolder("Mine");
        store.libraryPreferencesSaver().waitUntilIdle();
        // A sign-in in progress (the test's browser never comes back).
        store.connectGoogleAccount();
        QVERIFY(store.isAuthorizingGoogle());
        store.setSelection(SidebarSelection::home());
        store.setLastErrorMessage("An earlier problem");

        QSignalSpy cancelled(&store, &DashboardStore::isAuthorizingGoogleChanged);
        QSignalSpy diagnostics(&store, &DashboardStore::startupDiagnosticsStarted);
        QSignalSpy finished(&store, &DashboardStore::localDataResetFinished);
        store.resetLocalData();
        QVERIFY(store.isResettingLocalData());
        QVERIFY(!store.lastErrorMessage());
        QCOMPARE(store.selection(), SidebarSelection::settings());
        QVERIFY(!store.isAuthorizingGoogle());
        QVERIFY(finished.wait(kStateTimeoutMs));
        QCOMPARE(finished.front().front().toBool(), true);
        fixture.settle();

        QVERIFY(!store.isResettingLocalData());
        QCOMPARE(store.selection(), SidebarSelection::settings());
        QCOMPARE(store.appSettings(), AppSettings::defaults(BuiltInGoogleClient{}));
        QCOMPARE(store.clientProfile().clientProfile.clientName, exampleClientName());
        QVERIFY(store.flowLibraryPreferences().folders.empty());
        QCOMPARE(store.flowFolderSections().size(), std::size_t{1});
        QVERIFY(store.auditEntries().empty());
        QCOMPARE(diagnostics.count(), 1);
        QVERIFY(!store.isAuthorizingGoogle());
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!store.lastErrorMessage());
        QVERIFY(FlowLibraryPreferencesStore().load().folders.empty());
    }

    void liveRunsAreStoppedAtOnceAndRecordNothing() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("gated", testing::flowYaml("gated", testing::kApprovalSteps));
        fixture.environment.addBuiltInWorkflow("plain", testing::flowYaml("plain", "    []\n"));
        DashboardStore& store = fixture.makeStore();
        store.startRun("gated", "Manual", false);
        QVERIFY(fixture.waitForGate("gated"));
        fixture.engine->holdRuns = true;
        store.startRun("plain", "Manual", false);
        QVERIFY(fixture.waitForStage("plain", RunStage::running));

        QSignalSpy finished(&store, &DashboardStore::localDataResetFinished);
        store.resetLocalData();
        QVERIFY(store.runSessions().empty());
        QVERIFY(finished.wait(kStateTimeoutMs));
        QCOMPARE(finished.front().front().toBool(), true);

        const auto coordinator = store.services().runCoordinator;
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator->session("gated") && !coordinator->session("plain"), kStateTimeoutMs);
        QVERIFY(store.waitForWorkers(kStateTimeoutMs));
        QCoreApplication::processEvents();
        QVERIFY(store.runSessions().empty());
        QVERIFY(store.auditEntries().empty());
        QVERIFY(AuditLogStore().load().runs.empty());
        QVERIFY(!store.lastErrorMessage());
        fixture.engine->release.open();
    }

    void aFailedResetShowsTheErrorAndReloadsNothing() {
        StoreFixture fixture;
        fixture.adjust = [&fixture](DashboardServices& services) {
            services.localDataResetService =
                std::make_shared<LocalDataResetService>(fixture.environment.secrets, []() -> fs::path {
                    throw std::runtime_error("The data folder could not be located.");
                });
        };
        DashboardStore& store = fixture.makeStore();
        AppSettings edited = store.appSettings();
        edited.localLLMModel = "llama3.2:3b";
        store.setAppSettings(edited);
        store.setSelection(SidebarSelection::home());

        QSignalSpy bootstrapped(&store, &DashboardStore::bootstrapFinished);
        QVERIFY(!resetAndWait(store));

        QCOMPARE(store.lastErrorMessage(), std::optional<std::string>("The data folder could not be located."));
        QVERIFY(!store.isResettingLocalData());
        QCOMPARE(store.selection(), SidebarSelection::settings());
        QCOMPARE(bootstrapped.count(), 0);
        QCOMPARE(store.appSettings(), edited);
        QVERIFY(fs::exists(fixture.environment.dataRoot() / "app-settings.json"));
    }

    // The write reaches the gate first and waits there: only a reset that lets it land before
    // deleting keeps it out of the fresh data folder.
    void aSaveQueuedBeforeTheResetIsGoneAfterIt() {
        StoreFixture fixture;
        auto secrets = std::make_shared<HoldableSecretStore>(fixture.environment.secrets);
        fixture.adjust = [secrets](DashboardServices& services) {
            services.appSettingsStore = std::make_shared<AppSettingsStore>(secrets, BuiltInGoogleClient{});
        };
        DashboardStore& store = fixture.makeStore();
        QObject::connect(&store, &DashboardStore::bootstrapFinished, &store, [secrets] { secrets->release(); });

        secrets->hold(std::chrono::milliseconds(1500));
        AppSettings edited = store.appSettings();
        edited.ollamaURL = "http://127.0.0.1:1";
        edited.anthropicAPIKey = "sk-ant-old";
        store.setAppSettings(edited);
        QSignalSpy saved(&store, &DashboardStore::appSettingsSaveFinished);
        store.saveAppSettings();
        QTRY_COMPARE_WITH_TIMEOUT(secrets->writesAtGate(), 1, kStateTimeoutMs);

        QVERIFY(resetAndWait(store));
        QVERIFY(saved.count() > 0 || saved.wait(kStateTimeoutMs));
        fixture.settle();

        // It was written before the folder went, not into a folder that was being deleted.
        QCOMPARE(saved.front().front().toBool(), true);
        QVERIFY(!store.lastErrorMessage());

        QCOMPARE(store.appSettings().ollamaURL, AppSettings::defaults(BuiltInGoogleClient{}).ollamaURL);
        QCOMPARE(AppSettingsStore(fixture.environment.secrets, BuiltInGoogleClient{}).load().ollamaURL,
                 AppSettings::defaults(BuiltInGoogleClient{}).ollamaURL);
    }
};

QTEST_GUILESS_MAIN(DashboardStoreResetTest)
#include "DashboardStoreResetTest.moc"
