// Mail bodies in the attachment preview sheet of a real window, laid out and drawn in the preview
// helper. Run under scripts/with-xvfb; the helper is found beside this program.
//
// BM_ShowMail/<body>: a hostile body. The longest time the GUI thread is held at once (between two
// ticks of a 5 ms timer) from opening the sheet (once the sheet has been shown before) until the
// mail is laid out (or refused) and its first bands are on screen, how long the preview was busy,
// the processor time the helper spent on it and the helper's peak memory (as last seen while it
// ran), whether it failed, how long the next mail waits when the hostile one is closed 50 ms after
// it was opened, and the same for an ordinary mail (the newsletter) shown first in the same window
// and helper, as the baseline of the ratios; how long ending the window and its engine takes with
// a hostile layout under way, the peak resident memory of this process and the helpers started. Run one body per process (--benchmark_filter) so that each peak is its
// own. A wait past 30 s is given up on and counted as 30 s.
//
// BM_CostlyMailInProcess/<mail>: what a costly mail below costs laid out in a process of its own
// with no budget (this program started again, capped at 60 s of processor time).
//
// BM_GiveUpThenOrdinaryMail/<mail>: the costly mail given up 5 times in a row, then an ordinary
// mail: how long from asking for the ordinary mail until its first band is on screen (and, of that,
// until the fresh helper that replaced the last one was ready), the processor time that the
// helpers which held the given-up layouts spend from 1 s to 2 s after each give-up (none, when each
// was killed), and the helpers left running.
//
// BM_NextMailBehindAStoppedHelper/<stopped>: a mail asked for while the helper is stopped (SIGSTOP:
// it spends no processor time and answers nothing; 0 runs it without stopping the helper, as the
// baseline), its sheet closed 50 ms later, then the next mail: how long from asking for the next
// mail until its first band is on screen, at most 90 s, against the baseline in the same process.
//
// BM_OrdinaryMail/<mail>: an ordinary mail (a newsletter, a receipt, a plain mail, a quoted reply)
// on screen through the helper, against the same layout and band drawn in this process on a
// worker thread of its own, as the application drew it before, in alternating rounds: medians of
// the time on screen, of the layout and first band through the helper's renderer, of the same in
// this process, and whether the bands are pixel-identical.
//
// BM_LayOutWork/<mail>: the processor time of laying a mail out as the helper's first try that cuts
// does (the rewrite, then Qt's layout, 600 px wide) in this process, against a builder-style newsletter (400 KB, its
// cards six tables deep) laid out just before it in the same round: ordinary newsletters, the
// longest mail of paragraphs of Latin or Japanese text that the layout-work bound leaves uncut at
// each depth of tables 0–4 (found by halving, up to the megabyte the helper takes), and the
// costliest mails known that the bound cuts. Counters: cpu_ms, ratio (to the newsletter), whether
// the body was cut, its size, and the load average.
//
// BM_LongWord/<word>: one long word of each shape that once cost the layout the square of its
// length, against ordinary words of its length and the same word a quarter as long (see the
// benchmark itself).
//
// BM_HostileMail/<shape>: a mail aimed at the layout's cost, uncut and as the first cut try lays it
// out (see the benchmark itself).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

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
#include <QTextDocument>
#include <QTimer>

#include "PreviewBenchSupport.h"
#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailHTMLRenderer.h"
#include "app/preview/PreviewHelperProcess.h"
#include "app/preview/WorkerQueue.h"
#include "app/previewhelper/EmailHTMLDocument.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "app/previewhelper/MailLayouts.h"
#include "app/previewhelper/PreviewHelperProtocol.h"
#include "app/shell/QmlModule.h"
#include "app/shell/SceneGraphBackend.h"
#include "preview/HostileMailShapes.h"
#include "preview/MailBodies.h"

extern char** environ;

using namespace vantrel;
using bench::millisecondsOf;
using bench::threadProcessorMs;
using testing::ordinaryMails;
using testing::repeated;

namespace {

QString nested(const QString& open, const QString& close, int depth, const QString& inner = "x") {
    return repeated(open, depth) + inner + repeated(close, depth);
}

QString tallImages() {
    return "<img width=\"760\" height=\"33554432\" src=\"" + testing::dataUrl(testing::png(8, 8)) + "\">";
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
    case 19: return "<td style=padding:1e9+1e9+1e9px>x";
    case 20: return "<td style=padding:9+1e9+1e9px>x";
    case 21: return "<p style=line-height:1e+3+08E+9px>x";
    case 22: return QString::fromUtf8("<td style=\"padding:\u30001e9px\">x");
    case 23: return nested("<table><tr><td>", "</td></tr></table>", 4, "<pre>" + repeated("&#10&#59;", 115000) + "</pre>");
    case 24: return "<table cellpadding=1.e9><tr><td>x";
    case 25: return "<p>" + QString(512 * 1024, 'a');
    case 26: return "<p>e" + QString(512 * 1024, QChar(0x0301));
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

// The costliest mails known. Each of the first three ran far past any budget before the rewrite
// bounded what it costs; none within the bounds does now, so the give-up below is seen only with a
// mail that still does.
struct CostlyMail {
    const char* name;
    QString (*html)();
};

const CostlyMail kCostlyMails[] = {
    // Within every bound the layout kept then: one cell, one line, no lengths; breaking the word is
    // quadratic in its length.
    {"a word of a million characters in a table cell",
     [] { return "<table><tr><td>" + QString(1'000'000, 'x') + "</td><td>y</td></tr></table>"; }},
    // A length that a comment hides from the bounds: 38 bytes whose layout never ends.
    {"a cell padded by a billion pixels behind a comment",
     [] { return QStringLiteral("<td style=\"/**/padding:1000000000px\">"); }},
    // Placing marks on one character is quadratic in their number.
    {"a megabyte of combining marks on one letter", [] { return "<p>e" + QString(512 * 1024, QChar(0x0301)); }},
    // The same through zero-width spaces, which join the marks after them to the character before.
    {"runs of 30 combining marks parted by zero-width spaces",
     [] { return "<p>e" + repeated(QString(30, QChar(0x0301)) + QChar(0x200B), 512 * 1024 / 31); }},
    // The costliest within the bounds: a megabyte of one word of letters that each take 30 marks.
    {"a letter after every 30 combining marks", [] { return "<p>e" + repeated(QString(30, QChar(0x0301)) + 'x', 512 * 1024 / 31); }},
};

// The item named `name`, other than `other` (a sheet closed but not yet deleted).
QQuickItem* findItem(QQuickItem* item, const char* name, const QQuickItem* other = nullptr) {
    if (item->objectName() == QLatin1String(name) && item != other) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name, other)) return found;
    return nullptr;
}

// Turns the event loop until `done` holds, at most `limitMs`; whether it did. The loop sleeps
// between events rather than spinning a core that the helper would want, and a short timer wakes
// it for what no event announces (a helper's process id, say).
template <typename Condition>
bool spinUntil(Condition done, int limitMs = 30000) {
    QTimer wake;
    wake.start(2);
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spinFor(int ms) {
    QElapsedTimer waited;
    waited.start();
    spinUntil([&] { return waited.elapsed() >= ms; }, ms + 1000);
}

// The application's window with the real sheet in it, its engine holding the preview helper.
class SheetWindow {
public:
    SheetWindow() {
        registerVantrelQmlModule();
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/"));
        component_ = std::make_unique<QQmlComponent>(engine_.get());
        component_->setData(R"(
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
        window_.reset(qobject_cast<QQuickWindow*>(component_->create()));
        if (!window_) qFatal("%s", qPrintable(component_->errorString()));
        helper_ = previewHelperOf(engine_.get());
    }

    QQuickWindow* window() { return window_.get(); }
    QQmlEngine* engine() { return engine_.get(); }
    PreviewHelperProcess& helper() { return *helper_; }

    void open(const QString& html) { QMetaObject::invokeMethod(window_.get(), "openSheet", Q_ARG(QVariant, html)); }
    // A closed sheet goes at the next turn of the event loop, as the window's does before the
    // next click can come.
    void close() {
        shown_ = preview_;
        preview_ = nullptr;
        QMetaObject::invokeMethod(window_.get(), "closeSheet");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The preview of the sheet open now, once it is made.
    EmailHTMLPreview* preview() {
        if (!preview_) preview_ = qobject_cast<EmailHTMLPreview*>(findItem(window_->contentItem(), "emailHTMLPreview", shown_.data()));
        return preview_;
    }
    // Until the preview is laid out or refused, at most 30 s; whether it was.
    bool awaitLayout() { return spinUntil([&] { return preview() && !preview()->busy(); }); }
    // Until the preview's first band has its image, and a frame after that is on screen, at most
    // `limitMs`.
    bool awaitFirstBand(int limitMs = 30000) {
        const bool drawn = spinUntil([&] {
            if (!preview() || preview()->busy()) return false;
            if (preview()->failed()) return true;
            const auto& tiles = preview()->tiles();
            return tiles.contains(0) && !tiles.at(0)->image().isNull();
        }, limitMs);
        awaitFrame();
        return drawn && !preview()->failed();
    }
    void awaitFrame() {
        bool swapped = false;
        auto connection = QObject::connect(window_.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window_->update();
        spinUntil([&] { return swapped; }, 5000);
        QObject::disconnect(connection);
    }

    // Ends the window and its engine (and so the helper); how long that took.
    double quit() {
        QElapsedTimer quitting;
        quitting.start();
        window_.reset();
        component_.reset();
        helper_.reset();
        engine_.reset();
        return millisecondsOf(quitting);
    }

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQmlComponent> component_;
    std::unique_ptr<QQuickWindow> window_;
    std::shared_ptr<PreviewHelperProcess> helper_;
    QPointer<EmailHTMLPreview> preview_;
    QPointer<QQuickItem> shown_;
};

// What one mail cost from asking for it until it was laid out (or refused): the time, the
// processor time its helper spent, and the helper's peak memory meanwhile. A refused helper is
// killed: what it spent is what was last seen.
struct MailCost {
    double busyMs = 0;
    double helperCpuMs = 0;
    double helperPeakMiB = 0;
    bool failed = false;
};

MailCost showMail(SheetWindow& sheet, const QString& html) {
    MailCost cost;
    QElapsedTimer timer;
    timer.start();
    const pid_t helper = sheet.helper().helperPid();
    bench::resetPeakResident(helper);
    const double helperBefore = bench::helperProcessorTimeMs(helper).value_or(0);
    sheet.open(html);
    spinUntil([&] {
        if (const auto used = bench::helperProcessorTimeMs(helper)) cost.helperCpuMs = *used - helperBefore;
        if (const auto peak = bench::peakResidentMiBOf(helper)) cost.helperPeakMiB = std::max(cost.helperPeakMiB, *peak);
        return sheet.preview() && !sheet.preview()->busy();
    });
    cost.busyMs = millisecondsOf(timer);
    cost.failed = sheet.preview() && sheet.preview()->failed();
    return cost;
}

// How long a plain mail waits to be laid out once `html`, opened 50 ms before, is closed.
double nextMailWait(SheetWindow& sheet, const QString& html) {
    sheet.open(html);
    spinFor(50);
    sheet.close();
    QElapsedTimer next;
    next.start();
    sheet.open(QStringLiteral("<p>Next mail</p>"));
    sheet.awaitLayout();
    const double waited = millisecondsOf(next);
    sheet.close();
    return waited;
}

double ratio(double value, double baseline) { return baseline > 0 ? value / baseline : 0; }

void BM_ShowMail(benchmark::State& state) {
    SheetWindow sheet;
    const QString html = body(static_cast<int>(state.range(0)));
    // Warm: the sheet's QML made once, so that the stalls are the mail's and not the sheet's.
    sheet.open(QStringLiteral("<p>Warm</p>"));
    sheet.awaitFirstBand();
    sheet.close();
    // The baseline, in the same window and helper: an ordinary mail (the newsletter).
    const QString ordinary = ordinaryMails()[0].second;
    const MailCost baseline = showMail(sheet, ordinary);
    sheet.awaitFirstBand();
    sheet.close();
    const double baselineNextWait = nextMailWait(sheet, ordinary);

    double maxStall = 0;
    MailCost cost;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxStall = std::max(maxStall, millisecondsOf(sinceTick));
            sinceTick.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        ticker.start();
        // Laid out or refused, and the frames after that drawn.
        cost = showMail(sheet, html);
        for (int frame = 0; frame < 3; ++frame) {
            sheet.awaitFrame();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    // The next mail, opened 50 ms after the hostile one.
    sheet.close();
    const double nextWait = nextMailWait(sheet, html);
    const int helpersStarted = sheet.helper().helpersStarted();

    // Quitting with the hostile mail under way.
    sheet.open(html);
    spinFor(50);
    const double quit = sheet.quit();

    state.counters["busy_ms"] = cost.busyMs;
    state.counters["helper_cpu_ms"] = cost.helperCpuMs;
    state.counters["helper_peak_rss_MiB"] = cost.helperPeakMiB;
    state.counters["failed"] = cost.failed;
    state.counters["next_mail_wait_ms"] = nextWait;
    state.counters["baseline_busy_ms"] = baseline.busyMs;
    state.counters["baseline_helper_cpu_ms"] = baseline.helperCpuMs;
    state.counters["baseline_helper_peak_rss_MiB"] = baseline.helperPeakMiB;
    state.counters["baseline_next_mail_wait_ms"] = baselineNextWait;
    state.counters["busy_ratio"] = ratio(cost.busyMs, baseline.busyMs);
    state.counters["helper_cpu_ratio"] = ratio(cost.helperCpuMs, baseline.helperCpuMs);
    state.counters["helper_peak_ratio"] = ratio(cost.helperPeakMiB, baseline.helperPeakMiB);
    state.counters["next_mail_wait_ratio"] = ratio(nextWait, baselineNextWait);
    state.counters["load1"] = bench::loadAverage();
    state.counters["quit_ms"] = quit;
    state.counters["max_gui_stall_ms"] = maxStall;
    state.counters["peak_rss_MiB"] = bench::peakResidentMiB();
    state.counters["helpers_started"] = helpersStarted;
}
// 0: 18 nested tables, 1: 6,000 nested lists, 2: 10,000 nested blockquotes, 3: 20,000 unclosed
// spans, 4: 250,000 line breaks, 5: an image declared 33 million pixels tall, 6: 3,000 nested tables,
// 7: a 59-byte table padded by a billion pixels, 8: 40,000 style rules over 50,000 elements,
// 9: 500,000 lines in white-space: pre, 10: 250,000 rules (<hr>), 11: a table of 60,000 columns,
// 12: a 79-byte cell padded by a billion pixels behind a comment, 13: the same in a style sheet,
// 14: the same behind an escape, 15: 500,000 lines in white-space: pre behind a comment, 16: the same
// in a second style attribute, 17: 35,000 images 400 × 4096 with no picture, 18: 30,000 images
// 4096 × 4096 with no picture, 19: a 33-byte cell padded by three billion-pixel numbers in a row,
// 20: the same after a 9, 21: a line height of "1e+3+08E+9px", 22: a 30-byte cell padded by a
// billion pixels behind an ideographic space, 23: 115,000 references "&#10" (no line feed to the
// layout, which reads no reference without its ';') each before "&#59;", in a <pre> in four
// nested tables (1 MB): one line of 575,000 characters, 24: a 33-byte table padded by "1.e9"
// pixels, 25: one word of 512 KB, 26: a megabyte of combining marks on one letter.
BENCHMARK(BM_ShowMail)->DenseRange(0, 26)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The endless mail -------------------------------------------------------------------------

constexpr const char* kInProcessOption = "--lay-out-costly-mail-in-process=";
constexpr int kInProcessCapSeconds = 60;

// This program started again with `option` to lay mail `which` out in-process, with no budget; the
// processor time it took (or the cap, when the kernel ended it there) and whether it finished.
std::pair<double, bool> layOutInAProcessOfItsOwn(int which, const char* option = kInProcessOption) {
    char self[] = "/proc/self/exe";
    std::string argument = option + std::to_string(which);
    char* argv[] = {self, argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return {0, false};
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double used = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
                        usage.ru_stime.tv_usec / 1e3;
    return {used, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// In the process started above: lays the mail out as the helper would, with nothing to stop it.
int layOutHere(int argc, char** argv, int which) {
    const rlimit cap{kInProcessCapSeconds, kInProcessCapSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cap);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    previewhelper::MailLayouts layouts;
    const auto laidOut = layouts.layOut(1, previewhelper::mailBodyBytes(kCostlyMails[which].html().toUtf8()), 560);
    return std::holds_alternative<previewhelper::MailLayoutAnswer>(laidOut) ? 0 : 1;
}

void BM_CostlyMailInProcess(benchmark::State& state) {
    const CostlyMail& costly = kCostlyMails[state.range(0)];
    state.SetLabel(costly.name);
    for (auto _ : state) {
        const auto [used, finished] = layOutInAProcessOfItsOwn(static_cast<int>(state.range(0)));
        state.SetIterationTime(used / 1000);
        state.counters["cpu_ms"] = used;
        state.counters["finished"] = finished;
        state.counters["body_bytes"] = costly.html().toUtf8().size();
    }
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_CostlyMailInProcess)->DenseRange(0, static_cast<int>(std::size(kCostlyMails)) - 1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// The preview helpers running now: children of this process by that name.
int helpersRunning() {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return -1;
    const std::string parent = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::FILE* file = std::fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "r");
        if (!file) continue;
        char line[512] = {};
        const std::size_t read = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        const std::string stat(line, read);
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(vantrel-preview") == std::string::npos) continue;
        char stateCode = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &stateCode, &ppid) == 2 && std::to_string(ppid) == parent &&
            stateCode != 'Z')
            ++count;
    }
    ::closedir(proc);
    return count;
}

struct GiveUp {
    pid_t helper = 0;
    QElapsedTimer at;
};

// The processor time `giveUp`'s helper spends from 1 s to 2 s after it; waits for those times.
double spentAfterGiveUp(const GiveUp& giveUp, int* goneAfterOneSecond) {
    spinUntil([&] { return giveUp.at.elapsed() >= 1000; }, 5000);
    const std::optional<double> first = bench::helperProcessorTimeMs(giveUp.helper);
    if (!first) {
        ++*goneAfterOneSecond;
        return 0;
    }
    spinUntil([&] { return giveUp.at.elapsed() >= 2000; }, 5000);
    return bench::helperProcessorTimeMs(giveUp.helper).value_or(*first) - *first;
}

void BM_GiveUpThenOrdinaryMail(benchmark::State& state) {
    const CostlyMail& costly = kCostlyMails[state.range(0)];
    state.SetLabel(costly.name);
    const QString html = costly.html();
    const QString ordinary = ordinaryMails()[0].second;
    for (auto _ : state) {
        SheetWindow sheet;
        // Warm: the sheet's QML, the fonts and a first ordinary mail, as after a while of use.
        sheet.open(ordinary);
        sheet.awaitFirstBand();
        sheet.close();
        QElapsedTimer fresh;
        fresh.start();
        sheet.open(ordinary);
        sheet.awaitFirstBand();
        const double freshMs = millisecondsOf(fresh);
        sheet.close();

        std::vector<GiveUp> giveUps;
        int goneAfterOneSecond = 0;
        double spent = 0;
        double slowestGiveUpMs = 0;
        int notGivenUp = 0;
        for (int round = 0; round < 5; ++round) {
            if (round > 0) spent += spentAfterGiveUp(giveUps.back(), &goneAfterOneSecond);
            spinUntil([&] { return sheet.helper().helperPid() != 0; });
            GiveUp giveUp;
            giveUp.helper = sheet.helper().helperPid();
            QElapsedTimer asked;
            asked.start();
            sheet.open(html + QString::number(round));
            sheet.awaitLayout();
            giveUp.at.start();
            slowestGiveUpMs = std::max(slowestGiveUpMs, millisecondsOf(asked));
            if (!sheet.preview() || !sheet.preview()->failed()) ++notGivenUp;
            sheet.close();
            giveUps.push_back(giveUp);
        }
        // Asked for at once after the fifth give-up. The helper's thread starts a fresh helper
        // before anything else: a task posted now runs once it is ready.
        QElapsedTimer asked;
        asked.start();
        auto readyMs = std::make_shared<std::atomic<double>>(-1);
        sheet.helper().post([readyMs, asked] { *readyMs = millisecondsOf(asked); });
        sheet.open(ordinary);
        const bool shown = sheet.awaitFirstBand();
        const double ordinaryMs = millisecondsOf(asked);
        spent += spentAfterGiveUp(giveUps.back(), &goneAfterOneSecond);
        state.SetIterationTime(ordinaryMs / 1000);

        state.counters["ordinary_fresh_ms"] = freshMs;
        state.counters["ordinary_after_give_ups_ms"] = ordinaryMs;
        state.counters["fresh_helper_ready_ms"] = readyMs->load();
        state.counters["ordinary_shown"] = shown;
        state.counters["not_given_up"] = notGivenUp;
        state.counters["slowest_give_up_ms"] = slowestGiveUpMs;
        state.counters["helpers_gone_after_1s"] = goneAfterOneSecond;
        state.counters["cpu_spent_1s_to_2s_ms"] = spent;
        state.counters["helpers_running"] = helpersRunning();
        state.counters["helpers_started"] = sheet.helper().helpersStarted();
    }
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_GiveUpThenOrdinaryMail)->DenseRange(0, static_cast<int>(std::size(kCostlyMails)) - 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- A stopped helper ---------------------------------------------------------------------------

// How long the next mail waits once a mail asked for behind a stopped helper (or, for the baseline,
// a running one) is closed.
double nextMailAfterClosing(bool stopHelper) {
    const QString ordinary = ordinaryMails()[0].second;
    SheetWindow sheet;
    // Warm: the sheet's QML, the fonts and a first mail.
    sheet.open(ordinary);
    sheet.awaitFirstBand();
    sheet.close();
    spinUntil([&] { return sheet.helper().helperPid() != 0; });
    const pid_t helper = sheet.helper().helperPid();
    if (stopHelper) ::kill(helper, SIGSTOP);
    sheet.open(ordinary + QStringLiteral("<p>Closed</p>"));
    spinFor(50);
    sheet.close();
    QElapsedTimer next;
    next.start();
    sheet.open(QStringLiteral("<p>Next mail</p>"));
    const bool shown = sheet.awaitFirstBand(90000);
    const double waited = millisecondsOf(next);
    // Killed by now unless it is still waited for; then it is let go with the window.
    if (stopHelper && bench::helperProcessorTimeMs(helper)) ::kill(helper, SIGCONT);
    return shown ? waited : -1;
}

void BM_NextMailBehindAStoppedHelper(benchmark::State& state) {
    const bool stopped = state.range(0) != 0;
    state.SetLabel(stopped ? "stopped helper" : "running helper");
    for (auto _ : state) {
        const double baseline = nextMailAfterClosing(false);
        const double waited = stopped ? nextMailAfterClosing(true) : baseline;
        state.SetIterationTime(waited / 1000);
        state.counters["next_mail_wait_ms"] = waited;
        state.counters["baseline_wait_ms"] = baseline;
        state.counters["ratio_to_baseline"] = baseline > 0 ? waited / baseline : 0;
    }
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_NextMailBehindAStoppedHelper)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Ordinary mails, side by side ---------------------------------------------------------------

// The same layout and first band in this process, on a worker thread of its own as the
// application drew them before; the band is kept for comparison.
class InProcessMail {
public:
    QImage layOutAndDraw(const QString& html, double width, double pixelRatio, double* height) {
        std::promise<QImage> drawn;
        queue_.post([&] {
            const std::uint64_t id = next_++;
            const auto laidOut = layouts_.layOut(id, previewhelper::mailBodyBytes(html.toUtf8()), width);
            const auto* answer = std::get_if<previewhelper::MailLayoutAnswer>(&laidOut);
            if (!answer) return drawn.set_value({});
            *height = answer->height;
            auto band = layouts_.drawBand(id, 0, bandHeight(answer->height), pixelRatio);
            layouts_.forget(id);
            auto* image = std::get_if<QImage>(&band);
            drawn.set_value(image ? std::move(*image) : QImage());
        });
        return drawn.get_future().get();
    }

    // The preview's first band of a mail `height` high.
    static double bandHeight(double height) {
        return std::min(EmailHTMLPreview::kTileHeight, std::max(height, EmailHTMLPreview::kMinimumHeight));
    }

private:
    previewhelper::MailLayouts layouts_;
    std::uint64_t next_ = 1;
    WorkerQueue queue_{QStringLiteral("In-process mail")};
};

// The same through the engine's renderer, as the preview asks it, waited for here.
QImage layOutAndDrawInHelper(EmailHTMLRenderer& renderer, const QString& html, double width, double pixelRatio) {
    const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
    auto ticket = std::make_shared<EmailHTMLRenderer::Ticket>();
    std::promise<QImage> drawn;
    renderer.layOut(id, html, width, ticket, [&](EmailHTMLLayout layout) {
        if (layout.failed) return drawn.set_value({});
        // Already on the helper's thread: the band is asked for at once, as the preview would
        // once the layout came back.
        renderer.drawBand(id, 0, InProcessMail::bandHeight(layout.height), pixelRatio, ticket,
                          [&](QImage image) { drawn.set_value(std::move(image)); });
    });
    QImage image = drawn.get_future().get();
    renderer.forget(id);
    return image;
}

void BM_OrdinaryMail(benchmark::State& state) {
    const auto mails = ordinaryMails();
    const auto& [name, html] = mails[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name.toStdString());
    SheetWindow sheet;
    const auto renderer = emailHTMLRendererOf(sheet.engine());
    InProcessMail inProcess;

    // Warm every way once, and learn the width and scale the sheet lays the mail out at.
    sheet.open(html);
    if (!sheet.awaitFirstBand()) return state.SkipWithError("the mail was not shown");
    const double width = sheet.preview()->width();
    const double pixelRatio = sheet.window()->effectiveDevicePixelRatio();
    sheet.close();
    double height = 0;
    inProcess.layOutAndDraw(html, width, pixelRatio, &height);
    layOutAndDrawInHelper(*renderer, html, width, pixelRatio);

    std::vector<double> screen, throughHelper, here;
    int differing = 0;
    int round = 0;
    for (auto _ : state) {
        QImage helperBand, ownBand;
        for (int turn = 0; turn < 3; ++turn) {
            // Alternate which way goes first.
            switch ((turn + round) % 3) {
            case 0: {
                QElapsedTimer timer;
                timer.start();
                sheet.open(html);
                sheet.awaitFirstBand();
                screen.push_back(millisecondsOf(timer));
                sheet.close();
                break;
            }
            case 1: {
                QElapsedTimer timer;
                timer.start();
                helperBand = layOutAndDrawInHelper(*renderer, html, width, pixelRatio);
                throughHelper.push_back(millisecondsOf(timer));
                break;
            }
            default: {
                QElapsedTimer timer;
                timer.start();
                ownBand = inProcess.layOutAndDraw(html, width, pixelRatio, &height);
                here.push_back(millisecondsOf(timer));
                break;
            }
            }
        }
        if (helperBand.isNull() || helperBand != ownBand) ++differing;
        state.SetIterationTime(screen.back() / 1000);
        ++round;
    }
    const double screenMs = bench::median(screen), helperMs = bench::median(throughHelper), hereMs = bench::median(here);
    // On screen as before: the same sheet and frame, with the layout and band drawn here.
    const double screenBeforeMs = screenMs - helperMs + hereMs;
    state.counters["screen_helper_ms"] = screenMs;
    state.counters["screen_inproc_est_ms"] = screenBeforeMs;
    state.counters["screen_target_ms"] = std::max(1.3 * screenBeforeMs, screenBeforeMs + 30);
    state.counters["layout_band_helper_ms"] = helperMs;
    state.counters["layout_band_inproc_ms"] = hereMs;
    state.counters["layout_band_ratio"] = hereMs > 0 ? helperMs / hereMs : 0;
    state.counters["bands_differing"] = differing;
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_OrdinaryMail)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- The layout's work ----------------------------------------------------------------------------

struct LaidOutWork {
    double cpuMs = 0;
    bool cut = false;
};

// As the first try that cuts lays a mail out, whose bound of the layout's work this measures; a
// mail that the bound leaves whole is laid out whole.
LaidOutWork layOutAsTheHelperDoes(const QString& html) {
    previewhelper::MailLayouts layouts;
    const QByteArray bytes = previewhelper::mailBodyBytes(html.toUtf8());
    LaidOutWork work;
    // Cut by the rewrite's bounds, not for its height alone.
    flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), {}, &work.cut);
    const double before = threadProcessorMs();
    const auto laidOut = layouts.layOut(1, bytes, 600, work.cut ? 1 : 0);
    work.cpuMs = threadProcessorMs() - before;
    (void)laidOut;
    return work;
}

QString inTables(const QString& inner, int depth) {
    return repeated("<table><tr><td>", depth) + inner + repeated("</td></tr></table>", depth);
}

QString latinParagraphs(int paragraphs) {
    return repeated("<p>" + repeated("abcdefg ", 50) + "</p>", paragraphs);
}

QString japaneseParagraphs(int paragraphs) {
    return repeated("<p>" + repeated(QString::fromUtf8("\u4ECA\u5E74\u306E\u6625\u306E\u53CE\u7A6B\u306F\u4F8B\u5E74"), 40) + "</p>",
                    paragraphs);
}

// The mail of the most `paragraphs` (each within `depth` tables) that the helper takes and the
// bound leaves uncut.
QString longestUncut(QString (*paragraphs)(int), int depth) {
    const auto fits = [&](int count) {
        const QString html = inTables(paragraphs(count), depth);
        if (html.toUtf8().size() > previewhelper::kMaxMailBytes) return false;
        bool cut = false;
        const QByteArray bytes = html.toUtf8();
        flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), {}, &cut);
        return !cut;
    };
    int low = 1;
    int high = 8192;
    while (low + 1 < high) {
        const int middle = (low + high) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return inTables(paragraphs(low), depth);
}

struct WorkMail {
    std::string name;
    std::function<QString()> html;
};

const std::vector<WorkMail>& workMails() {
    static const std::vector<WorkMail> mails = [] {
        const QString japanese = QString::fromUtf8("\u4ECA\u5E74\u306E\u6625\u306E\u53CE\u7A6B\u306F\u4F8B\u5E74");
        std::vector<WorkMail> list = {
            {"newsletter 400 KB, six tables deep", [] { return testing::builderNewsletter(60, 6); }},
            {"newsletter 460 KB, ten tables deep", [] { return testing::builderNewsletter(42, 10); }},
            {"newsletter 920 KB, six tables deep", [] { return testing::builderNewsletter(140, 6); }},
            {"Japanese newsletter 430 KB, eight tables deep", [] { return testing::builderNewsletter(50, 8, true); }},
            {"Japanese newsletter 690 KB, eight tables deep", [] { return testing::builderNewsletter(80, 8, true); }},
        };
        for (int depth = 0; depth <= 4; ++depth)
            list.push_back({"longest Latin uncut, " + std::to_string(depth) + " tables deep",
                            [depth] { return longestUncut(latinParagraphs, depth); }});
        for (int depth = 0; depth <= 4; ++depth)
            list.push_back({"longest Japanese uncut, " + std::to_string(depth) + " tables deep",
                            [depth] { return longestUncut(japaneseParagraphs, depth); }});
        const std::vector<WorkMail> costly = {
            {"a megabyte of words in one block, four tables deep", [] { return inTables(repeated("abcdefg ", 1 << 17), 4); }},
            {"a megabyte of Latin paragraphs, four tables deep", [] { return inTables(latinParagraphs(2600), 4); }},
            {"Japanese in one block, four tables deep", [=] { return inTables(repeated(japanese, 30000), 4); }},
            {"Japanese in one block, two tables deep", [=] { return inTables(repeated(japanese, 30000), 2); }},
            {"Japanese paragraphs, three tables deep", [] { return inTables(japaneseParagraphs(800), 3); }},
            {"a word of 575,000 letters, four tables deep", [] { return inTables("<p>" + QString(575000, 'a'), 4); }},
            {"a preformatted line of a megabyte, four tables deep",
             [] { return inTables("<pre>" + repeated("&#10&#59;", 116000) + "</pre>", 4); }},
            {"preformatted spaces, four tables deep", [] { return inTables("<pre>" + repeated("a      ", 140000) + "</pre>", 4); }},
            {"1,000 floating images, four tables deep",
             [] { return inTables(repeated("<img align=left width=20 height=20>text ", 1000), 4); }},
            {"2,000 floating images, two tables deep",
             [] { return inTables(repeated("<img align=left width=20 height=20>text ", 2000), 2); }},
            {"2,000 floating images", [] { return repeated("<img align=left width=20 height=20>text ", 2000); }},
            {"2,000 images, four tables deep", [] { return inTables(repeated("<img width=20 height=20>text ", 2000), 4); }},
            {"42,000 bold and italic letters", [] { return repeated("<b>a</b><i>b</i>", 42000); }},
            {"20,000 bold and italic letters, four tables deep", [] { return inTables(repeated("<b>a</b><i>b</i>", 20000), 4); }},
            {"60,000 spans, four tables deep", [] { return inTables(repeated("<span>ab</span> ", 60000), 4); }},
        };
        list.insert(list.end(), costly.begin(), costly.end());
        return list;
    }();
    return mails;
}

void BM_LayOutWork(benchmark::State& state) {
    const WorkMail& mail = workMails()[static_cast<std::size_t>(state.range(0))];
    const QString html = mail.html();
    const QString newsletter = testing::builderNewsletter(60, 6);
    state.SetLabel(mail.name);
    double ratios = 0;
    for (auto _ : state) {
        const LaidOutWork baseline = layOutAsTheHelperDoes(newsletter);
        const LaidOutWork work = layOutAsTheHelperDoes(html);
        state.SetIterationTime(work.cpuMs / 1000);
        state.counters["cpu_ms"] = work.cpuMs;
        state.counters["newsletter_ms"] = baseline.cpuMs;
        state.counters["cut"] = work.cut;
        ratios += work.cpuMs / std::max(baseline.cpuMs, 1.0);
    }
    state.counters["ratio"] = ratios / static_cast<double>(state.iterations());
    state.counters["body_kb"] = static_cast<double>(std::min<qsizetype>(html.toUtf8().size(), previewhelper::kMaxMailBytes)) / 1024;
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_LayOutWork)->DenseRange(0, static_cast<int>(workMails().size()) - 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Long words -----------------------------------------------------------------------------------

QString inParagraph(const QString& text) { return "<p>" + text; }
QString inCell(const QString& text) { return "<table><tr><td>" + text + "</td><td>y</td></tr></table>"; }

// Words that each cost the layout the square of their length before the rewrite gave them places
// to break: `characters` characters of text, set `around` in a paragraph or a table cell.
struct LongWord {
    const char* name;
    int characters;
    QString (*word)(int characters);
    QString (*around)(const QString&);
};

const LongWord kLongWords[] = {
    {"a word of 512 KB", 512 * 1024, [](int n) { return QString(n, 'a'); }, inParagraph},
    {"ampersands", 256 * 1024, [](int n) { return QString(n, '&'); }, inParagraph},
    {"less-than signs", 256 * 1024, [](int n) { return QString(n, '<'); }, inParagraph},
    {"line separators left as text", 256 * 1024, [](int n) { return repeated("&#x2028&#59;", n / 8); }, inParagraph},
    {"a word in a table cell", 512 * 1024, [](int n) { return QString(n, 'x'); }, inCell},
    {"combining marks on one letter", 256 * 1024, [](int n) { return "e" + QString(n, QChar(0x0301)); }, inParagraph},
};

// The least processor time of `rounds` layouts of each of `htmls` as the helper lays them out, in
// turn, so that a busy spell of the machine weighs on all of them alike.
std::vector<double> leastLayOutMs(const std::vector<QString>& htmls, int rounds = 3) {
    std::vector<double> least(htmls.size(), std::numeric_limits<double>::max());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t which = 0; which < htmls.size(); ++which)
            least[which] = std::min(least[which], layOutAsTheHelperDoes(htmls[which]).cpuMs);
    return least;
}

// BM_LongWord/<word>: the processor time of laying one long word out as the helper does (least of
// three), against ordinary words of its length laid out in turn with it (`ratio`, about 1 where
// the word has its places to break, 5 to 10 where it had none), and against the same word a
// quarter as long (`growth`: about 4 where the cost is linear in the word's length, 16 where it is
// quadratic), with the load average.
void BM_LongWord(benchmark::State& state) {
    const LongWord& word = kLongWords[state.range(0)];
    state.SetLabel(word.name);
    for (auto _ : state) {
        const std::vector<double> least = leastLayOutMs({word.around(word.word(word.characters)),
                                                         word.around(QString("abcdefg ").repeated(word.characters / 8)),
                                                         word.around(word.word(word.characters / 4))});
        state.SetIterationTime(least[0] / 1000);
        state.counters["word_ms"] = least[0];
        state.counters["ordinary_words_ms"] = least[1];
        state.counters["quarter_word_ms"] = least[2];
        state.counters["ratio"] = least[0] / std::max(least[1], 1.0);
        state.counters["growth"] = least[0] / std::max(least[2], 1.0);
    }
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_LongWord)->DenseRange(0, static_cast<int>(std::size(kLongWords)) - 1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Mails aimed at the layout's cost -------------------------------------------------------------

constexpr const char* kUncutOption = "--lay-out-hostile-mail-uncut=";

// A hostile mail rewritten as the helper's first try rewrites it, with no bound on the layout's
// cost: what the layout is given of it left whole.
std::string uncutBody(const QString& html) {
    const QByteArray bytes = previewhelper::mailBodyBytes(html.toUtf8());
    return flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), emailPreviewLimits(0));
}

// In the process started by layOutInAProcessOfItsOwn: lays hostile mail `which` out uncut, as the
// helper's document would, with nothing to stop it but the cap.
int layOutUncutHere(int argc, char** argv, int which) {
    const rlimit cap{kInProcessCapSeconds, kInProcessCapSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cap);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const auto mails = testing::hostileMails();
    EmailHTMLDocument document;
    document.setDocumentMargin(0);
    document.setHtml(QString::fromStdString(emailPreviewPageText(uncutBody(mails[which % mails.size()].second))));
    document.setTextWidth(600);
    (void)document.size();
    return 0;
}

// The characters of text the layout reads from a rewritten body.
qsizetype textLength(const std::string& body) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(body));
    return document.toPlainText().size();
}

// BM_HostileMail/<shape>: a mail aimed at the layout's cost (tests/app/preview/HostileMailShapes.h)
// at the size that passed the helper's budget. Counters: the processor time of its layout uncut in
// a process of its own (uncut_ms, capped at 60 s; uncut_finished 0 when the cap ended it), that of
// the helper's rewrite and layout with the default bounds, as the first cut try lays it out
// (cut_ms), both against a 400 KB builder newsletter laid out just before in the same round,
// whether it was cut, and the share of its text shown.
void BM_HostileMail(benchmark::State& state) {
    const auto mails = testing::hostileMails();
    const auto& [name, html] = mails[static_cast<std::size_t>(state.range(0))];
    const QString newsletter = testing::builderNewsletter(60, 6);
    state.SetLabel(name.toStdString());
    for (auto _ : state) {
        const LaidOutWork baseline = layOutAsTheHelperDoes(newsletter);
        const LaidOutWork cut = layOutAsTheHelperDoes(html);
        const auto [uncut, finished] = layOutInAProcessOfItsOwn(static_cast<int>(state.range(0)), kUncutOption);
        state.SetIterationTime(cut.cpuMs / 1000);
        state.counters["cut_ms"] = cut.cpuMs;
        state.counters["newsletter_ms"] = baseline.cpuMs;
        state.counters["cut_ratio"] = cut.cpuMs / std::max(baseline.cpuMs, 1.0);
        state.counters["uncut_ms"] = uncut;
        state.counters["uncut_ratio"] = uncut / std::max(baseline.cpuMs, 1.0);
        state.counters["uncut_finished"] = finished;
        state.counters["cut"] = cut.cut;
    }
    const QByteArray bytes = previewhelper::mailBodyBytes(html.toUtf8());
    const std::string shown = flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()));
    state.counters["shown_percent"] = 100.0 * textLength(shown) / std::max<qsizetype>(1, textLength(uncutBody(html)));
    state.counters["body_kb"] = static_cast<double>(bytes.size()) / 1024;
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_HostileMail)->DenseRange(0, static_cast<int>(testing::hostileMails().size()) - 1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], kUncutOption, std::strlen(kUncutOption)) == 0)
        return layOutUncutHere(argc, argv, std::atoi(argv[1] + std::strlen(kUncutOption)));
    if (argc == 2 && std::strncmp(argv[1], kInProcessOption, std::strlen(kInProcessOption)) == 0)
        return layOutHere(argc, argv, std::atoi(argv[1] + std::strlen(kInProcessOption)) % static_cast<int>(std::size(kCostlyMails)));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The renderer the application itself would choose on this machine.
    applySceneGraphBackend();
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
