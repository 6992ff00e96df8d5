/*
 * Drives the run history of a workflow's detail page in the shell's window and checks its tiles,
 * its rows and the sheet a row opens. A test adds its workflow, appends the runs it needs to the
 * audit log, starts the shell and then opens the tab through showHistory. The page changes while
 * the event loop runs, so the tests poll with waitUntil for the effect of a click or key. Runs
 * added after the start go through recordNow, which also tells the dashboard.
 */
#include <gtest/gtest.h>

#include "FlowScreensFixture.h"
#include "runtime/RunEvent.h"

namespace vantrel {
namespace {

using testing::findItemBelow;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

// A run of the workflow with as many step timings (and records) as `steps`.
AuditRun makeRun(const std::string& flowID, const std::string& timestamp, const std::string& status,
                 double seconds, int steps = 0) {
    std::vector<AuditStepTiming> timings;
    std::vector<AuditStepRecord> records;
    for (int i = 0; i < steps; ++i) {
        const std::string id = "step" + std::to_string(i);
        timings.push_back({id, "Step " + std::to_string(i), 0.5});
        // The input JSON carries the run's timestamp, so the text in a step's input block tells
        // which run it belongs to. The id is the same as in the timing with the same index.
        records.push_back({id, "Step " + std::to_string(i), "{\"at\":\"" + timestamp + "\"}", "[]", std::nullopt});
    }
    // The output is built from the status, so Success gives "Success output". The fixed 4 and 0.25
    // are what the rows show as "4 min" and "$0.25".
    return AuditRun(UUID::random(), flowID, flowID + " flow", timestamp, "Manual", status, status + " output", 4, 0.25,
                    seconds, std::move(timings), std::move(records), std::nullopt);
}

// Holds no state of its own: the helpers look items up afresh on each call, so none keeps a
// pointer to a row across an update.
class FlowHistoryPanelTest : public testing::FlowScreensFixture {
protected:
    // A failed ASSERT marks the test as failed but returns from this helper only; the calling test
    // runs on.
    void showHistory(const std::string& flowID) {
        ASSERT_TRUE(show(SidebarSelection::flow(flowID), "flowDetailPage"));
        click(item("tabHistory"));
        ASSERT_TRUE(testing::waitUntil([&] { return item("historyTab") != nullptr; }));
        QTest::qWait(100);
    }

    // Null when no item has that name. The loops below count from 0 until they get null, so the
    // rows' names must be numbered without gaps.
    QQuickItem* row(int index) const { return item(QStringLiteral("historyRow%1").arg(index)); }

    // Each shown row as "timestamp status steps", top to bottom.
    QStringList rowTexts() const {
        QStringList texts;
        for (int i = 0; QQuickItem* shown = row(i); ++i) {
            if (!shown->isVisible()) continue;
            texts.append(textOf(findItemBelow(shown, "historyRunTimestamp")) + " " +
                         findItemBelow(shown, "historyRunStatus")->property("status").toString() + " " +
                         textOf(findItemBelow(shown, "historyRunSteps")));
        }
        return texts;
    }

    // The loader's item is null while nothing is loaded, so tests take a null result as a closed
    // sheet.
    QObject* openSheet() const {
        QQuickItem* loader = item(QStringLiteral("runDetailSheetLoader"));
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    bool sheetOpens() {
        return testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); });
    }
    void tapRow(int index) {
        reveal(row(index));
        click(row(index));
    }

    // The run the coordinator records: written to the database, then reported to the store.
    void recordNow(const AuditRun& run) {
        AuditLogStore().append(run);
        dashboard().handleRunEvent(AuditRunRecordedEvent{run}, run.flowID);
    }

    // The index of the row that has the keyboard focus, or -1.
    int focusedRow() const {
        QQuickItem* focused = window()->activeFocusItem();
        // The focused item may be null; no row equals it then, and the result is -1. A focused
        // child of a row gives -1 too, as just the row itself is compared.
        for (int i = 0; QQuickItem* shown = row(i); ++i)
            if (shown == focused) return i;
        return -1;
    }
    // Whether the item, its focus ring included, lies wholly in the page's view.
    bool wholeInView(QQuickItem* shown) const {
        QQuickItem* view = item(QStringLiteral("flowDetailScroll"));
        // Grows the item by 3 on each side: one of 100 by 40 is checked as 106 by 46. Both
        // rectangles are mapped to scene coordinates, since the item and the view have different
        // origins.
        const QRectF box = shown->mapRectToScene(QRectF(-3, -3, shown->width() + 6, shown->height() + 6));
        return view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).contains(box);
    }
    bool focusIsOn(int index) {
        // Needs the index of an existing row. With -1 the first condition would hold while no row
        // is focused, and wholeInView would get a null item.
        return testing::waitUntil([&] { return focusedRow() == index && wholeInView(row(index)); });
    }
    // GoogleTest evaluates what is streamed after an assertion only when it fails, so this
    // describes the focus at that moment. With no focus it reads "focus on nothing, row -1 not in
    // view".
    std::string focusReport() const {
        QQuickItem* focused = window()->activeFocusItem();
        const int index = focusedRow();
        return QStringLiteral("focus on %1, row %2 %3")
            .arg(focused ? focused->objectName() : QStringLiteral("nothing"))
            .arg(index)
            .arg(index >= 0 && wholeInView(row(index)) ? "in view" : "not in view")
            .toStdString();
    }
};

TEST_F(FlowHistoryPanelTest, AWorkflowWithoutRunsShowsZeroTilesAndAnEmptyCard) {
    environment.addBuiltInWorkflow("quiet");
    startShell();
    showHistory("quiet");

    EXPECT_EQ(tileValues(), (QStringList{"0", "0", "0", "0.0s"}));
    QStringList titles;
    for (int i = 0; i < 4; ++i) titles.append(textOf(findItemBelow(item(QStringLiteral("statTile%1").arg(i)), "statTitle")));
    EXPECT_EQ(titles, (QStringList{"Total runs", "Success", "Partial", "Avg. duration"}));
    QQuickItem* card = item("historyCard");
    EXPECT_EQ(textOf(findItemBelow(card, "sectionTitle")), "History");
    EXPECT_EQ(textOf(findItemBelow(card, "sectionSubtitle")), "Tap a record to view step details and input/output");
    EXPECT_EQ(rowTexts(), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-history-empty")));
}

TEST_F(FlowHistoryPanelTest, TilesCountTheRunsAndRowsShowTheFiveNewest) {
    environment.addBuiltInWorkflow("busy");
    environment.addBuiltInWorkflow("other");
    // Eight runs: six succeed, one fails and one is rejected; 1 + 2 + … + 8 seconds average 4.5.
    const std::vector<std::string> statuses = {"Success", "Failed", "Success", "Success",
                                               "Rejected", "Success", "Success", "Success"};
    for (int i = 0; i < 8; ++i) {
        // Day and duration both come from i: the last run, i = 7, is dated 2026-03-08, takes 8
        // seconds and has 7 % 3 = 1 step.
        AuditLogStore().append(makeRun("busy", "2026-03-0" + std::to_string(i + 1) + " 09:00", statuses[i], i + 1.0,
                                       i % 3));
    }
    // This run is newer and far longer than the others. If it leaked into the busy workflow, the
    // tiles would count 9 runs and average 136 / 9, about 15.1s, and it would be the top row.
    AuditLogStore().append(makeRun("other", "2026-03-09 09:00", "Failed", 100));
    startShell();
    showHistory("busy");

    // Six of eight is a 75 % rate; the tile counts the runs, not the rate.
    EXPECT_EQ(tileValues(), (QStringList{"8", "6", "2", "4.5s"}));
    // The three oldest runs, days 1 to 3, have no row but still count in the tiles.
    EXPECT_EQ(rowTexts(), (QStringList{"2026-03-08 09:00 Success 1 steps", "2026-03-07 09:00 Success 0 steps",
                                       "2026-03-06 09:00 Success 2 steps", "2026-03-05 09:00 Rejected 1 steps",
                                       "2026-03-04 09:00 Success 0 steps"}));

    QQuickItem* first = row(0);
    EXPECT_EQ(textOf(findItemBelow(first, "historyRunTrigger")), "Manual");
    QStringList metrics;
    for (QQuickItem* metric : findItemBelow(first, "historyRunMetrics")->childItems()) {
        metrics.append(metric->property("label").toString() + "=" + metric->property("value").toString());
    }
    EXPECT_EQ(metrics, (QStringList{"Output=Success output", "Saved=4 min", "LLM=$0.25", "Duration=8.0s"}));
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-history-rows")));
}

TEST_F(FlowHistoryPanelTest, ARowOpensItsRunAndTheSheetKeepsItAsANewRunIsRecorded) {
    environment.addBuiltInWorkflow("busy");
    AuditLogStore().append(makeRun("busy", "2026-03-01 09:00", "Failed", 2, 1));
    AuditLogStore().append(makeRun("busy", "2026-03-02 09:00", "Success", 3, 2));
    startShell();
    showHistory("busy");
    ASSERT_EQ(rowTexts().size(), 2);
    // A run the summary no longer holds (or never held) opens nothing.
    EXPECT_TRUE(dashboard().flowsModel()->recentRunOf("busy", QString::fromStdString(UUID::random().text())).isEmpty());
    EXPECT_TRUE(dashboard().flowsModel()->recentRunOf("missing", "x").isEmpty());

    // The second row is the older run, with its steps' records.
    tapRow(1);
    ASSERT_TRUE(sheetOpens());
    EXPECT_EQ(textOf(item("runFlowName")), "busy flow");
    EXPECT_EQ(textOf(item("runTimestamp")), "2026-03-01 09:00");
    EXPECT_EQ(textOf(findItemBelow(findItemBelow(item("recordEntry0"), "inputBlock"), "jsonText")),
              "{\n  \"at\": \"2026-03-01 09:00\"\n}");

    // A run recorded behind the sheet reaches the tiles and rows, never the sheet.
    recordNow(makeRun("busy", "2026-03-03 09:00", "Success", 4));
    // Durations 2, 3 and 4 average 3.0s; two runs succeeded and the failed one fills the third
    // tile.
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == QStringList({"3", "2", "1", "3.0s"}); }))
        << tileValues().join(", ").toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return rowTexts().size() == 3; }));
    EXPECT_EQ(rowTexts().front(), "2026-03-03 09:00 Success 0 steps");
    // The new run pushed the open one from row 1 to row 2. A sheet tied to the row index would now
    // show 2026-03-02.
    EXPECT_EQ(textOf(item("runTimestamp")), "2026-03-01 09:00");
    EXPECT_EQ(textOf(findItemBelow(item("stepTimingsCard"), "sectionSubtitle")), "1 steps");
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-history-sheet-after-new-run")));

    // Closing empties the selection; the first row then opens the newest run.
    click(item("sheetCloseButton"));
    EXPECT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));
    EXPECT_TRUE(item("historyTab")->property("selectedRun").isNull());
    tapRow(0);
    ASSERT_TRUE(sheetOpens());
    EXPECT_EQ(textOf(item("runTimestamp")), "2026-03-03 09:00");

    // Escape closes it too, and another tab drops it with the History tab.
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));
    tapRow(0);
    ASSERT_TRUE(sheetOpens());
    page()->setProperty("selectedTab", 0);
    EXPECT_TRUE(testing::waitUntil([&] { return item("runDetailSheet") == nullptr; }));
    page()->setProperty("selectedTab", 2);
    ASSERT_TRUE(testing::waitUntil([&] { return item("historyTab") != nullptr; }));
    EXPECT_EQ(openSheet(), nullptr);
}

// Keys only at the narrowest window: Tab reaches the rows, the arrows, Page Up and Down, Home and
// End move between them, the page keeps the focused row in view, and Enter or Space opens it.
TEST_F(FlowHistoryPanelTest, TheKeyboardMovesBetweenTheRowsAndThePageFollows) {
    environment.addBuiltInWorkflow("busy");
    // Five of the six runs get a row, newest first, so row n shows day 6 - n: row 4 is 2026-03-02
    // and row 3 is 2026-03-03, the timestamps expected at the end.
    for (int i = 0; i < 6; ++i)
        AuditLogStore().append(makeRun("busy", "2026-03-0" + std::to_string(i + 1) + " 09:00", "Success", 1, 1));
    startShell();
    window()->resize(1100, 760);
    showHistory("busy");
    ASSERT_EQ(rowTexts().size(), 5);

    // Stops at the first row that takes the focus; the limit of 40 presses ends the loop if none
    // does, and the next line then fails.
    for (int i = 0; i < 40 && focusedRow() < 0; ++i) QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIsOn(0)) << focusReport();
    for (int i = 1; i < 5; ++i) {
        QTest::keyClick(window(), Qt::Key_Down);
        ASSERT_TRUE(focusIsOn(i)) << i << ": " << focusReport();
    }
    QTest::keyClick(window(), Qt::Key_Home);
    ASSERT_TRUE(focusIsOn(0)) << focusReport();
    QTest::keyClick(window(), Qt::Key_PageDown);
    ASSERT_TRUE(testing::waitUntil([&] { return focusedRow() > 1; })) << focusReport();
    // The argument is read once, before the polling, so that same row must have the focus and come
    // into view.
    ASSERT_TRUE(focusIsOn(focusedRow())) << focusReport();
    QTest::keyClick(window(), Qt::Key_End);
    ASSERT_TRUE(focusIsOn(4)) << focusReport();
    QTest::keyClick(window(), Qt::Key_PageUp);
    // The lower bound matters, since -1 for no focused row is also less than 3.
    ASSERT_TRUE(testing::waitUntil([&] { return focusedRow() >= 0 && focusedRow() < 3; })) << focusReport();
    ASSERT_TRUE(focusIsOn(focusedRow())) << focusReport();
    // The focus is on row 2 at most, so two presses reach row 0 and at least one more arrives
    // there and must not move it. From row 2 it goes 1, 0, 0.
    QTest::keyClick(window(), Qt::Key_Up);
    QTest::keyClick(window(), Qt::Key_Up);
    QTest::keyClick(window(), Qt::Key_Up);
    ASSERT_TRUE(focusIsOn(0)) << focusReport();
    // Backtab from the rows goes back up the page with the focus.
    QTest::keyClick(window(), Qt::Key_Backtab);
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* focused = window()->activeFocusItem();
        return focused && focused->objectName() == "tabHistory" && wholeInView(focused);
    })) << focusReport();
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIsOn(0)) << focusReport();

    QTest::keyClick(window(), Qt::Key_End);
    ASSERT_TRUE(focusIsOn(4)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(sheetOpens());
    EXPECT_EQ(textOf(item("runTimestamp")), "2026-03-02 09:00");
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));
    // Closing the sheet must give the focus back to the row that opened it, or the next arrow key
    // would not start from row 4.
    ASSERT_TRUE(focusIsOn(4)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Up);
    ASSERT_TRUE(focusIsOn(3)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Space);
    ASSERT_TRUE(sheetOpens());
    EXPECT_EQ(textOf(item("runTimestamp")), "2026-03-03 09:00");
}

}  // namespace
}  // namespace vantrel
