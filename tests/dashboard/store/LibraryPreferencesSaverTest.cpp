#include "dashboard/store/LibraryPreferencesSaver.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/AppSupportPaths.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "support/TempDir.h"

using vantrel::FlowLibraryPreferencesDocument;
using vantrel::FlowLibraryPreferencesStore;
using vantrel::LibraryPreferencesSaver;

namespace {

FlowLibraryPreferencesDocument edit(int number) {
    FlowLibraryPreferencesDocument document;
    document.uncategorizedFlowIDs = {"flow-" + std::to_string(number)};
    return document;
}

// Counts the writes that run at the same moment and keeps what was written, in order.
struct WriteLog {
    std::mutex mutex;
    std::vector<FlowLibraryPreferencesDocument> written;
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};

    void enter() {
        const int now = ++inFlight;
        int seen = mostInFlight.load();
        while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
        }
    }
    void leave(const FlowLibraryPreferencesDocument& document) {
        {
            std::lock_guard lock(mutex);
            written.push_back(document);
        }
        --inFlight;
    }
};

}  // namespace

class LibraryPreferencesSaverTest : public QObject {
    Q_OBJECT

private slots:
    void aBurstEndsWithTheLastDocumentWrittenOneAtATime() {
        vantrel::testing::ScopedDataRoot dataRoot;
        FlowLibraryPreferencesStore store;
        WriteLog log;
        LibraryPreferencesSaver saver([&](const FlowLibraryPreferencesDocument& document) {
            log.enter();
            store.save(document);
            log.leave(document);
        });
        QSignalSpy failures(&saver, &LibraryPreferencesSaver::saveFailed);

        for (int number = 1; number <= 50; ++number) saver.save(edit(number));
        saver.waitUntilIdle();
        QCoreApplication::processEvents();

        QCOMPARE(log.mostInFlight.load(), 1);
        QVERIFY(!log.written.empty());
        QVERIFY(log.written.size() <= 50u);
        QVERIFY(log.written.back() == edit(50));
        QVERIFY(store.load() == edit(50));
        QCOMPARE(failures.count(), 0);
    }

    void aRequestDuringAWriteReplacesTheWaitingCopy() {
        std::latch firstWriteStarted(1);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        WriteLog log;
        LibraryPreferencesSaver saver([&](const FlowLibraryPreferencesDocument& document) {
            log.enter();
            if (log.written.empty()) {
                firstWriteStarted.count_down();
                released.wait();
            }
            log.leave(document);
        });

        FlowLibraryPreferencesDocument document = edit(1);
        saver.save(document);
        firstWriteStarted.wait();
        // The saver keeps its own copy: later edits of the caller's document do not reach it.
        document.uncategorizedFlowIDs.push_back("edited after the request");
        for (int number = 2; number <= 50; ++number) saver.save(edit(number));
        release.set_value();
        saver.waitUntilIdle();

        QCOMPARE(log.written.size(), 2u);
        QVERIFY(log.written[0] == edit(1));
        QVERIFY(log.written[1] == edit(50));
        QCOMPARE(log.mostInFlight.load(), 1);
    }

    void aFailedWriteIsReportedOnceOnTheOwnersThread() {
        vantrel::testing::ScopedDataRoot dataRoot;
        const std::filesystem::path file = vantrel::AppSupportPaths::flowLibraryPreferencesURL();
        std::filesystem::create_directories(file);  // a folder where the file belongs
        FlowLibraryPreferencesStore store;
        QList<QThread*> reportingThreads;
        QStringList messages;
        LibraryPreferencesSaver saver(store);
        connect(&saver, &LibraryPreferencesSaver::saveFailed, this, [&](const QString& message) {
            messages.append(message);
            reportingThreads.append(QThread::currentThread());
        });

        saver.save(edit(1));
        saver.waitUntilIdle();
        QVERIFY(messages.isEmpty());  // posted, not called from the worker
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QString::fromStdString(file.string())), qPrintable(messages[0]));
        QCOMPARE(reportingThreads[0], QCoreApplication::instance()->thread());
        QVERIFY(std::filesystem::is_directory(file));

        // The saver keeps going: once the way is clear the next edit is written.
        std::filesystem::remove(file);
        saver.save(edit(2));
        saver.waitUntilIdle();
        QCoreApplication::processEvents();
        QCOMPARE(messages.size(), 1);
        QVERIFY(store.load() == edit(2));
    }

    void destroyingTheSaverFinishesTheWaitingWrite() {
        vantrel::testing::ScopedDataRoot dataRoot;
        FlowLibraryPreferencesStore store;
        {
            LibraryPreferencesSaver saver(store);
            saver.save(edit(1));
            saver.save(edit(2));
        }
        QVERIFY(store.load() == edit(2));
    }
};

QTEST_GUILESS_MAIN(LibraryPreferencesSaverTest)
#include "LibraryPreferencesSaverTest.moc"
