#include "dashboard/models/AuditLogPageModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest/QtTest>

#include <memory>
#include <string>
#include <vector>

#include "../WholeLogFigures.h"
#include "support/TempDir.h"

using namespace vantrel;

namespace {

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
    for (AuditEntry& entry : entries) {
        entry.stepTimings.clear();
        entry.stepRecords.clear();
    }
    return entries;
}

QStringList outputs(const std::vector<AuditEntry>& entries) {
    QStringList list;
    for (const AuditEntry& entry : entries) list.append(QString::fromStdString(entry.output));
    return list;
}

}  // namespace

// The audit page's rows over a temporary database, read on a pool of its own.
class AuditLogPageModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::ScopedDataRoot> root;
    std::shared_ptr<AuditLogStore> store;
    std::unique_ptr<QThreadPool> pool;

    void waitIdle(AuditLogPageModel& model) {
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 10000);
    }
    void readAllPages(AuditLogPageModel& model) {
        while (model.hasMore()) {
            model.fetchNextPage();
            waitIdle(model);
        }
    }

private slots:
    void init() {
        root = std::make_unique<testing::ScopedDataRoot>();
        store = std::make_shared<AuditLogStore>();
        pool = std::make_unique<QThreadPool>();
    }
    void cleanup() {
        pool->waitForDone();
        pool.reset();
        store.reset();
        root.reset();
    }

    void pagesFollowTheStoresOrderSameMinuteTiesIncluded() {
        // 250 runs over five minutes, recorded out of order: pages of 100 split ties.
        const char* minutes[] = {"2026-03-01 09:30", "2026-03-02 08:00", "2026-02-28 23:59", "2026-03-02 08:01",
                                 "2026-03-01 09:30"};
        for (int i = 0; i < 250; ++i) store->append(makeRun("r" + QString::number(i).toStdString(), minutes[i % 5]));

        AuditLogPageModel model(store, *pool);
        QVERIFY(model.canFetchMore(QModelIndex()));
        model.fetchNextPage();
        QVERIFY(model.loading());
        QVERIFY(!model.canFetchMore(QModelIndex()));
        model.fetchNextPage();  // one read at a time
        waitIdle(model);
        QCOMPARE(model.count(), 100);
        QVERIFY(model.loaded());
        QVERIFY(model.hasMore());
        // The tester may read the next page itself.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        waitIdle(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        readAllPages(model);
        QCOMPARE(model.count(), 250);
        QVERIFY(!model.canFetchMore(QModelIndex()));
        QCOMPARE(resets.count(), 0);

        const std::vector<AuditEntry> expected = storeEntries(*store);
        QCOMPARE(outputs(model.rows()), outputs(expected));
        QVERIFY(model.rows() == expected);
        QCOMPARE(model.get(0).value("duration").toString(), QString("2.2s"));
        QCOMPARE(model.get(0).value("llmCost").toString(), QString("$0.12"));
    }

    void anEmptyLogLoadsNoRowsAndReadsNoFurther() {
        AuditLogPageModel model(store, *pool);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.refresh();
        waitIdle(model);
        QVERIFY(model.loaded());
        QCOMPARE(model.count(), 0);
        QVERIFY(!model.hasMore());
    }

    void aRefreshReReadsTheHeldRowsAndPutsNewRunsOnTopWithoutAReset() {
        for (int i = 0; i < 150; ++i) store->append(makeRun("old" + std::to_string(i), "2026-01-01 10:00"));
        AuditLogPageModel model(store, *pool);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.fetchNextPage();
        waitIdle(model);
        QCOMPARE(model.count(), 100);
        const QString held = model.get(99).value("id").toString();

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        AuditRun newest = makeRun("newest", "2026-02-01 08:00");
        store->append(newest);
        AuditRun renamed = store->load().runs[3];
        renamed.status = "Failed";  // re-recorded: it moves to the end of its minute, beyond the page
        store->append(renamed);
        model.refresh();
        waitIdle(model);

        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 1);
        QCOMPARE(inserts.at(0).at(1).toInt(), 0);
        QCOMPARE(model.get(0).value("output").toString(), QString("newest"));
        QCOMPARE(model.get(99).value("id").toString(), held);
        QCOMPARE(model.count(), 100);  // the 99 still held and the new one
        readAllPages(model);
        QVERIFY(model.rows() == storeEntries(*store));

        // Once every row is held, a refresh reads them all again, runs older than all included.
        store->append(makeRun("oldest", "2025-01-01 00:00"));
        model.refresh();
        waitIdle(model);
        QCOMPARE(model.count(), 152);
        QCOMPARE(model.get(151).value("output").toString(), QString("oldest"));
        QVERIFY(model.rows() == storeEntries(*store));

        // An emptied log empties the rows, row by row.
        store->save(AuditLogDocument{});
        model.refresh();
        waitIdle(model);
        QCOMPARE(model.count(), 0);
        QCOMPARE(resets.count(), 0);
    }

    void aRefreshAskedForDuringAReadFollowsIt() {
        store->append(makeRun("first", "2026-01-01 10:00"));
        AuditLogPageModel model(store, *pool);
        model.fetchNextPage();
        store->append(makeRun("second", "2026-01-02 10:00"));
        model.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(model.count(), 2, 10000);
        waitIdle(model);
        QCOMPARE(model.get(0).value("output").toString(), QString("second"));
    }

    void aRunsDetailComesWithItsStepsMappedForTheSheet() {
        AuditRun run = makeRun("detailed", "2026-01-01 10:00", 3);
        run.outputFolder = "/x";
        store->append(run);
        AuditLogPageModel model(store, *pool);
        QSignalSpy loaded(&model, &AuditLogPageModel::runDetailLoaded);
        QSignalSpy failed(&model, &AuditLogPageModel::runDetailFailed);

        model.loadRunDetail(QString::fromStdString(run.id.text()));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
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
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 10000);
        QCOMPARE(failed.at(0).at(1).toString(), "Audit run not found: not an id");
        QCOMPARE(failed.at(1).at(1).toString(), "Audit run not found: " + unknown);
    }

    void aFailedReadSaysWhatFailedAndStopsPaging() {
        // A folder where the database file should be: every read fails.
        auto broken = std::make_shared<AuditLogStore>(root->path() / "folder.sqlite", root->path() / "none.json");
        std::filesystem::create_directories(root->path() / "folder.sqlite");
        AuditLogPageModel failing(broken, *pool);
        QSignalSpy failures(&failing, &AuditLogPageModel::failed);
        failing.fetchNextPage();
        waitIdle(failing);
        QCOMPARE(failures.count(), 1);
        QVERIFY(failures.at(0).at(0).toString().startsWith("Audit SQLite access failed: "));
        QVERIFY(!failing.hasMore());
        QCOMPARE(failing.count(), 0);
    }
};

QTEST_GUILESS_MAIN(AuditLogPageModelTest)
#include "AuditLogPageModelTest.moc"
