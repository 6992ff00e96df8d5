// The attachment preview sheet showing hostile mail bodies in a real window: the longest time the
// GUI thread is held at once (between two ticks of a 5 ms timer) from opening the sheet until the
// mail is laid out (or refused) and its first bands are on screen, how long the preview was busy,
// how long the next mail waits when the hostile one is closed 50 ms after it was opened, how long
// ending the window and its engine takes with a hostile layout under way, and the peak resident
// memory of the process. Run one body per process (--benchmark_filter), under scripts/with-xvfb, so
// that each peak is its own. A wait past 30 s is given up on and counted as 30 s.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include "app/shell/QmlModule.h"
#include "app/shell/SceneGraphBackend.h"

using namespace vantrel;

namespace {

QString repeated(const QString& text, int times) {
    QString out;
    out.reserve(text.size() * times);
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

QString nested(const QString& open, const QString& close, int depth, const QString& inner = "x") {
    return repeated(open, depth) + inner + repeated(close, depth);
}

QString tallImages() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "<img width=\"760\" height=\"33554432\" src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) + "\">";
}

QString columns(int count) { return "<table><tr>" + repeated("<td>x</td>", count) + "</tr></table>"; }

// Short enough that rules and elements fit the megabyte laid out.
QString styleRules(int rules, int elements) {
    QString css = "<style>";
    for (int i = 0; i < rules; ++i) css += ".c" + QString::number(i) + " b{top:0}";
    return css + "</style>" + repeated("<b></b>", elements);
}

QString body(int which) {
    switch (which) {
    case 12: return "<table><tr><td style=\"/**/padding:1000000000px\">Total: 42 EUR</td></tr></table>";
    case 13: return "<style>td{color:red;/**/padding:1000000000px}</style><table><tr><td>x</td></tr></table>";
    case 14: return "<table><tr><td style=\"p\\000061dding:1000000000px\">x</td></tr></table>";
    case 15: return "<div style=\"white-space:/**/pre\">" + repeated("x\n", 500000) + "</div>";
    case 16: return "<div style=\"color:red\" style=\"white-space:pre\">" + repeated("x\n", 500000) + "</div>";
    case 17: return repeated("<img width=400 height=4096>", 35000);
    case 18: return repeated("<img width=4096 height=4096>", 30000);
    case 7: return "<table cellpadding=\"1000000000\"><tr><td>x</td></tr></table>";
    case 8: return styleRules(40000, 50000);
    case 9: return "<div style=\"white-space: pre\">" + repeated("x\n", 500000) + "</div>";
    case 10: return repeated("<hr>", 250000);
    case 11: return columns(60000);
    case 0: return nested("<table><tr><td>", "</td></tr></table>", 18);
    case 1: return nested("<ul><li>", "</li></ul>", 6000);
    case 2: return nested("<blockquote>", "</blockquote>", 10000);
    case 3: return repeated("<span>x ", 20000);
    case 4: return repeated("<br>", 250000);
    case 5: return tallImages();
    default: return nested("<table><tr><td>", "</td></tr></table>", 3000);
    }
}

qint64 peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The item named `name`, other than `other` (a sheet closed but not yet deleted).
QQuickItem* findItem(QQuickItem* item, const char* name, const QQuickItem* other = nullptr) {
    if (item->objectName() == QLatin1String(name) && item != other) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name, other)) return found;
    return nullptr;
}

void BM_ShowMail(benchmark::State& state) {
    registerVantrelQmlModule();
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    auto component = std::make_unique<QQmlComponent>(engine.get());
    component->setData(R"(
import QtQuick
import QtQuick.Controls.Basic
import Vantrel
ApplicationWindow {
    width: 1280; height: 900; visible: true
    property var sheet: null
    Component { id: sheetComponent; AttachmentPreviewSheet {} }
    function closeSheet() { sheet.destroy(); sheet = null }
    function openSheet(html) {
        sheet = sheetComponent.createObject(contentItem, { item: { originalName: "mail.pdf", sender: "x@example.com",
                                                                   emailPreviewHTML: html } })
        sheet.open()
    }
})", QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component->create()));
    if (!window) qFatal("%s", qPrintable(component->errorString()));
    const QString html = body(static_cast<int>(state.range(0)));

    double maxStall = 0;
    double total = 0;
    double busy = 0;
    // Until the preview is laid out or refused, at most 30 s; how long that took.
    QPointer<QQuickItem> shown;
    const auto awaitPreview = [&window, &shown] {
        QElapsedTimer waited;
        waited.start();
        QPointer<QQuickItem> preview;
        while ((!preview || preview->property("busy").toBool()) && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!preview) preview = findItem(window->contentItem(), "emailHTMLPreview", shown.data());
        }
        shown = preview;
        return waited.nsecsElapsed() / 1e6;
    };
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxStall = std::max(maxStall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        ticker.start();
        QMetaObject::invokeMethod(window.get(), "openSheet", Q_ARG(QVariant, html));
        maxStall = std::max(maxStall, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        // Laid out or refused, and the frame after that drawn.
        busy = awaitPreview();
        for (int frame = 0; frame < 3; ++frame) {
            bool swapped = false;
            auto connection = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
            window->update();
            while (!swapped) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QObject::disconnect(connection);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        total = timer.nsecsElapsed() / 1e6;
        state.SetIterationTime(total / 1000.0);
    }
    // A closed sheet goes at the next turn of the event loop, as the window's does before the
    // next click can come.
    const auto closeSheet = [&window] {
        QMetaObject::invokeMethod(window.get(), "closeSheet");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The next mail, opened 50 ms after the hostile one.
    closeSheet();
    QMetaObject::invokeMethod(window.get(), "openSheet", Q_ARG(QVariant, html));
    QElapsedTimer opened;
    opened.start();
    while (opened.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    closeSheet();
    QMetaObject::invokeMethod(window.get(), "openSheet", Q_ARG(QVariant, QStringLiteral("<p>Next mail</p>")));
    const double nextWait = awaitPreview();

    // Quitting with the hostile mail under way.
    closeSheet();
    QMetaObject::invokeMethod(window.get(), "openSheet", Q_ARG(QVariant, html));
    opened.restart();
    while (opened.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer quitting;
    quitting.start();
    window.reset();
    component.reset();
    engine.reset();
    const double quit = quitting.nsecsElapsed() / 1e6;

    state.counters["busy_ms"] = busy;
    state.counters["next_mail_wait_ms"] = nextWait;
    state.counters["quit_ms"] = quit;
    state.counters["max_gui_stall_ms"] = maxStall;
    state.counters["peak_rss_MiB"] = static_cast<double>(peakResidentKiB()) / 1024.0;
}
// 0: 18 nested tables, 1: 6,000 nested lists, 2: 10,000 nested blockquotes, 3: 20,000 unclosed
// spans, 4: 250,000 line breaks, 5: an image declared 33 million pixels tall, 6: 3,000 nested tables,
// 7: a 59-byte table padded by a billion pixels, 8: 40,000 style rules over 50,000 elements,
// 9: 500,000 lines in white-space: pre, 10: 250,000 rules (<hr>), 11: a table of 60,000 columns,
// 12: a 79-byte cell padded by a billion pixels behind a comment, 13: the same in a style sheet,
// 14: the same behind an escape, 15: 500,000 lines in white-space: pre behind a comment, 16: the same
// in a second style attribute, 17: 35,000 images 400 × 4096 with no picture, 18: 30,000 images
// 4096 × 4096 with no picture.
BENCHMARK(BM_ShowMail)->DenseRange(0, 18)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The renderer the application itself would choose on this machine.
    applySceneGraphBackend();
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
