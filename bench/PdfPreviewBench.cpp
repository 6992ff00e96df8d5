// PDF previews drawn in the preview helper against the same drawing in this process, side by side
// in the same run, on two ordinary 20-page documents made here (text, a vector logo, a JPEG photo
// and a table on every page; about 400 KB each). Release build only; no window is shown.
//
// BM_SideBySide: one PdfRenderer kept for every document, as the application keeps one, its helper
// started before the timing starts, against PdfDocuments (Poppler) called on this thread after
// reading the file, as the application drew before. Each round opens each document once each way,
// in alternating order, and renders all its pages 760 px wide: opening plus the first page, each
// later page, the whole document, and the ratios helper / in-process (medians over the rounds),
// with the processor time a document costs each way. The same work costs up to a third more or
// less on one core than on another of a shared machine (a busy sibling thread, a cooler cache):
// run it pinned to one core (taskset -c 3) for ratios that where the two processes land does not
// sway.
//
// BM_BusyMachine/<spawning>/<spinning>: the same documents opened and rendered as the application
// does, with its own budgets, beside busy loops started here: `spawning` shells that start
// /bin/true over and over, as a compiling machine does, and `spinning` ones that only spin. Counts
// the pages refused and the opens that failed over 80 pages, and the most wall and processor time
// a page took. The loops are killed by their process groups when the case ends, and die with this
// process if it ends first.
//
//   cmake --build build/bench --target PdfPreviewBench && build/bench/bench/PdfPreviewBench
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "PreviewBenchSupport.h"
#include "app/preview/PdfRenderer.h"
#include "app/previewhelper/HelperStep.h"
#include "app/previewhelper/PdfDocuments.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

constexpr int kPages = 20;
constexpr int kPixelWidth = 760;

// ---- The ordinary documents ----------------------------------------------------------------

// A photo-like picture (smooth light, a horizon, grain), different for every seed: it compresses
// as a JPEG does a photograph, not as a flat fill.
QImage photo(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB32);
    unsigned state = seed * 2654435761u + 1;
    const double tilt = (seed % 7) / 10.0;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = static_cast<int>((state >> 24) % 16) - 8;
            const double sky = y < height * (0.45 + tilt * 0.2 * std::sin(x / 40.0)) ? 1.0 : 0.0;
            const int r = static_cast<int>(90 + 100 * sky + 60 * std::sin((x + seed * 13) / 37.0)) + grain;
            const int g = static_cast<int>(110 + 80 * sky + 50 * std::cos((y + seed * 7) / 23.0)) + grain;
            const int b = static_cast<int>(70 + 150 * sky + 30 * std::sin((x + y) / 51.0)) + grain;
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

void drawLogo(QPainter& painter, QPointF at, QColor colour) {
    QPainterPath mark;
    mark.moveTo(at + QPointF(0, 30));
    mark.cubicTo(at + QPointF(10, -8), at + QPointF(40, -8), at + QPointF(52, 24));
    mark.cubicTo(at + QPointF(40, 14), at + QPointF(20, 14), at + QPointF(10, 40));
    mark.closeSubpath();
    mark.addEllipse(at + QPointF(34, 28), 9, 9);
    QLinearGradient gradient(at, at + QPointF(52, 40));
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, colour.darker(180));
    painter.setPen(QPen(colour.darker(220), 1.2));
    painter.setBrush(gradient);
    painter.drawPath(mark);
    painter.setBrush(Qt::NoBrush);
}

const char* const kWords[] = {"account", "balance", "transfer", "quarterly", "summary", "the", "of", "and",
                              "invoice", "payment", "received", "pending", "review", "for", "period", "with",
                              "statement", "charges", "interest", "credited", "to", "your", "report", "notes"};

QString sentence(unsigned& state, int words) {
    QString text;
    for (int i = 0; i < words; ++i) {
        state = state * 1664525u + 1013904223u;
        if (i > 0) text += ' ';
        text += QLatin1String(kWords[(state >> 16) % std::size(kWords)]);
    }
    return text;
}

// A document as people get them: a heading with the sender's logo, a photo, paragraphs and a table
// of figures on every page.
void writeOrdinaryPdf(const QString& path, const QString& title, QColor brand, const QString& family, unsigned seed) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setTitle(title);
    QPainter painter(&writer);
    unsigned state = seed;
    for (int page = 0; page < kPages; ++page) {
        if (page > 0) writer.newPage();
        drawLogo(painter, QPointF(40, 36), brand);
        painter.setPen(Qt::black);
        painter.setFont(QFont(family, 18, QFont::Bold));
        painter.drawText(QPointF(104, 66), title);
        painter.setFont(QFont(family, 9));
        painter.drawText(QPointF(440, 66), QStringLiteral("Page %1 of %2").arg(page + 1).arg(kPages));
        painter.fillRect(QRectF(40, 84, 515, 2), brand);

        painter.drawImage(QRectF(40, 100, 250, 166), photo(240, 160, seed * 100 + page));
        painter.setFont(QFont(family, 10));
        for (int line = 0; line < 14; ++line)
            painter.drawText(QRectF(304, 100 + line * 12, 251, 12), Qt::AlignLeft, sentence(state, 6));
        for (int line = 0; line < 22; ++line)
            painter.drawText(QPointF(40, 290 + line * 13), sentence(state, 13));

        // A table of figures: ruled cells, a shaded heading and right-aligned amounts.
        const double top = 590, rowHeight = 16;
        const double columns[] = {40, 110, 330, 440, 555};
        painter.fillRect(QRectF(40, top, 515, rowHeight), brand.lighter(170));
        painter.setFont(QFont(family, 9, QFont::Bold));
        const char* const headings[] = {"Date", "Description", "Reference", "Amount"};
        for (int column = 0; column < 4; ++column)
            painter.drawText(QRectF(columns[column] + 4, top, columns[column + 1] - columns[column] - 8, rowHeight),
                             Qt::AlignVCenter | (column == 3 ? Qt::AlignRight : Qt::AlignLeft), headings[column]);
        painter.setFont(QFont(family, 9));
        for (int row = 1; row <= 12; ++row) {
            state = state * 1664525u + 1013904223u;
            const double y = top + row * rowHeight;
            const QString cells[] = {QStringLiteral("2026-%1-%2").arg(page % 12 + 1, 2, 10, QChar('0')).arg(row, 2, 10, QChar('0')),
                                     sentence(state, 3), QStringLiteral("REF-%1").arg(state % 100000),
                                     QStringLiteral("%1.%2 EUR").arg(state % 5000).arg(state % 100, 2, 10, QChar('0'))};
            for (int column = 0; column < 4; ++column)
                painter.drawText(QRectF(columns[column] + 4, y, columns[column + 1] - columns[column] - 8, rowHeight),
                                 Qt::AlignVCenter | (column == 3 ? Qt::AlignRight : Qt::AlignLeft), cells[column]);
        }
        painter.setPen(QPen(Qt::gray, 0.5));
        for (int row = 0; row <= 13; ++row) painter.drawLine(QPointF(40, top + row * rowHeight), QPointF(555, top + row * rowHeight));
        for (const double x : columns) painter.drawLine(QPointF(x, top), QPointF(x, top + 13 * rowHeight));
    }
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The two documents, made once.
const std::vector<std::filesystem::path>& ordinaryPdfs() {
    static const std::vector<std::filesystem::path> paths = [] {
        const QString statement = folder().filePath("statement.pdf");
        const QString report = folder().filePath("report.pdf");
        writeOrdinaryPdf(statement, "Monthly statement", QColor(30, 90, 160), "DejaVu Sans", 1);
        writeOrdinaryPdf(report, "Quarterly report", QColor(150, 60, 40), "DejaVu Serif", 2);
        std::vector<std::filesystem::path> made{statement.toStdString(), report.toStdString()};
        for (const auto& path : made) {
            const auto bytes = readPreviewFile(path);
            if (!bytes || !bytes->contains("/DCTDecode")) qFatal("%s holds no JPEG", path.c_str());
            std::fprintf(stderr, "%s: %lld KB\n", path.filename().c_str(), static_cast<long long>(bytes->size() / 1024));
        }
        return made;
    }();
    return paths;
}

// ---- The two ways of drawing ----------------------------------------------------------------

// As the application drew before: the file read, Poppler loading it from the bytes and answering
// every page's size, then each page rendered from the same document.
class InProcess {
public:
    // The document's number; 0 when it did not open.
    std::uint64_t open(const std::filesystem::path& path) {
        const std::optional<QByteArray> bytes = readPreviewFile(path);
        if (!bytes) return 0;
        previewhelper::HelperStep::begin(nextStep_++, kBudget);
        const std::uint64_t id = nextDocument_++;
        const auto opened = documents_.open(id, *bytes);
        const auto* sizes = std::get_if<std::vector<QSizeF>>(&opened);
        return sizes && static_cast<int>(sizes->size()) == kPages ? id : 0;
    }
    QImage render(std::uint64_t id, int page) {
        previewhelper::HelperStep::begin(nextStep_++, kBudget);
        auto drawn = documents_.render(id, page, kPixelWidth);
        auto* image = std::get_if<QImage>(&drawn);
        return image ? std::move(*image) : QImage();
    }
    void close(std::uint64_t id) { documents_.close(id); }

private:
    static constexpr std::chrono::microseconds kBudget = 60s;
    previewhelper::PdfDocuments documents_;
    std::uint64_t nextDocument_ = 1;
    std::uint64_t nextStep_ = 1;
};

// As the application draws now: one PdfRenderer, its steps on its helper's thread, waited for here.
class ThroughHelper {
public:
    explicit ThroughHelper(PdfRendererSettings settings = {}) : renderer_(std::move(settings)) { waitUntilIdle(); }

    // Everything asked so far is done; first of all, the helper started ahead is ready.
    void waitUntilIdle() {
        std::promise<void> done;
        renderer_.post([&] { done.set_value(); });
        done.get_future().wait();
    }
    PdfOpening open(const std::filesystem::path& path) {
        std::promise<PdfOpening> opened;
        renderer_.open(path, [&](PdfOpening opening) { opened.set_value(std::move(opening)); });
        return opened.get_future().get();
    }
    QImage render(const QString& token, int page) {
        std::promise<QImage> rendered;
        renderer_.render(token, page, kPixelWidth, [&](QImage image) { rendered.set_value(std::move(image)); });
        return rendered.get_future().get();
    }
    void close(const QString& token) { renderer_.close(token); }
    PdfRenderer& renderer() { return renderer_; }

private:
    PdfRenderer renderer_;
};

double millisecondsOf(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// One document opened and drawn whole one way.
struct DocumentTimes {
    double open = 0;
    double openAndFirstPage = 0;
    std::vector<double> laterPages;
    double whole = 0;
    // Processor time over the whole document: this process's (every thread) and the helper's.
    double ownProcessor = 0;
    double helperProcessor = 0;
    bool drawn = true;
};

bool isPageImage(const QImage& image) { return !image.isNull() && image.width() == kPixelWidth; }

// The processor time, in milliseconds, that process `pid` (0 for this one) has used so far.
double processorMs(pid_t pid) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && ::clock_getcpuclockid(pid, &clock) != 0) return 0;
    timespec now{};
    if (::clock_gettime(clock, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename Open, typename Render, typename Close>
DocumentTimes timeDocument(Open open, Render render, Close close, pid_t helper = 0) {
    DocumentTimes times;
    const double ownBefore = processorMs(0);
    const double helperBefore = helper ? processorMs(helper) : 0;
    QElapsedTimer timer;
    timer.start();
    const auto document = open();
    times.open = millisecondsOf(timer);
    times.drawn = isPageImage(render(document, 0));
    times.openAndFirstPage = millisecondsOf(timer);
    for (int page = 1; page < kPages; ++page) {
        QElapsedTimer pageTimer;
        pageTimer.start();
        times.drawn = isPageImage(render(document, page)) && times.drawn;
        times.laterPages.push_back(millisecondsOf(pageTimer));
    }
    times.whole = millisecondsOf(timer);
    times.ownProcessor = processorMs(0) - ownBefore;
    times.helperProcessor = helper ? processorMs(helper) - helperBefore : 0;
    close(document);
    return times;
}

DocumentTimes timeInProcess(InProcess& way, const std::filesystem::path& path) {
    return timeDocument([&] { return way.open(path); }, [&](std::uint64_t id, int page) { return way.render(id, page); },
                        [&](std::uint64_t id) { way.close(id); });
}

DocumentTimes timeThroughHelper(ThroughHelper& way, const std::filesystem::path& path) {
    return timeDocument([&] { return way.open(path).token; }, [&](const QString& token, int page) { return way.render(token, page); },
                        [&](const QString& token) { way.close(token); }, way.renderer().helper().helperPid());
}

struct Samples {
    std::vector<double> open, openAndFirstPage, laterPage, whole, ownProcessor, helperProcessor;
    void add(const DocumentTimes& times) {
        ownProcessor.push_back(times.ownProcessor);
        helperProcessor.push_back(times.helperProcessor);
        open.push_back(times.open);
        openAndFirstPage.push_back(times.openAndFirstPage);
        laterPage.insert(laterPage.end(), times.laterPages.begin(), times.laterPages.end());
        whole.push_back(times.whole);
    }
};

void BM_SideBySide(benchmark::State& state) {
    const auto& pdfs = ordinaryPdfs();
    InProcess inProcess;
    ThroughHelper helper;
    // Warm both ways once on each document: fonts, Poppler's caches, the helper's first pages.
    for (const auto& path : pdfs) {
        timeInProcess(inProcess, path);
        timeThroughHelper(helper, path);
    }
    const int helpersBefore = helper.renderer().helper().helpersStarted();
    const double loadBefore = bench::loadAverage();

    Samples here, there;
    int round = 0;
    bool drawn = true;
    for (auto _ : state) {
        double roundMs = 0;
        for (std::size_t document = 0; document < pdfs.size(); ++document) {
            // Alternate which way goes first, so that neither always finds the machine warmer.
            const bool inProcessFirst = (round + static_cast<int>(document)) % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == inProcessFirst) {
                    const DocumentTimes times = timeInProcess(inProcess, pdfs[document]);
                    drawn = drawn && times.drawn;
                    here.add(times);
                } else {
                    const DocumentTimes times = timeThroughHelper(helper, pdfs[document]);
                    drawn = drawn && times.drawn;
                    there.add(times);
                    roundMs += times.whole;
                }
            }
        }
        state.SetIterationTime(roundMs / 1000);
        ++round;
    }
    if (!drawn) state.SkipWithError("a page came back without its image");

    const auto report = [&](const char* name, const std::vector<double>& inProcessMs, const std::vector<double>& helperMs) {
        const double a = bench::median(inProcessMs), b = bench::median(helperMs);
        state.counters[std::string(name) + "_inproc_ms"] = a;
        state.counters[std::string(name) + "_helper_ms"] = b;
        state.counters[std::string(name) + "_ratio"] = a > 0 ? b / a : 0;
        std::printf("%-22s in-process %8.2f ms   helper %8.2f ms   ratio %5.2f   (medians of %zu and %zu)\n", name, a, b,
                    a > 0 ? b / a : 0.0, inProcessMs.size(), helperMs.size());
    };
    report("open", here.open, there.open);
    report("open_first_page", here.openAndFirstPage, there.openAndFirstPage);
    report("later_page", here.laterPage, there.laterPage);
    report("whole_document", here.whole, there.whole);
    // Where the helper's time goes: its own drawing and sending, and this process's asking,
    // receiving and decoding, against the drawing here.
    const double ownHere = bench::median(here.ownProcessor), ownThere = bench::median(there.ownProcessor),
                 helperThere = bench::median(there.helperProcessor);
    std::printf("processor time a document: in-process %.1f ms; helper %.1f ms + application %.1f ms = %.1f ms (%.2fx)\n",
                ownHere, helperThere, ownThere, helperThere + ownThere, ownHere > 0 ? (helperThere + ownThere) / ownHere : 0.0);
    state.counters["doc_cpu_inproc_ms"] = ownHere;
    state.counters["doc_cpu_helper_ms"] = helperThere;
    state.counters["doc_cpu_app_with_helper_ms"] = ownThere;
    std::printf("later_page means: in-process %.2f ms, helper %.2f ms; helpers started during the rounds: %d; load %.2f -> %.2f\n",
                bench::mean(here.laterPage), bench::mean(there.laterPage),
                helper.renderer().helper().helpersStarted() - helpersBefore, loadBefore, bench::loadAverage());
    std::fflush(stdout);
    state.counters["helpers_started"] = helper.renderer().helper().helpersStarted() - helpersBefore;
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_SideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- A busy machine -----------------------------------------------------------------------------

// Shell loops that keep cores busy, each the leader of its own process group, killed with their
// groups when this goes and with this process if it ends first.
class BusyLoops {
public:
    BusyLoops(int spawning, int spinning) {
        for (int i = 0; i < spawning + spinning; ++i) start(i < spawning ? "while :; do /bin/true; done" : "while :; do :; done");
    }
    ~BusyLoops() {
        for (const pid_t pid : pids_) ::kill(-pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    std::size_t count() const { return pids_.size(); }

private:
    void start(const char* loop) {
        const pid_t parent = ::getpid();
        char shell[] = "/bin/sh", option[] = "-c";
        std::string script = loop;
        char* argv[] = {shell, option, script.data(), nullptr};
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("could not start a busy loop");
        if (pid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            ::execv(shell, argv);
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        pids_.push_back(pid);
    }

    std::vector<pid_t> pids_;
};

void BM_BusyMachine(benchmark::State& state) {
    const auto& pdfs = ordinaryPdfs();
    const BusyLoops loops(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Let the loops take the cores before anything is asked of the helper.
    std::this_thread::sleep_for(20s);
    const double loadBefore = bench::loadAverage();

    ThroughHelper helper;  // the application's own budgets
    int pages = 0, refused = 0, failedOpens = 0;
    std::vector<double> pageWallMs, pageProcessorMs;
    QElapsedTimer whole;
    whole.start();
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            for (const auto& path : pdfs) {
                const PdfOpening opening = helper.open(path);
                if (opening.token.isEmpty() || static_cast<int>(opening.pageSizes.size()) != kPages) {
                    ++failedOpens;
                    continue;
                }
                for (int page = 0; page < kPages; ++page) {
                    const pid_t pid = helper.renderer().helper().helperPid();
                    const std::optional<double> before = bench::helperProcessorTimeMs(pid);
                    QElapsedTimer timer;
                    timer.start();
                    const QImage image = helper.render(opening.token, page);
                    pageWallMs.push_back(millisecondsOf(timer));
                    const std::optional<double> after = bench::helperProcessorTimeMs(pid);
                    if (before && after) pageProcessorMs.push_back(*after - *before);
                    ++pages;
                    if (!isPageImage(image)) ++refused;
                }
                helper.close(opening.token);
            }
        }
    }
    state.SetIterationTime(millisecondsOf(whole) / 1000);
    const auto most = [](const std::vector<double>& values) { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); };
    state.counters["loops"] = static_cast<double>(loops.count());
    state.counters["pages"] = pages;
    state.counters["refused"] = refused;
    state.counters["failed_opens"] = failedOpens;
    state.counters["helpers_started"] = helper.renderer().helper().helpersStarted();
    state.counters["page_wall_median_ms"] = bench::median(pageWallMs);
    state.counters["page_wall_max_ms"] = most(pageWallMs);
    state.counters["page_cpu_max_ms"] = most(pageProcessorMs);
    state.counters["load1_before"] = loadBefore;
    state.counters["load1_after"] = bench::loadAverage();
}
// 8 loops that start processes and 8 that spin; 12 and 12 as the preview tests are held to.
BENCHMARK(BM_BusyMachine)->Args({8, 8})->Args({12, 12})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Nothing is shown: fonts and images only.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
