// The audit log page over 10,000 recorded runs of 10 steps each, in the real main window over the
// real store and a temporary audit database: the time from selecting the page until the first
// frame that shows its rows (goal under 200 ms; the first showing and later ones), then a scroll
// from the top to the very end, one screen per frame, with the rows read as they come into view.
// The scroll stops early, and says so, once it has run for kScrollBudgetMs. The same scroll
// then runs over a plain list of as many rows of the same height in the same window, and over the
// audit page again with every row held, so that the page's frame rate reads as a ratio to a list
// that costs next to nothing per row, taken on the same machine under the same load. Draws a real
// window: run it under scripts/with-xvfb.
//
// Before all that, End on the focused first row over 2,000 and over 10,000 runs, each in a window of
// its own over a log of that size: the time from the key until a frame shows the oldest run as the
// current row, whole in view, among rows read from the log, against End pressed again once Home
// went back to the top (every row on the way already read), in the same window. `AuditLogPageBench
// end` stops after this part.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "app/design/QuarixFonts.h"
#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "app/shell/SceneGraphBackend.h"
#include "core/audit/AuditLogStore.h"
#include "dashboard/models/AuditLogPageModel.h"
#include "dashboard/store/DashboardStore.h"
#include "main/ScreenTestSupport.h"
#include "support/DashboardTestServices.h"

using namespace vantrel;

namespace {

using testing::waitForFrame;

constexpr int kRuns = 10'000;
constexpr int kSteps = 10;
constexpr int kWarmShows = 5;
constexpr qint64 kScrollBudgetMs = 6 * 60 * 1000;
constexpr std::size_t kReportEvery = 50;
constexpr int kPlainRounds = 2;
constexpr int kEndRounds = 3;
constexpr qint64 kEndBudgetMs = 10 * 60 * 1000;

// Run i was recorded i minutes after the first, so the newest is the last one written.
AuditRun makeRun(int index) {
    char timestamp[32];
    std::snprintf(timestamp, sizeof timestamp, "2026-03-%02d %02d:%02d", 1 + index / 1440, index % 1440 / 60,
                  index % 60);
    AuditRun run(UUID::random());
    run.flowID = "receipts";
    run.flowName = "Receipts to folder";
    run.timestamp = timestamp;
    run.trigger = index % 5 ? "Schedule" : "Manual";
    run.status = index % 7 ? "Success" : "Failed";
    run.outputSummary = "Filed " + std::to_string(index % 13) + " receipts into 2026-02";
    run.minutesSaved = 15;
    run.llmCostUSD = 0.0123;
    run.durationSeconds = 42.5;
    run.outputFolder = "/home/user/Receipts/2026-02";
    for (int step = 0; step < kSteps; ++step) {
        const std::string id = "step-" + std::to_string(step);
        run.stepTimings.push_back({id, "Step " + std::to_string(step), 0.25 * step});
        run.stepRecords.push_back({id, "Step " + std::to_string(step),
                                   R"({"query":"has:attachment after:2026/02/01","limit":50})",
                                   R"({"messages":[{"id":"18c1f2","subject":"Invoice 2026-02"}]})", std::nullopt});
    }
    return run;
}

// Resident memory in MB, from /proc.
long residentMB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * 4096 / (1024 * 1024);
}

// A line on stderr as each phase ends, so a slow phase shows while it runs; the machine is shared,
// so a run that grows past kMemoryCapMB stops.
constexpr long kMemoryCapMB = 6000;
void progress(const char* phase) {
    const long mb = residentMB();
    std::fprintf(stderr, "[bench] %s (%ld MB resident)\n", phase, mb);
    if (mb > kMemoryCapMB) qFatal("Stopped: more than %ld MB resident", kMemoryCapMB);
}

// Whether the page shows at least one laid-out row.
bool showsRows(QQuickWindow* window) {
    QQuickItem* rows = testing::findItem(window, QStringLiteral("auditRows"));
    if (!rows) return false;
    for (QQuickItem* child : rows->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("auditRow-")) && child->height() > 0) return true;
    }
    return false;
}

// Milliseconds from selecting the audit page until a frame with its rows reached the screen, and
// on the way until the page existed and until its model had read its rows.
struct ShowTimes {
    double pageMade = 0;
    double rowsRead = 0;
    double rowsShown = 0;
    double frame = 0;
};

ShowTimes timeToRows(DashboardStore& store, QQuickWindow* window) {
    store.setSelection(SidebarSelection::home());
    if (!QTest::qWaitFor([&] { return testing::findItem(window, QStringLiteral("auditPage")) == nullptr; }, 10000))
        qFatal("The audit page stayed");
    waitForFrame(window);

    AuditLogPageModel* rows = store.auditLogPageModel();
    ShowTimes times;
    QElapsedTimer timer;
    const auto elapsed = [&] { return static_cast<double>(timer.nsecsElapsed()) / 1e6; };
    const auto readDone = QObject::connect(rows, &AuditLogPageModel::loadingChanged, [&] {
        if (!rows->loading() && times.rowsRead == 0) times.rowsRead = elapsed();
    });
    timer.start();
    store.setSelection(SidebarSelection::audit());
    if (!QTest::qWaitFor([&] { return testing::findItem(window, QStringLiteral("auditPage")) != nullptr; }, 30000))
        qFatal("The audit page was not made");
    times.pageMade = elapsed();
    if (!QTest::qWaitFor([&] { return showsRows(window); }, 30000)) qFatal("The audit page showed no rows");
    times.rowsShown = elapsed();
    if (!waitForFrame(window)) qFatal("A frame was not shown");
    times.frame = elapsed();
    QObject::disconnect(readDone);
    return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string loadAverage() {
    std::string text;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        char line[128];
        if (std::fgets(line, sizeof line, file)) text = line;
        std::fclose(file);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Scroll {
    std::vector<double> frames;
    double seconds = 0;
    bool reachedEnd = false;

    double framesPerSecond() const { return seconds > 0 ? static_cast<double>(frames.size()) / seconds : 0; }
};

// Scrolls `flick` one screen per frame from where it stands to its end, until `complete` holds
// there, or until kScrollBudgetMs have passed. A line every kReportEvery frames says how far it is.
Scroll scrollToEnd(QQuickWindow* window, QQuickItem* flick, const std::function<bool()>& complete,
                   const std::function<std::string()>& state) {
    Scroll scroll;
    QElapsedTimer total;
    total.start();
    double y = flick->property("contentY").toDouble();
    double end = y;
    for (;;) {
        const double origin = flick->property("originY").toDouble();
        end = std::max(origin, origin + flick->property("contentHeight").toDouble() - flick->height());
        y = std::min(y + flick->height(), end);
        QElapsedTimer frame;
        frame.start();
        flick->setProperty("contentY", y);
        if (!waitForFrame(window)) qFatal("A frame was not shown");
        scroll.frames.push_back(static_cast<double>(frame.nsecsElapsed()) / 1e6);
        if (scroll.frames.size() % kReportEvery == 0) {
            const std::vector<double> recent(scroll.frames.end() - kReportEvery, scroll.frames.end());
            char line[160];
            std::snprintf(line, sizeof line, "%s after %zu frames, %.0f s; last %zu frames median %.1f ms",
                          state().c_str(), scroll.frames.size(), static_cast<double>(total.elapsed()) / 1000,
                          kReportEvery, median(recent));
            progress(line);
        }
        if (y >= end && complete()) {
            scroll.reachedEnd = true;
            break;
        }
        if (total.elapsed() > kScrollBudgetMs) break;
    }
    scroll.seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
    return scroll;
}

void report(const char* title, const Scroll& scroll) {
    const double slowest = scroll.frames.empty() ? 0 : *std::max_element(scroll.frames.begin(), scroll.frames.end());
    std::printf("  %s: %zu frames of one screen in %.1f s, %.1f frames per second; median %.1f ms, slowest %.1f ms\n",
                title, scroll.frames.size(), scroll.seconds, scroll.framesPerSecond(), median(scroll.frames), slowest);
    std::fflush(stdout);
}

void compare(const char* what, const Scroll& audit, const Scroll& plain) {
    std::printf("%s against the plain list: %.2f of its frames per second, median frame %.2f times its\n", what,
                plain.framesPerSecond() > 0 ? audit.framesPerSecond() / plain.framesPerSecond() : 0,
                median(plain.frames) > 0 ? median(audit.frames) / median(plain.frames) : 0);
    std::fflush(stdout);
}

// The height of an audit row as the page lays it out, divider included.
double auditRowHeight(QQuickWindow* window) {
    QQuickItem* list = testing::findItem(window, QStringLiteral("auditRows"));
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("auditRow-")) && child->height() > 0) return child->height();
    }
    qFatal("The audit page shows no row");
}

// The baseline: a ListView of `count` rows, each one line of text `rowHeight` high, where the audit
// list stands in the same window, with the rest of the window hidden while it scrolls.
Scroll scrollPlainList(QQuickWindow* window, QQuickItem* auditList, int count, double rowHeight) {
    QQmlEngine* engine = qmlEngine(auditList);
    QQmlComponent component(engine);
    component.setData(R"(
        import QtQuick
        Rectangle {
            property alias list: list
            property real rowHeight
            property int rows
            color: "white"
            ListView {
                id: list
                anchors.fill: parent
                clip: true
                model: parent.rows
                delegate: Text {
                    required property int index
                    width: ListView.view.width
                    height: list.parent.rowHeight
                    verticalAlignment: Text.AlignVCenter
                    text: "Run " + index
                }
            }
        })",
                      QUrl());
    if (!component.isReady()) qFatal("The plain list does not compile: %s", qPrintable(component.errorString()));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{QStringLiteral("rowHeight"), rowHeight}, {QStringLiteral("rows"), count}}));
    auto* plain = qobject_cast<QQuickItem*>(made.get());
    if (!plain) qFatal("The plain list was not made: %s", qPrintable(component.errorString()));

    std::vector<std::pair<QQuickItem*, bool>> hidden;
    for (QQuickItem* child : window->contentItem()->childItems()) {
        hidden.emplace_back(child, child->isVisible());
        child->setVisible(false);
    }
    const QRectF place = auditList->mapRectToScene(QRectF(0, 0, auditList->width(), auditList->height()));
    plain->setParentItem(window->contentItem());
    plain->setPosition(place.topLeft());
    plain->setSize(place.size());
    auto* list = plain->property("list").value<QQuickItem*>();
    waitForFrame(window);
    const Scroll scroll = scrollToEnd(window, list, [] { return true; }, [] { return std::string("plain list"); });
    plain->setVisible(false);
    for (const auto& [child, visible] : hidden) child->setVisible(visible);
    waitForFrame(window);
    return scroll;
}


// The timestamp of run `index` as makeRun writes it.
QString timestampOf(int index) { return QString::fromStdString(makeRun(index).timestamp); }

// The rows the list has laid out inside its visible area.
QList<QQuickItem*> rowsInView(QQuickItem* list) {
    QList<QQuickItem*> shown;
    const QRectF area = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (!child->objectName().startsWith(QStringLiteral("auditRow")) || !child->isVisible()) continue;
        if (area.intersects(child->mapRectToScene(QRectF(0, 0, child->width(), child->height())))) shown.append(child);
    }
    return shown;
}

// Whether the oldest run is the list's current row, whole in view, and every row in view is a read
// run rather than one still waiting for its read.
bool restsOnOldest(QQuickItem* list, const QString& oldest) {
    auto* current = list->property("currentItem").value<QQuickItem*>();
    if (!current || !current->objectName().startsWith(QStringLiteral("auditRow-"))) return false;
    QQuickItem* stamp = testing::findItemBelow(current, QStringLiteral("auditTimestamp"));
    if (!stamp || stamp->property("text").toString() != oldest) return false;
    const QRectF area = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    if (!area.contains(current->mapRectToScene(QRectF(0, 0, current->width(), current->height())))) return false;
    for (QQuickItem* row : rowsInView(list))
        if (!row->objectName().startsWith(QStringLiteral("auditRow-"))) return false;
    return true;
}

// Turns the event loop in steps of a few milliseconds until `ready` holds or `budgetMs` passed.
bool turnUntil(const std::function<bool()>& ready, qint64 budgetMs) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > budgetMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
    }
    return true;
}

// Milliseconds from pressing `key` until the frame that shows the list resting on the oldest run,
// or a negative number when kEndBudgetMs passed first.
double timeKeyToOldest(QQuickWindow* window, QQuickItem* list, Qt::Key key, const QString& oldest) {
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(window, key);
    if (!turnUntil([&] { return restsOnOldest(list, oldest); }, kEndBudgetMs)) return -1;
    if (!waitForFrame(window)) qFatal("A frame was not shown");
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// End over a log of `runs` runs, in a window of its own: the first End from the focused first row,
// then, after Home, End again over rows all read. kEndRounds rounds, each in a fresh window.
void benchEnd(testing::DashboardTestEnvironment& environment, int runs) {
    {
        AuditLogDocument document;
        document.runs.reserve(static_cast<std::size_t>(runs));
        for (int i = 0; i < runs; ++i) document.runs.push_back(makeRun(i));
        AuditLogStore().save(document);
    }
    const QString oldest = timestampOf(0);
    std::vector<double> first;
    std::vector<double> again;
    for (int round = 1; round <= kEndRounds; ++round) {
        DashboardShellStore store(environment.services());
        AppShell shell(store, std::make_unique<testing::FakeTrayIcon>(), AppShell::Options{});
        if (!QTest::qWaitFor([&] { return store.isBootstrapped(); }, 60000)) qFatal("The store did not start");
        shell.start();
        QQuickWindow* window = shell.mainWindow();
        window->resize(1280, 820);
        if (!QTest::qWaitForWindowExposed(window)) qFatal("The window was not shown");
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window)) qFatal("The window was not activated");
        store.store().setSelection(SidebarSelection::audit());
        AuditLogPageModel* model = store.store().auditLogPageModel();
        if (!QTest::qWaitFor([&] { return showsRows(window) && !model->loading(); }, 60000))
            qFatal("The audit page showed no rows");
        QQuickItem* list = testing::findItem(window, QStringLiteral("auditRows"));
        for (int i = 0; i < 40 && !list->hasActiveFocus(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            waitForFrame(window);
        }
        if (!list->hasActiveFocus()) qFatal("Tab did not reach the audit rows");
        QTest::keyClick(window, Qt::Key_Home);
        waitForFrame(window);
        if (list->property("currentIndex").toInt() != 0) qFatal("The first row is not the current one");

        const double toEnd = timeKeyToOldest(window, list, Qt::Key_End, oldest);
        if (toEnd < 0) {
            std::printf("  %d runs, round %d: End did not rest on the oldest run within %.0f s (%d rows in the list)\n",
                        runs, round, static_cast<double>(kEndBudgetMs) / 1000, model->count());
            std::fflush(stdout);
            return;
        }
        QTest::keyClick(window, Qt::Key_Home);
        if (!QTest::qWaitFor([&] { return list->property("currentIndex").toInt() == 0; }, 60000))
            qFatal("Home did not go back to the first row");
        waitForFrame(window);
        const double toEndAgain = timeKeyToOldest(window, list, Qt::Key_End, oldest);
        if (toEndAgain < 0) qFatal("End did not rest on the oldest run again");
        first.push_back(toEnd);
        again.push_back(toEndAgain);
        char line[96];
        std::snprintf(line, sizeof line, "End over %d runs, round %d", runs, round);
        progress(line);
    }
    std::printf("  %d runs: End from the first row to the oldest run %.1f ms (median of %d; slowest %.1f); "
                "End again over rows read %.1f ms; ratio %.1f\n",
                runs, median(first), kEndRounds, *std::max_element(first.begin(), first.end()), median(again),
                median(again) > 0 ? median(first) / median(again) : 0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The renderer the application itself would choose on this machine.
    applySceneGraphBackend();
    QApplication app(argc, argv);
    registerQuarixFonts({QStringLiteral(":/vantrel/fonts")}, std::cout);

    testing::DashboardTestEnvironment environment;
    environment.addBuiltInWorkflow("receipts");

    std::printf("End in the audit log, window 1280x820; load average %s\n", loadAverage().c_str());
    for (const int runs : {2'000, 10'000}) benchEnd(environment, runs);
    std::printf("  load average after End: %s\n", loadAverage().c_str());
    std::fflush(stdout);
    if (argc > 1 && std::string(argv[1]) == "end") return 0;

    {
        QElapsedTimer writing;
        writing.start();
        AuditLogDocument document;
        document.runs.reserve(kRuns);
        for (int i = 0; i < kRuns; ++i) document.runs.push_back(makeRun(i));
        AuditLogStore().save(document);
        std::printf("audit database: %d runs of %d steps written in %.0f ms\n", kRuns, kSteps,
                    static_cast<double>(writing.nsecsElapsed()) / 1e6);
    }
    progress("database written");

    QElapsedTimer starting;
    starting.start();
    DashboardShellStore store(environment.services());
    AppShell shell(store, std::make_unique<testing::FakeTrayIcon>(), AppShell::Options{});
    if (!QTest::qWaitFor([&] { return store.isBootstrapped(); }, 60000)) qFatal("The store did not start");
    shell.start();
    QQuickWindow* window = shell.mainWindow();
    window->resize(1280, 900);
    if (!QTest::qWaitForWindowExposed(window)) qFatal("The window was not shown");
    waitForFrame(window);
    const double startMs = static_cast<double>(starting.nsecsElapsed()) / 1e6;
    progress("window shown");

    // The first showing builds the page's components; later ones re-read the rows held.
    const ShowTimes first = timeToRows(store.store(), window);
    const double firstMs = first.frame;
    progress("page shown");
    std::vector<double> warm;
    ShowTimes last;
    for (int i = 0; i < kWarmShows; ++i) {
        last = timeToRows(store.store(), window);
        warm.push_back(last.frame);
    }
    progress("page shown again");
    std::printf("audit log page, %d runs of %d steps\n", kRuns, kSteps);
    std::printf("  store start and first window frame: %.0f ms\n", startMs);
    std::printf("  selection to first frame with rows: %.1f ms first, %.1f ms median of %d later (goal < 200)\n",
                firstMs, median(warm), kWarmShows);
    for (const auto& [name, times] : {std::pair{"first", first}, std::pair{"last", last}}) {
        std::printf("    %s: page made %.1f ms, rows read %.1f ms, rows laid out %.1f ms, frame %.1f ms\n", name,
                    times.pageMade, times.rowsRead, times.rowsShown, times.frame);
    }
    std::fflush(stdout);

    // The scroll: one screen per frame from the top until the end shows with its runs read.
    AuditLogPageModel* rows = store.store().auditLogPageModel();
    QQuickItem* page = testing::findItem(window, QStringLiteral("auditPage"));
    QQuickItem* flick = page ? page->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!flick) qFatal("The audit page has no scrolling area");
    std::printf("  load average before the scrolls: %s\n", loadAverage().c_str());
    QQuickItem* list = testing::findItem(window, QStringLiteral("auditRows"));
    const auto endRead = [&] {
        if (rows->loading()) return false;
        for (QQuickItem* row : rowsInView(list))
            if (!row->objectName().startsWith(QStringLiteral("auditRow-"))) return false;
        return true;
    };
    const Scroll paged = scrollToEnd(window, flick, endRead, [&] {
        return QStringLiteral("%1 rows read").arg(rows->readEntries().size()).toStdString();
    });
    if (!paged.reachedEnd) std::printf("  the scroll stopped at its time budget, short of the end\n");
    report("full scroll, rows read on the way", paged);
    // The rows a fast scroll passed by before their read landed.
    rows->fetchRows(0, rows->count() - 1);
    if (!QTest::qWaitFor([&] { return !rows->hasMore() && !rows->loading(); }, 60000)) qFatal("Not every row was read");

    // The same scroll over a plain list of as many rows of the same height, in the same window, and
    // then over the audit page again with every row held: each pair of figures is taken together.
    const double rowHeight = auditRowHeight(window);
    for (int round = 1; round <= kPlainRounds; ++round) {
        const Scroll plain = scrollPlainList(window, flick, rows->count(), rowHeight);
        char title[96];
        std::snprintf(title, sizeof title, "plain list of %d rows %.0f high, round %d", rows->count(), rowHeight, round);
        report(title, plain);
        compare("    paged audit scroll", paged, plain);
        flick->setProperty("contentY", flick->property("originY"));
        waitForFrame(window);
        const Scroll held = scrollToEnd(window, flick, [] { return true; }, [] { return std::string("all rows held"); });
        std::snprintf(title, sizeof title, "audit page again, every row held, round %d", round);
        report(title, held);
        compare("    this audit scroll", held, plain);
    }
    std::printf("  load average after the scrolls: %s\n", loadAverage().c_str());
    std::printf("  %s\n", firstMs < 200 && median(warm) < 200 ? "goal met" : "above the goal");
    return 0;
}
