// The start-up floor: a Qt Quick window with one text, nothing else. With VANTREL_STARTUP_PROBE=<folder>
// it writes "startup-timings.json" in the same shape as vantrel's probe (first frame after main, and
// the resident memory two seconds later), then quits.
#include <chrono>
#include <iostream>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {

// Takes the number from the `VmRSS:` line: "VmRSS:   51234 kB" loses its six-character label, is
// trimmed to "51234 kB" and yields 51234. The result is -1 when the file can't be opened or has no
// such line.
qint64 residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before the application object exists, so that Qt's own set-up counts towards the first
    // frame.
    const auto started = std::chrono::steady_clock::now();
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/StartupFloor/Floor.qml")));
    // A failed load leaves no root objects, and a root that is not a window fails the cast; both
    // end as null.
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::cerr << "The start-up floor's window could not be loaded" << std::endl;
        return 1;
    }

    const QString folder = qEnvironmentVariable("VANTREL_STARTUP_PROBE");
    if (folder.isEmpty()) return QGuiApplication::exec();

    // Negative means that no frame has been seen yet. The handlers capture this and other locals
    // of `main` by reference, which holds because they run inside `exec()`, before `main` returns.
    double firstFrameMs = -1;
    // The signal can come from the render thread. The queued connection runs the handler on the
    // application's thread, where the timer has an event loop and `firstFrameMs` is touched by one
    // thread only.
    QObject::connect(window, &QQuickWindow::frameSwapped, &application, [&] {
        // The signal comes with every frame, and only the first may set the time and start the
        // timer.
        if (firstFrameMs >= 0) return;
        firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        QTimer::singleShot(2000, &application, [&] {
            QJsonObject timings{{QStringLiteral("firstFrameMs"), firstFrameMs},
                                {QStringLiteral("settledResidentKB"), residentKilobytes()}};
            QDir().mkpath(folder);
            QFile file(QDir(folder).filePath(QStringLiteral("startup-timings.json")));
            // The write is tried only if the file opened, and it must report more than zero bytes
            // to count as saved.
            const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                               file.write(QJsonDocument(timings).toJson()) > 0;
            if (!saved) std::cerr << "The start-up floor could not write to " << folder.toStdString() << std::endl;
            // This code becomes the return value of `exec()`, and so the process's exit code.
            QGuiApplication::exit(saved ? 0 : 1);
        });
    }, Qt::QueuedConnection);
    return QGuiApplication::exec();
}
