/*
 * Drives a store through the life of workflow runs: starting, refusing, revealing, approving,
 * rejecting, cancelling and failing. Workflows are registered and the fake engine and file picker
 * are set up before or around makeStore(), then the store is called as the user interface or the
 * scheduler would call it. Runs go on in the background, so a check placed directly after a call
 * covers only what the store does at once, while later results are awaited with waitForStage,
 * waitForGate or a QTRY comparison. The outcome is read from the selection, the error line, the
 * audit entries and the calls the engine received.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest/QtTest>

#include "StoreActionsFixture.h"
#include "dashboard/models/ApprovalItemListModel.h"
#include "dashboard/scheduling/WorkflowScheduler.h"
#include "dashboard/store/DashboardStore.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::StoreActionsFixture;
using vantrel::testing::flowYaml;
using vantrel::testing::inputFileStep;
using vantrel::testing::kApprovalSteps;
using vantrel::testing::kStateTimeoutMs;

namespace {

// Reads the message by its property name, so a cleared line compares equal to QString(). A renamed
// property would also give an empty string here rather than a compile error.
QString lastError(const DashboardStore& store) { return store.property("lastErrorMessage").toString(); }

QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// The content is a mere filler, since the tests depend on the name, the extension and the file
// being there.
std::filesystem::path makeFile(const std::filesystem::path& folder, const std::string& name) {
    testing::writeFile(folder / name, "data");
    return folder / name;
}

// Keeps the order of the items, so a comparison also checks the order in which they were filed.
std::vector<std::string> proposedNames(const std::vector<ApprovalProposal>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.proposedName);
    return names;
}

}  // namespace

class DashboardStoreRunsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is refused for its own reason: `ghost` is never registered, the step type of
    // `manual-only` cannot be run, and both steps of `clash` name the variable SHARED.
    void refusedStartsStartNothing_data() {
        QTest::addColumn<QString>("flowID");
        QTest::addColumn<QString>("message");
        QTest::newRow("not found") << "ghost" << "Workflow not found: ghost";
        QTest::newRow("not runnable")
            << "manual-only"
            << "This installed workflow only supports install/manage — it isn't wired into the generic runner yet.";
        QTest::newRow("two settings on one variable")
            << "clash"
            << "clash flow has two folder settings that use the variable SHARED; give one its own setting_key or env.";
    }

    void refusedStartsStartNothing() {
        QFETCH(QString, flowID);
        QFETCH(QString, message);
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("manual-only",
                                               flowYaml("manual-only", "    - {id: a, name: A, type: mystery}\n"));
        fixture.environment.addBuiltInWorkflow(
            "clash", flowYaml("clash", "    - {id: a, name: A, type: filesystem-input-file, block: filesystem.input-file@0.1.0, config: {env: SHARED}}\n"
                                       "    - {id: b, name: B, type: filesystem-input-file, block: filesystem.input-file@0.1.0, config: {env: SHARED}}\n"));
        DashboardStore& store = fixture.makeStore();

        // The start asks for the run to be revealed, yet the selection has to stay on home: a
        // refusal must not lead to the page of a run that does not exist. The message is compared
        // without waiting, so the refusal has to come within the call itself.
        store.startRun(flowID, "Manual", true);
        QCOMPARE(lastError(store), message);
        QCOMPARE(store.selection(), SidebarSelection::home());
        QVERIFY(store.runSessions().empty());
        QVERIFY(fixture.picker->requests.empty());
        QVERIFY(fixture.engine->calls().empty());
    }

    void aRevealedRunShowsItsPageAndRecordsItsEnd() {
        StoreActionsFixture fixture;
        // An empty step list needs no file and has no approval gate, so the run goes from start to
        // complete without further calls.
        fixture.environment.addBuiltInWorkflow("plain", flowYaml("plain", "    []\n"));
        DashboardStore& store = fixture.makeStore();
        store.setLastErrorMessage("An earlier failure");

        // The dropped file is never created on disk. A workflow with a file setting would refuse
        // it as not found, so the clean error line below also shows that the path was not checked.
        store.startRun("plain", "Manual", true, fileURL(fixture.stagingDir.path() / "dropped.pdf"));
        // A manual start clears the line, and the page shows before the coordinator reports.
        QCOMPARE(lastError(store), QString());
        QCOMPARE(store.selection(), SidebarSelection::run("plain"));
        QVERIFY(fixture.waitForStage("plain", RunStage::complete));
        // The audit entry can arrive after the session shows complete, so it is waited for rather
        // than compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(store.auditEntries().size(), std::size_t{1}, kStateTimeoutMs);
        QCOMPARE(store.auditEntries().front().trigger, std::string("Manual"));
        QCOMPARE(store.flows().front().totalRuns, std::int64_t{1});
        // The workflow takes no file: the dropped one was ignored.
        QCOMPARE(fixture.engine->calls().size(), std::size_t{1});
        QVERIFY(fixture.engine->calls().front().environmentOverrides.empty());

        // A complete run's advance only goes back to the workflow.
        store.advanceRun("plain");
        QCOMPARE(store.selection(), SidebarSelection::flow("plain"));
        // Going back to the workflow does not discard the finished session, which can still be
        // looked up.
        QVERIFY(store.runSession("plain"));
    }

    void aFailedRunPutsItsMessageOnTheErrorLine() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain", flowYaml("plain", "    []\n"));
        // Set before the start, because the engine would otherwise complete the run.
        fixture.engine->failRuns = "The mail server refused the search";
        DashboardStore& store = fixture.makeStore();

        store.startRun("plain", "Manual", true);
        QVERIFY(fixture.waitForStage("plain", RunStage::failed));
        // A copy is taken because the waits below let the store go on changing its own session.
        const FlowRunSession failed = *store.runSession("plain");
        QVERIFY(failed.failureMessage.has_value());
        // Only part of the text is compared, as the session's message may say more than the
        // engine's. The error line must then equal the session's whole message.
        QVERIFY(QString::fromStdString(*failed.failureMessage).contains("The mail server refused the search"));
        // The session shows the failure first; the message follows once the run is recorded.
        QTRY_COMPARE_WITH_TIMEOUT(lastError(store), QString::fromStdString(*failed.failureMessage), kStateTimeoutMs);
        QCOMPARE(store.selection(), SidebarSelection::run("plain"));
        QCOMPARE(store.auditEntries().size(), std::size_t{1});
        QCOMPARE(store.auditEntries().front().status, std::string("Failed"));

        // A failed run is over: the workflow starts again, and the start clears the line.
        fixture.engine->failRuns.reset();
        store.startRun("plain", "Manual", true);
        QCOMPARE(lastError(store), QString());
        QVERIFY(fixture.waitForStage("plain", RunStage::complete));
        // The failed attempt counts as one call and the restart as the second.
        QCOMPARE(fixture.engine->calls().size(), std::size_t{2});
    }

    void aLiveApprovalRunIsOnlyRevealed() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("receipts", flowYaml("receipts", kApprovalSteps));
        DashboardStore& store = fixture.makeStore();
        store.startRun("receipts", "Manual", false);
        // The gate comes before the approval table: the run waits there until advanceRun() moves
        // it on to the approval stage.
        QVERIFY(fixture.waitForGate("receipts"));
        QCOMPARE(store.selection(), SidebarSelection::home());

        store.setLastErrorMessage("Old news");
        // The run is live, so this start only changes what is shown. It does not reach the engine,
        // as the single call counted at the end confirms.
        store.startRun("receipts", "Manual", true);
        QCOMPARE(store.selection(), SidebarSelection::run("receipts"));
        QCOMPARE(lastError(store), QString());
        // Rejecting is only for an open table: the run waiting at its gate goes on waiting.
        store.rejectAllApprovalItems("receipts");
        // The second start moved the selection to the run page. It is put back to home so that the
        // check after the advance can tell whether the store moved it again.
        store.setSelection(SidebarSelection::home());
        store.advanceRun("receipts");
        QVERIFY(fixture.waitForStage("receipts", RunStage::approval));
        // The reveal preference of the first start (false) still holds.
        QCOMPARE(store.selection(), SidebarSelection::home());
        QCOMPARE(fixture.engine->calls().size(), std::size_t{1});
        // A run is recorded when it ends, and this one is still waiting for approval.
        QVERIFY(store.auditEntries().empty());
    }

    void theApprovalTableEditsReachTheFiling() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("receipts", flowYaml("receipts", kApprovalSteps));
        DashboardStore& store = fixture.makeStore();
        ApprovalItemListModel* table = store.approvalItemsModel();
        // Checks the model's contract on every change it signals below, such as row counts that do
        // not match the inserted or removed rows, and reports a breach as a failure of this test.
        QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::QtTest);

        store.startRun("receipts", "Manual", true);
        QVERIFY(fixture.waitForGate("receipts"));
        store.advanceRun("receipts");
        QVERIFY(fixture.waitForStage("receipts", RunStage::approval));
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->flowIDText(), QString("receipts"));
        QCOMPARE(table->count(), 3);
        // Proposals arrive ticked, so approving without any edit would file all three.
        QCOMPARE(table->selectedCount(), 3);
        QVERIFY(table->allSelected());

        // Edits through the table are edits of the store's session, row by row.
        QSignalSpy removed(table, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(table, &QAbstractItemModel::modelReset);
        QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
        QVERIFY(table->setData(table->index(1), false, ApprovalItemListModel::IsSelectedRole));
        QVERIFY(table->setData(table->index(2), "Renamed.pdf", ApprovalItemListModel::ProposedNameRole));
        // One dataChanged for each of the two edits, with no reset and no removed rows. A reset
        // would make an attached view drop its state, such as the cell being edited.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(removed.count() + reset.count(), 0);
        const auto items = store.runSession("receipts")->approvalItems;
        QVERIFY(!items[1].isSelected);
        QCOMPARE(items[2].proposedName, std::string("Renamed.pdf"));
        QCOMPARE(table->data(table->index(2), ApprovalItemListModel::ProposedNameRole).toString(), QString("Renamed.pdf"));

        // An empty name is kept as typed and flagged; an unknown proposal changes nothing.
        const QString firstID = table->data(table->index(0), ApprovalItemListModel::IdRole).toString();
        // The same row is now edited through the store instead of the model, so both ways in must
        // lead to the same session and the same table.
        store.updateApprovalProposal("receipts", firstID, "");
        QCOMPARE(store.runSession("receipts")->approvalItems[0].proposedName, std::string());
        QCOMPARE(table->data(table->index(0), ApprovalItemListModel::NameIsValidRole).toBool(), false);
        QCOMPARE(table->data(table->index(2), ApprovalItemListModel::NameIsValidRole).toBool(), true);
        // Row 1 was unticked above, which leaves rows 0 and 2. An invalid name does not untick its
        // row, so row 0 is still counted.
        QCOMPARE(table->selectedCount(), 2);
        QVERIFY(!table->allSelected());
        QCOMPARE(table->invalidSelectedCount(), 1);
        // Only a ticked row's name holds the approval back.
        QSignalSpy counts(table, &ApprovalItemListModel::countsChanged);
        // Unticking row 0 takes the selected count from 2 to 1 and the invalid count from 1 to 0;
        // ticking it again restores both, since the empty name was kept all along.
        store.updateApprovalSelection("receipts", firstID, false);
        QCOMPARE(table->invalidSelectedCount(), 0);
        QCOMPARE(table->selectedCount(), 1);
        store.updateApprovalSelection("receipts", firstID, true);
        QCOMPARE(table->invalidSelectedCount(), 1);
        // Both counts moved on each of the two calls, yet the signal comes once per call and not
        // once per count.
        QCOMPARE(counts.count(), 2);
        const FlowRunSession before = *store.runSession("receipts");
        // Two kinds of unknown ID are tried: a well-formed one that belongs to no proposal, and a
        // text that cannot be read as an ID at all.
        store.updateApprovalProposal("receipts", QString::fromStdString(UUID::random().text()), "x.pdf");
        store.updateApprovalSelection("receipts", "not-a-uuid", false);
        QCOMPARE(store.runSession("receipts")->approvalItems, before.approvalItems);
        // Row 0 is ticked again, so its empty name has to be replaced before the advance below can
        // file the table.
        store.updateApprovalProposal("receipts", firstID, "First.pdf");
        QCOMPARE(table->invalidSelectedCount(), 0);

        store.advanceRun("receipts");
        QVERIFY(fixture.waitForStage("receipts", RunStage::complete));
        const auto filed = fixture.engine->filed();
        QCOMPARE(filed.size(), std::size_t{1});
        // Row 1 is unticked and therefore left out. Rows 0 and 2 are filed in table order under
        // their edited names.
        QCOMPARE(proposedNames(filed.front()), (std::vector<std::string>{"First.pdf", "Renamed.pdf"}));
        QTRY_COMPARE_WITH_TIMEOUT(store.auditEntries().size(), std::size_t{1}, kStateTimeoutMs);
        QCOMPARE(store.auditEntries().front().status, std::string("Success"));
        // The complete session has no proposals left to show.
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->selectedCount(), 0);
        QVERIFY(!table->allSelected());
    }

    void rejectingAnOpenTableRecordsTheRun() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("receipts", flowYaml("receipts", kApprovalSteps));
        DashboardStore& store = fixture.makeStore();
        store.startRun("receipts", "Manual", true);
        QVERIFY(fixture.waitForGate("receipts"));
        store.advanceRun("receipts");
        QVERIFY(fixture.waitForStage("receipts", RunStage::approval));
        // Unticks every row in one call. The run stays at the approval stage with its table open,
        // which the rejection below relies on.
        store.updateAllApprovalSelections("receipts", false);
        QVERIFY(std::none_of(store.runSession("receipts")->approvalItems.begin(),
                             store.runSession("receipts")->approvalItems.end(),
                             [](const ApprovalProposal& item) { return item.isSelected; }));

        store.rejectAllApprovalItems("receipts");
        QVERIFY(fixture.waitForStage("receipts", RunStage::complete));
        QTRY_COMPARE_WITH_TIMEOUT(store.auditEntries().size(), std::size_t{1}, kStateTimeoutMs);
        // A rejected run still ends as complete and leaves an audit entry, unlike a cancelled one,
        // which leaves none. Only the status tells it from a success.
        QCOMPARE(store.auditEntries().front().status, std::string("Rejected"));
        QVERIFY(fixture.engine->filed().empty());
    }

    void aCancelledRevealedRunGoesBackToItsWorkflow() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain", flowYaml("plain", "    []\n"));
        // Holds the run inside the engine, so the cancel surely meets a running session and not a
        // finished one.
        fixture.engine->holdRuns = true;
        DashboardStore& store = fixture.makeStore();
        store.startRun("plain", "Manual", true);
        QVERIFY(fixture.waitForStage("plain", RunStage::running));
        QCOMPARE(store.selection(), SidebarSelection::run("plain"));

        store.cancelRun("plain");
        // An empty stage stands for no session at all: cancelling removes it instead of marking it
        // with a final stage.
        QVERIFY(fixture.waitForStage("plain", std::nullopt));
        QCOMPARE(store.selection(), SidebarSelection::flow("plain"));
        QVERIFY(store.auditEntries().empty());
        // Nothing is left live: the workflow starts again.
        fixture.engine->release.open();
        // holdRuns is still set, but the release is open by now, so this second run passes through
        // without stopping.
        store.startRun("plain", "Manual", false);
        QVERIFY(fixture.waitForStage("plain", RunStage::complete));
        // The cancelled run had already reached the engine, so it counts along with the new one.
        QCOMPARE(fixture.engine->calls().size(), std::size_t{2});
    }

    void aCancelRightAfterTheStartStopsIt() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain", flowYaml("plain", "    []\n"));
        fixture.engine->holdRuns = true;
        DashboardStore& store = fixture.makeStore();

        // Both calls go to workers before either ran: the cancel must not overtake the start.
        store.startRun("plain", "Manual", true);
        store.cancelRun("plain");
        // The selection moves back only when the cancel has been worked off, so this wait comes
        // first and the session checks after it are not premature.
        QTRY_COMPARE_WITH_TIMEOUT(store.selection(), SidebarSelection::flow("plain"), kStateTimeoutMs);
        QVERIFY(!store.runSession("plain"));
        QVERIFY(!store.isRunLive("plain"));
        // Lets go of anything still held in the engine and then delivers the reports already
        // queued. A late report must not bring the cancelled session back or record a run.
        fixture.engine->release.open();
        QCoreApplication::processEvents();
        QVERIFY(!store.runSession("plain"));
        QVERIFY(store.auditEntries().empty());
    }

    void aStartHandedOverCountsAsLive() {
        StoreActionsFixture fixture;
        // The cron pattern matches every minute, so the schedule is due whenever the scheduler is
        // asked.
        fixture.environment.addBuiltInWorkflow("plain", flowYaml("plain", "    []\n", "[{type: schedule, cron: \"* * * * *\"}]"));
        fixture.engine->holdRuns = true;
        DashboardStore& store = fixture.makeStore();

        // A double click, then a due schedule, all before the coordinator's first report.
        store.startRun("plain", "Manual", true);
        store.startRun("plain", "Manual", true);
        store.scheduler().runScheduledWorkflowsIfNeeded(fixture.environment.clock->wallNow());
        QVERIFY(fixture.waitForStage("plain", RunStage::running));
        QVERIFY(store.isRunLive("plain"));
        fixture.engine->release.open();
        QVERIFY(fixture.waitForStage("plain", RunStage::complete));
        QTRY_COMPARE_WITH_TIMEOUT(store.auditEntries().size(), std::size_t{1}, kStateTimeoutMs);
        // Three starts, one engine call and one audit entry: the extra starts were dropped, not
        // put in a queue to run later.
        QCOMPARE(fixture.engine->calls().size(), std::size_t{1});
        QVERIFY(!store.isRunLive("plain"));
    }

    void aScheduledStartLeavesTheErrorLineAlone() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("plain", flowYaml("plain", "    []\n"));
        fixture.environment.addBuiltInWorkflow("statement", flowYaml("statement", inputFileStep("file", "Statement")));
        DashboardStore& store = fixture.makeStore();
        // Both the selection and the error line get a value of their own first, so that a change
        // made by the scheduled run would show.
        store.setSelection(SidebarSelection::audit());
        store.setLastErrorMessage("Saving failed");

        store.startRun("plain", "Schedule", false);
        QVERIFY(fixture.waitForStage("plain", RunStage::complete));
        QCOMPARE(lastError(store), QString("Saving failed"));
        QCOMPARE(store.selection(), SidebarSelection::audit());

        // Its own refusal replaces the line; nobody is asked for the file.
        store.startRun("statement", "Schedule", false);
        QCOMPARE(lastError(store), QString("statement flow needs an input file picked at run time. Run it manually or "
                                           "drop a file onto the workflow."));
        QVERIFY(fixture.picker->requests.empty());
        QVERIFY(!store.runSession("statement"));
    }

    void droppedAndPickedFilesFillTheSettingsInOrder() {
        StoreActionsFixture fixture;
        // Both settings accept pdf, so the dropped file would fit either. The order of the steps
        // decides: the first setting gets it, and the picker is asked for the second alone.
        fixture.environment.addBuiltInWorkflow(
            "statements", flowYaml("statements", inputFileStep("first", "First", "pdf") +
                                                     inputFileStep("second", "Second", "CSV, pdf")));
        const auto dropped = makeFile(fixture.stagingDir.path(), "dropped.pdf");
        const auto picked = makeFile(fixture.stagingDir.path(), "picked.csv");
        // One answer is queued, which matches the single request expected.
        fixture.picker->answers.push_back(picked);
        DashboardStore& store = fixture.makeStore();

        store.startRun("statements", "Manual", true, fileURL(dropped));
        QVERIFY(fixture.waitForStage("statements", RunStage::complete));
        QCOMPARE(fixture.picker->requests.size(), std::size_t{1});
        // The setting's label goes into the title, and its extension text "CSV, pdf" reaches the
        // picker as the separate lower-case entries csv and pdf.
        QCOMPARE(fixture.picker->requests.front(),
                 (RunInputFileRequest{"Select Second", "This run will use the file you select.", "Run", {"csv", "pdf"}}));
        const auto overrides = fixture.engine->calls().front().environmentOverrides;
        // The variable name joins the workflow and the setting in upper case: `statements` and
        // `first` give VANTREL_FILE_STATEMENTS_FIRST.
        QCOMPARE(overrides.at("VANTREL_FILE_STATEMENTS_FIRST"), dropped.string());
        QCOMPARE(overrides.at("VANTREL_FILE_STATEMENTS_SECOND"), picked.string());
    }

    void badInputFilesAreRefused_data() {
        QTest::addColumn<QString>("name");  // under the staging folder; "" drops the folder itself
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder") << "" << "Statement expects a file, not a folder: ";
        // The setting lists "pdf, CSV" but the message says "csv, pdf": the extensions are put in
        // lower case and sorted.
        QTest::newRow("a wrong extension") << "notes.txt" << "Input file extension .txt isn't supported. Allowed: csv, pdf";
        QTest::newRow("a missing file") << "gone.pdf" << "Input file not found: ";
    }

    void badInputFilesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("statement",
                                               flowYaml("statement", inputFileStep("file", "Statement", "pdf, CSV")));
        DashboardStore& store = fixture.makeStore();
        std::filesystem::path dropped = fixture.stagingDir.path();
        // Only notes.txt is really created. gone.pdf has an allowed extension, so its absence is
        // the one thing left to refuse, and an empty name leaves the folder itself as the dropped
        // path.
        if (name == "notes.txt") dropped = makeFile(dropped, "notes.txt");
        if (name == "gone.pdf") dropped /= "gone.pdf";

        store.startRun("statement", "Manual", true, fileURL(dropped));
        // A message ending in a colon and a space is continued with the dropped path; the one
        // about the extension is already whole.
        const QString expected = message.endsWith(": ") ? message + QString::fromStdString(dropped.string()) : message;
        QCOMPARE(lastError(store), expected);
        QVERIFY(!store.runSession("statement"));
        QVERIFY(fixture.engine->calls().empty());
    }

    void aCancelledPickStartsNothingSilently() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("statement", flowYaml("statement", inputFileStep("file", "Statement")));
        DashboardStore& store = fixture.makeStore();
        store.setLastErrorMessage("Old news");

        // No answer was queued for the picker, which stands for a dialog closed without a choice.
        store.startRun("statement", "Manual", true);
        QCOMPARE(fixture.picker->requests.size(), std::size_t{1});
        // The manual start cleared the old message, and cancelling is the user's own choice, so no
        // new one takes its place.
        QCOMPARE(lastError(store), QString());
        QCOMPARE(store.selection(), SidebarSelection::home());
        QVERIFY(!store.runSession("statement"));
        QVERIFY(fixture.engine->calls().empty());
    }

    void aRunStartedWhileThePickerIsOpenWins() {
        StoreActionsFixture fixture;
        fixture.environment.addBuiltInWorkflow("statement", flowYaml("statement", inputFileStep("file", "Statement")));
        const auto file = makeFile(fixture.stagingDir.path(), "statement.pdf");
        // The inner run has to be live still when the pick returns. If it could finish first, the
        // outer start would be free to begin a second run.
        fixture.engine->holdRuns = true;
        DashboardStore& store = fixture.makeStore();
        // While the dialog is open, a file dropped onto the workflow starts it and its run reports.
        fixture.picker->whileOpen = [&] {
            store.startRun("statement", "Manual", false, fileURL(file));
            QVERIFY(fixture.waitForStage("statement", RunStage::running));
        };
        // The pick itself succeeds with a usable file, so nothing but the live run can keep the
        // outer start from going ahead.
        fixture.picker->answers.push_back(file);

        // This call blocks in the picker while the nested start runs. The nested one asks for no
        // reveal, so the selection checked next can only come from this outer start.
        store.startRun("statement", "Manual", true);
        // The pick comes back to a live run: it is only revealed.
        QCOMPARE(store.selection(), SidebarSelection::run("statement"));
        fixture.engine->release.open();
        QVERIFY(fixture.waitForStage("statement", RunStage::complete));
        QCOMPARE(fixture.engine->calls().size(), std::size_t{1});
    }
};

// Runs with a QCoreApplication and no GUI, which is enough for signals, timers and item models.
// The .moc include below is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(DashboardStoreRunsTest)
#include "DashboardStoreRunsTest.moc"
