/*
 * Installs and uninstalls workflow packages through a DashboardStore and checks what that does to
 * the page shown, the workflow list, the saved preferences, a paused run and the audit log.
 * writePackage() builds a real zip, finish() starts an action and runs the event loop until the
 * store reports its end, and savedDocument() reads the preferences back from disk. Actions have to
 * be started inside finish(), because its signal spy must exist before they begin.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include <QSignalSpy>
#include <QUrl>
#include <QtTest/QtTest>

#include "StoreActionsFixture.h"
#include "core/audit/AuditLogStore.h"
#include "core/yaml/JSONText.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/LibraryPreferencesSaver.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::StoreActionsFixture;
using vantrel::testing::flowYaml;
using vantrel::testing::kApprovalSteps;
using vantrel::testing::kStateTimeoutMs;

namespace {

// A plugin package holding one workflow, written with libarchive as a zip.
std::filesystem::path writePackage(const std::filesystem::path& folder, const std::string& id,
                                   const std::string& steps = "    []\n") {
    // The ID serves as file name, as top folder inside the zip and as the plugin's ID in the
    // manifest, so the three agree. The default steps are an empty list, enough for tests that run
    // nothing.
    const std::filesystem::path path = folder / (id + ".vantrelflow");
    const std::vector<std::pair<std::string, std::string>> files = {
        {id + "/manifest.yaml", "plugin:\n  id: \"" + id + "\"\n  version: \"1.0.0\"\n  display_name: Demo\n"
                                "  entrypoint: flow.yaml\n  runtime_requirements: []\n  permissions: []\n  artifacts: []\n"},
        {id + "/flow.yaml", flowYaml(id, steps)},
    };
    archive* out = archive_write_new();
    // libarchive needs the format chosen before the file is opened, and for each entry the header
    // before the data.
    archive_write_set_format_zip(out);
    archive_write_open_filename(out, path.c_str());
    for (const auto& [name, data] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size belongs to the header and has to be known before it is written. libarchive
        // accepts no more data for the entry than this.
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        archive_write_header(out, entry);
        archive_write_data(out, data.data(), data.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the package is complete only from here on.
    archive_write_close(out);
    archive_write_free(out);
    return path;
}

QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

bool lists(const DashboardStore& store, const std::string& flowID) { return store.flowsModel()->find(flowID) != nullptr; }

// Runs the install or uninstall and waits for its end; whether it succeeded.
template <class Action>
bool finish(DashboardStore& store, Action action) {
    // Made before the action so that the signal cannot slip past. The wait counts signals emitted
    // while it runs the event loop, so the end has to be reported from there and not from within
    // action().
    QSignalSpy finished(&store, &DashboardStore::workflowInstallFinished);
    action();
    // A timeout also counts as failure, but without the log line below.
    if (!finished.wait(kStateTimeoutMs)) return false;
    const bool succeeded = finished.front().front().toBool();
    // Puts the store's own message in the test log, since the caller's QVERIFY would show no more
    // than a false.
    if (!succeeded) qInfo("The action failed: %s", store.lastErrorMessage().value_or("").c_str());
    return succeeded;
}

FlowLibraryPreferencesDocument savedDocument(DashboardStore& store, const std::filesystem::path& dataRoot) {
    // Saves run in the background. Reading before the saver is idle could find an older document
    // or none.
    store.libraryPreferencesSaver().waitUntilIdle();
    return FlowLibraryPreferencesDocument::fromJSON(
        JSONText::parse(testing::readFile(dataRoot / "flow-library-preferences.json")));
}

}  // namespace

class DashboardStoreInstallsTest : public QObject {
    Q_OBJECT

private slots:
    void aFailedInstallKeepsThePageAndShowsTheMessage() {
        StoreActionsFixture fixture;
        DashboardStore& store = fixture.makeStore();
        // A page unrelated to the package, so that any jump caused by the failed install would be
        // noticed.
        store.setSelection(SidebarSelection::audit());
        store.setLastErrorMessage("Old news");
        const auto junk = fixture.stagingDir.path() / "junk.vantrelflow";
        testing::writeFile(junk, "not a zip");
        // Created after the old message was set, so that change is not among the two counted
        // below.
        QSignalSpy errors(&store, &DashboardStore::lastErrorMessageChanged);

        QVERIFY(!finish(store, [&] { store.installWorkflowPackage(fileURL(junk)); }));
        // Cleared at the start, then the installer's own message.
        QCOMPARE(errors.count(), 2);
        QVERIFY(store.lastErrorMessage().has_value());
        QVERIFY(*store.lastErrorMessage() != "Old news");
        QCOMPARE(store.selection(), SidebarSelection::audit());
    }

    void uninstallingLeavesThePagesOfTheWorkflow_data() {
        QTest::addColumn<SidebarSelection>("page");
        QTest::addColumn<SidebarSelection>("after");
        QTest::newRow("its page") << SidebarSelection::flow("demo") << SidebarSelection::flowsPage();
        QTest::newRow("its run page") << SidebarSelection::run("demo") << SidebarSelection::flowsPage();
        // Here the page belongs to a workflow that stays installed, so the selection must not
        // move.
        QTest::newRow("another page") << SidebarSelection::flow("plain") << SidebarSelection::flow("plain");
    }

    void uninstallingLeavesThePagesOfTheWorkflow() {
        QFETCH(SidebarSelection, page);
        QFETCH(SidebarSelection, after);
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain");
        DashboardStore& store = fixture.makeStore();
        QVERIFY(finish(store, [&] { store.installWorkflowPackage(fileURL(writePackage(fixture.stagingDir.path(), "demo"))); }));
        // A successful install opens the new workflow's page, so each row has to select its own
        // page further down.
        QCOMPARE(store.selection(), SidebarSelection::flow("demo"));
        QVERIFY(lists(store, "demo"));
        // Gives the workflow a schedule and a folder choice, so the checks on the saved document
        // have something that must disappear.
        store.setScheduleEnabled(true, "demo");
        store.setWorkflowFolderPath("/srv/in", "demo", "inbox");
        store.setSelection(page);
        store.setLastErrorMessage("Old news");

        QVERIFY(finish(store, [&] { store.uninstallWorkflow("demo"); }));
        QVERIFY(!store.lastErrorMessage());
        QCOMPARE(store.selection(), after);
        QVERIFY(!lists(store, "demo"));
        const FlowLibraryPreferencesDocument saved = savedDocument(store, fixture.environment.dataRoot());
        QCOMPARE(saved.schedulePreferences.count("demo"), std::size_t{0});
        QCOMPARE(saved.folderPreferences.count("demo"), std::size_t{0});
        // The ID has also left the library's order, where just the built-in workflow remains.
        QCOMPARE(saved.uncategorizedFlowIDs, (std::vector<std::string>{"plain"}));
    }

    // The package has the same ID as a built-in workflow. Uninstalling it leaves the built-in one
    // in the list, so the choices stored under that ID still have an owner and must stay, unlike
    // in the test above.
    void aBuiltInOfTheSameIdKeepsItsChoices() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("demo");
        DashboardStore& store = fixture.makeStore();
        QVERIFY(finish(store, [&] { store.installWorkflowPackage(fileURL(writePackage(fixture.stagingDir.path(), "demo"))); }));
        store.setScheduleEnabled(true, "demo");
        store.setWorkflowFolderPath("/srv/in", "demo", "inbox");

        QVERIFY(finish(store, [&] { store.uninstallWorkflow("demo"); }));
        QVERIFY(lists(store, "demo"));
        const FlowLibraryPreferencesDocument saved = savedDocument(store, fixture.environment.dataRoot());
        QCOMPARE(saved.schedulePreferences.at("demo"), (WorkflowSchedulePreference{true, ""}));
        QCOMPARE(saved.folderPreferences.at("demo").at("inbox").path, std::string("/srv/in"));
        // One entry, not two: the installed and the built-in workflow share a place in the
        // library.
        QCOMPARE(saved.uncategorizedFlowIDs, (std::vector<std::string>{"demo"}));
    }

    // Brings a run to its approval step and uninstalls the workflow under it. The run must vanish
    // as if it had not taken place: no session, no audit entry and nothing filed.
    void uninstallingCancelsAPausedRunWithoutARecord() {
        StoreActionsFixture fixture;
        DashboardStore& store = fixture.makeStore();
        QVERIFY(finish(store, [&] {
            store.installWorkflowPackage(fileURL(writePackage(fixture.stagingDir.path(), "receipts", kApprovalSteps)));
        }));
        store.startRun("receipts", "Manual", true);
        // The run has to reach its gate before advanceRun() can move it on. Both waits also run
        // the event loop that carries its progress.
        QVERIFY(fixture.waitForGate("receipts"));
        store.advanceRun("receipts");
        QVERIFY(fixture.waitForStage("receipts", RunStage::approval));

        QVERIFY(finish(store, [&] { store.uninstallWorkflow("receipts"); }));
        QVERIFY(!store.runSession("receipts"));
        QCOMPARE(store.selection(), SidebarSelection::flowsPage());
        QVERIFY(store.auditEntries().empty());
        // Loads the log afresh, so a record written to disk but not yet shown by the store would
        // be found too.
        QVERIFY(AuditLogStore().load().runs.empty());
        // Nothing was filed on the way out, so cancelling is not mistaken for approval. The
        // staging folder is polled for below, as it may go a little later than the finished
        // signal.
        QVERIFY(fixture.engine->filed().empty());
        // The paused run's staging folder went with it.
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(fixture.stagingDir.path() / "receipts"), kStateTimeoutMs);
    }
};

QTEST_GUILESS_MAIN(DashboardStoreInstallsTest)
#include "DashboardStoreInstallsTest.moc"
