#include "dashboard/store/SerialDocumentWriter.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QtTest/QtTest>

#include <stdexcept>
#include <string>

// The owner hears of every finished write on its own thread: the written document, or the
// error's text when the write threw.
class SerialDocumentWriterTest : public QObject {
    Q_OBJECT

private slots:
    void reportsWrittenDocumentsAndFailuresOnTheOwnersThread() {
        QObject owner;
        QStringList reports;
        QList<QThread*> reportingThreads;
        const auto record = [&](const std::string& report) {
            reports.append(QString::fromStdString(report));
            reportingThreads.append(QThread::currentThread());
        };
        vantrel::SerialDocumentWriter<std::string> writer(
            [](const std::string& document) {
                if (document == "bad") throw std::runtime_error("no room left on the disk");
            },
            &owner, [&](const std::string& message) { record("failed: " + message); },
            [&](const std::string& written) { record("written: " + written); });

        for (const char* document : {"a", "bad", "c"}) {
            writer.request(document);
            writer.waitUntilIdle();
        }
        QVERIFY(reports.isEmpty());
        QCoreApplication::processEvents();

        QCOMPARE(reports, (QStringList{"written: a", "failed: no room left on the disk", "written: c"}));
        for (QThread* thread : reportingThreads) QCOMPARE(thread, owner.thread());
    }
};

QTEST_GUILESS_MAIN(SerialDocumentWriterTest)
#include "SerialDocumentWriterTest.moc"
