#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <QObject>
#include <QSize>
#include <QString>

class QQuickWindow;

namespace vantrel {

// A start-up measurement for smoke runs, switched on by VANTREL_STARTUP_PROBE=<folder>: it notes
// when each start-up stage ended, saves the main window's first frame as "first-frame.png" and the
// times as "startup-timings.json" in the folder, with the resident memory two seconds after that
// frame and the renderer that drew it, then reports that it is done.
class StartupProbe : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    static constexpr const char* environmentKey = "VANTREL_STARTUP_PROBE";
    static constexpr std::chrono::milliseconds settleTime{2000};

    StartupProbe(QString folder, Clock::time_point start, QObject* parent = nullptr);

    // The probe asked for by the environment, if any.
    static std::unique_ptr<StartupProbe> fromEnvironment(Clock::time_point start);

    // Notes that the stage `name` ended now.
    void mark(const QString& name);
    // Waits for the window's first frame, then writes both files.
    void watch(QQuickWindow* window);

signals:
    void finished(bool saved);

private:
    void firstFrameShown(QQuickWindow* window);
    void writeTimings(bool saved);
    // The process's resident set in kB, or -1 when it cannot be read.
    static qint64 residentKilobytes();

    QString folder_;
    Clock::time_point start_;
    std::vector<std::pair<QString, double>> marks_;
    bool frameTaken_ = false;
    QSize frameSize_;
    // "software" for Qt Quick's raster renderer, else the graphics API ("opengl", "vulkan").
    QString sceneGraphBackend_;
};

}  // namespace vantrel
