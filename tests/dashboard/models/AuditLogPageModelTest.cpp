/*
 * Drives the audit page's row model against a real store in a temporary data root and compares its
 * rows with the log computed in full by WholeLogFigures.h. The model shows a row for each run of
 * the log but holds just the runs it has read, at the head and the tail; the rest are
 * placeholders. Reads run on a thread pool, so a test asks with refresh, fetchRows or
 * loadRunDetail and then waits on the event loop before it looks at rows or signals. Most expected
 * counts rest on the first read bringing 100 rows.
 */
#include "dashboard/models/AuditLogPageModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest/QtTest>

#include <memory>
#include <string>
#include <vector>

#include "../WholeLogFigures.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"

using namespace vantrel;
using vantrel::testing::kStateTimeoutMs;

namespace {

// Cost and duration sit exactly halfway between two shown values and are exact in binary, so their
// texts round to the even digit: 0.125 gives "$0.12" and 2.25 gives "2.2s". The label doubles as
// the output text, by which the tests recognise a run.
AuditRun makeRun(const std::string& label, const std::string& timestamp, int steps = 1) {
    AuditRun run(UUID::random(), "flow-" + label, "Flow " + label, timestamp, "Manual", "Success", label, 3, 0.125,
                 2.25, {}, {}, std::nullopt);
    for (int i = 0; i < steps; ++i) {
        run.stepTimings.push_back({"s" + std::to_string(i), "Step", 0.5});
        run.stepRecords.push_back({"s" + std::to_string(i), "Step", "{\"a\":1}", std::nullopt, std::nullopt});
    }
    return run;
}

// The audit entries of the whole log, without the steps the page does not read.
std::vector<AuditEntry> storeEntries(AuditLogStore& store) {
    const AuditLogDocument document = store.load();
    std::vector<AuditEntry> entries = testing::WholeLog::entries(document.runs);
    // Without this the comparison of whole entries would fail for runs that have steps, as the
    // model's rows carry none.
    for (AuditEntry& entry : entries) {
        entry.stepTimings.clear();
        entry.stepRecords.clear();
    }
    return entries;
}

// Lists of output texts make a failed comparison readable, which a plain comparison of entries
// does not.
QStringList outputs(const std::vector<AuditEntry>& entries) {
    QStringList list;
    for (const AuditEntry& entry : entries) list.append(QString::fromStdString(entry.output));
    return list;
}

// Runs "r<firstMinute>" to "r<firstMinute + count - 1>", one a minute, the later ones newer: into
// an empty log in one go, else one by one.
void recordMinutes(AuditLogStore& store, int count, int firstMinute = 0) {
    AuditLogDocument document;
    for (int i = 0; i < count; ++i) {
        const int minute = firstMinute + i;
        char timestamp[32];
        // Minute 600 becomes "2026-01-01 10:00" and minute 1440 "2026-01-02 00:00". The day is not
        // carried into the next month, so minutes must stay below 44640.
        std::snprintf(timestamp, sizeof timestamp, "2026-01-%02d %02d:%02d", 1 + minute / 1440, minute / 60 % 24,
                      minute % 60);
        document.runs.push_back(makeRun("r" + std::to_string(minute), timestamp, 0));
    }
    // Reading one run is enough to tell whether the log is empty. Saving a document replaces the
    // whole log, so runs added to an existing one have to be appended.
    if (!store.runPage(std::nullopt, 1).empty()) {
        for (const AuditRun& run : document.runs) store.append(run);
        return;
    }
    store.save(document);
}

// Where the rows read differ from the log: "<row>: <held> for <in the log>"; where a row is a
// placeholder, nothing is said. Empty when every row read is the run of its place.
QStringList misplacedRows(const AuditLogPageModel& model, const std::vector<AuditEntry>& log) {
    QStringList wrong;
    if (model.count() != static_cast<int>(log.size()))
        wrong.append(QStringLiteral("%1 rows for %2 runs").arg(model.count()).arg(log.size()));
    // Bounded by the shorter of the two, so that a wrong row count is reported above without
    // reading past the end of the log.
    for (int row = 0; row < model.count() && row < static_cast<int>(log.size()); ++row) {
        const AuditEntry* held = model.entryAt(row);
        // The whole entry is compared although the message names just the outputs, so two equal
        // labels in a message mean that another field differs.
        if (held && !(*held == log[static_cast<std::size_t>(row)]))
            wrong.append(QStringLiteral("%1: %2 for %3")
                             .arg(row)
                             .arg(QString::fromStdString(held->output), QString::fromStdString(log[row].output)));
        if (!held && !model.get(row).value("placeholder").toBool()) wrong.append(QStringLiteral("%1: no run").arg(row));
    }
    return wrong;
}

// Counts the rows for which the model holds no entry.
int placeholders(const AuditLogPageModel& model) {
    int count = 0;
    for (int row = 0; row < model.count(); ++row) count += model.entryAt(row) ? 0 : 1;
    return count;
}

}  // namespace

// The audit page's rows over a temporary database, read on a pool of its own.
class AuditLogPageModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::ScopedDataRoot> root;
    std::shared_ptr<AuditLogStore> store;
    std::unique_ptr<QThreadPool> pool;

    // Runs the event loop until the model stops loading. It returns at once if no read was
    // started, so it also serves for wishes that need none.
    void waitIdle(AuditLogPageModel& model) {
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), kStateTimeoutMs);
    }
    void fetchAndWait(AuditLogPageModel& model, int first, int last) {
        model.fetchRows(first, last);
        waitIdle(model);
    }
    // Wishes for the whole range, which one read fills however large the gap between head and tail
    // is.
    void readAll(AuditLogPageModel& model) {
        fetchAndWait(model, 0, model.count() - 1);
        QVERIFY(!model.hasMore());
    }

private slots:
    // Runs before each test and each data row, so every one starts with an empty log.
    void init() {
        root = std::make_unique<testing::ScopedDataRoot>();
        store = std::make_shared<AuditLogStore>();
        pool = std::make_unique<QThreadPool>();
    }
    // The order matters: reads still running on the pool use the store, and the store's database
    // lies under the data root.
    void cleanup() {
        pool->waitForDone();
        pool.reset();
        store.reset();
        root.reset();
    }

    void theFirstReadHoldsAPageAndARowForEveryRunOfTheLog() {
        // 250 runs over five minutes, recorded out of order: reads split ties.
        const char* minutes[] = {"2026-03-01 09:30", "2026-03-02 08:00", "2026-02-28 23:59", "2026-03-02 08:01",
                                 "2026-03-01 09:30"};
        // The first and last entries of the array are the same minute, so 100 runs share 09:30 and
        // the other three minutes have 50 each.
        for (int i = 0; i < 250; ++i) store->append(makeRun("r" + QString::number(i).toStdString(), minutes[i % 5]));

        AuditLogPageModel model(store, *pool);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.refresh();
        // The model has to report loading as soon as refresh returns; otherwise the wait below
        // would end before the read began.
        QVERIFY(model.loading());
        waitIdle(model);
        QVERIFY(model.loaded());
        QCOMPARE(model.count(), 250);
        QVERIFY(model.hasMore());
        // 250 rows less the 100 of the first read. Row 99 is thus the last one read and row 100
        // the first placeholder, whose texts are blank.
        QCOMPARE(placeholders(model), 150);
        const QVariantMap unread = model.get(100);
        QCOMPARE(unread.value("placeholder").toBool(), true);
        QCOMPARE(unread.value("id").toString(), QString());
        QCOMPARE(unread.value("flowName").toString(), QString());
        QCOMPARE(model.get(99).value("placeholder").toBool(), false);

        const std::vector<AuditEntry> expected = storeEntries(*store);
        QCOMPARE(misplacedRows(model, expected), QStringList{});
        readAll(model);
        QCOMPARE(outputs(model.readEntries()), outputs(expected));
        QVERIFY(model.readEntries() == expected);
        // The spy was in place before the first refresh, so neither the first load nor filling the
        // placeholders may reset the model.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.get(0).value("duration").toString(), QString("2.2s"));
        QCOMPARE(model.get(0).value("llmCost").toString(), QString("$0.12"));
        QCOMPARE(model.getByID(model.get(249).value("id").toString()).value("output"), model.get(249).value("output"));
    }

    void anEmptyLogLoadsNoRowsAndReadsNoFurther() {
        AuditLogPageModel model(store, *pool);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.refresh();
        waitIdle(model);
        QVERIFY(model.loaded());
        QCOMPARE(model.count(), 0);
        QVERIFY(!model.hasMore());
        // There is no row to read, so the wish must not start a read that would leave the page
        // loading.
        model.fetchRows(0, 10);
        QVERIFY(!model.loading());
    }

    // Rows wanted anywhere are read in one read from the nearer of the rows held, placeholders
    // turn into their runs in place, and every run read is the one at its place in the log.
    void wantedRowsAreReadInOneReadFromTheNearerEnd_data() {
        QTest::addColumn<QList<QPoint>>("wishes");  // first and last row wanted, in turn
        QTest::addColumn<QList<int>>("held");       // the rows read after each wish
        // Fifteen rows are wanted but 100 are read, 900 to 999. The second wish extends that tail
        // upwards to row 800, which makes 100 at the head and 200 at the tail.
        QTest::newRow("the last screen, then the rows above it") << QList<QPoint>{{985, 999}, {880, 899}}
                                                                 << QList<int>{200, 300};
        QTest::newRow("a screen a little below the first page") << QList<QPoint>{{120, 135}} << QList<int>{200};
        // With rows 0 to 99 and 900 to 999 held, reaching row 700 takes 200 rows from the tail but
        // 611 from the head to cover row 710.
        QTest::newRow("the middle, nearer the end") << QList<QPoint>{{985, 999}, {700, 710}} << QList<int>{200, 400};
        QTest::newRow("rows read already") << QList<QPoint>{{0, 50}, {-5, 3}} << QList<int>{100, 100};
        // A wish is cut to the rows that exist: the first becomes 990 to 999, and nothing is left
        // of the second.
        QTest::newRow("past either end") << QList<QPoint>{{990, 5000}, {-20, -1}} << QList<int>{200, 200};
        // Reading 100 to 200 takes 101 rows, more than the usual 100, giving 301 held. The last
        // wish closes the gap of 699 rows from 201 to 899.
        QTest::newRow("head and tail meet") << QList<QPoint>{{950, 999}, {100, 200}, {201, 949}}
                                             << QList<int>{200, 301, 1000};
    }
    void wantedRowsAreReadInOneReadFromTheNearerEnd() {
        QFETCH(QList<QPoint>, wishes);
        QFETCH(QList<int>, held);
        recordMinutes(*store, 1000);
        const std::vector<AuditEntry> log = storeEntries(*store);
        AuditLogPageModel model(store, *pool);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.refresh();
        waitIdle(model);
        // Watched from after the first load, because from then on the log does not change and rows
        // may only be filled, not added or removed.
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reads(&model, &AuditLogPageModel::loadingChanged);
        for (int i = 0; i < wishes.size(); ++i) {
            reads.clear();
            fetchAndWait(model, wishes[i].x(), wishes[i].y());
            // A read changes the loading state twice, on at its start and off at its end. Zero
            // changes means the rows were already held.
            QVERIFY2(reads.count() == 0 || reads.count() == 2, "one read at most");
            QCOMPARE(1000 - placeholders(model), held[i]);
            QCOMPARE(misplacedRows(model, log), QStringList{});
            for (int row = std::max(0, wishes[i].x()); row <= std::min(999, wishes[i].y()); ++row)
                QVERIFY2(model.entryAt(row), qPrintable(QStringLiteral("row %1 not read").arg(row)));
        }
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(removals.count(), 0);
        QCOMPARE(model.hasMore(), held.back() < 1000);
    }

    // A refresh with rows read at both ends: runs recorded since above all, below all, in the
    // stretch not read and recorded again each land at their place, with no reset.
    void aRefreshReReadsBothEndsAndPlacesTheRunsRecordedSince() {
        // Runs r100 to r499, newest first, put r499 at row 0 and r100 at row 399. After the wish
        // for the last rows, 0 to 99 and 300 to 399 are held.
        recordMinutes(*store, 400, 100);
        AuditLogPageModel model(store, *pool);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.refresh();
        waitIdle(model);
        fetchAndWait(model, 390, 399);
        QCOMPARE(placeholders(model), 200);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        const QString lastHeld = model.get(399).value("id").toString();

        recordMinutes(*store, 1, 600);  // the newest
        recordMinutes(*store, 1, 0);    // older than all
        recordMinutes(*store, 1, 250);  // in the stretch not read, after the run of its minute
        // The log is in recorded order, so index 350 is minute 100 + 350. The copy keeps its id,
        // which makes the append replace the run instead of adding one.
        AuditRun again = store->load().runs[350];  // "r450", held at the head: recorded again, it stays in place
        again.status = "Failed";
        store->append(again);
        model.refresh();
        waitIdle(model);

        const std::vector<AuditEntry> log = storeEntries(*store);
        QCOMPARE(misplacedRows(model, log), QStringList{});
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.get(0).value("output").toString(), QString("r600"));
        // 400 runs and three new ones make 403 rows; the run recorded again adds none.
        QCOMPARE(model.get(402).value("output").toString(), QString("r0"));
        // The rows have shifted by now, so the lookup has to follow the id and not the old row
        // number.
        QCOMPARE(model.getByID(lastHeld).value("output").toString(), QString("r100"));
        QCOMPARE(model.getByID(QString::fromStdString(again.id.text())).value("status").toString(), QString("Failed"));
        // The 200 rows unread before plus the second run of minute 250, which falls between head
        // and tail. The newest and the oldest run were read with the ends.
        QCOMPARE(placeholders(model), 201);
        // The three new runs belong at three separate places, so they cannot arrive in a single
        // insertion.
        QVERIFY(inserts.count() >= 3);
        readAll(model);
        QVERIFY(model.readEntries() == log);

        // Once every row is held, a refresh reads them all again; a run older than all comes in
        // as a row not read yet, at the end.
        store->append(makeRun("ancient", "2025-12-31 23:59", 0));
        model.refresh();
        waitIdle(model);
        QCOMPARE(model.count(), 404);
        QCOMPARE(model.get(402).value("output").toString(), QString("r0"));
        QCOMPARE(model.get(403).value("placeholder").toBool(), true);
        fetchAndWait(model, 403, 403);
        QCOMPARE(model.get(403).value("output").toString(), QString("ancient"));
        QCOMPARE(misplacedRows(model, storeEntries(*store)), QStringList{});

        // An emptied log empties the rows, without a reset.
        store->save(AuditLogDocument{});
        model.refresh();
        waitIdle(model);
        QCOMPARE(model.count(), 0);
        QVERIFY(!model.hasMore());
        QCOMPARE(resets.count(), 0);
    }

    void aRefreshOrARowWishAskedForDuringAReadFollowsIt() {
        recordMinutes(*store, 300);
        AuditLogPageModel model(store, *pool);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.refresh();
        waitIdle(model);
        model.fetchRows(290, 299);
        model.fetchRows(150, 160);  // the later wish replaces the earlier one
        QVERIFY(model.loading());
        // Recorded while the model is still loading, so this run can reach the rows only through
        // the refresh asked for next.
        recordMinutes(*store, 1, 900);
        model.refresh();
        // Waits for the outcome of both requests, not just for an idle model. Row 151 lies in the
        // wanted stretch whether or not the new run at row 0 has already moved it down by one.
        QTRY_VERIFY_WITH_TIMEOUT(model.count() == 301 && model.entryAt(151) && !model.loading(), kStateTimeoutMs);
        QCOMPARE(model.get(0).value("output").toString(), QString("r900"));
        QCOMPARE(misplacedRows(model, storeEntries(*store)), QStringList{});
    }

    void aRunsDetailComesWithItsStepsMappedForTheSheet() {
        AuditRun run = makeRun("detailed", "2026-01-01 10:00", 3);
        run.outputFolder = "/x";
        store->append(run);
        AuditLogPageModel model(store, *pool);
        QSignalSpy loaded(&model, &AuditLogPageModel::runDetailLoaded);
        QSignalSpy failed(&model, &AuditLogPageModel::runDetailFailed);

        // No refresh comes first: a run's detail is read by its id and does not need the run's row
        // to be held.
        model.loadRunDetail(QString::fromStdString(run.id.text()));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kStateTimeoutMs);
        // The second argument of the signal carries the detail, with the run's own fields nested
        // under "run".
        const QVariantMap detail = loaded.at(0).at(1).toMap();
        QCOMPARE(detail.value("flowName").toString(), QString("Flow detailed"));
        const QVariantMap record = detail.value("run").toMap();
        QCOMPARE(record.value("outputSummary").toString(), QString("detailed"));
        QCOMPARE(record.value("outputFolder").toString(), QString("/x"));
        QCOMPARE(record.value("duration").toString(), QString("2.2s"));
        QCOMPARE(record.value("stepTimings").toList().size(), 3);
        QCOMPARE(record.value("stepRecords").toList().size(), 3);

        const QString unknown = QString::fromStdString(UUID::random().text());
        model.loadRunDetail(unknown);
        model.loadRunDetail("not an id");
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, kStateTimeoutMs);
        // The text that is no id was asked for second but its failure arrives first; the test
        // relies on that order.
        QCOMPARE(failed.at(0).at(1).toString(), "Audit run not found: not an id");
        QCOMPARE(failed.at(1).at(1).toString(), "Audit run not found: " + unknown);
    }

    void aFailedReadSaysWhatFailedAndReadsAgainOnlyOnARefresh() {
        recordMinutes(*store, 300);
        AuditLogPageModel model(store, *pool);
        model.refresh();
        waitIdle(model);
        // A folder where the database file was: every read fails.
        std::filesystem::remove(store->databaseURL());
        // SQLite's side files go too, so that nothing of the old database remains beside the
        // folder that takes its place.
        std::filesystem::remove(store->databaseURL().string() + "-wal");
        std::filesystem::remove(store->databaseURL().string() + "-shm");
        std::filesystem::create_directories(store->databaseURL());
        QSignalSpy failures(&model, &AuditLogPageModel::failed);
        fetchAndWait(model, 290, 299);
        QCOMPARE(failures.count(), 1);
        QVERIFY(failures.at(0).at(0).toString().startsWith("Audit SQLite access failed: "));
        // A failed read leaves the rows as they were: all 300 remain, with the 100 of the first
        // read still held.
        QCOMPARE(model.count(), 300);
        QCOMPARE(placeholders(model), 200);
        // The same wish again must not start a read after a failure, or a view that keeps asking
        // for its visible rows would fail over and over. A refresh does try again, hence the
        // second failure below.
        model.fetchRows(290, 299);
        QVERIFY(!model.loading());
        model.refresh();
        waitIdle(model);
        QCOMPARE(failures.count(), 2);
    }
};

// Needs no display, as the model is tested without any view. The moc file is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AuditLogPageModelTest)
#include "AuditLogPageModelTest.moc"
