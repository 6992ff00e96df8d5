/*
 * Edits the workflow library through a DashboardStore: folders and their order, schedules and data
 * paths. An edit changes the document in memory at once, emits a save request and is written by a
 * background saver, so the tests check memory, count the requests and finally compare with the
 * file. Schedule edits also move or cancel the system wake. The last two tests cover which page
 * opening a workflow leads to and the totals taken from the audit log.
 */
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QtTest/QtTest>

#include "StoreActionsFixture.h"
#include "core/audit/AuditLogStore.h"
#include "core/yaml/JSONText.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/LibraryPreferencesSaver.h"
#include "environment/ScheduledWakeManager.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::StoreActionsFixture;
using vantrel::testing::kStateTimeoutMs;
using vantrel::testing::testFlowYaml;
using Direction = DashboardStore::ReorderDirection;

namespace {

// The store's folder methods take the ID as text, so the tests pass folders around in this form.
QString idOf(const FlowLibraryFolder& folder) { return QString::fromStdString(folder.id.text()); }

// The library document as the preferences file holds it once every requested save has ended.
FlowLibraryPreferencesDocument savedDocument(DashboardStore& store, const std::filesystem::path& dataRoot) {
    store.libraryPreferencesSaver().waitUntilIdle();
    return FlowLibraryPreferencesDocument::fromJSON(
        JSONText::parse(testing::readFile(dataRoot / "flow-library-preferences.json")));
}

}  // namespace

class DashboardStoreLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void foldersAndTheirOrder() {
        StoreActionsFixture fixture;
        for (const char* id : {"alpha", "beta", "gamma"}) fixture.environment.addBuiltInWorkflow(id);
        DashboardStore& store = fixture.makeStore();
        QSignalSpy saves(&store, &DashboardStore::flowLibraryPreferencesSaveRequested);
        // A reference, so it follows the edits below without being fetched again.
        const auto& library = store.flowLibraryPreferences();

        // The name is trimmed first, so blanks alone leave nothing and neither a folder nor a save
        // results.
        store.createFlowFolder(" \n ");
        QVERIFY(library.folders.empty());
        QCOMPARE(saves.count(), 0);
        store.createFlowFolder(" Bills ");
        // The same name makes a second folder: folders are told apart by ID, not by name.
        store.createFlowFolder("Bills");
        QCOMPARE(library.folders.size(), std::size_t{2});
        QCOMPARE(library.folders[0].name, std::string("Bills"));
        QCOMPARE(library.folders[1].name, std::string("Bills"));
        QCOMPARE(saves.count(), 2);
        // Copied out as text now, because positions in the list change once folders are moved.
        const QString first = idOf(library.folders[0]);
        const QString second = idOf(library.folders[1]);

        store.assignFlow("alpha", first);
        store.assignFlow("beta", first);
        QCOMPARE(library.folders[0].flowIDs, (std::vector<std::string>{"alpha", "beta"}));
        QCOMPARE(library.uncategorizedFlowIDs, (std::vector<std::string>{"gamma"}));
        QCOMPARE(store.flowFolderSections().front().flows.size(), std::size_t{2});
        // Two folders created and two workflows assigned, one save request for each.
        QCOMPARE(saves.count(), 4);

        // Moves past either end, and edits of things that are not there, change and save nothing.
        const FlowLibraryPreferencesDocument before = library;
        store.moveFolder(first, Direction::up);
        store.moveFolder(second, Direction::down);
        store.moveFlow("alpha", first, Direction::up);
        store.moveFlow("beta", first, Direction::down);
        // An empty folder ID means the uncategorized list. "gamma" is alone there and cannot move.
        store.moveFlow("gamma", "", Direction::down);
        store.moveFlow("alpha", QString::fromStdString(UUID::random().text()), Direction::down);
        // Text that is no UUID is ignored in the same way as the ID of an unknown folder.
        store.moveFlow("alpha", "not-a-folder", Direction::down);
        store.moveFlow("ghost", first, Direction::up);
        store.deleteFlowFolder(QString::fromStdString(UUID::random().text()));
        store.assignFlow("ghost", first);
        QCOMPARE(library, before);
        QCOMPARE(saves.count(), 4);

        // Swaps the folders to second, first, and the next call swaps the workflows in the first
        // folder from alpha, beta to beta, alpha. That folder is now at index 1.
        store.moveFolder(second, Direction::up);
        store.moveFlow("beta", first, Direction::up);
        QCOMPARE(idOf(library.folders[0]), second);
        QCOMPARE(library.folders[1].flowIDs, (std::vector<std::string>{"beta", "alpha"}));
        QCOMPARE(store.flowFolderSections().front().id, second.toStdString());

        // A deleted folder's workflows join the end of the uncategorized list in their order.
        store.deleteFlowFolder(first);
        QCOMPARE(library.uncategorizedFlowIDs, (std::vector<std::string>{"gamma", "beta", "alpha"}));
        // A folder that does not exist stands for the uncategorized list: the workflow goes to its end.
        store.assignFlow("gamma", QString::fromStdString(UUID::random().text()));
        QCOMPARE(library.uncategorizedFlowIDs, (std::vector<std::string>{"beta", "alpha", "gamma"}));
        // Four requests from before, then one each for moving a folder, moving a workflow,
        // deleting a folder and reassigning "gamma". The ten calls without effect added none.
        QCOMPARE(saves.count(), 8);
        QCOMPARE(savedDocument(store, fixture.environment.dataRoot()), library);
    }

    void schedulesAndTheWake() {
        StoreActionsFixture fixture;
        // The one workflow here whose document carries a schedule trigger, at 08:00. That decides
        // the enabled flag when an expression is typed for it below.
        fixture.environment.addBuiltInWorkflow("morning",
                                               testFlowYaml("morning", "[{type: schedule, cron: \"0 8 * * *\"}]"));
        fixture.environment.addBuiltInWorkflow("plain");
        fixture.environment.addBuiltInWorkflow("typed");
        DashboardStore& store = fixture.makeStore();
        QSignalSpy saves(&store, &DashboardStore::flowLibraryPreferencesSaveRequested);
        const auto& schedules = store.flowLibraryPreferences().schedulePreferences;

        // Switched on without a preference: the own expression stays empty, so the trigger's applies.
        store.setScheduleEnabled(true, "plain");
        QCOMPARE(schedules.at("plain"), (WorkflowSchedulePreference{true, ""}));
        // Typed without a preference: enabled exactly when the document schedules the workflow.
        store.setScheduleCronExpression(" 30 9 * * * ", "morning");
        store.setScheduleCronExpression("0 7 * * *", "typed");
        // The expression is kept as typed, spaces included, whereas folder names and paths are
        // trimmed.
        QCOMPARE(schedules.at("morning"), (WorkflowSchedulePreference{true, " 30 9 * * * "}));
        QCOMPARE(schedules.at("typed"), (WorkflowSchedulePreference{false, "0 7 * * *"}));
        QCOMPARE(saves.count(), 3);
        // The spaces do not keep the expression from waking the system, at 09:30 local time.
        const auto wake = store.services().scheduledWakeManager->scheduledDate();
        QVERIFY(wake.has_value());
        const std::time_t seconds = std::chrono::system_clock::to_time_t(*wake);
        std::tm local{};
        // Cron times are local. Comparing minutes of the day, 9 * 60 + 30 = 570, leaves the date
        // out, since the next 09:30 may be today or tomorrow.
        localtime_r(&seconds, &local);
        QCOMPARE(local.tm_hour * 60 + local.tm_min, 9 * 60 + 30);

        // With every schedule off, the wake is cancelled.
        store.setScheduleEnabled(false, "plain");
        store.setScheduleEnabled(false, "morning");
        // Switching off keeps the expression, so it is there when the schedule is switched on
        // again.
        QCOMPARE(schedules.at("morning"), (WorkflowSchedulePreference{false, " 30 9 * * * "}));
        QVERIFY(!store.services().scheduledWakeManager->scheduledDate());
        QVERIFY(fixture.environment.wakes->count("cancel") >= 1);
        QCOMPARE(savedDocument(store, fixture.environment.dataRoot()).schedulePreferences, schedules);
    }

    void dataPaths() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain");
        DashboardStore& store = fixture.makeStore();
        QSignalSpy saves(&store, &DashboardStore::flowLibraryPreferencesSaveRequested);
        const auto& choices = store.flowLibraryPreferences().folderPreferences;

        // The path is trimmed, while the bookmark is stored exactly as passed.
        store.setWorkflowFolderPath("  /srv/in \n", "plain", "inbox", "L3Nydi9pbg==");
        QCOMPARE(choices.at("plain").at("inbox"), (WorkflowFolderPreference{"/srv/in", "L3Nydi9pbg=="}));
        // A path typed by hand drops the bookmark of the earlier pick.
        store.setWorkflowFolderPath("/srv/other", "plain", "inbox");
        QCOMPARE(choices.at("plain").at("inbox"), (WorkflowFolderPreference{"/srv/other", std::nullopt}));
        store.setWorkflowFolderPath("/srv/out", "plain", "outbox");
        // A blank path counts as clearing the choice: the entry is removed, not stored empty.
        store.setWorkflowFolderPath(" ", "plain", "inbox");
        QCOMPARE(choices.at("plain").count("inbox"), std::size_t{0});
        // Clearing the last one removes the workflow's entry.
        store.setWorkflowFolderPath("", "plain", "outbox");
        QCOMPARE(choices.count("plain"), std::size_t{0});
        // One request for each of the five calls, including the two that clear a path.
        QCOMPARE(saves.count(), 5);
        QVERIFY(savedDocument(store, fixture.environment.dataRoot()).folderPreferences.empty());
    }

    void aFailedSaveReachesTheErrorLineAndKeepsTheEdit() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain");
        DashboardStore& store = fixture.makeStore();
        // A folder where the file should be replaced: the write cannot land.
        const auto file = fixture.environment.dataRoot() / "flow-library-preferences.json";
        // Any existing file must go first, as a folder cannot be created under its name. This
        // happens after the store is made, so start-up still reads its preferences normally.
        std::filesystem::remove(file);
        // The inner folder keeps the outer one from being empty, so it cannot be replaced like an
        // empty folder.
        std::filesystem::create_directories(file / "blocked");

        store.createFlowFolder("Bills");
        // The write fails in the background and is reported later, so the message is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(store.lastErrorMessage().has_value(), kStateTimeoutMs);
        // The edit is not rolled back: memory keeps the folder although the file lacks it.
        QCOMPARE(store.flowLibraryPreferences().folders.size(), std::size_t{1});
    }

    void openingAWorkflowFollowsItsRun() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain");
        DashboardStore& store = fixture.makeStore();
        // Sets just the two fields that matter for choosing a page. The rest of the session keeps
        // its defaults.
        const auto session = [](RunStage stage) {
            FlowRunSession run;
            run.flowID = "plain";
            run.stage = stage;
            return run;
        };

        // Without a session the workflow's own page opens.
        store.openFlow("plain");
        QCOMPARE(store.selection(), SidebarSelection::flow("plain"));
        for (RunStage live : {RunStage::running, RunStage::approval, RunStage::filing}) {
            store.setRunSession(session(live));
            store.openFlow("plain");
            QCOMPARE(store.selection(), SidebarSelection::run("plain"));
            // Leaves the run page, so the next stage has to lead back there by itself.
            store.setSelection(SidebarSelection::home());
        }
        // A session still exists for these stages, but its run is over, so the workflow's page
        // opens and not the run's.
        for (RunStage ended : {RunStage::failed, RunStage::complete}) {
            store.setRunSession(session(ended));
            store.openFlow("plain");
            QCOMPARE(store.selection(), SidebarSelection::flow("plain"));
        }
    }

    void totalsOverTheAuditLog() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain");
        // Filled before the store is made, so the store finds both runs when it starts.
        AuditLogStore audit;
        audit.append(AuditRun(UUID::random(), "plain", "Plain", "2024-05-01 09:00", "Manual", "Success", "", 4, 0.10, 1,
                              {}, {}, std::nullopt));
        audit.append(AuditRun(UUID::random(), "plain", "Plain", "2024-05-02 09:00", "Manual", "Success", "", 6, 0.25, 1,
                              {}, {}, std::nullopt));
        DashboardStore& store = fixture.makeStore();

        // Costs of 0.10 and 0.25 add up to 0.35, shown as dollars with two decimals, and 4 and 6
        // minutes make 10. Both are read by property name, so a renamed property would fail here.
        QCOMPARE(store.property("totalCost").toString(), QString("$0.35"));
        QCOMPARE(store.property("totalMinutesSaved").toLongLong(), 10);
        // A run context carries the total.
        QCOMPARE(store.currentRunContext("plain", "Manual").totalMinutesSaved, std::int64_t{10});
    }
};

QTEST_GUILESS_MAIN(DashboardStoreLibraryTest)
#include "DashboardStoreLibraryTest.moc"
