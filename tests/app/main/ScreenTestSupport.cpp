/*
 * Gives screen tests their tools around a window: collecting QML warnings, saving pictures,
 * waiting for frames, sending wheel turns, finding items by objectName and listing items without
 * an accessible name. Warnings arrive by two paths, the Qt message handler and a stream buffer put
 * in front of std::cout; both append to one mutex-guarded log, which take() empties. A recorder
 * sets up both paths and must be gone before the next is made. The waits build on each other:
 * waitUntilStill measures through waitUntilSteady, which draws through waitForFrame. The lookups
 * and the accessibility check walk the visual children depth first.
 */
#include "main/ScreenTestSupport.h"

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <utility>

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "app/design/QuarixFonts.h"
#include "app/shell/SceneGraphBackend.h"

namespace vantrel::testing {

namespace {

// Kept outside the recorder because a Qt message handler is a plain function pointer and carries
// no state of its own. The mutex is there because messages can come from a render thread while the
// test thread reads the lines.
struct WarningLog {
    std::mutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};

WarningLog& warningLog() {
    static WarningLog log;
    return log;
}

bool isQmlWarning(const QMessageLogContext& context, const QString& message) {
    // Either pointer may be null, and an empty string then simply matches none of the tests below.
    // One sign is enough: "Main.qml:12: x is not defined" counts by its text alone, whatever its
    // category.
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    const QString file = QString::fromLatin1(context.file ? context.file : "");
    // The engine's own complaints ("QQmlComponent: Created graphical object was not placed…") and
    // Qt Quick's ("QQuickItem::…") come under the default category and without a file.
    return category == "qml" || category == "js" || category.startsWith("qt.qml") || category.startsWith("qt.quick") ||
           file.endsWith(".qml") || message.contains(QRegularExpression(R"(\.qml:\d+)")) ||
           message.startsWith(QLatin1String("QQml")) || message.startsWith(QLatin1String("QQuick"));
}

// Passes standard output on unchanged and keeps the lines the design tokens print there when QML
// asks them for something they do not have ("[quarix] no glyph for system symbol: …").
class QuarixLineTap final : public std::streambuf {
public:
    explicit QuarixLineTap(std::streambuf* next) : next_(next) {}
    std::streambuf* next() const { return next_; }

protected:
    // The buffer sets up no put area, so characters arrive here one by one. They gather until
    // '\n', and the line is logged only if it begins with "[quarix]"; one whose newline has not
    // come yet is not in the log. The end-of-file value carries no character and only flushes.
    int overflow(int c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return next_->pubsync() == 0 ? 0 : traits_type::eof();
        const char character = traits_type::to_char_type(c);
        if (character == '\n') {
            if (line_.rfind("[quarix]", 0) == 0) {
                WarningLog& log = warningLog();
                std::lock_guard lock(log.mutex);
                log.lines.append(QString::fromStdString(line_));
            }
            line_.clear();
        } else {
            line_ += character;
        }
        return next_->sputc(character);
    }
    int sync() override { return next_->pubsync(); }

private:
    std::streambuf* next_;
    std::string line_;
};

QuarixLineTap*& installedTap() {
    static QuarixLineTap* tap = nullptr;
    return tap;
}

void recordWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    WarningLog& log = warningLog();
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(log.mutex);
        if (type != QtDebugMsg && type != QtInfoMsg && isQmlWarning(context, message)) log.lines.append(message);
        previous = log.previous;
    }
    // Called with the lock released: a handler that writes to std::cout goes through the tap,
    // which takes the same mutex for a "[quarix]" line.
    if (previous) previous(type, context, message);
}

}  // namespace

void registerApplicationFonts() {
    static std::once_flag registered;
    std::call_once(registered, [] { registerQuarixFonts({QStringLiteral(":/vantrel/fonts")}, std::cout); });
}

QmlWarningRecorder::QmlWarningRecorder() {
    WarningLog& log = warningLog();
    // Held across the installation, so that a message from another thread waits in recordWarning
    // until `previous` is set and is still passed on. A second recorder alive at the same time
    // would store recordWarning as its own previous handler.
    std::lock_guard lock(log.mutex);
    log.lines.clear();
    log.previous = qInstallMessageHandler(recordWarning);
    installedTap() = new QuarixLineTap(std::cout.rdbuf());
    std::cout.rdbuf(installedTap());
}

QmlWarningRecorder::~QmlWarningRecorder() {
    WarningLog& log = warningLog();
    qInstallMessageHandler(log.previous);
    std::cout.flush();
    // std::cout must have its old buffer back before the tap is deleted, or the next output would
    // go through a dangling pointer.
    std::cout.rdbuf(installedTap()->next());
    delete std::exchange(installedTap(), nullptr);
    std::lock_guard lock(log.mutex);
    log.previous = nullptr;
    log.lines.clear();
}

QStringList QmlWarningRecorder::take() {
    WarningLog& log = warningLog();
    std::lock_guard lock(log.mutex);
    return std::exchange(log.lines, {});
}

QImage saveScreenshot(QQuickWindow* window, const QString& name) {
    // A window not exposed in time gives a null image, which isBlank counts as blank, and no file
    // is written.
    if (!QTest::qWaitForWindowExposed(window, kStateTimeoutMs)) return {};
    const QImage image = window->grabWindow();
    // Windows drawn by Qt Quick's raster renderer keep theirs apart, in "software".
    const bool software = sceneGraphBackendName(window) == QLatin1String("software");
    const QDir folder(QStringLiteral(VANTREL_SCREENSHOT_DIR) + (software ? QStringLiteral("/software") : QString()));
    QDir().mkpath(folder.path());
    image.save(folder.filePath(name + QStringLiteral(".png")));
    return image;
}

QImage saveScreenshot(QWidget* window, const QString& name) {
    const QImage image = window->grab().toImage();
    QDir().mkpath(QStringLiteral(VANTREL_SCREENSHOT_DIR));
    image.save(QDir(QStringLiteral(VANTREL_SCREENSHOT_DIR)).filePath(name + QStringLiteral(".png")));
    return image;
}

bool waitForFrame(QQuickWindow* window, int timeoutMs) {
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    // Requested only after connecting, so that its swap cannot be missed; an idle window might
    // otherwise draw nothing until the time is up.
    window->update();
    const bool shown = QTest::qWaitFor([&] { return swapped; }, timeoutMs);
    // The lambda refers to the local `swapped`, so the connection must not outlive this call.
    QObject::disconnect(connection);
    return shown;
}

bool waitUntilSteady(QQuickWindow* window, const std::function<QVariant()>& measure, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QVariant previous;
    int steady = 0;
    while (timer.elapsed() < timeoutMs) {
        if (!waitForFrame(window, timeoutMs)) return false;
        QCoreApplication::processEvents();
        const QVariant now = measure();
        // Counts repeats, not readings: A, B, B, B gives 0, 0, 1, 2 and succeeds on the fourth
        // frame. A change starts the count again, and an invalid reading never counts as steady.
        steady = previous.isValid() && now == previous ? steady + 1 : 0;
        if (steady >= 2) return true;
        previous = now;
    }
    return false;
}

bool waitUntilStill(QQuickItem* item, int timeoutMs) {
    QQuickWindow* window = item->window();
    // Such a window swaps no frames, so waiting on it would only run into the timeout.
    if (!window || !window->isExposed()) return true;
    return waitUntilSteady(
        window, [item] { return QVariant(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))); },
        timeoutMs);
}

void wheel(QQuickWindow* window, QPointF at, int delta) {
    const QPointF global = window->mapToGlobal(at);
    QWheelEvent event(at, global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    // Stamped as the window system stamps it: a flickable takes the pace of the turns from it.
    event.setTimestamp(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()));
    QCoreApplication::sendEvent(window, &event);
}

bool isBlank(const QImage& image) {
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

namespace {

// The item itself is tried first, then each child's whole subtree in turn. With duplicate names, a
// match deep under the first child wins over the second child itself.
QQuickItem* findVisualChild(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findVisualChild(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

QQuickItem* findItem(QQuickWindow* window, const QString& name) {
    if (!window) return nullptr;
    return findVisualChild(window->contentItem(), name);
}

QQuickItem* findItemBelow(QQuickItem* root, const QString& name) {
    return root ? findVisualChild(root, name) : nullptr;
}

namespace {

bool ignoredByScreenReaders(QQuickItem* item) {
    // The attached property's name is resolved through the item's QML context; an item without one
    // counts as not ignored.
    QQmlContext* context = qmlContext(item);
    return context && QQmlProperty(item, QStringLiteral("Accessible.ignored"), context).read().toBool();
}

bool needsName(QQuickItem* item) {
    if (ignoredByScreenReaders(item)) return false;
    // Controls a person operates, and every text on screen.
    return item->activeFocusOnTab() || item->inherits("QQuickAbstractButton") || item->inherits("QQuickText") ||
           item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

void walk(QQuickItem* item, QStringList& missing) {
    // Visibility includes that of the ancestors, so nothing under a hidden item could be visible
    // and its whole subtree is left out. An item ignored by screen readers is different: its
    // children are still checked.
    if (!item->isVisible()) return;
    if (needsName(item)) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        if (!accessible || accessible->text(QAccessible::Name).isEmpty()) {
            missing.append(item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                        : item->objectName());
        }
    }
    // A button speaks for its own label and background.
    if (item->inherits("QQuickAbstractButton")) return;
    const auto children = item->childItems();
    for (QQuickItem* child : children) walk(child, missing);
}

}  // namespace

QStringList itemsWithoutAccessibleName(QQuickWindow* window) {
    QStringList missing;
    walk(window->contentItem(), missing);
    return missing;
}

}  // namespace vantrel::testing
