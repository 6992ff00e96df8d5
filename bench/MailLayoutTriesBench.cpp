// Mail bodies laid out as the preview lays them out: whole first, and again cut harder only while
// a try passes its budget. Runs without a display; the preview helper is found beside this program.
//
// BM_MailShape/<shape>: one mail of the table below (ordinary mails, long ones, hostile ones that
// pass the budget, ones past where the layout reaches, a megabyte of the cheapest images and
// mails of pictures),
// beside an ordinary 400 KB builder newsletter laid out just before it in the same round, as the
// baseline of the ratios. Counters:
//   body_kb           the body's size, up to the megabyte laid out;
//   whole_cpu_ms      the processor time of its whole layout (the first try's: the rewrite with
//                     only the bounds that hold memory and keep it short of the layout's reach,
//                     then Qt's layout, 600 px wide), in a process of its own capped at 60 s of
//                     processor time (60,000 and `whole_finished` 0 when it ran into the cap);
//   whole_height      the height of that layout, 0 when it was refused (`whole_refused`);
//   whole_peak_mb, whole_address_mb   that process's peak resident memory, and its peak address
//                     space (0 when it ran into the cap), against the helper's 1 GiB of it;
//   cut_before        whether the preview cut it before it laid mail out whole first: the bounds
//                     it cut every mail by (lines, cells and the layout's work), or a whole height
//                     past the 32,768 pixels it showed;
//   helper_cpu_ms     what the helpers spent on it through the preview's renderer, every try and
//                     every helper started for one counted, until it answered;
//   helper_peak_mb    the peak resident memory of the helpers meanwhile (read every 10 ms);
//   bands_cpu_ms      what the helpers then spend drawing its first four bands (8,192 pixels) twice
//                     each, as a person scrolls down and back;
//   wait_ms           how long from asking for it until its first band was drawn (or it failed);
//   attempt, cut, failed   the try that laid it out, whether it is cut, whether it failed;
//   shown_height, shown_share   the height shown, and that against `whole_height`;
//   next_queued_ms    how long a small mail asked for just after it waits for its first band;
//   next_moved_on_ms  the same when the person moves on 50 ms after asking for it;
//   *_ratio           the same against the newsletter's;
//   load1             the load average.
//
// BM_BandDepth/<shape>: the processor time of drawing a band at the top of a tall mail's layout
// and the last band of it, in this process (medians of 9), and their ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include "PreviewBenchSupport.h"
#include "app/preview/EmailHTMLRenderer.h"
#include "app/preview/PreviewHelperProcess.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "app/previewhelper/MailLayouts.h"
#include "app/previewhelper/PreviewHelperProtocol.h"
#include "preview/MailBodies.h"
#include "preview/HostileMailShapes.h"
#include "preview/OrdinaryMailShapes.h"
#include "previewhelper/ProcessorTime.h"

extern char** environ;

using namespace vantrel;
using namespace std::chrono_literals;
using bench::millisecondsOf;
using bench::threadProcessorMs;
using testing::endedChildrenProcessorMs;
using testing::inLayoutTables;
using testing::MailShape;

namespace {

constexpr double kWidth = 600;

// Hostile mails whose whole layout passes the budget: the shapes of
// tests/app/preview/HostileMailShapes.h, and a few more.
std::vector<MailShape> hostileMailShapes() {
    using testing::repeated;
    std::vector<MailShape> shapes = {
        {"a table of 48,000 cells, 4 tables deep",
         inLayoutTables("<table>" + repeated("<tr>" + repeated("<td>cell text</td>", 8) + "</tr>", 6000) + "</table>", 3)},
        {"36,000 rows past the layout's coordinates", testing::pastTheLayoutsCoordinates()},
    };
    for (auto& [name, html] : testing::hostileMails()) shapes.push_back({name.toStdString(), std::move(html)});
    return shapes;
}

// Mails past the 2^23 pixels where the layout reaches, and a megabyte of the images that cost the
// least markup each, as the first try lays them out with no bound on images; and mails of
// pictures, each decoded once and drawn at every band.
std::vector<MailShape> reachAndImageShapes() {
    using testing::repeated;
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    const auto megabyteOf = [](const std::function<QString(int)>& image) {
        return testing::piecesUpTo(previewhelper::kMaxMailBytes, image);
    };
    const QString picture = "data:image/gif;base64," + QString::fromLatin1(gif.toBase64());
    const QString pngPixel = testing::dataUrl(testing::png(1, 1));
    const QString tinyPictures =
        megabyteOf([&](int n) { return "<img src=\"" + pngPixel + "#" + QString::number(n) + "\"> "; });
    return {
        {"58,300 lines of <br> in one block", testing::linesOfBreaks(58'300)},
        {"19,700 paragraphs of three lines", testing::paragraphsOfThreeLines(19'700)},
        {"19,700 paragraphs of three lines in a table", testing::paragraphsOfThreeLines(19'700, 1)},
        {"2,100 pictures as wide as the page, 4,096 px tall", testing::tallPictures(2'100)},
        {"a megabyte of bare placeholder images", repeated("<img> ", static_cast<int>(previewhelper::kMaxMailBytes / 6))},
        {"a megabyte of 1-pixel pictures, each a URL of its own",
         megabyteOf([&](int n) { return "<img src=\"" + picture + "#" + QString::number(n) + "\"> "; })},
        {"a megabyte of placeholders of the largest room",
         repeated("<img width=4096 height=4096> ", static_cast<int>(previewhelper::kMaxMailBytes / 29))},
        {"a megabyte of 1-pixel pictures in the largest room",
         megabyteOf([&](int n) { return "<img src=\"" + picture + "#" + QString::number(n) + "\" width=4096 height=4096> "; })},
        {"twenty pictures of 600 x 400", testing::inlinePictures(testing::png(600, 400), 20, "<p>Picture</p>")},
        {"a megabyte of 1 x 1 PNG pictures, each a URL of its own", tinyPictures},
        {"as many 1 x 1 placeholders, with no picture",
         repeated("<img width=1 height=1> ", static_cast<int>(tinyPictures.count("<img")))},
    };
}

// A mail past the size bound, shown from its first megabyte with the cut note, and one shown whole
// near its budget, whose layout on a fresh helper may pass it and go on to the next try.
std::vector<MailShape> sizeAndBudgetShapes() {
    using testing::repeated;
    return {
        {"2.3 MB of ordinary paragraphs, past the size bound",
         repeated("<p>A paragraph of an ordinary newsletter, with nothing costly in it at all.</p>", 30'000)},
        {"200,000 lines of <br>", repeated("x<br>", 200'000)},
    };
}

const std::vector<MailShape>& shapes() {
    static const std::vector<MailShape> all = [] {
        std::vector<MailShape> list = testing::ordinaryMailShapes();
        for (auto* more : {&testing::longMailShapes, &hostileMailShapes, &reachAndImageShapes, &sizeAndBudgetShapes}) {
            auto added = more();
            list.insert(list.end(), added.begin(), added.end());
        }
        return list;
    }();
    return all;
}

const QString& newsletter() {
    static const QString html = testing::builderNewsletter(60, 6);
    return html;
}

// ---- The whole layout, in a process of its own ----------------------------------------------------

constexpr const char* kWholeOption = "--lay-out-whole=";
constexpr int kWholeCapSeconds = 60;

struct WholeLayout {
    double cpuMs = 0;
    double height = 0;
    bool finished = false;
    bool refused = false;
    double peakMiB = 0;
    double addressMiB = 0;
};

// The peak address space of this process so far, in MiB.
double peakAddressSpaceMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::stod(line.substr(7)) / 1024.0;
    return 0;
}

// In the process started below: lays shape `which` out whole and prints what it took.
int layOutWholeHere(int argc, char** argv, std::size_t which) {
    const rlimit cap{kWholeCapSeconds, kWholeCapSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cap);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    previewhelper::MailLayouts layouts;
    const QByteArray bytes = previewhelper::mailBodyBytes(shapes().at(which).html.toUtf8());
    const double before = threadProcessorMs();
    const auto laidOut = layouts.layOut(1, bytes, kWidth);
    const double spent = threadProcessorMs() - before;
    const auto* answer = std::get_if<previewhelper::MailLayoutAnswer>(&laidOut);
    std::printf("%f %f %d %f\n", spent, answer ? answer->height : 0.0, answer ? 0 : 1, peakAddressSpaceMiB());
    return 0;
}

WholeLayout layOutWholeInAProcessOfItsOwn(std::size_t which) {
    char self[] = "/proc/self/exe";
    std::string option = kWholeOption + std::to_string(which);
    char* argv[] = {self, option.data(), nullptr};
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipe[0]);
    // Qt's word on fonts without the shaping a script wants is of no use here.
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    WholeLayout whole;
    if (spawned) {
        std::FILE* said = ::fdopen(pipe[0], "r");
        int refused = 0;
        whole.finished = std::fscanf(said, "%lf %lf %d %lf", &whole.cpuMs, &whole.height, &refused, &whole.addressMiB) == 4;
        whole.refused = refused != 0;
        std::fclose(said);
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        whole.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        whole.finished = whole.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        ::close(pipe[0]);
    }
    if (!whole.finished) whole.cpuMs = kWholeCapSeconds * 1000.0;
    return whole;
}

// ---- Through the preview's renderer -----------------------------------------------------------------

struct Shown {
    EmailHTMLLayout layout;
    double waitMs = 0;
    double helperCpuMs = 0;
    double helperPeakMiB = 0;
    std::uint64_t id = 0;
};

// The peak resident memory of the helpers of `helper` from now until it is read: the one running
// now from what it holds now, and each started meanwhile, read every 10 ms (a helper killed for
// its budget is read up to its last 10 ms).
class HelperPeak {
public:
    explicit HelperPeak(PreviewHelperProcess& helper) : helper_(helper) {
        bench::resetPeakResident(helper.helperPid());
        reader_ = std::thread([this] {
            while (!done_) {
                read();
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~HelperPeak() { stop(); }

    double stop() {
        if (reader_.joinable()) {
            done_ = true;
            reader_.join();
            read();
        }
        return peak_;
    }

private:
    void read() { peak_ = std::max(peak_, bench::peakResidentMiBOf(helper_.helperPid()).value_or(0)); }

    PreviewHelperProcess& helper_;
    std::atomic<bool> done_ = false;
    double peak_ = 0;
    std::thread reader_;
};

// The processor time that the helpers of `helper` spend from now on: the ended ones, which this
// process collects, and the one running then. What the helper running now spent before is left
// out, whether it ends meanwhile or not.
class HelperSpending {
public:
    explicit HelperSpending(PreviewHelperProcess& helper)
        : helper_(helper), running_(bench::helperProcessorTimeMs(helper.helperPid()).value_or(0)),
          ended_(endedChildrenProcessorMs()) {}

    double spent() const {
        return endedChildrenProcessorMs() - ended_ + bench::helperProcessorTimeMs(helper_.helperPid()).value_or(0) - running_;
    }

private:
    PreviewHelperProcess& helper_;
    double running_;
    double ended_;
};

// Lays `html` out and draws its first band, as the preview asks; `ticket` may be given up meanwhile.
std::future<Shown> show(EmailHTMLRenderer& renderer, const QString& html, std::shared_ptr<EmailHTMLRenderer::Ticket> ticket) {
    auto promise = std::make_shared<std::promise<Shown>>();
    auto future = promise->get_future();
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
    renderer.layOut(id, html, kWidth, ticket, [&renderer, promise, timer, id, ticket](EmailHTMLLayout layout) {
        if (layout.failed) return promise->set_value(Shown{layout, millisecondsOf(*timer), 0, 0, id});
        // On the helper's thread already: the band is asked for at once, as the preview would
        // once the layout came back.
        renderer.drawBand(id, 0, std::min(2048.0, layout.height), 1, ticket, [promise, timer, layout, id](QImage) {
            promise->set_value(Shown{layout, millisecondsOf(*timer), 0, 0, id});
        });
    });
    return future;
}

Shown showNow(EmailHTMLRenderer& renderer, const QString& html) {
    HelperSpending spending(renderer.helper());
    HelperPeak peak(renderer.helper());
    Shown shown = show(renderer, html, std::make_shared<EmailHTMLRenderer::Ticket>()).get();
    shown.helperCpuMs = spending.spent();
    shown.helperPeakMiB = peak.stop();
    return shown;
}

// What the helpers spend drawing the first kBandsDrawn bands of what is `shown`, each twice, as a
// person scrolls down and back.
constexpr int kBandsDrawn = 4;
double bandsCpuMs(EmailHTMLRenderer& renderer, const Shown& shown) {
    if (shown.layout.failed) return 0;
    HelperSpending spending(renderer.helper());
    for (int round = 0; round < 2; ++round) {
        for (int band = 0; band < kBandsDrawn && band * 2048.0 < shown.layout.height; ++band) {
            std::promise<void> drawn;
            renderer.drawBand(shown.id, band * 2048.0, std::min(2048.0, shown.layout.height - band * 2048.0), 1,
                              std::make_shared<EmailHTMLRenderer::Ticket>(), [&drawn](QImage) { drawn.set_value(); });
            drawn.get_future().wait();
        }
    }
    return spending.spent();
}

// How long a small mail asked for just after `html` waits to be shown; with `movedOn`, `html` is
// given up 50 ms after it was asked for.
double nextMailWait(EmailHTMLRenderer& renderer, const QString& html, bool movedOn) {
    auto ticket = std::make_shared<EmailHTMLRenderer::Ticket>();
    auto first = show(renderer, html, ticket);
    if (movedOn) {
        std::this_thread::sleep_for(50ms);
        ticket->cancelled = true;
    }
    const double waited = show(renderer, QStringLiteral("<p>Next mail</p>"), std::make_shared<EmailHTMLRenderer::Ticket>()).get().waitMs;
    if (!movedOn) first.wait();
    return waited;
}

double ratio(double value, double baseline) { return baseline > 0 ? value / baseline : 0; }

void BM_MailShape(benchmark::State& state) {
    const std::size_t which = static_cast<std::size_t>(state.range(0));
    const MailShape& shape = shapes().at(which);
    state.SetLabel(shape.name);
    const QByteArray bytes = previewhelper::mailBodyBytes(shape.html.toUtf8());
    bool cutBefore = false;
    flattenEmailHTMLNesting(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), emailPreviewLimits(1),
                            &cutBefore);
    const WholeLayout whole = layOutWholeInAProcessOfItsOwn(which);
    cutBefore = cutBefore || whole.height > 32768;

    EmailHTMLRenderer renderer;
    // Warm: the helper started and its fonts loaded.
    showNow(renderer, newsletter());
    for (auto _ : state) {
        const Shown baseline = showNow(renderer, newsletter());
        const double baselineBands = bandsCpuMs(renderer, baseline);
        const Shown shown = showNow(renderer, shape.html);
        const double bands = bandsCpuMs(renderer, shown);
        const double baselineNext = nextMailWait(renderer, newsletter(), false);
        const double nextQueued = nextMailWait(renderer, shape.html, false);
        const double nextMovedOn = nextMailWait(renderer, shape.html, true);
        state.SetIterationTime(shown.waitMs / 1000);
        state.counters["body_kb"] = static_cast<double>(bytes.size()) / 1024;
        state.counters["whole_cpu_ms"] = whole.cpuMs;
        state.counters["whole_finished"] = whole.finished;
        state.counters["whole_refused"] = whole.refused;
        state.counters["whole_height"] = whole.height;
        state.counters["whole_peak_mb"] = whole.peakMiB;
        state.counters["whole_address_mb"] = whole.addressMiB;
        state.counters["cut_before"] = cutBefore;
        state.counters["helper_cpu_ms"] = shown.helperCpuMs;
        state.counters["helper_peak_mb"] = shown.helperPeakMiB;
        state.counters["bands_cpu_ms"] = bands;
        state.counters["wait_ms"] = shown.waitMs;
        state.counters["attempt"] = shown.layout.attempt;
        state.counters["cut"] = shown.layout.cut;
        state.counters["failed"] = shown.layout.failed;
        state.counters["shown_height"] = shown.layout.height;
        state.counters["shown_share"] = ratio(shown.layout.height, whole.height);
        state.counters["next_queued_ms"] = nextQueued;
        state.counters["next_moved_on_ms"] = nextMovedOn;
        state.counters["baseline_helper_cpu_ms"] = baseline.helperCpuMs;
        state.counters["baseline_wait_ms"] = baseline.waitMs;
        state.counters["baseline_helper_peak_mb"] = baseline.helperPeakMiB;
        state.counters["baseline_bands_cpu_ms"] = baselineBands;
        state.counters["helper_cpu_ratio"] = ratio(shown.helperCpuMs, baseline.helperCpuMs);
        state.counters["bands_cpu_ratio"] = ratio(bands, baselineBands);
        state.counters["wait_ratio"] = ratio(shown.waitMs, baseline.waitMs);
        state.counters["next_queued_ratio"] = ratio(nextQueued, baselineNext);
    }
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_MailShape)->DenseRange(0, static_cast<int>(shapes().size()) - 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Bands deep in a tall layout --------------------------------------------------------------------

struct TallMail {
    std::string name;
    std::function<QString()> html;
};

const std::vector<TallMail>& tallMails() {
    static const std::vector<TallMail> mails = [] {
        std::vector<TallMail> list;
        for (const MailShape& shape : testing::longMailShapes()) list.push_back({shape.name, [html = shape.html] { return html; }});
        list.push_back({"receipt of 1,500 rows of 5 cells", [] { return testing::receipt(1500, 5); }});
        list.push_back({"paragraphs past the height cap", testing::pastTheHeightCap});
        return list;
    }();
    return mails;
}

double drawProcessorMs(previewhelper::MailLayouts& layouts, double top) {
    const double before = threadProcessorMs();
    const auto drawn = layouts.drawBand(1, top, 2048, 1);
    benchmark::DoNotOptimize(drawn);
    return threadProcessorMs() - before;
}

void BM_BandDepth(benchmark::State& state) {
    const TallMail& mail = tallMails().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(mail.name);
    previewhelper::MailLayouts layouts;
    const auto laidOut = layouts.layOut(1, previewhelper::mailBodyBytes(mail.html().toUtf8()), kWidth);
    const auto* answer = std::get_if<previewhelper::MailLayoutAnswer>(&laidOut);
    if (!answer) return state.SkipWithError("not laid out");
    const double lastTop = std::max(0.0, answer->height - 2048);
    std::vector<double> top;
    std::vector<double> deep;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            top.push_back(drawProcessorMs(layouts, 0));
            deep.push_back(drawProcessorMs(layouts, lastTop));
        }
        state.SetIterationTime(bench::median(deep) / 1000);
    }
    state.counters["height"] = answer->height;
    state.counters["cut"] = answer->cut;
    state.counters["top_band_cpu_ms"] = bench::median(top);
    state.counters["last_band_cpu_ms"] = bench::median(deep);
    state.counters["last_to_top"] = ratio(bench::median(deep), bench::median(top));
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_BandDepth)->DenseRange(0, static_cast<int>(tallMails().size()) - 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], kWholeOption, std::strlen(kWholeOption)) == 0)
        return layOutWholeHere(argc, argv, std::strtoul(argv[1] + std::strlen(kWholeOption), nullptr, 10));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
