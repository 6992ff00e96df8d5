/*
 * Builds a dashboard store over test services and checks what it publishes from construction
 * through bootstrap to teardown. The constructor sets default values, starts the scheduler and
 * begins a bootstrap whose results arrive through the event loop, so a test can look at the store
 * before it waits and again afterwards. The bootstrap loads settings, preferences, profile,
 * workflows and audit entries, and the flows, sections and selected items are derived from them.
 * Starting files and workflows are put in place before the store is built, and the environment is
 * declared first so that it outlives the store.
 */
#include <atomic>
#include <latch>
#include <memory>
#include <thread>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include "dashboard/scheduling/WorkflowScheduler.h"
#include "dashboard/store/DashboardStore.h"
#include "runtime/RunCoordinator.h"
#include "services/GoogleOAuthClient.h"
#include "support/DashboardTestServices.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::DashboardTestEnvironment;
using vantrel::testing::kStateTimeoutMs;

namespace {

// Fills in just enough of a session to be found by its workflow id; session("beta") is a running
// manual run named "beta flow".
FlowRunSession session(const std::string& flowID, RunStage stage = RunStage::running) {
    FlowRunSession run;
    run.flowID = flowID;
    run.flowName = flowID + " flow";
    run.trigger = "Manual";
    run.stage = stage;
    return run;
}

// Keeps the order of the input, so a comparison checks the sorting as well as the contents.
std::vector<std::string> flowIDs(const std::vector<FlowSummary>& flows) {
    std::vector<std::string> ids;
    for (const auto& flow : flows) ids.push_back(flow.id);
    return ids;
}

// Waits for the bootstrap the constructor started.
bool waitForBootstrap(DashboardStore& store) {
    // Attaching the spy after construction is early enough as long as the event loop has not
    // turned in between. The result says that the bootstrap finished in time, not what outcome it
    // reported.
    QSignalSpy finished(&store, &DashboardStore::bootstrapFinished);
    return finished.wait(kStateTimeoutMs);
}

}  // namespace

class DashboardStoreTest : public QObject {
    Q_OBJECT

private slots:
    void constructionPublishesTheDefaultsBeforeAnythingIsLoaded() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        DashboardStore store(environment.services());

        // Nothing has run on the event loop yet: every value is the construction value.
        QCOMPARE(store.selection(), SidebarSelection::home());
        // Home names neither a workflow nor a run, so both derived items are empty.
        QVERIFY(!store.selectedFlow());
        QVERIFY(!store.selectedRunSession());
        QCOMPARE(store.appSettings(), AppSettings::defaults());
        QCOMPARE(store.clientProfile().clientProfile.clientName, std::string("Example Company"));
        QCOMPARE(store.clientProfile().clientProfile.approvers.owner, std::string("owner@example.com"));
        QCOMPARE(store.clientProfile().clientProfile.gmail.account, std::string("owner@example.com"));
        QCOMPARE(store.clientProfile().clientProfile.paths.receiptsRoot,
                 std::string("~/.local/share/Vantrel/workflow-data/receipts-to-folder-v1/outputs/receipts_output_folder"));
        QCOMPARE(store.clientProfile().clientProfile.monthlyLLMBudgetUSD, std::int64_t{5});
        QCOMPARE(store.localLLMState().defaultModel, std::string("qwen2.5:7b"));
        QCOMPARE(store.localLLMState().lastActionLog, std::string("Local LLM hasn't been set up yet."));
        QCOMPARE(store.ollamaConnectionStatus(), OllamaConnectionStatus::unknown());
        QCOMPARE(store.anthropicConnectionStatus(), OllamaConnectionStatus::unknown());
        // The alpha bundle is already in place, but listing it is the bootstrap's work.
        QVERIFY(store.flows().empty());
        QVERIFY(store.flowFolderSections().empty());
        QVERIFY(store.auditEntries().empty());
        QVERIFY(store.runSessions().empty());
        QVERIFY(!store.lastErrorMessage());
        // The saved copy stays unset until a file has been loaded, which sets real stored settings
        // apart from the defaults shown above.
        QVERIFY(!store.savedAppSettings());
        QVERIFY(!store.isAuthorizingGoogle());
        QVERIFY(!store.isResettingLocalData());

        // The properties QML reads carry the same values.
        QCOMPARE(store.property("selection").value<SidebarSelection>().kind(), SidebarSelection::Kind::home);
        QCOMPARE(store.property("clientProfile").value<ClientProfileRecord>().clientName(), QString("Example Company"));
        // QML has no optional, so a missing error reads as an empty string and a missing flow as
        // an empty map.
        QCOMPARE(store.property("lastErrorMessage").toString(), QString());
        QVERIFY(store.property("selectedFlow").toMap().isEmpty());

        // The constructor starts the scheduler itself, without waiting for the bootstrap.
        QVERIFY(store.scheduler().isStarted());
        QVERIFY(waitForBootstrap(store));
    }

    void productionServicesAreComplete() {
        testing::ScopedDataRoot dataRoot;  // the audit stores resolve the data root when built
        const DashboardServices services = DashboardServices::production();
        // A service left out would be a null pointer, so testing the pointers shows that the set
        // is complete.
        QVERIFY(services.appSettingsStore && services.clientProfileStore && services.flowLibraryPreferencesStore &&
                services.auditStore);
        QVERIFY(services.scriptDependencyInstaller && services.workflowRegistry && services.workflowInstaller);
        QVERIFY(services.googleOAuthClient && services.localDataResetService && services.localLLMInstaller);
        QVERIFY(services.runCoordinator && services.ollamaClient && services.anthropicClient);
        QVERIFY(services.loginItemService && services.scheduledWakeManager && services.systemWakeSource);
        QVERIFY(services.clock && services.uiDispatcher);
        QCOMPARE(services.googleOAuthClient->callbackPort(), std::uint16_t{8765});
        // 600,000,000,000 nanoseconds are 600 seconds, or ten minutes.
        QCOMPARE(services.googleOAuthClient->authorizationTimeout(), std::chrono::nanoseconds(600'000'000'000));
        // The path lies under the scoped root, which shows that the audit store took up the test's
        // folder.
        QCOMPARE(services.auditStore->databaseURL(), dataRoot.path() / "vantrel.sqlite");
        // No dashboard store is built here to end the coordinator, so the test does it by hand.
        services.runCoordinator->shutdown();
    }

    // Qt Test runs selections() once for each row here. The test makes alpha and beta known as
    // workflows and gives a session to beta alone, which is what the expected columns rest on.
    void selections_data() {
        QTest::addColumn<SidebarSelection>("selection");
        QTest::addColumn<QString>("expectedFlow");     // "" for none
        QTest::addColumn<QString>("expectedSession");  // "" for none

        QTest::newRow("no selection") << SidebarSelection() << "" << "";
        QTest::newRow("home") << SidebarSelection::home() << "" << "";
        QTest::newRow("flow with a summary") << SidebarSelection::flow("alpha") << "alpha" << "";
        QTest::newRow("flow without a summary") << SidebarSelection::flow("ghost") << "" << "";
        // Selecting the workflow yields the flow only; its session is selected through a run
        // selection.
        QTest::newRow("flow whose workflow has a session") << SidebarSelection::flow("beta") << "beta" << "";
        QTest::newRow("run with a session") << SidebarSelection::run("beta") << "" << "beta";
        // The reverse case: alpha is listed, but a run selection looks for a session and finds
        // none.
        QTest::newRow("run of a listed flow without a session") << SidebarSelection::run("alpha") << "" << "";
        // "bet" begins "beta" but must not match it, as ids are compared whole.
        QTest::newRow("run prefix is not the id") << SidebarSelection::run("bet") << "" << "";
    }

    void selections() {
        QFETCH(SidebarSelection, selection);
        QFETCH(QString, expectedFlow);
        QFETCH(QString, expectedSession);

        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        environment.addBuiltInWorkflow("beta");
        DashboardStore store(environment.services());
        QVERIFY(waitForBootstrap(store));
        // Set after the bootstrap, so the session is present next to the loaded flows when the
        // selection is made.
        store.setRunSession(session("beta"));

        store.setSelection(selection);
        const auto flow = store.selectedFlow();
        const auto run = store.selectedRunSession();
        // An empty optional becomes an empty string, so it can be compared with the "" of the data
        // rows.
        QCOMPARE(flow ? QString::fromStdString(flow->id) : QString(), expectedFlow);
        QCOMPARE(run ? QString::fromStdString(run->flowID) : QString(), expectedSession);
        // A map without the key gives an invalid variant, whose text is empty too, so the same
        // expected value serves for the property.
        QCOMPARE(store.property("selectedFlow").toMap().value("id").toString(), expectedFlow);
        QCOMPARE(store.property("selectedRunSession").toMap().value("flowID").toString(), expectedSession);
    }

    void selectionsNotifyWithTheirInputs() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        DashboardStore store(environment.services());
        QSignalSpy flowChanged(&store, &DashboardStore::selectedFlowChanged);
        QSignalSpy sessionChanged(&store, &DashboardStore::selectedRunSessionChanged);
        store.setSelection(SidebarSelection::flow("alpha"));
        // Both signals go out because the selection they depend on changed, although neither a
        // flow nor a session can be found yet.
        QCOMPARE(flowChanged.count(), 1);
        QCOMPARE(sessionChanged.count(), 1);

        // The flows arriving change the selected flow without a new selection.
        QVERIFY(waitForBootstrap(store));
        QCOMPARE(flowChanged.count(), 2);
        QVERIFY(store.selectedFlow());

        store.setRunSession(session("alpha"));
        // The count goes from one to two here, so the bootstrap in between added no session signal
        // of its own.
        QCOMPARE(sessionChanged.count(), 2);
        store.removeRunSession("alpha");
        QCOMPARE(sessionChanged.count(), 3);

        // Writing the same selection again is no change.
        store.setSelection(SidebarSelection::flow("alpha"));
        QCOMPARE(flowChanged.count(), 2);
    }

    void aWakeRunsAPassOnlyWhileTheStoreLives() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("morning", testing::testFlowYaml("morning", "[{type: schedule, cron: \"0 8 * * *\"}]"));
        // Held by pointer so that the store can be destroyed in the middle of the test while the
        // environment lives on.
        auto store = std::make_unique<DashboardStore>(environment.services());
        QVERIFY(waitForBootstrap(*store));

        // A wake while the store lives asks for the next wake of the scheduled workflow.
        const auto before = environment.wakes->count("schedule");
        emit environment.wakeSource->woke();
        QTRY_VERIFY_WITH_TIMEOUT(environment.wakes->count("schedule") > before, kStateTimeoutMs);

        store.reset();
        // Counted after the store is gone, so calls made during its teardown are not mistaken for
        // an answer to the second wake.
        const auto after = environment.wakes->size();
        emit environment.wakeSource->woke();
        // Delivers anything the wake may have queued, so that a late reaction would show in the
        // count.
        QCoreApplication::processEvents();
        QCOMPARE(environment.wakes->size(), after);
    }

    void firstStartWithAnEmptyDataRoot() {
        DashboardTestEnvironment environment;
        // Added in reverse order, so the alpha, beta order expected below cannot come from the
        // order of adding.
        environment.addBuiltInWorkflow("beta");
        environment.addBuiltInWorkflow("alpha");
        DashboardStore store(environment.services());
        QSignalSpy diagnostics(&store, &DashboardStore::startupDiagnosticsStarted);
        QVERIFY(waitForBootstrap(store));

        // None of these files existed before; the bootstrap writes the defaults for all three.
        QVERIFY(std::filesystem::exists(environment.dataRoot() / "app-settings.json"));
        QVERIFY(std::filesystem::exists(environment.dataRoot() / "flow-library-preferences.json"));
        QVERIFY(std::filesystem::exists(environment.dataRoot() / "client_profile.yml"));
        QVERIFY(store.savedAppSettings());
        QVERIFY(!store.lastErrorMessage());
        // Launch at login is on by default: the first start registers it.
        QVERIFY(std::filesystem::exists(environment.autostartEntry()));

        QCOMPARE(flowIDs(store.flows()), (std::vector<std::string>{"alpha", "beta"}));
        // With no folders in the preferences, the flows fall into one built-in section that
        // carries a fixed id and no folder id.
        QCOMPARE(store.flowFolderSections().size(), std::size_t{1});
        const FlowFolderSection& uncategorized = store.flowFolderSections().front();
        QCOMPARE(uncategorized.id, std::string("uncategorized"));
        QCOMPARE(uncategorized.name, std::string("Uncategorized"));
        QVERIFY(uncategorized.isUncategorized);
        QVERIFY(!uncategorized.folderID);
        QVERIFY(store.auditEntries().empty());
        // Workflows seen for the first time are also entered in the preferences document, not
        // merely shown.
        QCOMPARE(store.flowLibraryPreferences().uncategorizedFlowIDs, (std::vector<std::string>{"alpha", "beta"}));
        QCOMPARE(diagnostics.count(), 1);
    }

    // The stored flag and the account disagree in all three rows, and the account decides each
    // time. The last row shows that whitespace counts as no account.
    void gmailAuthorizedFollowsTheAccount_data() {
        QTest::addColumn<bool>("storedFlag");
        QTest::addColumn<QString>("connectedEmail");
        QTest::addColumn<bool>("expected");
        QTest::newRow("stored false, account connected") << false << "me@example.com" << true;
        QTest::newRow("stored true, nothing connected") << true << "" << false;
        QTest::newRow("stored true, blank account") << true << " \n" << false;
    }

    void gmailAuthorizedFollowsTheAccount() {
        QFETCH(bool, storedFlag);
        QFETCH(QString, connectedEmail);
        QFETCH(bool, expected);

        DashboardTestEnvironment environment;
        AppSettings stored = AppSettings::defaults(BuiltInGoogleClient{});
        stored.gmailAuthorized = storedFlag;
        stored.googleAccount.connectedEmail = connectedEmail.toStdString();
        const auto settingsFile = environment.dataRoot() / "app-settings.json";
        const std::string fileText = stored.toJSON().dump(2);
        // Written as plain JSON, so the flag that contradicts the account reaches the disk
        // unchanged.
        testing::writeFile(settingsFile, fileText);

        DashboardStore store(environment.services());
        QSignalSpy settingsChanged(&store, &DashboardStore::appSettingsChanged);
        QVERIFY(waitForBootstrap(store));

        QCOMPARE(store.appSettings().gmailAuthorized, expected);
        QVERIFY(store.savedAppSettings());
        // The recomputed flag goes into the saved copy as well, so the live and the saved settings
        // agree after loading.
        QCOMPARE(store.savedAppSettings()->gmailAuthorized, expected);
        QCOMPARE(store.property("appSettings").value<AppSettingsRecord>().gmailAuthorized(), expected);
        // Loaded, then recomputed: two published changes.
        QCOMPARE(settingsChanged.count(), 2);
        // The correction stays in memory: the file is still the same text, byte for byte.
        QCOMPARE(testing::readFile(settingsFile), fileText);
    }

    void aWorkflowInTwoFoldersIsListedOnce() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        environment.addBuiltInWorkflow("beta");
        FlowLibraryPreferencesDocument preferences;
        const UUID first = UUID::random();
        const UUID second = UUID::random();
        // Alpha stands in both folders, "gone" has no bundle, and beta is in no folder.
        preferences.folders = {{first, "Finance", {"alpha", "gone"}}, {second, "Ops", {"alpha"}}};
        testing::writeFile(environment.dataRoot() / "flow-library-preferences.json", preferences.toJSON().dump(2));

        DashboardStore store(environment.services());
        QVERIFY(waitForBootstrap(store));

        QCOMPARE(flowIDs(store.flows()), (std::vector<std::string>{"alpha", "beta"}));
        const auto& sections = store.flowFolderSections();
        QCOMPARE(sections.size(), std::size_t{3});
        QCOMPARE(sections[0].id, first.text());
        QCOMPARE(flowIDs(sections[0].flows), (std::vector<std::string>{"alpha"}));
        QCOMPARE(sections[1].name, std::string("Ops"));
        // The first folder that names a workflow keeps it, so Ops no longer shows alpha but still
        // appears as an empty section.
        QVERIFY(sections[1].flows.empty());
        // Beta is in no folder and so lands in the last section, after the two from the
        // preferences.
        QCOMPARE(flowIDs(sections[2].flows), (std::vector<std::string>{"beta"}));
        // The workflow that is gone left the in-memory document.
        QCOMPARE(store.flowLibraryPreferences().folders[0].flowIDs, (std::vector<std::string>{"alpha"}));
    }

    void auditEntriesAreNewestFirstAndStable() {
        DashboardTestEnvironment environment;
        std::vector<UUID> ids;
        {
            // The inner scope destroys this log before the store is built, leaving only its rows
            // behind.
            AuditLogStore audit;
            // The middle run is the newest, and the first and third share a timestamp, so one list
            // tests both the order and the tie.
            for (const char* timestamp : {"2024-05-01 09:00", "2024-05-02 08:00", "2024-05-01 09:00"}) {
                ids.push_back(UUID::random());
                audit.append(AuditRun(ids.back(), "alpha", "Alpha", timestamp, "Manual", "Success", "done", 3, 0.25,
                                      1.5, {}, {}, std::nullopt));
            }
        }
        DashboardStore store(environment.services());
        QVERIFY(waitForBootstrap(store));

        const auto& entries = store.auditEntries();
        QCOMPARE(entries.size(), std::size_t{3});
        QCOMPARE(entries[0].id, ids[1]);
        // The two runs with equal times keep the order in which they were appended: ids[0], then
        // ids[2].
        QCOMPARE(entries[1].id, ids[0]);
        QCOMPARE(entries[2].id, ids[2]);
        // The cost of 0.25 and the duration of 1.5 arrive as display text, with two decimals and a
        // dollar sign, and with a seconds suffix.
        QCOMPARE(entries[0].llmCost, std::string("$0.25"));
        QCOMPARE(entries[0].duration, std::string("1.5s"));
    }

    void noWorkflowsLeavesEmptyFoldersAndTheSelection() {
        DashboardTestEnvironment environment;
        FlowLibraryPreferencesDocument preferences;
        preferences.folders = {{UUID::random(), "Finance", {"alpha"}}};
        preferences.uncategorizedFlowIDs = {"beta"};
        testing::writeFile(environment.dataRoot() / "flow-library-preferences.json", preferences.toJSON().dump(2));

        DashboardStore store(environment.services());
        // Selected before the bootstrap, which then finds no such workflow.
        store.setSelection(SidebarSelection::flow("alpha"));
        QVERIFY(waitForBootstrap(store));

        QVERIFY(store.flows().empty());
        // The user's folder remains although it has nothing to show, and no uncategorized section
        // is added, even with beta named in the preferences.
        QCOMPARE(store.flowFolderSections().size(), std::size_t{1});
        QVERIFY(store.flowFolderSections().front().flows.empty());
        QVERIFY(!store.flowFolderSections().front().isUncategorized);
        // The selection outlives the missing workflow; only the flow derived from it is empty.
        QCOMPARE(store.selection(), SidebarSelection::flow("alpha"));
        QVERIFY(!store.selectedFlow());
    }

    void aBundleThatFailsToLoadKeepsItsScheduleAndPaths() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        // The bracket is left open, so the document cannot be parsed though the bundle itself is
        // there.
        environment.addBuiltInWorkflow("broken", "flow: [not a document");
        FlowLibraryPreferencesDocument preferences;
        preferences.folders = {{UUID::random(), "Finance", {"broken", "alpha"}}};
        preferences.schedulePreferences["broken"] = {true, "0 8 * * *"};
        preferences.folderPreferences["broken"]["inbox"] = {"/tmp/inbox", std::nullopt};
        testing::writeFile(environment.dataRoot() / "flow-library-preferences.json", preferences.toJSON().dump(2));

        DashboardStore store(environment.services());
        QVERIFY(waitForBootstrap(store));

        // The broken bundle does not keep the sound one from being listed.
        QCOMPARE(flowIDs(store.flows()), (std::vector<std::string>{"alpha"}));
        const auto& kept = store.flowLibraryPreferences();
        // An id whose bundle exists but does not load stays in its folder, unlike an id with no
        // bundle at all, so its schedule and paths still apply once it loads again.
        QCOMPARE(kept.folders.front().flowIDs, (std::vector<std::string>{"broken", "alpha"}));
        QCOMPARE(kept.schedulePreferences.at("broken").cronExpression, std::string("0 8 * * *"));
        QCOMPARE(kept.folderPreferences.at("broken").at("inbox").path, std::string("/tmp/inbox"));
        // The workflow missing from the list is reported here by id, and the same single entry
        // reaches QML.
        QCOMPARE(store.workflowLoadFailures().size(), std::size_t{1});
        QCOMPARE(store.workflowLoadFailures().front().flowID, std::string("broken"));
        QCOMPARE(store.property("workflowLoadFailures").toList().size(), 1);
    }

    void aListingThatThrowsLeavesTheLibraryAlone() {
        DashboardTestEnvironment environment;
        FlowLibraryPreferencesDocument preferences;
        preferences.uncategorizedFlowIDs = {"alpha"};
        preferences.schedulePreferences["alpha"] = {true, "*/5 * * * *"};
        testing::writeFile(environment.dataRoot() / "flow-library-preferences.json", preferences.toJSON().dump(2));
        ClientProfileStore().loadOrCreateDefault(environment.resources);  // the profile needs no resources then
        auto services = environment.services();
        services.resources = ResourceBundle{};  // no resources folder: the built-in listing throws

        DashboardStore store(std::move(services));
        // The bootstrap still signals its finish after the listing has thrown.
        QVERIFY(waitForBootstrap(store));

        QVERIFY(store.flows().empty());
        // The whole document is compared: a listing that fails is not taken for a listing with no
        // workflows, so neither alpha nor its schedule is pruned.
        QCOMPARE(store.flowLibraryPreferences(), preferences);
    }

    void secretStoreAndLegacyLogProblemsGoOnTheErrorLineAndTheBootstrapGoesOn() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        // Reads from the secret store fail, so the settings can be loaded from the file but not
        // their secrets.
        environment.secrets->setFailure(InMemorySecretStore::Operation::read,
                                        KeychainStoreError::unexpectedStatus("read", KeychainStatus::notAvailable));
        testing::writeFile(environment.dataRoot() / "app-settings.json", AppSettings::defaults({}).toJSON().dump(2));
        testing::writeFile(environment.dataRoot() / "audit-log.json", "{ not json");

        DashboardStore store(environment.services());
        QSignalSpy errors(&store, &DashboardStore::lastErrorMessageChanged);
        QSignalSpy finished(&store, &DashboardStore::bootstrapFinished);
        QVERIFY(finished.wait(kStateTimeoutMs));

        // Neither problem counts as a failed bootstrap; the outcome is still true.
        QCOMPARE(finished.front().front().toBool(), true);
        // One line with both: the secret store first, then the set-aside legacy log.
        QCOMPARE(errors.count(), 1);
        QVERIFY(store.lastErrorMessage());
        const std::string& line = *store.lastErrorMessage();
        // find() gives npos, the largest size, when a text is missing. A missing first text
        // therefore fails this comparison, but a missing second one would pass it, which is why
        // the next check is needed.
        QVERIFY2(line.find("Keychain is currently unavailable.") < line.find("legacy audit log"), line.c_str());
        QVERIFY(line.find("legacy audit log") != std::string::npos);
        QCOMPARE(flowIDs(store.flows()), (std::vector<std::string>{"alpha"}));
        // The screens say the secrets are not stored.
        QVERIFY(!store.isSecretStoreReachable());
    }

    void aLaterBootstrapSupersedesOneUnderWay() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        DashboardStore store(environment.services());
        QSignalSpy finished(&store, &DashboardStore::bootstrapFinished);
        // The event loop has not turned since construction, so the first bootstrap cannot have
        // delivered its results.
        store.bootstrap();  // as a reset does, before the first one got anywhere
        // Two bootstraps were started, but only the later one reports a finish.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kStateTimeoutMs);

        // One more whole bootstrap: the superseded one's late hop never adds a finish of its own.
        store.bootstrap();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kStateTimeoutMs);
        // Gives a finish still waiting in the queue the chance to arrive before the last count.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 2);
    }

    void aReloadAddsTheNewRunAsOneRowAtTheTop() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow("alpha");
        // Kept open, so that a second run can be appended while the store is alive.
        AuditLogStore audit;
        audit.append(AuditRun(UUID::random(), "alpha", "Alpha", "2024-05-01 09:00", "Manual", "Success", "", 1, 0, 1,
                              {}, {}, std::nullopt));
        DashboardStore store(environment.services());
        using Tester = QAbstractItemModelTester;
        const auto mode = Tester::FailureReportingMode::QtTest;
        // The testers watch for broken model signals and report them as test failures. They are
        // attached before the bootstrap, so the first filling of the models is checked too.
        Tester flowsTester(store.flowsModel(), mode), sectionsTester(store.flowFolderSectionsModel(), mode),
            auditTester(store.auditEntriesModel(), mode), sessionsTester(store.runSessionsModel(), mode);
        QVERIFY(waitForBootstrap(store));

        // The spies come after the first bootstrap, so its rows are not counted below.
        QSignalSpy flowsReset(store.flowsModel(), &QAbstractItemModel::modelReset);
        QSignalSpy auditReset(store.auditEntriesModel(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(store.auditEntriesModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy flowRowsChanged(store.flowsModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy flowsChanged(&store, &DashboardStore::flowsChanged);

        // Nothing changed: nothing is announced.
        store.refreshDerivedState();
        QCOMPARE(flowsChanged.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(flowRowsChanged.count(), 0);

        // June is later than May, so this run belongs above the row already shown.
        audit.append(AuditRun(UUID::random(), "alpha", "Alpha", "2024-06-01 09:00", "Manual", "Success", "", 1, 0, 1,
                              {}, {}, std::nullopt));
        QSignalSpy finished(&store, &DashboardStore::bootstrapFinished);
        store.bootstrap();
        QVERIFY(finished.wait(kStateTimeoutMs));
        QCOMPARE(inserted.count(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row. Both being 0 means one
        // row at the top.
        QCOMPARE(inserted.front().at(1).toInt(), 0);
        QCOMPARE(inserted.front().at(2).toInt(), 0);
        // No reset means the model added the row in place, so an attached view can keep its
        // position and selection.
        QCOMPARE(auditReset.count(), 0);
        QCOMPARE(flowsReset.count(), 0);
        QCOMPARE(store.auditEntries().size(), std::size_t{2});
    }

    void teardownWithARunBlockedInAnEmitIsPrompt() {
        DashboardTestEnvironment environment;
        environment.addBuiltInWorkflow(
            "alpha", "flow:\n  id: alpha\n  name: Alpha\n  version: 1.0.0\n  triggers: []\n  steps:\n"
                     "    - {id: prepare, name: Prepare, type: context-prepare}\n");
        // The run thread uses these three objects by reference. They are declared before the
        // store, so they still exist while its teardown joins that thread.
        testing::Signal proceed;
        std::latch reporting(1);
        std::atomic<bool> reportReturned = false;
        environment.engine->onRun = [&](const std::string& flowID, int, const testing::FakeRunEngine::Progress& progress,
                                        std::stop_token stop) {
            // Holds the run back until the test has seen the first event. The stop token lets a
            // stopped run leave this wait as well.
            proceed.wait(stop);
            // Counted down before the report, so the test thread can go on to the teardown while
            // the report and the end of the run are still under way.
            reporting.count_down();
            // The report goes on at once; the run then waits until the GUI thread has shown its
            // end, which it never does.
            progress({"prepare", GenericScriptWorkflowProgressState::running, 0, 1, std::nullopt});
            reportReturned = true;
            GenericScriptWorkflowRunResult result;
            result.flowID = flowID;
            return result;
        };
        auto services = environment.services();
        // These copies are taken before the services are moved into the store, and they let the
        // test examine the dispatcher after the store is gone.
        const auto coordinator = services.runCoordinator;
        const auto dispatcher = services.uiDispatcher;
        auto store = std::make_unique<DashboardStore>(std::move(services));
        QVERIFY(waitForBootstrap(*store));

        std::vector<std::string> handled;
        // Started from another thread, which leaves this one free to turn the event loop so that
        // the first event can be handled.
        std::thread starter([&] {
            RunContext context;
            context.trigger = "Manual";
            coordinator->start("alpha", context, [&handled](const RunEvent& event) {
                handled.push_back(std::string(runEventName(event)));
            });
        });
        // The running session is shown; then, with the event loop no longer turning, the run
        // thread reports its first step, ends it and waits for its end to be shown.
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), std::size_t{1}, kStateTimeoutMs);
        starter.join();
        // Released only after the first event was handled and the starter has ended, so whatever
        // the run sends from here on is what the teardown has to deal with.
        proceed.set();
        // A latch blocks without turning the event loop, so nothing the run posts meanwhile is
        // handled on this thread.
        reporting.wait();

        store.reset();  // returns once the run thread is released and joined

        // The closed dispatcher takes the place of the missing event loop: the run need not wait
        // any longer for its end to be shown.
        QVERIFY(dispatcher->isClosed());
        // Still one event: the end of the run was not shown during the teardown, and the check
        // after processEvents shows that none was left in the queue.
        QCOMPARE(handled.size(), std::size_t{1});
        QCoreApplication::processEvents();
        QCOMPARE(handled.size(), std::size_t{1});
        QVERIFY(reportReturned);  // the run thread was released and has ended
    }
};

// Runs the slots with a core application and no GUI, which supplies the event loop the waits turn.
// The moc output is included below because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(DashboardStoreTest)
#include "DashboardStoreTest.moc"
