// One step of a drag selection in a long selectable text: from the pointer's
// move until the frame that shows the new selection is on screen, in the mail
// preview's text and in the other texts that keep their selection drawn over
// (an installer's log, a form's value, a step's value), at 20 KB, 200 KB and 1
// MB of text. Each text is measured three times in the same process: as the
// application shows it; with its selection redraw detached, which is how a
// selection step cost before there was one (the floor); and with the redraw the
// application had first, which told the item after each selection change that
// its text had changed (an empty edit block), for the figures before. The floor
// and the figures before also show the text as it comes, a paragraph for each
// line, as the application did then. The drag stays on lines in the middle of
// the text, in view. A step of Shift with Down or Up after a click, which
// extends the selection by a line, is timed the same way, as the application
// shows the text.
//
// Draws a real window: run it under scripts/with-xvfb, once with
// QT_QUICK_BACKEND=software (the raster renderer) and once with
// QSG_RHI_BACKEND=opengl. The summary after the table gives, per text, each
// size against 20 KB and each size against its floor, with the load average.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "PreviewBenchSupport.h"
#include "app/design/GroupedLines.h"
#include "app/design/SelectionRedraw.h"
#include "app/shell/QmlModule.h"
#include "app/shell/SceneGraphBackend.h"

using namespace vantrel;

namespace {

constexpr int kSteps = 24;

// Mail-like text of about `bytes` characters: short and long lines, some
// wrapping.
QString longText(int bytes) {
    QString text;
    text.reserve(bytes + 200);
    for (int line = 1; text.size() < bytes; ++line) {
        text += QStringLiteral("Line %1 of your March statement").arg(line);
        if (line % 7 == 0)
            text += QStringLiteral(
                ": the amounts below were charged to the card "
                "ending in 4242 on the dates shown, "
                "and the balance carried over from February is "
                "included in the total");
        text += QLatin1Char('\n');
    }
    return text;
}

// How the text is drawn over after a selection change.
enum class Redraw { none, shown, textChanged };
const char* const kRedrawNames[] = {"floor", "redraw", "before"};

struct Host {
    const char* name;
    const char* textName;  // objectName of the selectable text
    const char* qml;       // what the window holds, showing the window's `text`
};

// Each host fills the window; the texts outside a sheet sit in a scrolling
// page, as they do in the application.
const Host kHosts[] = {
    {"mail preview", "emailTextPreview", R"(
    AttachmentPreviewSheet {
        item: ({ originalName: "statement.txt", sender: "bank@example.com", emailPreviewText: root.text })
        Component.onCompleted: open()
    })"},
    {"installer log", "codeOutputText", R"(
    CodeOutputView { x: 40; y: 40; width: root.width - 80; text: root.text; accessibleName: "Install Log" })"},
    {"form value", "formValue", R"(
    Flickable {
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: form.implicitHeight
        FormLikeRows { id: form; x: 40; width: root.width - 80; rows: [["Body", root.text]] }
    })"},
    {"step value", "itemValue", R"(
    Flickable {
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: list.implicitHeight
        StepKeyValueList { id: list; x: 40; width: root.width - 80; items: [{ id: "body", key: "body", value: root.text }] }
    })"},
};

QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findNamed(child, name)) return found;
    return nullptr;
}

// The nearest scrolling area around `item`.
QQuickItem* scrollingAreaOf(QQuickItem* item) {
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickFlickable")) return at;
    return nullptr;
}

QRectF characterBox(QQuickItem* text, int position) {
    QRectF box;
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, position));
    return text->mapRectToScene(box);
}

// Runs the window's events until `done`, for at most ten seconds; whether it
// came.
template <typename Done>
bool runUntil(Done done) {
    QElapsedTimer limit;
    limit.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (limit.elapsed() > 10'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A slot to connect the text item's selection signal to by name.
class EmptyEdit : public QObject {
    Q_OBJECT
public:
    Q_SLOT void trigger() { emit triggered(); }
    Q_SIGNAL void triggered();
};

class SelectionWindow {
public:
    SelectionWindow(const Host& host, const QString& text, Redraw redraw) {
        registerVantrelQmlModule();
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_);
        component.setData(QByteArray(R"(
import QtQuick
import QtQuick.Controls.Basic
import Vantrel
ApplicationWindow {
    id: root
    width: 1280; height: 820; visible: true
    property string text
)") + host.qml + "\n}\n",
                          QUrl());
        window_.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties({{"text", text}})));
        if (!window_) qFatal("%s", qPrintable(component.errorString()));
        if (!QTest::qWaitForWindowExposed(window_.get())) qFatal("the window was not shown");
        // The keys go to the text of the active window.
        window_->requestActivate();
        if (!QTest::qWaitForWindowActive(window_.get())) qFatal("the window did not become active");
        if (!runUntil([&] { return (text_ = findNamed(window_->contentItem(), host.textName)) != nullptr; }))
            qFatal("no %s", host.textName);
        if (redraw != Redraw::shown) {
            for (auto* item : text_->findChildren<SelectionRedraw*>()) item->setTarget(nullptr);
            for (auto* item : text_->findChildren<GroupedLines*>()) item->setTarget(nullptr);
            // Read back, the gathered text equals the text as it comes: the item would keep it.
            text_->setProperty("text", QString());
            text_->setProperty("text", text);
        }
        if (redraw == Redraw::textChanged) {
            QTextDocument* document = text_->property("textDocument").value<QQuickTextDocument*>()->textDocument();
            QObject::connect(text_, SIGNAL(selectedTextChanged()), &emptyEdit_, SLOT(trigger()));
            QObject::connect(&emptyEdit_, &EmptyEdit::triggered, document, [document] {
                QTextCursor cursor(document);
                cursor.beginEditBlock();
                cursor.endEditBlock();
            });
        }
        // The middle of the text in the middle of its scrolling area.
        const int middle = text.indexOf(QLatin1Char('\n'), text.size() / 2) + 1;
        QQuickItem* area = scrollingAreaOf(text_);
        if (!area) qFatal("no scrolling area around %s", host.textName);
        const qreal areaMiddle = area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).center().y();
        area->setProperty("contentY",
                          area->property("contentY").toReal() + characterBox(text_, middle).center().y() - areaMiddle);
        settle();
        start_ = middle;
    }

    bool observesViewport() const { return text_->flags().testFlag(QQuickItem::ItemObservesViewport); }

    // Presses on the middle line; the steps then go down a line each, and back
    // up.
    void press() {
        from_ = characterBox(text_, start_ + 4).center();
        lineHeight_ = characterBox(text_, start_).height();
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, from_.toPoint());
        settle();
    }

    // One step: milliseconds until the frame that shows it, and in `handling`
    // those spent in the move's own handling.
    double step(int index, double* handling) {
        const int line = index % 16 < 8 ? index % 16 + 1 : 16 - index % 16;
        const QPointF to = from_ + QPointF(40, line * lineHeight_);
        bool swapped = false;
        const auto connection =
            QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(), [&] { swapped = true; });
        QElapsedTimer timer;
        timer.start();
        QTest::mouseMove(window_.get(), to.toPoint());
        *handling = timer.nsecsElapsed() / 1e6;
        window_->update();
        const bool shown = runUntil([&] { return swapped; });
        const double elapsed = timer.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        return shown ? elapsed : -1;
    }

    // A click on the middle line, from where Shift with Down and Up extends the selection.
    void click() {
        press();
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, from_.toPoint());
        settle();
    }

    // One key step: Shift+Down eight times, then Shift+Up eight times, over and over; milliseconds
    // until the frame that shows it.
    double keyStep(int index) {
        const Qt::Key key = index % 16 < 8 ? Qt::Key_Down : Qt::Key_Up;
        bool swapped = false;
        const auto connection =
            QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(), [&] { swapped = true; });
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(window_.get(), key, Qt::ShiftModifier);
        window_->update();
        const bool shown = runUntil([&] { return swapped; });
        const double elapsed = timer.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        return shown ? elapsed : -1;
    }

    void saveScreenshot(const QString& name) const {
        const QString folder = qEnvironmentVariable("VANTREL_BENCH_SCREENSHOTS");
        if (!folder.isEmpty()) window_->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    void release() { QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, from_.toPoint()); }
    int selected() const { return text_->property("selectedText").toString().size(); }

private:
    void settle() {
        for (int frame = 0; frame < 3; ++frame) {
            bool swapped = false;
            const auto connection =
                QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(), [&] { swapped = true; });
            window_->update();
            runUntil([&] { return swapped; });
            QObject::disconnect(connection);
        }
    }

    EmptyEdit emptyEdit_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* text_ = nullptr;
    int start_ = 0;
    QPointF from_;
    qreal lineHeight_ = 0;
};

// Median milliseconds per step, by host, size and redraw.
std::map<std::tuple<int, int, int>, double>& results() {
    static std::map<std::tuple<int, int, int>, double> figures;
    return figures;
}

constexpr int kSizes[] = {20'000, 200'000, 1'000'000};

void BM_SelectionStep(benchmark::State& state) {
    const Host& host = kHosts[state.range(0)];
    const int bytes = static_cast<int>(state.range(1));
    const auto redraw = static_cast<Redraw>(state.range(2));
    state.SetLabel(QStringLiteral("%1, %2 KB, %3")
                       .arg(host.name)
                       .arg(bytes / 1000)
                       .arg(kRedrawNames[state.range(2)])
                       .toStdString());
    SelectionWindow window(host, longText(bytes), redraw);
    if (!window.observesViewport()) return state.SkipWithError("the text is drawn whole");
    window.press();
    std::vector<double> steps;
    std::vector<double> handling;
    int index = 0;
    for (auto _ : state) {
        double handled = 0;
        const double elapsed = window.step(index++, &handled);
        if (elapsed < 0) return state.SkipWithError("no frame came after a step");
        state.SetIterationTime(elapsed / 1000.0);
        steps.push_back(elapsed);
        handling.push_back(handled);
    }
    const int selected = window.selected();
    window.saveScreenshot(QStringLiteral("%1-%2KB-%3")
                              .arg(QString::fromLatin1(host.textName))
                              .arg(bytes / 1000)
                              .arg(QString::fromLatin1(kRedrawNames[state.range(2)])));
    window.release();
    if (selected == 0) return state.SkipWithError("the drag selected nothing");
    state.counters["median_ms"] = bench::median(steps);
    state.counters["handling_ms"] = bench::median(handling);
    state.counters["load1"] = bench::loadAverage();
    results()[{static_cast<int>(state.range(0)), bytes, static_cast<int>(state.range(2))}] = bench::median(steps);
}

// Median milliseconds per key step, by host and size.
std::map<std::pair<int, int>, double>& keyResults() {
    static std::map<std::pair<int, int>, double> figures;
    return figures;
}

void BM_KeySelectionStep(benchmark::State& state) {
    const Host& host = kHosts[state.range(0)];
    const int bytes = static_cast<int>(state.range(1));
    state.SetLabel(QStringLiteral("%1, %2 KB, keys").arg(host.name).arg(bytes / 1000).toStdString());
    SelectionWindow window(host, longText(bytes), Redraw::shown);
    if (!window.observesViewport()) return state.SkipWithError("the text is drawn whole");
    window.click();
    std::vector<double> steps;
    int index = 0;
    for (auto _ : state) {
        const double elapsed = window.keyStep(index++);
        if (elapsed < 0) return state.SkipWithError("no frame came after a key");
        state.SetIterationTime(elapsed / 1000.0);
        steps.push_back(elapsed);
    }
    if (window.selected() == 0) return state.SkipWithError("the keys selected nothing");
    state.counters["median_ms"] = bench::median(steps);
    state.counters["load1"] = bench::loadAverage();
    keyResults()[{static_cast<int>(state.range(0)), bytes}] = bench::median(steps);
}

void selectionArguments(benchmark::internal::Benchmark* benchmark) {
    for (int host = 0; host < static_cast<int>(std::size(kHosts)); ++host)
        for (const int bytes : kSizes)
            for (const int redraw : {0, 1, 2}) benchmark->Args({host, bytes, redraw});
}
BENCHMARK(BM_SelectionStep)
    ->Apply(selectionArguments)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSteps);

void keyArguments(benchmark::internal::Benchmark* benchmark) {
    for (int host = 0; host < static_cast<int>(std::size(kHosts)); ++host)
        for (const int bytes : kSizes) benchmark->Args({host, bytes});
}
BENCHMARK(BM_KeySelectionStep)->Apply(keyArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSteps);

void printSummary() {
    std::printf(
        "\nmedian ms per step; x20KB = against the same text at 20 KB, "
        "xfloor = against the same text "
        "without the redraw; before = the redraw that reported the text "
        "changed; load %.1f\n",
        bench::loadAverage());
    for (int host = 0; host < static_cast<int>(std::size(kHosts)); ++host)
        for (const int bytes : kSizes) {
            const auto at = [&](int size, Redraw redraw) {
                const auto found = results().find({host, size, static_cast<int>(redraw)});
                return found == results().end() ? 0.0 : found->second;
            };
            const double shown = at(bytes, Redraw::shown);
            const double floor = at(bytes, Redraw::none);
            const double before = at(bytes, Redraw::textChanged);
            const double small = at(kSizes[0], Redraw::shown);
            if (shown <= 0) continue;
            std::printf(
                "%-14s %5d KB  redraw %8.2f  floor %8.2f  before %8.2f  "
                "x20KB %5.2f  xfloor %5.2f\n",
                kHosts[host].name, bytes / 1000, shown, floor, before, small > 0 ? shown / small : 0,
                floor > 0 ? shown / floor : 0);
        }
    std::printf("\nmedian ms per Shift+Down or Shift+Up step; x20KB = against the same text at 20 KB\n");
    for (const auto& [key, keyed] : keyResults()) {
        const auto small = keyResults().find({key.first, kSizes[0]});
        std::printf("%-14s %5d KB  keys %8.2f  x20KB %5.2f\n", kHosts[key.first].name, key.second / 1000, keyed,
                    small != keyResults().end() && small->second > 0 ? keyed / small->second : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    applySceneGraphBackend();
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}

#include "TextSelectionBench.moc"
