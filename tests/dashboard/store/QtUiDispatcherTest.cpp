#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QtTest/QtTest>

#include "dashboard/store/QtUiDispatcher.h"
#include "support/StateTimeout.h"

using vantrel::QtUiDispatcher;
using vantrel::UiDispatchTicket;
using vantrel::testing::kStateTimeoutMs;

class QtUiDispatcherTest : public QObject {
    Q_OBJECT

private slots:
    void jobsRunOnTheGuiThreadInPostOrderAndReleaseTheirPosters() {
        QtUiDispatcher dispatcher;
        std::vector<int> order;
        std::vector<QThread*> threads;
        std::latch released(2);
        std::mutex postMutex;  // makes the two threads' posts interleave in a known order
        int nextJob = 0;
        const auto poster = [&] {
            for (int i = 0; i < 5; ++i) {
                UiDispatchTicket ticket;
                {
                    std::lock_guard lock(postMutex);
                    const int job = nextJob++;
                    ticket = dispatcher.post([&order, &threads, job] {
                        order.push_back(job);
                        threads.push_back(QThread::currentThread());
                    });
                }
                if (i == 4) {
                    ticket.wait();
                    released.count_down();
                }
            }
        };
        std::thread first(poster), second(poster);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t{10}, kStateTimeoutMs);
        first.join();
        second.join();
        QVERIFY(released.try_wait());
        for (int i = 0; i < 10; ++i) QCOMPARE(order[static_cast<std::size_t>(i)], i);
        for (QThread* thread : threads) QCOMPARE(thread, QCoreApplication::instance()->thread());
    }

    void aJobQueuedWhenTheDispatcherEndsNeverRuns() {
        bool ran = false;
        UiDispatchTicket ticket;
        {
            QtUiDispatcher dispatcher;
            ticket = dispatcher.post([&ran] { ran = true; });
        }
        ticket.wait();  // released by the close, not by the job
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        QVERIFY(!ticket.ran());
    }

    void aThrowingJobDoesNotStopTheOnesBehindIt() {
        QtUiDispatcher dispatcher;
        bool after = false;
        dispatcher.post([] { throw std::runtime_error("job failed"); });
        auto ticket = dispatcher.post([&after] { after = true; });
        QTest::ignoreMessage(QtWarningMsg, "[quarix] A UI job failed: job failed");
        QTRY_VERIFY_WITH_TIMEOUT(after, kStateTimeoutMs);
        QVERIFY(ticket.ran());
    }
};

QTEST_GUILESS_MAIN(QtUiDispatcherTest)
#include "QtUiDispatcherTest.moc"
