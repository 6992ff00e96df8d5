#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <QPainter>
#include <QPdfWriter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include "app/preview/PdfPageImageProvider.h"
#include "app/preview/PdfPreviewDocument.h"
#include "app/preview/PdfRenderer.h"
#include "main/ScreenTestSupport.h"
#include "support/HandWrittenPdfs.h"
#include "support/ProcessState.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::CostlyPage;
using testing::deepPageTreePdf;
using testing::hasEnded;
using testing::kCostlyPages;
using testing::streamObject;
using testing::TempDir;
using testing::twoPagePdf;
using testing::writeFile;
using namespace std::chrono_literals;

// A PDF of A4 pages, each with a black block near its top left.
void writePdf(const std::filesystem::path& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.fillRect(QRect(40, 40, 200, 120), Qt::black);
        painter.drawText(QPoint(40, 220), QStringLiteral("Page %1").arg(page + 1));
    }
}

// How long a test waits for an answer before it calls the step hung: a loaded machine under the
// sanitizers only slows an answer that comes.
constexpr std::chrono::milliseconds kGenerous{testing::kStateTimeoutMs};

PdfOpening openNow(PdfRenderer& renderer, const std::filesystem::path& path) {
    std::promise<PdfOpening> opened;
    auto answer = opened.get_future();
    renderer.open(path, [&](PdfOpening opening) { opened.set_value(std::move(opening)); });
    EXPECT_EQ(answer.wait_for(kGenerous), std::future_status::ready) << "opening " << path << " hung";
    return answer.get();
}

QImage renderNow(PdfRenderer& renderer, const QString& token, int page, int width) {
    std::promise<QImage> rendered;
    auto answer = rendered.get_future();
    renderer.render(token, page, width, [&](QImage image) { rendered.set_value(std::move(image)); });
    EXPECT_EQ(answer.wait_for(kGenerous), std::future_status::ready);
    return answer.get();
}

bool hasDarkPixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 64) return true;
    return false;
}

TEST(PdfPreview, ATwoPagePdfOpensWithItsPagesAndRendersFittedToTheWidth) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 2);
    PdfRenderer renderer;
    const PdfOpening opening = openNow(renderer, folder / "receipt.pdf");
    ASSERT_EQ(opening.pageSizes.size(), 2u);
    EXPECT_FALSE(opening.token.isEmpty());
    EXPECT_FALSE(opening.token.contains("receipt"));
    EXPECT_NEAR(opening.pageSizes[0].width(), 595, 1);
    EXPECT_NEAR(opening.pageSizes[0].height(), 842, 1);

    const QImage first = renderNow(renderer, opening.token, 0, 300);
    ASSERT_FALSE(first.isNull());
    EXPECT_NEAR(first.width(), 300, 1);
    EXPECT_NEAR(first.height(), 300 * 842 / 595, 2);
    EXPECT_TRUE(hasDarkPixel(first));
    EXPECT_EQ(qGray(first.pixel(first.width() - 2, first.height() - 2)), 255) << "the paper is white";

    EXPECT_TRUE(renderNow(renderer, opening.token, 2, 300).isNull());
    EXPECT_TRUE(renderNow(renderer, "someone-elses-token", 0, 300).isNull());
    renderer.close(opening.token);
    EXPECT_TRUE(renderNow(renderer, opening.token, 0, 300).isNull());
}

TEST(PdfPreview, AnythingButARegularPdfWithinTheCapOpensWithNoPagesAndBlocksNothing) {
    TempDir folder;
    writeFile(folder / "notes.txt", "not a pdf\n");
    std::filesystem::create_directories(folder / "folder.pdf");
    ASSERT_EQ(::mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    writePdf(folder / "huge.pdf", 1);
    // Past the cap by one byte; sparse, so it costs no disk.
    std::filesystem::resize_file(folder / "huge.pdf", kMaxPreviewPdfBytes + 1);

    PdfRenderer renderer;
    for (const std::filesystem::path& path : {std::filesystem::path(), folder / "notes.txt", folder / "folder.pdf",
                                              folder / "pipe.pdf", folder / "huge.pdf", folder / "missing.pdf",
                                              std::filesystem::path("/dev/zero")}) {
        const PdfOpening opening = openNow(renderer, path);
        EXPECT_TRUE(opening.pageSizes.empty()) << path;
        EXPECT_TRUE(opening.token.isEmpty()) << path;
    }
}

TEST(PdfPreview, TheReaderTakesOnlyARegularFileWithinTheLimit) {
    TempDir folder;
    writeFile(folder / "ten.bin", "0123456789");
    EXPECT_EQ(readPreviewFile(folder / "ten.bin", 10), QByteArray("0123456789"));
    EXPECT_FALSE(readPreviewFile(folder / "ten.bin", 9).has_value());
    EXPECT_FALSE(readPreviewFile(folder.path(), 10).has_value());
    EXPECT_FALSE(readPreviewFile("", 10).has_value());
}

TEST(PdfPreview, ARequestCancelledBeforeItStartsIsNeverRendered) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 2);
    PdfRenderer renderer;
    const PdfOpening opening = openNow(renderer, folder / "receipt.pdf");

    // Hold the render thread while the requests queue up behind it.
    std::promise<void> release;
    auto released = release.get_future().share();
    renderer.post([released] { released.wait(); });
    bool firstRendered = false;
    auto first = renderer.render(opening.token, 0, 200, [&](QImage) { firstRendered = true; });
    std::promise<QImage> second;
    renderer.render(opening.token, 1, 200, [&](QImage image) { second.set_value(std::move(image)); });
    first->cancelled = true;
    release.set_value();

    auto answer = second.get_future();
    ASSERT_EQ(answer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_FALSE(answer.get().isNull());
    EXPECT_FALSE(firstRendered);
    EXPECT_EQ(renderer.renderedPages(), 1);
}

TEST(PdfPreview, TheImageProviderAnswersByTokenAndFinishesACancelledRequestOnce) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 2);
    PdfPageImageProvider provider;
    const PdfOpening opening = openNow(*provider.renderer(), folder / "receipt.pdf");

    // A response may finish before anyone listens (the engine checks for that): poll it.
    const auto imageOf = [](QQuickImageResponse& response) {
        const std::unique_ptr<QQuickTextureFactory> texture(response.textureFactory());
        return texture ? texture->image() : QImage();
    };
    std::unique_ptr<QQuickImageResponse> page(provider.requestImageResponse(opening.token + "/1/240", {}));
    ASSERT_TRUE(testing::waitUntil([&] { return !imageOf(*page).isNull(); }));
    EXPECT_NEAR(imageOf(*page).width(), 240, 1);
    EXPECT_TRUE(page->errorString().isEmpty());

    for (const QString& id : {QString("nothing"), opening.token + "/9/240", folder.path().c_str() + QString("/0/240")}) {
        std::unique_ptr<QQuickImageResponse> bad(provider.requestImageResponse(id, {}));
        EXPECT_TRUE(testing::waitUntil([&] { return !bad->errorString().isEmpty(); })) << id.toStdString();
        EXPECT_TRUE(imageOf(*bad).isNull());
    }

    std::promise<void> release;
    auto released = release.get_future().share();
    provider.renderer()->post([released] { released.wait(); });
    const int renderedBefore = provider.renderer()->renderedPages();
    std::unique_ptr<QQuickImageResponse> scrolledAway(provider.requestImageResponse(opening.token + "/0/240", {}));
    QSignalSpy cancelledDone(scrolledAway.get(), &QQuickImageResponse::finished);
    scrolledAway->cancel();
    release.set_value();
    // Anything queued after it has run once this has.
    std::promise<void> drained;
    provider.renderer()->post([&] { drained.set_value(); });
    drained.get_future().wait();
    QTest::qWait(50);
    EXPECT_EQ(cancelledDone.count(), 1);
    EXPECT_EQ(provider.renderer()->renderedPages(), renderedBefore);
}

// A two-page PDF written by hand: the first page strokes `paths` short lines one by one, the
// second holds a single filled block.
void writeCostlyPdf(const std::filesystem::path& path, int paths) {
    std::string costly;
    costly.reserve(static_cast<std::size_t>(paths) * 24);
    for (int i = 0; i < paths; ++i) costly += std::to_string(i % 500) + " 100 m 300 " + std::to_string(i % 700) + " l S\n";
    writeFile(path, twoPagePdf(streamObject(costly)));
}

TEST(PdfPreview, APageThatRunsOutOfItsBudgetIsNotRenderableAndHoldsBackNothing) {
    TempDir folder;
    writeCostlyPdf(folder / "costly.pdf", 400000);
    // The page takes seconds of processor time: a tenth of a second is far too little anywhere.
    PdfRenderer renderer(std::chrono::milliseconds(100));
    const PdfOpening opening = openNow(renderer, folder / "costly.pdf");
    ASSERT_EQ(opening.pageSizes.size(), 2u);
    const pid_t spending = renderer.helper().helperPid();

    EXPECT_TRUE(renderNow(renderer, opening.token, 0, 600).isNull());
    // The helper that spent the budget is gone; the page after it renders in the next one, which
    // opens the document again, and the costly page is not tried again.
    EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(spending); }));
    const QImage next = renderNow(renderer, opening.token, 1, 300);
    ASSERT_FALSE(next.isNull());
    EXPECT_TRUE(hasDarkPixel(next));
    const int started = renderer.helper().helpersStarted();
    EXPECT_TRUE(renderNow(renderer, opening.token, 0, 300).isNull());
    EXPECT_EQ(renderer.helper().helpersStarted(), started);
    EXPECT_EQ(renderer.renderedPages(), 1);

    // Within a long budget, a request cancelled while its page renders stops it there, and the
    // helper goes on with the next page.
    PdfRenderer patient(std::chrono::minutes(5));
    const PdfOpening again = openNow(patient, folder / "costly.pdf");
    const int patientStarted = patient.helper().helpersStarted();
    bool costlyDone = false;
    std::promise<void> underWay;
    patient.post([&] { underWay.set_value(); });
    auto costly = patient.render(again.token, 0, 600, [&](QImage) { costlyDone = true; });
    underWay.get_future().wait();
    QTest::qWait(100);
    costly->cancelled = true;
    EXPECT_FALSE(renderNow(patient, again.token, 1, 300).isNull());
    EXPECT_FALSE(costlyDone);
    EXPECT_EQ(patient.helper().helpersStarted(), patientStarted);
}

TEST(PdfPreview, OneHelperOpensEachDocumentOnceAndAFreshOneOpensItAgainAfterAKill) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 3);
    writePdf(folder / "invoice.pdf", 2);
    PdfRenderer renderer;
    const PdfOpening receipt = openNow(renderer, folder / "receipt.pdf");
    const PdfOpening invoice = openNow(renderer, folder / "invoice.pdf");
    for (int page = 0; page < 3; ++page) EXPECT_FALSE(renderNow(renderer, receipt.token, page, 200).isNull());
    EXPECT_FALSE(renderNow(renderer, invoice.token, 1, 200).isNull());
    EXPECT_EQ(renderer.helper().helpersStarted(), 1);

    // Whatever ends the helper, both documents open again in the next one.
    const pid_t first = renderer.helper().helperPid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return hasEnded(first); }));
    EXPECT_TRUE(hasDarkPixel(renderNow(renderer, receipt.token, 2, 200)));
    EXPECT_TRUE(hasDarkPixel(renderNow(renderer, invoice.token, 0, 200)));
    EXPECT_EQ(renderer.helper().helpersStarted(), 2);
    EXPECT_EQ(renderer.renderedPages(), 6);
}

TEST(PdfPreview, AStepIsChargedTheHelpersProcessorTimeAndNotTheWallClock) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 1);
    PdfRendererSettings settings;
    settings.pageRenderBudget = 300ms;
    PdfRenderer renderer(settings);
    const PdfOpening opening = openNow(renderer, folder / "receipt.pdf");
    ASSERT_EQ(opening.pageSizes.size(), 1u);

    // A helper that cannot run for longer than the budget, as on a machine too busy to give it
    // a core, spends none of it.
    const pid_t helper = renderer.helper().helperPid();
    ASSERT_EQ(::kill(helper, SIGSTOP), 0);
    std::promise<QImage> rendered;
    renderer.render(opening.token, 0, 300, [&](QImage image) { rendered.set_value(std::move(image)); });
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(::kill(helper, SIGCONT), 0);
    auto answer = rendered.get_future();
    ASSERT_EQ(answer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(hasDarkPixel(answer.get()));
    EXPECT_EQ(renderer.helper().helperPid(), helper);

    // One that spends nothing and answers nothing is given up at the wall-clock backstop.
    PdfRendererSettings impatient = settings;
    impatient.helper.wallBackstopFloor = 500ms;
    impatient.helper.wallBackstopFactor = 1;
    PdfRenderer stalled(impatient);
    const PdfOpening again = openNow(stalled, folder / "receipt.pdf");
    const pid_t stopped = stalled.helper().helperPid();
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
    EXPECT_TRUE(renderNow(stalled, again.token, 0, 300).isNull());
    EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(stopped); }));
}

TEST(PdfPreview, TheHelperEndsWithTheProcessThatStartedIt) {
    // A shell starts the helper with its stdin held open by this test, then becomes `sleep`; when
    // that process is killed, nothing is left to close the helper's stdin, yet it ends.
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "exec 3<&0; \"$0\" --parent=$$ 0<&3 & echo $!; exec sleep 600",
                         PdfRenderer::defaultHelper().string()};
    options.environment = ChildProcess::currentEnvironment();
    options.standardError = ChildOutput::discard();
    options.terminateGrace = 0ms;
    PipedChild parent = ChildProcess::startPiped(options);
    std::string said;
    ASSERT_TRUE(testing::waitUntil([&] {
        char buffer[64];
        const ssize_t count = ::read(parent.output.get(), buffer, sizeof buffer);
        if (count > 0) said.append(buffer, static_cast<std::size_t>(count));
        return said.find('\n') != std::string::npos;
    }));
    const pid_t helper = static_cast<pid_t>(std::stol(said));
    // Up and waiting for requests: its first answer says so.
    ASSERT_TRUE(testing::waitUntil([&] {
        char buffer[64];
        const ssize_t count = ::read(parent.output.get(), buffer, sizeof buffer);
        if (count > 0) said.append(buffer, static_cast<std::size_t>(count));
        return said.size() > said.find('\n') + 1;
    }));
    EXPECT_FALSE(hasEnded(helper));
    // The parent alone, not its process group, which the helper shares here.
    ASSERT_EQ(::kill(parent.process.pid(), SIGKILL), 0);
    EXPECT_TRUE(parent.process.waitFor(30s).has_value());
    EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(helper); }));
}

// What a test gives each step: short budgets of processor time, far beyond what an ordinary page
// takes and far below what a costly one does, and a small memory cap.
PdfRendererSettings tightSettings() {
    PdfRendererSettings settings;
    settings.pageRenderBudget = 500ms;
    settings.openBudget = 1000ms;
    settings.helper.memoryLimitBytes = 768ULL * 1024 * 1024;
    return settings;
}

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(PdfPreview, APageThatOneOperationMakesCostlyIsRefusedWithinItsBudgetAndMemoryCap) {
    TempDir folder;
    const PdfRendererSettings settings = tightSettings();
    const long ownPeakBefore = peakResidentKiB();
    for (const CostlyPage& costly : kCostlyPages) {
        SCOPED_TRACE(costly.name);
        const std::string pdf = costly.pdf();
        EXPECT_LT(pdf.size(), 2u * 1024 * 1024);
        writeFile(folder / "costly.pdf", pdf);
        PdfRenderer renderer(settings);
        const PdfOpening opening = openNow(renderer, folder / "costly.pdf");
        ASSERT_EQ(opening.pageSizes.size(), 2u);

        const pid_t spending = renderer.helper().helperPid();
        EXPECT_TRUE(renderNow(renderer, opening.token, 0, 600).isNull());
        EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(spending); }));
        // The page after it renders, and the costly one is not tried again.
        const QImage next = renderNow(renderer, opening.token, 1, 300);
        ASSERT_FALSE(next.isNull());
        EXPECT_TRUE(hasDarkPixel(next));
        const int started = renderer.helper().helpersStarted();
        EXPECT_TRUE(renderNow(renderer, opening.token, 0, 300).isNull());
        EXPECT_EQ(renderer.helper().helpersStarted(), started);
        EXPECT_EQ(renderer.renderedPages(), 1);
    }
    // None of what the pages cost was this process's.
    EXPECT_LT(peakResidentKiB() - ownPeakBefore, 400L * 1024);
}

TEST(PdfPreview, APageThatNeedsMoreMemoryThanTheCapIsRefusedAndSmallerOnesStillRender) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 2);
    PdfRendererSettings settings;
    settings.helper.memoryLimitBytes = 256ULL * 1024 * 1024;
    PdfRenderer renderer(settings);
    const PdfOpening opening = openNow(renderer, folder / "receipt.pdf");
    ASSERT_EQ(opening.pageSizes.size(), 2u);
    // 64 megapixels: a quarter of a gigabyte for the bitmap alone.
    EXPECT_TRUE(renderNow(renderer, opening.token, 0, 16384).isNull());
    EXPECT_FALSE(renderNow(renderer, opening.token, 1, 300).isNull());
    EXPECT_TRUE(renderNow(renderer, opening.token, 0, 300).isNull()) << "a refused page stays refused";
}

TEST(PdfPreview, ADocumentWhosePageTreeIsAHundredThousandLevelsDeepOpensWithNoPagesWithinItsBudget) {
    TempDir folder;
    writeFile(folder / "deep.pdf", deepPageTreePdf(100'000));

    PdfRenderer renderer(tightSettings());
    const PdfOpening opening = openNow(renderer, folder / "deep.pdf");
    EXPECT_TRUE(opening.pageSizes.empty());
    EXPECT_TRUE(opening.token.isEmpty());
}

TEST(PdfPreview, WithoutItsHelperNothingOpens) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 1);
    PdfRendererSettings settings;
    settings.helper.executable = folder / "no-such-helper";
    PdfRenderer renderer(settings);
    const PdfOpening opening = openNow(renderer, folder / "receipt.pdf");
    EXPECT_TRUE(opening.pageSizes.empty());
    EXPECT_TRUE(opening.token.isEmpty());
}

TEST(PdfPreviewDocument, OpensItsPathOnceThroughTheEnginesRendererAndForgetsItAfterwards) {
    TempDir folder;
    writePdf(folder / "receipt.pdf", 2);
    QQmlEngine engine;
    installPdfPageImageProvider(engine);
    const auto renderer = pdfRendererOf(&engine);
    ASSERT_NE(renderer, nullptr);

    auto document = std::make_unique<PdfPreviewDocument>();
    QQmlEngine::setContextForObject(document.get(), engine.rootContext());
    document->setPath(QString::fromStdString((folder / "receipt.pdf").string()));
    EXPECT_EQ(document->pageCount(), 0);
    document->componentComplete();
    EXPECT_TRUE(document->loading());
    ASSERT_TRUE(testing::waitUntil([&] { return !document->loading(); }));
    EXPECT_EQ(document->pageCount(), 2);
    EXPECT_NEAR(document->pageAspect(0), 842.0 / 595.0, 0.01);
    EXPECT_EQ(document->pageAspect(5), 0);
    const QString token = document->token();
    EXPECT_FALSE(renderNow(*renderer, token, 0, 100).isNull());

    // Another path: the first document goes, and a file that is no PDF shows no pages.
    writeFile(folder / "notes.txt", "text");
    document->setPath(QString::fromStdString((folder / "notes.txt").string()));
    ASSERT_TRUE(testing::waitUntil([&] { return !document->loading(); }));
    EXPECT_EQ(document->pageCount(), 0);
    EXPECT_EQ(document->token(), "");
    EXPECT_TRUE(renderNow(*renderer, token, 0, 100).isNull());

    // Gone while opening: the late answer is dropped.
    document->setPath(QString::fromStdString((folder / "receipt.pdf").string()));
    document.reset();
    QTest::qWait(200);
}

}  // namespace
}  // namespace vantrel
