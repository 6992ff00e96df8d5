/*
 * Compares the figures a store publishes with the same figures worked out afresh from the full
 * list of runs: once after loading an existing log, again after every later run is reported, and
 * finally in a second store that loads the finished log. The vector `runs` has to stay in step
 * with what is appended to the audit log, because the helpers take their expected values from it.
 * A failed check only leaves the function it stands in, so the test asks QtTest after a comparison
 * whether to stop.
 */
#include <QSignalSpy>
#include <QtTest/QtTest>

#include "../WholeLogFigures.h"
#include "core/audit/AuditLogStore.h"
#include "dashboard/store/DashboardStore.h"
#include "support/DashboardTestServices.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::DashboardTestEnvironment;
using vantrel::testing::kStateTimeoutMs;
namespace WholeLog = vantrel::testing::WholeLog;

namespace {

// Call this right after building the store, before the event loop runs: a signal sent before the
// spy exists is missed, and the wait then ends in false at the timeout.
bool waitForBootstrap(DashboardStore& store) {
    QSignalSpy finished(&store, &DashboardStore::bootstrapFinished);
    return finished.wait(kStateTimeoutMs);
}

// A summary's run figures, in the form the whole-log yardstick gives them.
WholeLog::ShownStats shownStats(const FlowSummary& flow) {
    // The values are matched by position, so this order has to follow the one ShownStats declares.
    return WholeLog::ShownStats{flow.recentRuns, flow.totalMinutesSaved, flow.totalCost,   flow.totalRuns,
                                flow.successRate, flow.successCount,     flow.averageDuration};
}

// Every figure the store publishes, against the same figure over every run of `runs`.
void expectWholeLogFigures(const DashboardStore& store, const std::vector<AuditRun>& runs, const std::string& when) {
    const auto label = [&](const std::string& what) { return QByteArray::fromStdString(when + ": " + what); };
    // A failed check here returns from the lambda only, so the remaining workflows are still
    // compared and one run can report several mismatches.
    const auto checkFlow = [&](const FlowSummary& flow) {
        const WholeLog::ShownStats expected = WholeLog::stats(runs, flow.id);
        QVERIFY2(shownStats(flow) == expected, label(flow.id).constData());
        const std::string lastRun = expected.recentRuns.empty() ? "Never run" : expected.recentRuns.front().timestamp;
        QVERIFY2(flow.lastRun == lastRun, label(flow.id + " last run").constData());
    };
    // Without this count an empty list would pass, since the loop below would have nothing to
    // check.
    QCOMPARE(store.flows().size(), std::size_t{3});
    for (const FlowSummary& flow : store.flows()) checkFlow(flow);
    // The summaries are published a second time under their folders, and that copy must not lag
    // behind the flat list.
    for (const FlowFolderSection& section : store.flowFolderSections()) {
        for (const FlowSummary& flow : section.flows) checkFlow(flow);
    }

    std::vector<AuditEntry> newest = WholeLog::entries(runs);
    // The smaller of the two sizes is used because a plain resize to the cap would pad a short log
    // with blank entries.
    newest.resize(std::min(newest.size(), kNewestAuditEntryCount));
    QVERIFY2(store.auditEntries() == newest, label("newest entries").constData());
    QCOMPARE(store.totalRuns(), static_cast<qint64>(runs.size()));
    QCOMPARE(store.totalMinutesSaved(), WholeLog::totalMinutes(runs));
    QCOMPARE(store.totalCost(), WholeLog::totalCost(runs));
    for (const std::string& month : WholeLog::monthKeys()) {
        QVERIFY2(store.runHistory().runsInMonth(month) == WholeLog::runsInMonth(runs, month), label(month).constData());
        QVERIFY2(store.runHistory().costInMonth(month) == WholeLog::costInMonth(runs, month), label(month).constData());
    }
}

}  // namespace

// The store's run figures come from counts and sums kept over the log in the database; they must
// be the very figures the whole log gives.
class DashboardStoreRunFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void figuresEqualTheWholeLogsAfterBootstrapAndAfterEachRecordedRun() {
        DashboardTestEnvironment environment;
        for (const char* flowID : {"alpha", "beta", "gamma"}) environment.addBuiltInWorkflow(flowID);
        std::vector<AuditRun> runs = WholeLog::mixedLog();
        AuditLogStore audit;
        for (const AuditRun& run : runs) audit.append(run);

        DashboardStore store(environment.services());
        QVERIFY(waitForBootstrap(store));
        expectWholeLogFigures(store, runs, "after bootstrap");
        if (QTest::currentTestFailed()) return;

        QSignalSpy entriesChanged(&store, &DashboardStore::auditEntriesChanged);
        for (const AuditRun& later : WholeLog::laterRuns(runs)) {
            // The run goes into the log before the event is handled, so a store that reads the
            // database on the event already finds it there.
            audit.append(later);
            runs.push_back(later);
            const int before = entriesChanged.count();
            store.handleRunEvent(AuditRunRecordedEvent{later}, later.flowID);
            // The totals and the audit page follow every run, listed among the newest or not.
            QCOMPARE(entriesChanged.count(), before + 1);
            expectWholeLogFigures(store, runs, "after " + later.outputSummary);
            if (QTest::currentTestFailed()) return;
        }

        // The second store has seen none of the events and has only the log to work from, so
        // figures kept up run by run must match figures loaded in one go.
        DashboardStore restarted(environment.services());
        QVERIFY(waitForBootstrap(restarted));
        expectWholeLogFigures(restarted, runs, "after a new start");
    }
};

QTEST_GUILESS_MAIN(DashboardStoreRunFiguresTest)
#include "DashboardStoreRunFiguresTest.moc"
