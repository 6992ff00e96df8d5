/*
 * Checks that a wake is reported only when logind itself announces the end of a sleep. The test
 * starts its own bus daemon, opens three connections to it and sends sleep signals from two of
 * them while the third feeds the wake source. The order of steps carries the proof: subscriptions
 * are confirmed first, then the false signal, the real ones and finally a marker go out. Once the
 * marker has arrived, the number of wakes is final.
 */
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "dashboard/scheduling/LogindWakeSource.h"
#include "support/StateTimeout.h"

using vantrel::LogindWakeSource;
using vantrel::SystemWakeSource;
using vantrel::testing::kStateTimeoutMs;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

// Only builds the message. The bus adds the sender when a connection sends it, so logind and the
// impostor can send identical content.
QDBusMessage prepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("PrepareForSleep"));
    signal << start;
    return signal;
}

// Waits until the bus has handled everything this connection sent before.
void flush(const QDBusConnection& connection) {
    // The ping goes to the bus daemon itself. It handles one connection's messages in order, so
    // its reply means that everything sent earlier has been dealt with.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // On failure this leaves only flush, not the calling test, though the failure is still
    // recorded.
    QCOMPARE(connection.call(ping).type(), QDBusMessage::ReplyMessage);
}

}  // namespace

// Counts a test signal that the fake logind sends after everything else: once it has arrived, every
// signal sent before it has been delivered too.
class Marker : public QObject {
    Q_OBJECT
public:
    bool seen = false;
public slots:
    void mark() { seen = true; }
};

// A private bus daemon stands in for the system bus; one connection plays logind, another a peer
// that only pretends to be it.
class LogindWakeSourceTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        // The daemon picks the socket name inside the temporary folder and prints the resulting
        // address. With --nofork it remains this child process, so terminate() later reaches it.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--address=unix:dir=") + folder_.path()});
        QVERIFY2(daemon_.waitForStarted(), "dbus-daemon (package dbus) is needed");
        // A started process may not be listening yet; the printed address line is what the
        // connections need.
        QVERIFY(daemon_.waitForReadyRead(kStateTimeoutMs));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
    }

    void cleanupTestCase() {
        // Qt keeps connections by name beyond the objects in the test, so they are closed
        // explicitly while the daemon is still running.
        for (const char* name : {"listener", "logind", "impostor"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        daemon_.terminate();
        QVERIFY(daemon_.waitForFinished());
    }

    void onlyLogindsResumeIsAWake() {
        QDBusConnection logind = QDBusConnection::connectToBus(address_, QStringLiteral("logind"));
        QDBusConnection impostor = QDBusConnection::connectToBus(address_, QStringLiteral("impostor"));
        QDBusConnection listener = QDBusConnection::connectToBus(address_, QStringLiteral("listener"));
        QVERIFY(logind.isConnected() && impostor.isConnected() && listener.isConnected());
        // Owning this name is the only thing that sets this connection apart from the impostor.
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        LogindWakeSource source(listener);
        QVERIFY(source.isListening());
        QSignalSpy wakes(&source, &SystemWakeSource::woke);
        Marker marker;
        // The empty service name accepts the marker from any sender.
        QVERIFY(listener.connect(QString(), QStringLiteral("/test"), QStringLiteral("org.vantrel.Test"),
                                 QStringLiteral("Marker"), &marker, SLOT(mark())));
        flush(listener);  // the subscriptions are in place

        // Carries the same value as a real resume, so a source that ignored the sender would count
        // two wakes.
        QVERIFY(impostor.send(prepareForSleep(false)));
        // The bus promises no order between different connections. Waiting here puts the
        // impostor's signal ahead of logind's, and so ahead of the marker.
        flush(impostor);
        QVERIFY(logind.send(prepareForSleep(true)));   // going to sleep
        QVERIFY(logind.send(prepareForSleep(false)));  // back
        QVERIFY(logind.send(QDBusMessage::createSignal(QStringLiteral("/test"), QStringLiteral("org.vantrel.Test"),
                                                       QStringLiteral("Marker"))));
        // Runs the event loop while waiting, which the queued D-Bus signals need to be delivered.
        QTRY_VERIFY_WITH_TIMEOUT(marker.seen, kStateTimeoutMs);
        // Of three sleep signals only logind's false one counts: the impostor's has the wrong
        // sender and logind's true one announces a sleep.
        QCOMPARE(wakes.count(), 1);
    }

    void withoutABusItStaysSilent() {
        // No connection was opened under this name, so the object is a disconnected one, and
        // building a source on it must still work.
        const QDBusConnection nowhere(QStringLiteral("never-connected"));
        LogindWakeSource source(nowhere);
        QVERIFY(!source.isListening());
    }
};

// Supplies an application object without a GUI, whose event loop the D-Bus delivery needs. The moc
// file is included below because the Q_OBJECT classes are defined in a source file.
QTEST_GUILESS_MAIN(LogindWakeSourceTest)
#include "LogindWakeSourceTest.moc"
