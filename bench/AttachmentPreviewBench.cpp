// The attachment preview of a 20-page PDF (made here with QPdfWriter): from opening the sheet to
// its first page on screen, and the time to render one page at the sheet's width through the
// preview helper. Draws a real window: run it under scripts/with-xvfb. The goal for the first page
// is under 150 ms.
//
// Then hostile documents, one iteration each with the application's own budgets of processor
// time: how long until a page that a single drawing operation makes costly, or that multiplies
// its own drawing, is given up (and whether it was), the processor time the helper had spent on
// it when it was last seen, whether the helper was killed and the page after it still renders;
// and how long opening a 100,000-level page tree takes, and whether it opened (its processor time
// lies near the open budget: it opens on a fast core and is refused on a slow one). The counters
// give this process's resident memory before and after each case and its peak: the application's
// own memory stays flat while the helper pays for the page. Run one case per process
// (--benchmark_filter=BM_CostlyPage/0) for a peak of that case alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "PreviewBenchSupport.h"
#include "app/preview/PdfRenderer.h"
#include "app/shell/QmlModule.h"
#include "app/shell/SceneGraphBackend.h"
#include "support/HandWrittenPdfs.h"

using namespace vantrel;

namespace {

constexpr int kPages = 20;
constexpr int kPixelWidth = 760;

QString writePdf(const QTemporaryDir& folder) {
    const QString path = folder.filePath("statement.pdf");
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < kPages; ++page) {
        if (page > 0) writer.newPage();
        painter.setFont(QFont("DejaVu Sans", 10));
        for (int line = 0; line < 60; ++line)
            painter.drawText(QPoint(40, 40 + line * 12), QStringLiteral("Page %1 · line %2 · 42.00 EUR").arg(page + 1).arg(line + 1));
        painter.fillRect(QRect(40, 780, 300, 20), Qt::black);
    }
    return path;
}

// The application's window, an opener and the real sheet in it.
class PreviewWindow {
public:
    explicit PreviewWindow(const QString& pdf) {
        registerVantrelQmlModule();
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine_);
        component.setData(R"(
import QtQuick
import QtQuick.Controls.Basic
import Vantrel
ApplicationWindow {
    width: 1280; height: 900; visible: true
    property var sheet: null
    Component { id: sheetComponent; AttachmentPreviewSheet {} }
    function openSheet(path) {
        sheet = sheetComponent.createObject(contentItem, { item: { originalName: "statement.pdf", sender: "bank@example.com",
                                                                   emailPreviewText: "Your statement", previewPath: path } })
        sheet.open()
    }
    function closeSheet() { sheet.close(); sheet.destroy(); sheet = null }
})", QUrl());
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window_) qFatal("%s", qPrintable(component.errorString()));
        pdf_ = pdf;
    }

    // Milliseconds from opening the sheet until a frame with its first page rendered is shown.
    double openUntilFirstPage() {
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(window_.get(), "openSheet", Q_ARG(QVariant, pdf_));
        // The loop sleeps between events rather than spinning a core that the helper would want;
        // a short timer wakes it for what no event announces.
        QTimer wake;
        wake.start(2);
        QQuickItem* page = nullptr;
        while (!page || page->property("status").toInt() != 1 /* Image.Ready */) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!page) page = findPage(window_->contentItem());
        }
        bool swapped = false;
        auto connection = QObject::connect(window_.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window_->update();
        while (!swapped) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(connection);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        QMetaObject::invokeMethod(window_.get(), "closeSheet");
        QCoreApplication::processEvents();
        return elapsed;
    }

private:
    static QQuickItem* findPage(QQuickItem* item) {
        if (item->objectName() == QLatin1String("pdfPage0")) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findPage(child)) return found;
        return nullptr;
    }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QString pdf_;
};

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

const QString& pdfPath() {
    static const QString path = writePdf(folder());
    return path;
}

void BM_OpenSheetToFirstPage(benchmark::State& state) {
    PreviewWindow window(pdfPath());
    window.openUntilFirstPage();  // warm: fonts, shaders, the QML types
    for (auto _ : state) state.SetIterationTime(window.openUntilFirstPage() / 1000.0);
}
BENCHMARK(BM_OpenSheetToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RenderOnePage(benchmark::State& state) {
    PdfRenderer renderer;
    std::promise<PdfOpening> opened;
    renderer.open(pdfPath().toStdString(), [&](PdfOpening opening) { opened.set_value(std::move(opening)); });
    const PdfOpening opening = opened.get_future().get();
    if (static_cast<int>(opening.pageSizes.size()) != kPages) {
        state.SkipWithError("the PDF did not open");
        return;
    }
    int page = 0;
    for (auto _ : state) {
        std::promise<QImage> rendered;
        renderer.render(opening.token, page++ % kPages, kPixelWidth, [&](QImage image) { rendered.set_value(std::move(image)); });
        benchmark::DoNotOptimize(rendered.get_future().get());
    }
}
BENCHMARK(BM_RenderOnePage)->Unit(benchmark::kMillisecond)->Iterations(40);

QString writeFile(const QString& name, const std::string& bytes) {
    const QString path = folder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

// This process's own memory: the helper processes are held to their own cap.
class OwnMemory {
public:
    OwnMemory() : before_(bench::residentMiB()) {}
    void report(benchmark::State& state) const {
        state.counters["rss_before_MiB"] = before_;
        state.counters["rss_after_MiB"] = bench::residentMiB();
        state.counters["peak_self_MiB"] = bench::peakResidentMiB();
    }

private:
    double before_;
};

// Waits for `future` for at most two minutes: a hostile page may never end.
template <typename Value>
std::optional<Value> within2Minutes(std::future<Value> future) {
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// The processor time a helper has spent, as last seen before it ended: read from outside every few
// milliseconds while a step runs.
class HelperWatch {
public:
    explicit HelperWatch(pid_t pid) : pid_(pid), start_(bench::helperProcessorTimeMs(pid).value_or(0)) {
        last_ = start_;
        thread_ = std::thread([this] {
            while (!stop_) {
                if (const auto used = bench::helperProcessorTimeMs(pid_)) last_ = *used;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~HelperWatch() { stopWatching(); }
    // What it spent since the watch began.
    double spentMs() {
        stopWatching();
        if (const auto used = bench::helperProcessorTimeMs(pid_)) last_ = *used;
        return last_ - start_;
    }
    bool gone() const { return !bench::helperProcessorTimeMs(pid_); }

private:
    void stopWatching() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    pid_t pid_;
    double start_;
    std::atomic<double> last_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The helper started ahead is up.
void waitUntilReady(PdfRenderer& renderer) {
    std::promise<void> ready;
    renderer.post([&] { ready.set_value(); });
    ready.get_future().wait();
}

PdfOpening openNow(PdfRenderer& renderer, const QString& path) {
    std::promise<PdfOpening> opened;
    renderer.open(path.toStdString(), [&](PdfOpening opening) { opened.set_value(std::move(opening)); });
    return opened.get_future().get();
}

std::optional<QImage> renderWithin2Minutes(PdfRenderer& renderer, const QString& token, int page) {
    auto rendered = std::make_shared<std::promise<QImage>>();
    renderer.render(token, page, kPixelWidth, [rendered](QImage image) { rendered->set_value(std::move(image)); });
    return within2Minutes(rendered->get_future());
}

// Hostile pages beyond those the tests share: drawing that multiplies itself through the page's
// own resources. Each is the first of two pages.
struct HostilePage {
    const char* name;
    std::string (*pdf)();
};

// Forms that each draw the next one twice, `depth` deep: 2^(depth-1) fills from a few kilobytes.
std::string doublingFormsPdf() {
    constexpr int depth = 28;
    std::vector<std::string> forms;
    for (int level = 0; level < depth; ++level) {
        const std::string box = " /Type /XObject /Subtype /Form /BBox [0 0 595 842]";
        if (level + 1 < depth)
            forms.push_back(testing::streamObject("/N Do /N Do\n", box + " /Resources << /XObject << /N " +
                                                                     std::to_string(8 + level) + " 0 R >> >>"));
        else
            forms.push_back(testing::streamObject("0 0 1 rg 100 100 200 200 re f\n", box));
    }
    return testing::twoPagePdf(testing::streamObject("/F0 Do\n"), " /Resources << /XObject << /F0 7 0 R >> >>", forms);
}

// A Type3 font whose only glyph shows two of itself.
std::string recursiveType3Pdf() {
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
        " /CharProcs << /a 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97"
        " /Widths [1000] /Resources << /Font << /T 7 0 R >> >> >>";
    const std::string glyph = testing::streamObject("1000 0 0 0 1000 1000 d1 BT /T 1 Tf (aa) Tj ET 0 0 500 500 re f\n");
    return testing::twoPagePdf(testing::streamObject("BT /T 24 Tf 100 700 Td (aaaa) Tj ET\n"),
                               " /Resources << /Font << /T 7 0 R >> >>", {font, glyph});
}

const HostilePage kMoreHostilePages[] = {
    {"forms that each draw the next twice, 28 deep", &doublingFormsPdf},
    {"a Type3 glyph that shows two of itself", &recursiveType3Pdf},
};

// The first page of `pdf` with the application's own budgets: how long until it was drawn or
// given up, what the helper spent on it, and whether the page after it renders.
void measureHostilePage(benchmark::State& state, const QString& name, const std::string& pdf) {
    const QString path = writeFile(name, pdf);
    const OwnMemory memory;
    PdfRenderer renderer;
    const PdfOpening opening = openNow(renderer, path);
    if (opening.pageSizes.size() != 2) return state.SkipWithError("the document did not open with its two pages");
    for (auto _ : state) {
        HelperWatch watch(renderer.helper().helperPid());
        QElapsedTimer timer;
        timer.start();
        const std::optional<QImage> image = renderWithin2Minutes(renderer, opening.token, 0);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!image) {
            // The helper's thread is still in the page: there is no waiting for it to end.
            state.SkipWithError("the page was still rendering after two minutes");
            return;
        }
        state.counters["refused"] = image->isNull();
        state.counters["helper_cpu_ms"] = watch.spentMs();
        state.counters["helper_killed"] = watch.gone();
        const std::optional<QImage> next = renderWithin2Minutes(renderer, opening.token, 1);
        state.counters["next_page_drawn"] = next && !next->isNull();
    }
    state.counters["helpers_started"] = renderer.helper().helpersStarted();
    state.counters["load1"] = bench::loadAverage();
    memory.report(state);
}

void BM_CostlyPage(benchmark::State& state) {
    const testing::CostlyPage& costly = testing::kCostlyPages[state.range(0)];
    state.SetLabel(costly.name);
    measureHostilePage(state, QStringLiteral("costly-%1.pdf").arg(state.range(0)), costly.pdf());
}
BENCHMARK(BM_CostlyPage)->DenseRange(0, static_cast<int>(std::size(testing::kCostlyPages)) - 1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MultiplyingPage(benchmark::State& state) {
    const HostilePage& hostile = kMoreHostilePages[state.range(0)];
    state.SetLabel(hostile.name);
    measureHostilePage(state, QStringLiteral("multiplying-%1.pdf").arg(state.range(0)), hostile.pdf());
}
BENCHMARK(BM_MultiplyingPage)->DenseRange(0, static_cast<int>(std::size(kMoreHostilePages)) - 1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenDeepPageTree(benchmark::State& state) {
    static const QString path = writeFile(QStringLiteral("deep.pdf"), testing::deepPageTreePdf(100'000));
    const OwnMemory memory;
    PdfRenderer renderer;
    waitUntilReady(renderer);
    for (auto _ : state) {
        HelperWatch watch(renderer.helper().helperPid());
        auto opened = std::make_shared<std::promise<PdfOpening>>();
        QElapsedTimer timer;
        timer.start();
        renderer.open(path.toStdString(), [opened](PdfOpening opening) { opened->set_value(std::move(opening)); });
        const std::optional<PdfOpening> opening = within2Minutes(opened->get_future());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!opening) {
            state.SkipWithError("the document was still opening after two minutes");
            return;
        }
        state.counters["pages"] = static_cast<double>(opening->pageSizes.size());
        state.counters["helper_cpu_ms"] = watch.spentMs();
        state.counters["helper_killed"] = watch.gone();
    }
    state.counters["helpers_started"] = renderer.helper().helpersStarted();
    state.counters["load1"] = bench::loadAverage();
    memory.report(state);
}
BENCHMARK(BM_OpenDeepPageTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
