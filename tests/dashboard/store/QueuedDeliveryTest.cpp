#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QtTest>

#include "support/StateTimeout.h"

using vantrel::testing::kStateTimeoutMs;

// The harness the store tests build on: a QCoreApplication with its event loop, no window, and
// work done on a pool whose outcome comes back to the GUI thread as a queued call.
class QueuedDeliveryTest : public QObject {
    Q_OBJECT

private slots:
    void runsWithoutAWindow() {
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
        QVERIFY(QCoreApplication::instance() != nullptr);
    }

    void workerOutcomeArrivesOnTheGuiThreadInOrder() {
        QThreadPool pool;
        QObject receiver;
        QList<int> delivered;
        QList<QThread*> deliveringThreads;
        for (int job = 0; job < 3; ++job) {
            // Submitted one after the other so the queued calls are posted in job order.
            QtConcurrent::run(&pool, [&receiver, &delivered, &deliveringThreads, job] {
                QMetaObject::invokeMethod(
                    &receiver,
                    [&delivered, &deliveringThreads, job] {
                        delivered.append(job);
                        deliveringThreads.append(QThread::currentThread());
                    },
                    Qt::QueuedConnection);
            }).waitForFinished();
        }
        pool.waitForDone();
        QVERIFY(delivered.isEmpty());  // nothing runs before the event loop turns
        QTRY_COMPARE_WITH_TIMEOUT(delivered, (QList<int>{0, 1, 2}), kStateTimeoutMs);
        for (QThread* thread : deliveringThreads) QCOMPARE(thread, QCoreApplication::instance()->thread());
    }
};

QTEST_GUILESS_MAIN(QueuedDeliveryTest)
#include "QueuedDeliveryTest.moc"
