#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QQmlEngine>

#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailHTMLRenderer.h"
#include "app/preview/PdfRenderer.h"
#include "app/preview/PreviewHelperProcess.h"
#include "main/ScreenTestSupport.h"
#include "previewhelper/ProcessorTime.h"
#include "support/HandWrittenPdfs.h"
#include "support/ProcessState.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::endedChildrenProcessorMs;
using testing::hasEnded;
using testing::TempDir;
using testing::writeFile;

// What the stand-in answers honestly to a mail layout (see StandInPreviewHelper.cpp).
constexpr qreal kStandInMailHeight = 300;

// A stand-in helper that gives `answer` to the first request of its kind, and answers everything
// else, in it and in the stand-ins started after it, as an honest helper would.
std::filesystem::path standIn(const TempDir& folder, const std::string& answer) {
    const std::filesystem::path script = folder / "helper";
    writeFile(script, "#!/bin/sh\nexec '" VANTREL_STAND_IN_HELPER "' '--answer=" + answer + "' '--marker=" +
                          (folder / "told").string() + "' \"$@\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// The value a callback is given, once it is; nothing when it never comes within the generous wait
// that a loaded machine needs (the callback may still come later, and finds its promise alive).
template <typename Value>
class Awaited {
public:
    std::function<void(Value)> callback() {
        return [promise = promise_](Value value) { promise->set_value(std::move(value)); };
    }
    std::optional<Value> get() {
        if (future_.wait_for(std::chrono::milliseconds(testing::kStateTimeoutMs)) != std::future_status::ready)
            return std::nullopt;
        return future_.get();
    }

private:
    std::shared_ptr<std::promise<Value>> promise_ = std::make_shared<std::promise<Value>>();
    std::shared_future<Value> future_ = promise_->get_future().share();
};

// One helper, as the application shares it between the mail and the PDF previews.
struct Previews {
    explicit Previews(PreviewHelperSettings settings)
        : helper(std::make_shared<PreviewHelperProcess>(std::move(settings))), mail(helper), pdf(PdfRendererSettings{}, helper) {}

    // The helper running now, once it runs.
    pid_t runningHelper() {
        EXPECT_TRUE(testing::waitUntil([&] { return helper->helperPid() != 0; }));
        return helper->helperPid();
    }

    std::optional<EmailHTMLLayout> layOut(std::uint64_t id, const QString& html = QStringLiteral("<p>Your receipt</p>"),
                                          std::chrono::milliseconds budget = EmailHTMLRenderer::kLayoutBudget) {
        Awaited<EmailHTMLLayout> laidOut;
        mail.layOut(id, html, 500, std::make_shared<EmailHTMLRenderer::Ticket>(), laidOut.callback(), budget);
        return laidOut.get();
    }
    std::optional<QImage> drawBand(std::uint64_t id, qreal height, qreal pixelRatio) {
        Awaited<QImage> drawn;
        mail.drawBand(id, 0, height, pixelRatio, std::make_shared<EmailHTMLRenderer::Ticket>(), drawn.callback());
        return drawn.get();
    }
    std::optional<PdfOpening> open(const std::filesystem::path& path) {
        Awaited<PdfOpening> opened;
        pdf.open(path, opened.callback());
        return opened.get();
    }
    std::optional<QImage> render(const QString& token, int page) {
        Awaited<QImage> rendered;
        pdf.render(token, page, 300, rendered.callback());
        return rendered.get();
    }

    std::shared_ptr<PreviewHelperProcess> helper;
    EmailHTMLRenderer mail;
    PdfRenderer pdf;
};

// What the stand-in is asked for first, and asked for again once it was not believed.
enum class Asked { MailLayout, Band, PdfOpening, Page };

struct BeyondBounds {
    const char* answer;
    Asked asked;
};

// Asks for `asked` (with what it needs first, answered honestly); whether the answer was believed.
bool believed(Previews& previews, const std::filesystem::path& pdf, Asked asked, int attempt) {
    switch (asked) {
    case Asked::MailLayout: {
        const auto layout = previews.layOut(EmailHTMLRenderer::nextLayoutId());
        return layout && !layout->failed && layout->height == kStandInMailHeight;
    }
    case Asked::Band: {
        const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
        const auto layout = previews.layOut(id);
        if (!layout || layout->failed) return false;
        const auto band = previews.drawBand(id, 400, 2);
        return band && band->size() == QSize(1000, 800) && band->devicePixelRatio() == 2;
    }
    case Asked::PdfOpening: {
        const auto opening = previews.open(pdf);
        return opening && opening->pageSizes.size() == 2 && !opening->token.isEmpty();
    }
    case Asked::Page: {
        const auto opening = previews.open(pdf);
        if (!opening || opening->token.isEmpty()) return false;
        // A page whose answer was not believed is not asked for again: the next one is.
        const auto image = previews.render(opening->token, attempt);
        return image && !image->isNull() && image->width() == 300;
    }
    }
    return false;
}

TEST(PreviewHelperProcess, AnAnswerBeyondWhatTheHelperCouldAnswerIsRefusedAndTheHelperReplaced) {
    const BeyondBounds cases[] = {
        {"mail-height:1e300", Asked::MailLayout},
        {"mail-height:16777217", Asked::MailLayout},
        {"mail-height:8388609", Asked::MailLayout},
        {"mail-height:inf", Asked::MailLayout},
        {"mail-height:nan", Asked::MailLayout},
        {"mail-height:-5", Asked::MailLayout},
        {"mail-height:0", Asked::MailLayout},
        {"mail-cut:7", Asked::MailLayout},
        {"mail-refused:999", Asked::MailLayout},
        // 1,000 × 800 pixels were asked for at 2 device pixels a pixel.
        {"band-image:1000:4096:2", Asked::Band},
        {"band-image:1000:800:1", Asked::Band},
        {"pages:1000000:1e-300:1e300", Asked::PdfOpening},
        {"pages:0:595:842", Asked::PdfOpening},
        {"pages:2:nan:842", Asked::PdfOpening},
        {"pages:2:595:-842", Asked::PdfOpening},
        {"pages:2:inf:842", Asked::PdfOpening},
        {"pages:2:200000:842", Asked::PdfOpening},
        // 300 × 425 pixels were asked for.
        {"page-image:40:40", Asked::Page},
        {"page-image:310:425", Asked::Page},
    };
    for (const BeyondBounds& c : cases) {
        SCOPED_TRACE(c.answer);
        TempDir folder;
        writeFile(folder / "receipt.pdf", "%PDF-1.4\n");
        PreviewHelperSettings settings;
        settings.executable = standIn(folder, c.answer);
        Previews previews(settings);
        const pid_t told = previews.runningHelper();

        EXPECT_FALSE(believed(previews, folder / "receipt.pdf", c.asked, 0));
        EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(told); }));
        EXPECT_TRUE(believed(previews, folder / "receipt.pdf", c.asked, 1));
        EXPECT_EQ(previews.helper->helpersStarted(), 2);
    }
}

TEST(PreviewHelperProcess, AnAnswerOutOfTurnIsRefusedRatherThanTakenForTheNextOne) {
    const char* const answers[] = {"mail-then-stray:4242", "mail-step:1"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        TempDir folder;
        PreviewHelperSettings settings;
        settings.executable = standIn(folder, answer);
        Previews previews(settings);
        const pid_t told = previews.runningHelper();

        // A frame after the right answer is there before the next request: it answers nothing asked.
        if (std::string_view(answer).starts_with("mail-then-stray")) {
            const auto first = previews.layOut(EmailHTMLRenderer::nextLayoutId());
            ASSERT_TRUE(first);
            EXPECT_EQ(first->height, kStandInMailHeight);
        }
        const auto shifted = previews.layOut(EmailHTMLRenderer::nextLayoutId());
        ASSERT_TRUE(shifted);
        EXPECT_TRUE(shifted->failed);
        EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(told); }));
        const auto next = previews.layOut(EmailHTMLRenderer::nextLayoutId());
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->failed);
        EXPECT_EQ(next->height, kStandInMailHeight);
        EXPECT_EQ(previews.helper->helpersStarted(), 2);
    }
}

TEST(PreviewHelperProcess, APageWhoseSizeIsBeyondTheBoundsOpensWithoutAUsableSizeInTheSameHelper) {
    TempDir folder;
    const auto page = [](const std::string& box) { return "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] >>"; };
    writeFile(folder / "odd.pdf", testing::assemblePdf({
                                      "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                      page("0 0 200000 842"),
                                      page("0 0 0.001 842"),
                                      page("0 0 595 842"),
                                  }));
    Previews previews(PreviewHelperSettings{});
    const auto opening = previews.open(folder / "odd.pdf");
    ASSERT_TRUE(opening);
    ASSERT_EQ(opening->pageSizes.size(), 3u);
    EXPECT_TRUE(opening->pageSizes[0].isEmpty());
    EXPECT_TRUE(opening->pageSizes[1].isEmpty());
    EXPECT_EQ(opening->pageSizes[2], QSizeF(595, 842));
    EXPECT_EQ(previews.render(opening->token, 0), QImage());
    EXPECT_EQ(previews.render(opening->token, 2)->width(), 300);
    EXPECT_EQ(previews.helper->helpersStarted(), 1);
}

// A helper that spends no processor time once its step is given up: stopped, or waiting half-way
// through its answer.
enum class Stall { Stopped, HalfAnswer };

TEST(PreviewHelperProcess, AStepGivenUpEndsWhileItsHelperSpendsNothingAndTheNextIsAnswered) {
    for (const Stall stall : {Stall::Stopped, Stall::HalfAnswer}) {
        SCOPED_TRACE(stall == Stall::Stopped ? "stopped" : "half an answer");
        TempDir folder;
        PreviewHelperSettings settings;
        if (stall == Stall::HalfAnswer) settings.executable = standIn(folder, "mail-half");
        // Only the give-up can end the step before the test stops waiting.
        settings.wallBackstopFloor = 1h;
        Previews previews(settings);
        const pid_t first = previews.runningHelper();
        // Up and ready, so that the step below is under way in it.
        writeFile(folder / "receipt.pdf", "%PDF-1.4\n");
        ASSERT_TRUE(previews.open(folder / "receipt.pdf"));
        if (stall == Stall::Stopped) {
            ASSERT_EQ(::kill(first, SIGSTOP), 0);
        }

        // A step of the preview about to be closed, under way once it asks whether it is wanted.
        struct Step {
            std::atomic<bool> underWay{false};
            std::atomic<bool> wanted{true};
        };
        auto step = std::make_shared<Step>();
        Awaited<PreviewHelperProcess::Outcome> outcome;
        previews.helper->post([helper = previews.helper.get(), step, done = outcome.callback()] {
            const previewhelper::LayOutMailRequest request{EmailHTMLRenderer::nextLayoutId(), 500};
            const auto answer = helper->step(previewhelper::Message::LayOutMail,
                                             {previewhelper::bytesOf(request), "<p>Closed before it was shown</p>"}, 5s,
                                             [step] {
                                                 step->underWay = true;
                                                 return step->wanted.load();
                                             });
            done(answer.outcome);
        });
        ASSERT_TRUE(testing::waitUntil([&] { return step->underWay.load(); }));
        step->wanted = false;

        // The next preview is answered, by a fresh helper, while the first was never continued.
        const auto next = previews.layOut(EmailHTMLRenderer::nextLayoutId());
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->failed);
        EXPECT_EQ(outcome.get(), PreviewHelperProcess::Outcome::Cancelled);
        EXPECT_TRUE(hasEnded(first));
        EXPECT_EQ(previews.helper->helpersStarted(), 2);
    }
}

// What a step of the tests below may spend: far more than the stand-in's start or honest answer
// takes, however busy the machine, and little enough that a try spinning it away costs the test
// only seconds.
constexpr std::chrono::milliseconds kStandInBudget = 1s;

// The tries a stand-in told to spin has spun, in the order they began: each a layout and its try.
std::vector<std::pair<std::uint64_t, std::uint32_t>> triesSpun(const TempDir& folder) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tries;
    std::ifstream lines(folder / "told.tries");
    std::uint64_t layout = 0;
    std::uint32_t attempt = 0;
    while (lines >> layout >> attempt) tries.emplace_back(layout, attempt);
    return tries;
}

TEST(PreviewHelperProcess, AMailWhoseWholeLayoutSpendsItsBudgetIsShownCutAndDrawnSoOnTheNextHelper) {
    TempDir folder;
    PreviewHelperSettings settings;
    settings.executable = standIn(folder, "mail-spin:1");
    Previews previews(settings);
    const pid_t spinning = previews.runningHelper();
    const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();

    const auto layout = previews.layOut(id, QStringLiteral("<p>Your receipt</p>"), kStandInBudget);
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->failed);
    EXPECT_TRUE(layout->cut);
    EXPECT_EQ(layout->attempt, 1u);
    EXPECT_EQ(layout->height, kStandInMailHeight);
    EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(spinning); }));
    EXPECT_EQ(triesSpun(folder), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{id, 0}}));
    EXPECT_EQ(previews.helper->helpersStarted(), 2);

    // Its helper gone, its band lays it out again on the next one as it was shown: cut, rather
    // than whole, which would spin again.
    const pid_t holding = previews.helper->helperPid();
    ASSERT_EQ(::kill(holding, SIGKILL), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return hasEnded(holding); }));
    const auto band = previews.drawBand(id, kStandInMailHeight, 1);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->size(), QSize(500, 300));
    EXPECT_EQ(triesSpun(folder).size(), 1u);
    EXPECT_EQ(previews.helper->helpersStarted(), 3);
}

TEST(PreviewHelperProcess, AMailThatSpendsEveryTrysBudgetIsNotShownAndNeitherItNorAMailGivenUpHoldsBackTheNext) {
    TempDir folder;
    PreviewHelperSettings settings;
    settings.executable = standIn(folder, "mail-spin:" + std::to_string(previewhelper::kMailLayoutTries));
    Previews previews(settings);
    const std::uint64_t spinning = EmailHTMLRenderer::nextLayoutId();
    const auto ticket = [] { return std::make_shared<EmailHTMLRenderer::Ticket>(); };

    // Asked for with another mail behind it: every try spins and is given up, one by one, and then
    // the mail behind it is shown.
    Awaited<EmailHTMLLayout> given;
    Awaited<EmailHTMLLayout> behind;
    previews.mail.layOut(spinning, QStringLiteral("<p>Spins</p>"), 500, ticket(), given.callback(), kStandInBudget);
    previews.mail.layOut(EmailHTMLRenderer::nextLayoutId(), QStringLiteral("<p>Next</p>"), 500, ticket(), behind.callback(),
                         kStandInBudget);
    const auto failed = given.get();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->failed);
    const auto next = behind.get();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->failed);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> expected;
    for (std::uint32_t attempt = 0; attempt < previewhelper::kMailLayoutTries; ++attempt) expected.emplace_back(spinning, attempt);
    EXPECT_EQ(triesSpun(folder), expected);
    EXPECT_EQ(previews.helper->helpersStarted(), static_cast<int>(previewhelper::kMailLayoutTries) + 1);

    // Given up by the person while its first try spins: no other try is made. Its budget is one
    // that only the giving up can end, however slowly the machine reaches it.
    const auto movedOn = ticket();
    Awaited<EmailHTMLLayout> never;
    previews.mail.layOut(spinning, QStringLiteral("<p>Spins</p>"), 500, movedOn, never.callback(), std::chrono::hours(1));
    ASSERT_TRUE(testing::waitUntil([&] { return triesSpun(folder).size() == expected.size() + 1; }));
    movedOn->cancelled = true;
    const auto after = previews.layOut(EmailHTMLRenderer::nextLayoutId(), QStringLiteral("<p>Next</p>"), kStandInBudget);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->failed);
    EXPECT_EQ(triesSpun(folder).size(), expected.size() + 1);
    EXPECT_EQ(previews.helper->helpersStarted(), static_cast<int>(previewhelper::kMailLayoutTries) + 2);
}

TEST(PreviewHelperProcess, AMailShownWholeWhoseLayoutNoLongerFitsOnTheNextHelperIsShownCutThereRatherThanLeftBlank) {
    TempDir folder;
    PreviewHelperSettings settings;
    settings.executable = standIn(folder, "mail-spin-again:1");
    // What the preview is told is shown, in turn; declared before the renderer that tells it.
    std::mutex shownMutex;
    std::vector<EmailHTMLLayout> shown;
    const auto shownSoFar = [&] {
        std::lock_guard lock(shownMutex);
        return shown;
    };
    Previews previews(settings);
    const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
    previews.mail.layOut(id, QStringLiteral("<p>Your receipt</p>"), 500, std::make_shared<EmailHTMLRenderer::Ticket>(),
                         [&](EmailHTMLLayout layout) {
                             std::lock_guard lock(shownMutex);
                             shown.push_back(layout);
                         },
                         kStandInBudget);
    ASSERT_TRUE(testing::waitUntil([&] { return shownSoFar().size() == 1; }));
    EXPECT_FALSE(shownSoFar()[0].cut);
    EXPECT_EQ(shownSoFar()[0].attempt, 0u);

    // Its helper gone, the whole layout spends its budget on the next one: the band goes on to the
    // next try, as the first layout would have, and is drawn from that; the preview is told the
    // mail is now shown cut.
    const pid_t holding = previews.helper->helperPid();
    ASSERT_EQ(::kill(holding, SIGKILL), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return hasEnded(holding); }));
    const auto band = previews.drawBand(id, kStandInMailHeight, 1);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->size(), QSize(500, 300));
    ASSERT_TRUE(testing::waitUntil([&] { return shownSoFar().size() == 2; }));
    const EmailHTMLLayout now = shownSoFar()[1];
    EXPECT_FALSE(now.failed);
    EXPECT_TRUE(now.cut);
    EXPECT_EQ(now.attempt, 1u);
    EXPECT_EQ(now.height, kStandInMailHeight);
    EXPECT_EQ(triesSpun(folder), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{id, 0}}));
}

TEST(PreviewHelperProcess, ABandWhoseHelperEndsWhileDrawingItIsDrawnByTheNextHelper) {
    TempDir folder;
    PreviewHelperSettings settings;
    settings.executable = standIn(folder, "band-exit");
    Previews previews(settings);
    const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
    const auto layout = previews.layOut(id);
    ASSERT_TRUE(layout);
    ASSERT_FALSE(layout->failed);
    const pid_t drawing = previews.runningHelper();

    // Its helper ends under it: the next one lays the mail out again and draws the band.
    const auto band = previews.drawBand(id, kStandInMailHeight, 1);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->size(), QSize(500, 300));
    EXPECT_TRUE(hasEnded(drawing));
    EXPECT_EQ(previews.helper->helpersStarted(), 2);
}

TEST(PreviewHelperProcess, ABandThatEndsEveryHelperAskedSaysSoInItsPlaceRatherThanStayingBlank) {
    TempDir folder;
    PreviewHelperSettings settings;
    settings.executable = standIn(folder, "band-exit-always");
    QQmlEngine engine;
    const auto helper = previewHelperOf(&engine, settings);
    EmailHTMLPreview preview;
    QQmlEngine::setContextForObject(&preview, engine.rootContext());
    preview.setWidth(500);
    preview.setHeight(kStandInMailHeight);
    preview.setHtml(QStringLiteral("<p>Your receipt</p>"));
    ASSERT_TRUE(testing::waitUntil([&] { return !preview.busy(); }));
    ASSERT_FALSE(preview.failed());

    ASSERT_TRUE(testing::waitUntil([&] { return !preview.undrawnBands().isEmpty(); }));
    EXPECT_EQ(preview.undrawnBands(), QVariantList{QRectF(0, 0, 500, kStandInMailHeight)});
    EXPECT_GE(helper->helpersStarted(), EmailHTMLRenderer::kBandHelpers);
}

// The process ids that stand-ins told to exit at once wrote down as they started.
std::vector<pid_t> exitedAtOnce(const TempDir& folder) {
    std::vector<pid_t> pids;
    std::ifstream lines(folder / "told.started");
    pid_t pid = 0;
    while (lines >> pid) pids.push_back(pid);
    return pids;
}

// Whether process `pid` is gone, its exit status collected.
bool reaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(PreviewHelperProcess, EveryHelperIsReapedHoweverItEndsAlsoOneThatEndsWhileNothingIsAskedOfIt) {
    TempDir folder;
    PreviewHelperSettings settings;
    settings.executable = standIn(folder, "exit-at-once");
    Previews previews(settings);
    const auto layout = previews.layOut(EmailHTMLRenderer::nextLayoutId(), QStringLiteral("<p>Your receipt</p>"), kStandInBudget);
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->failed);
    // The helper started for the next step, after the one the layout found ended, ends too while
    // nothing is asked of it.
    std::promise<void> drained;
    previews.mail.post([&] { drained.set_value(); });
    drained.get_future().wait();
    const int started = previews.helper->helpersStarted();
    EXPECT_GE(started, 2);
    ASSERT_TRUE(testing::waitUntil([&] { return static_cast<int>(exitedAtOnce(folder).size()) == started; }));
    for (const pid_t pid : exitedAtOnce(folder)) EXPECT_TRUE(testing::waitUntil([&] { return reaped(pid); })) << pid;
    EXPECT_EQ(previews.helper->helpersStarted(), started);
}

TEST(PreviewHelperProcess, AHelperThatNeverSaysItIsReadyIsGivenUpWithinTheBudgetOfTheStepThatNeedsIt) {
    // The processor time a helper that spins from its start spends before a step with `budget`
    // gives it up; the next step starts the next helper, which answers.
    const auto spentOnAHelperNeverReady = [](std::chrono::milliseconds budget) {
        TempDir folder;
        PreviewHelperSettings settings;
        settings.executable = standIn(folder, "never-ready");
        // A busy machine may give it a fraction of a core: it is given up for what it spends.
        settings.wallBackstopFloor = 5min;
        const std::int64_t spentBefore = endedChildrenProcessorMs();
        Previews previews(settings);
        const pid_t neverReady = previews.runningHelper();

        const auto first = previews.layOut(EmailHTMLRenderer::nextLayoutId(), QStringLiteral("<p>Your receipt</p>"), budget);
        EXPECT_TRUE(first && first->failed);
        EXPECT_TRUE(testing::waitUntil([&] { return hasEnded(neverReady); }));
        const std::int64_t spent = endedChildrenProcessorMs() - spentBefore;

        const auto next = previews.layOut(EmailHTMLRenderer::nextLayoutId(), QStringLiteral("<p>Your receipt</p>"), budget);
        EXPECT_TRUE(next && !next->failed);
        EXPECT_EQ(previews.helper->helpersStarted(), 2);
        return spent;
    };
    // It spins until the budget of the step waiting for it is spent: four times the budget, about
    // four times the time, where the ten seconds a helper may spend starting while no step waits
    // would be the same for both.
    const std::int64_t once = spentOnAHelperNeverReady(kStandInBudget);
    const std::int64_t fourTimes = spentOnAHelperNeverReady(4 * kStandInBudget);
    EXPECT_GT(fourTimes, 2 * once) << once << " ms, then " << fourTimes << " ms";
}

}  // namespace
}  // namespace vantrel
