// The attachment preview of a 20-page PDF (made here with QPdfWriter): from opening the sheet to
// its first page on screen, and the time to render one page at the sheet's width on the render
// thread. Draws a real window: run it under scripts/with-xvfb. The goal for the first page is
// under 150 ms.
//
// Then hostile documents, one iteration each with the application's own budgets: how long until
// a page that a single drawing operation makes costly is given up (and whether it was), and how
// long opening a 100,000-level page tree takes. The counter gives the peak resident memory of this
// process; run one case per process (--benchmark_filter=BM_CostlyPage/0) for a peak of that case
// alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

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
        QQuickItem* page = nullptr;
        while (!page || page->property("status").toInt() != 1 /* Image.Ready */) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!page) page = findPage(window_->contentItem());
        }
        bool swapped = false;
        auto connection = QObject::connect(window_.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window_->update();
        while (!swapped) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

// This process's own peak; the helper processes are held to the renderer's memory cap.
void reportPeakMemory(benchmark::State& state) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_self_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// Waits for `future` for at most two minutes: a hostile page may never end.
template <typename Value>
std::optional<Value> within2Minutes(std::future<Value> future) {
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

void BM_CostlyPage(benchmark::State& state) {
    const testing::CostlyPage& costly = testing::kCostlyPages[state.range(0)];
    state.SetLabel(costly.name);
    const QString path = writeFile(QStringLiteral("costly-%1.pdf").arg(state.range(0)), costly.pdf());
    auto* renderer = new PdfRenderer();
    auto opened = std::make_shared<std::promise<PdfOpening>>();
    renderer->open(path.toStdString(), [opened](PdfOpening opening) { opened->set_value(std::move(opening)); });
    const PdfOpening opening = opened->get_future().get();
    for (auto _ : state) {
        auto rendered = std::make_shared<std::promise<QImage>>();
        QElapsedTimer timer;
        timer.start();
        renderer->render(opening.token, 0, kPixelWidth, [rendered](QImage image) { rendered->set_value(std::move(image)); });
        const std::optional<QImage> image = within2Minutes(rendered->get_future());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["refused"] = image && image->isNull();
        state.counters["unfinished"] = !image;
        reportPeakMemory(state);
        if (!image) {
            // The render thread is still in the page: there is no waiting for it to end.
            state.SkipWithError("the page was still rendering after two minutes");
            return;
        }
    }
    delete renderer;
}
BENCHMARK(BM_CostlyPage)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenDeepPageTree(benchmark::State& state) {
    const QString path = writeFile(QStringLiteral("deep.pdf"), testing::deepPageTreePdf(100'000));
    auto* renderer = new PdfRenderer();
    for (auto _ : state) {
        auto opened = std::make_shared<std::promise<PdfOpening>>();
        QElapsedTimer timer;
        timer.start();
        renderer->open(path.toStdString(), [opened](PdfOpening opening) { opened->set_value(std::move(opening)); });
        const std::optional<PdfOpening> opening = within2Minutes(opened->get_future());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["pages"] = opening ? static_cast<double>(opening->pageSizes.size()) : -1;
        reportPeakMemory(state);
        if (!opening) {
            state.SkipWithError("the document was still opening after two minutes");
            return;
        }
    }
    delete renderer;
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
