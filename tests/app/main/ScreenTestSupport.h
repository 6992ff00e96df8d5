#pragma once

#include <functional>

#include <QImage>
#include <QMenu>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include "app/shell/TrayIcon.h"
#include "main/StateTimeout.h"

class QQuickItem;
class QQuickWindow;
class QWidget;

namespace vantrel::testing {

// A notification area that the test controls: available or not, and what was shown in it.
class FakeTrayIcon final : public TrayIcon {
public:
    explicit FakeTrayIcon(bool available = true) : available_(available) {}

    bool isAvailable() const override { return available_; }
    void setIcon(const QIcon& icon) override { icon_ = icon; }
    void setToolTip(const QString& text) override { toolTip_ = text; }
    void setContextMenu(QMenu* menu) override { menu_ = menu; }
    void setVisible(bool visible) override { visible_ = visible; }
    bool isVisible() const override { return visible_; }

    const QIcon& icon() const { return icon_; }
    const QString& toolTip() const { return toolTip_; }
    QMenu* menu() const { return menu_; }

private:
    bool available_;
    bool visible_ = false;
    QIcon icon_;
    QString toolTip_;
    QMenu* menu_ = nullptr;
};

// Registers the application's fonts, once in the program however often it is called, as the
// application registers them once before its first window. Each registration clears the GUI
// thread's font caches; with a window's render thread still holding a face from them, Qt frees
// that face twice when the program quits.
void registerApplicationFonts();

// Turns the event loop until `ready()` holds or the time passes; whether it holds. Wait for the
// state the test needs (the banner shown with its text), not for an animation's end value.
template <typename Predicate>
bool waitUntil(Predicate ready, int timeoutMs = kStateTimeoutMs) {
    return QTest::qWaitFor(ready, timeoutMs);
}

// Collects every QML warning printed while it lives, from whichever thread prints it, and still
// passes each message on to the handler installed before it, which it restores when it goes; the
// "[quarix] …" lines the design tokens print on standard output count as warnings too. One at a
// time.
class QmlWarningRecorder {
public:
    QmlWarningRecorder();
    ~QmlWarningRecorder();
    QmlWarningRecorder(const QmlWarningRecorder&) = delete;
    QmlWarningRecorder& operator=(const QmlWarningRecorder&) = delete;

    // The warnings printed since the last take, oldest first.
    QStringList take();
};

// Grabs the window (waiting for it to be exposed) and saves it as <screenshots>/<name>.png, where
// CI keeps it. Returns the grab.
QImage saveScreenshot(QQuickWindow* window, const QString& name);
// The same for a window of widgets (a dialog), as it is drawn now.
QImage saveScreenshot(QWidget* window, const QString& name);

// Asks the window for a frame and waits until it reaches the screen, so that positions are final.
// False when none came within the time.
bool waitForFrame(QQuickWindow* window, int timeoutMs = kStateTimeoutMs);

// Waits frame by frame until `measure` reads the same three frames running. False when a frame did
// not come or the reading still changed at the end of the time.
bool waitUntilSteady(QQuickWindow* window, const std::function<QVariant()>& measure,
                     int timeoutMs = kStateTimeoutMs);

// Waits until `item` stands still on its window, so that a click aimed at it lands on it: the error
// banner moving in or out carries what lies under it along. True at once for a window that draws
// nothing.
bool waitUntilStill(QQuickItem* item, int timeoutMs = kStateTimeoutMs);

// One turn of a mouse wheel at `at` (scene coordinates), `delta` eighths of a degree (120 is one
// click; negative scrolls down), delivered as the window system would.
void wheel(QQuickWindow* window, QPointF at, int delta);

// True when every pixel has the same colour: nothing was drawn.
bool isBlank(const QImage& image);

// The item of the window whose objectName is `name`, or null.
QQuickItem* findItem(QQuickWindow* window, const QString& name);

// `root` or the first of its visual descendants (delegates and loaded items included) whose
// objectName is `name`, or null.
QQuickItem* findItemBelow(QQuickItem* root, const QString& name);

// Items of the window that a person can operate or that carry text, whose accessible name is
// empty; each as "<objectName or class>".
QStringList itemsWithoutAccessibleName(QQuickWindow* window);

}  // namespace vantrel::testing
