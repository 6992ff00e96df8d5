/*
 * Measures one start-up and reports it once. Callers add stage times with mark and hand the window
 * to watch; its first swapped frame is timed, grabbed and saved, and after the settle time
 * writeTimings stores the collected values and emits finished. The `saved` flag runs through both
 * steps, so one failure anywhere makes the result false.
 */
#include "app/shell/StartupProbe.h"

#include <iostream>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTimer>

#include "app/shell/SceneGraphBackend.h"

namespace vantrel {

StartupProbe::StartupProbe(QString folder, Clock::time_point start, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), start_(start) {}

std::unique_ptr<StartupProbe> StartupProbe::fromEnvironment(Clock::time_point start) {
    const QString folder = qEnvironmentVariable(environmentKey);
    if (folder.trimmed().isEmpty()) return nullptr;
    return std::make_unique<StartupProbe>(folder, start);
}

void StartupProbe::mark(const QString& name) {
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start_;
    marks_.emplace_back(name, elapsed.count());
}

void StartupProbe::watch(QQuickWindow* window) {
    // The signal comes from the render thread; the grab happens on this one.
    connect(window, &QQuickWindow::frameSwapped, this, [this, window] { firstFrameShown(window); }, Qt::QueuedConnection);
}

void StartupProbe::firstFrameShown(QQuickWindow* window) {
    // The signal comes again with each later frame; only the first is measured.
    if (frameTaken_) return;
    frameTaken_ = true;
    // Marked before the grab, so that grabbing and saving the picture do not count as start-up
    // time.
    mark(QStringLiteral("firstFrame"));

    bool saved = QDir().mkpath(folder_);
    const QImage frame = window->grabWindow();
    saved = saved && !frame.isNull() && frame.save(QDir(folder_).filePath(QStringLiteral("first-frame.png")));
    frameSize_ = frame.size();
    sceneGraphBackend_ = sceneGraphBackendName(window);
    // What the settled application holds: the bootstrap and the first layout passes are done by then.
    QTimer::singleShot(settleTime, this, [this, saved] { writeTimings(saved); });
}

qint64 StartupProbe::residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        bool ok = false;
        // For "VmRSS:   123456 kB", mid(6) cuts the label, trimming the padding leaves "123456
        // kB", and the first part is the number.
        const qint64 kilobytes = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kilobytes : -1;
    }
    return -1;
}

void StartupProbe::writeTimings(bool saved) {
    QJsonObject timings;
    // The stage "firstFrame" becomes "firstFrameMs"; a stage marked twice keeps its later time,
    // since insert replaces.
    for (const auto& [name, milliseconds] : marks_) timings.insert(name + QStringLiteral("Ms"), milliseconds);
    timings.insert(QStringLiteral("frameWidth"), frameSize_.width());
    timings.insert(QStringLiteral("frameHeight"), frameSize_.height());
    timings.insert(QStringLiteral("settledResidentKB"), residentKilobytes());
    timings.insert(QStringLiteral("sceneGraphBackend"), sceneGraphBackend_);
    QFile file(QDir(folder_).filePath(QStringLiteral("startup-timings.json")));
    // Evaluation stops at the first failure: when the picture was not saved, the timings file is
    // not even opened.
    saved = saved && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(QJsonDocument(timings).toJson()) > 0;
    file.close();
    if (!saved) std::cerr << "Vantrel: the start-up probe could not write to " << folder_.toStdString() << std::endl;
    emit finished(saved);
}

}  // namespace vantrel
