#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>

#include "ShellFixture.h"
#include "main/EdgeClick.h"
#include "main/FocusCheck.h"
#include "runtime/RunEvent.h"

namespace vantrel {
namespace {

using testing::findItemBelow;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

AuditRun makeRun(const std::string& flowName, const std::string& timestamp, const std::string& status,
                 std::int64_t minutes, double cost) {
    AuditRun run(UUID::random(), "receipts-to-folder-v1", flowName, timestamp, "Manual", status, flowName + " output",
                 minutes, cost, 28.4, {{"search", "Search Gmail", 1.25}},
                 {{"search", "Search Gmail", "{\"query\":\"from:x/y\"}", "[]", std::nullopt}}, std::nullopt);
    return run;
}

class AuditLogViewTest : public testing::ShellFixture {
protected:
    void showAuditPage() {
        dashboard().setSelection(SidebarSelection::audit());
        ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "auditPage"; }));
    }

    QStringList tileValues() const {
        QStringList values;
        for (int i = 0; i < 4; ++i) {
            QQuickItem* value = findItemBelow(item(QStringLiteral("statTile%1").arg(i)), QStringLiteral("statValue"));
            values.append(value ? value->property("value").toString() : QStringLiteral("<none>"));
        }
        return values;
    }

    // The flow names of the rows shown, top to bottom, with "|" after each row that has a divider.
    QStringList rowTexts() const {
        QQuickItem* rows = item(QStringLiteral("auditRows"));
        QStringList texts;
        if (!rows) return texts;
        QList<QQuickItem*> shown;
        for (QQuickItem* child : rows->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (child->objectName().startsWith("auditRow-")) shown.append(child);
        }
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        for (QQuickItem* row : shown) {
            QString text = findItemBelow(row, "auditFlowLine")->property("text").toString().section(" \u00B7 ", 0, 0);
            if (findItemBelow(row, "auditDivider")->isVisible()) text += "|";
            texts.append(text);
        }
        return texts;
    }

    bool rowsAre(const QStringList& expected) {
        return testing::waitUntil([&] { return rowTexts() == expected; });
    }

    QQuickItem* rowOf(const AuditRun& run) const {
        return item(QStringLiteral("auditRow-") + QString::fromStdString(run.id.text()));
    }
    QObject* openSheet() const {
        QQuickItem* loader = item(QStringLiteral("runDetailSheetLoader"));
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    // The run the coordinator records: written to the database, then reported to the store.
    void recordNow(const AuditRun& run) {
        AuditLogStore().append(run);
        dashboard().handleRunEvent(AuditRunRecordedEvent{run}, run.flowID);
    }

    // Runs "Run 0" (oldest) to "Run <count - 1>" (newest), one a minute.
    static void recordMany(int count) {
        for (int i = 0; i < count; ++i) {
            char minute[32];
            std::snprintf(minute, sizeof minute, "2026-01-%02d %02d:%02d", 1 + i / 1440, i / 60 % 24, i % 60);
            AuditLogStore().append(makeRun("Run " + std::to_string(i), minute, "Success", 1, 0));
        }
    }

    // Runs "Run 0" (oldest) to "Run <count - 1>" (newest) written in one go, without steps: a long
    // history in well under a second.
    static void recordManyAtOnce(int count) {
        AuditLogDocument document;
        for (int i = 0; i < count; ++i) {
            char minute[32];
            std::snprintf(minute, sizeof minute, "2026-01-%02d %02d:%02d", 1 + i / 1440, i / 60 % 24, i % 60);
            AuditRun run = makeRun("Run " + std::to_string(i), minute, "Success", 1, 0);
            run.stepTimings.clear();
            run.stepRecords.clear();
            document.runs.push_back(std::move(run));
        }
        AuditLogStore().save(document);
    }

    QQuickItem* list() const { return item(QStringLiteral("auditRows")); }
    // The rows laid out in the list's visible area, top to bottom, read runs and rows still waiting
    // for their read alike.
    QList<QQuickItem*> rowsInView() const {
        QList<QQuickItem*> shown;
        const QRectF area = list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height()));
        for (QQuickItem* child : list()->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (!child->objectName().startsWith("auditRow") || !child->isVisible()) continue;
            if (area.intersects(child->mapRectToScene(QRectF(0, 0, child->width(), child->height()))))
                shown.append(child);
        }
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return shown;
    }
    // Every row in view is the run its place in a log of `runs` runs stands for: "Run <runs - 1>"
    // on top, counting down; none is still waiting for its read.
    bool viewShowsRealRows(int runs) const {
        const QList<QQuickItem*> shown = rowsInView();
        if (shown.isEmpty()) return false;
        for (QQuickItem* row : shown) {
            if (!row->objectName().startsWith("auditRow-")) return false;
            if (flowNameOf(row) != QStringLiteral("Run %1").arg(runs - 1 - row->property("index").toInt()))
                return false;
        }
        return true;
    }
    QString viewReport() const {
        QStringList names;
        for (QQuickItem* row : rowsInView())
            names.append(row->objectName().startsWith("auditRow-")
                             ? QStringLiteral("%1=%2").arg(row->property("index").toInt()).arg(flowNameOf(row))
                             : QStringLiteral("%1=(not read)").arg(row->property("index").toInt()));
        return names.join(", ");
    }
    // The row that holds the keyboard focus: the one the focused item is in, or the list's current
    // row while the list itself has the focus.
    QQuickItem* focusedRow() const {
        QQuickItem* focused = window()->activeFocusItem();
        if (focused && focused == list()) return list()->property("currentItem").value<QQuickItem*>();
        for (QQuickItem* up = focused; up; up = up->parentItem())
            if (up->objectName().startsWith("auditRow-")) return up;
        return nullptr;
    }
    // Whether a focus ring shows anywhere in the row.
    static bool showsRing(QQuickItem* item) {
        if (!item->isVisible()) return false;
        if (item->property("shown").toBool()) return true;
        for (QQuickItem* child : item->childItems())
            if (showsRing(child)) return true;
        return false;
    }
    QString flowNameOf(QQuickItem* row) const {
        return row ? findItemBelow(row, "auditFlowLine")->property("text").toString().section(" \u00B7 ", 0, 0)
                   : QStringLiteral("<none>");
    }
    // The flow names of the rows in view that show a focus ring.
    QStringList ringedRows() const {
        QStringList ringed;
        const QRectF shown = list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height()));
        for (QQuickItem* child : list()->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (!child->objectName().startsWith("auditRow-") || !child->isVisible()) continue;
            if (!shown.intersects(child->mapRectToScene(QRectF(0, 0, child->width(), child->height())))) continue;
            if (showsRing(child)) ringed.append(flowNameOf(child));
        }
        return ringed;
    }
    bool wholeInView(QQuickItem* row) const {
        const QRectF shown = list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height()));
        return shown.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())));
    }
    // The focused row is `flowName`, wholly in view, and the only row with a ring.
    bool focusIsOn(const QString& flowName) {
        return testing::waitUntil([&] {
            QQuickItem* row = focusedRow();
            return row && flowNameOf(row) == flowName && wholeInView(row) && ringedRows() == QStringList{flowName};
        });
    }
    QString focusReport() const {
        QQuickItem* row = focusedRow();
        QQuickItem* focused = window()->activeFocusItem();
        return QStringLiteral("focus on %1, focused row %2 (%3), ringed: %4")
            .arg(focused ? focused->objectName() + "/" + focused->metaObject()->className() : "nothing",
                 flowNameOf(row), row && wholeInView(row) ? "in view" : "not in view", ringedRows().join(", "));
    }
    int focusedIndex() const {
        QQuickItem* row = focusedRow();
        return row ? row->property("index").toInt() : -1;
    }
    void press(Qt::Key key) {
        QTest::keyClick(window(), key);
        testing::waitForFrame(window());
    }
};

TEST_F(AuditLogViewTest, AnEmptyLogShowsZeroTotalsAndTheCardWithoutRows) {
    startShell();
    showAuditPage();
    EXPECT_EQ(findItemBelow(item("auditHeader"), "headerTitle")->property("text").toString(), "Audit Log");
    EXPECT_EQ(findItemBelow(item("auditHeader"), "headerSubtitle")->property("text").toString(),
              "All flows \u00B7 all run history");
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == QStringList({"0", "0", "0.0 h", "$0.00"}); }))
        << tileValues().join(", ").toStdString();
    EXPECT_EQ(findItemBelow(item("statTile2"), "statTitle")->property("text").toString(), "\u2248 hours saved");
    EXPECT_TRUE(testing::waitUntil([&] { return dashboard().auditLogPageModel()->loaded(); }));
    EXPECT_EQ(rowTexts(), QStringList{});
    QQuickItem* card = item("runHistoryCard");
    EXPECT_EQ(findItemBelow(card, "sectionTitle")->property("text").toString(), "Run history");
    EXPECT_EQ(findItemBelow(card, "sectionSubtitle")->property("text").toString(), "Chronological across all flows");
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "audit-page-empty")));
}

TEST_F(AuditLogViewTest, OneAndThreeEntriesListNewestFirstWithDividersBetween) {
    AuditLogStore().append(makeRun("Only", "2026-03-01 09:30", "Success", 5, 0.25));
    startShell();
    showAuditPage();
    EXPECT_TRUE(rowsAre({"Only"}));
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == QStringList({"1", "5", "0.1 h", "$0.25"}); }))
        << tileValues().join(", ").toStdString();

    // Two more: one older, one in the same minute, recorded later (so listed below the first).
    recordNow(makeRun("Older", "2026-02-28 23:59", "Failed", 85, 1.0));
    recordNow(makeRun("Same minute", "2026-03-01 09:30", "Rejected", 0, 0));
    EXPECT_TRUE(rowsAre({"Only|", "Same minute|", "Older"})) << rowTexts().join(", ").toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == QStringList({"3", "90", "1.5 h", "$1.25"}); }))
        << tileValues().join(", ").toStdString();
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "audit-page-three-entries")));
}

TEST_F(AuditLogViewTest, ATapOpensTheRunWithItsStepsAndTheSheetKeepsItAsANewRunArrives) {
    const AuditRun tapped = makeRun("Tapped", "2026-03-01 09:30", "Success", 12, 0.42);
    AuditLogStore().append(tapped);
    AuditLogStore().append(makeRun("Other", "2026-02-01 08:00", "Success", 1, 0));
    startShell();
    showAuditPage();
    ASSERT_TRUE(rowsAre({"Tapped|", "Other"}));

    click(findItemBelow(rowOf(tapped), "auditRowButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }));
    EXPECT_EQ(item("runFlowName")->property("text").toString(), "Tapped");
    EXPECT_EQ(item("runTimestamp")->property("text").toString(), "2026-03-01 09:30");
    EXPECT_EQ(findItemBelow(item("metaCard-Duration"), "metaValue")->property("text").toString(), "28.4s");
    EXPECT_EQ(findItemBelow(item("metaCard-LLM Cost"), "metaValue")->property("text").toString(), "$0.42");
    EXPECT_EQ(item("metaCard-Output Folder"), nullptr);
    EXPECT_EQ(findItemBelow(item("timingRow0"), "timingDuration")->property("text").toString(), "1.2s");
    EXPECT_EQ(findItemBelow(findItemBelow(item("recordEntry0"), "inputBlock"), "jsonText")->property("text").toString(),
              "{\n  \"query\": \"from:x\\/y\"\n}");

    recordNow(makeRun("Newest", "2026-03-02 07:00", "Failed", 3, 0.1));
    EXPECT_TRUE(rowsAre({"Newest|", "Tapped|", "Other"}));
    EXPECT_EQ(item("runFlowName")->property("text").toString(), "Tapped");
    EXPECT_EQ(item("runTimestamp")->property("text").toString(), "2026-03-01 09:30");
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "audit-page-sheet-after-new-run")));

    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));
    EXPECT_TRUE(page()->property("selectedEntry").isNull());

    // Leaving the page drops the selection; coming back reads the rows it shows again.
    click(findItemBelow(rowOf(tapped), "auditRowButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() != nullptr; }));
    dashboard().setSelection(SidebarSelection::home());
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "homePage"; }));
    EXPECT_EQ(item("runDetailSheet"), nullptr);
    showAuditPage();
    EXPECT_TRUE(rowsAre({"Newest|", "Tapped|", "Other"}));
    EXPECT_EQ(openSheet(), nullptr);
}

// The list has a row for every run from the first read on; the rows a scroll brings into view are
// read as they come.
TEST_F(AuditLogViewTest, RowsAreReadAsTheyComeIntoView) {
    recordManyAtOnce(230);
    startShell();
    showAuditPage();
    AuditLogPageModel* rows = dashboard().auditLogPageModel();
    ASSERT_TRUE(testing::waitUntil([&] { return rows->loaded() && !rows->loading(); }));
    EXPECT_EQ(rows->count(), 230);
    EXPECT_EQ(rows->get(0).value("flowName").toString(), "Run 229");
    EXPECT_TRUE(rows->hasMore());
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues().at(0) == "230"; }));

    QQuickItem* flickable = page()->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    const auto scrollTo = [&](double share) {
        const double origin = flickable->property("originY").toDouble();
        const double range = flickable->property("contentHeight").toDouble() - flickable->height();
        flickable->setProperty("contentY", origin + share * range);
    };
    for (const double share : {0.5, 1.0}) {
        scrollTo(share);
        ASSERT_TRUE(testing::waitUntil([&] {
            scrollTo(share);  // the list's height is an estimate until its rows were laid out
            return viewShowsRealRows(230);
        })) << share << ": " << viewReport().toStdString();
    }
    EXPECT_EQ(rows->get(229).value("flowName").toString(), "Run 0");
    // Only the rows near the screen are made, however many the log holds.
    QQuickItem* list = item(QStringLiteral("auditRows"));
    int made = 0;
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
        made += child->objectName().startsWith("auditRow-") ? 1 : 0;
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 60);
}

// Keys only, over more rows than fit and more than the first page read: after every key the
// focused row is wholly in view with its ring, and Enter or Space opens that row's run.
TEST_F(AuditLogViewTest, TheKeyboardMovesTheFocusThroughTheRowsAndTheListFollowsIt) {
    recordMany(150);
    startShell();
    window()->resize(1100, 760);
    showAuditPage();
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().auditLogPageModel()->loaded(); }));
    ASSERT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(150); }));
    testing::waitForFrame(window());

    // Tab reaches the list once, on its first row.
    for (int i = 0; i < 30 && !focusedRow(); ++i) press(Qt::Key_Tab);
    ASSERT_TRUE(focusIsOn("Run 149")) << focusReport().toStdString();

    for (int i = 1; i <= 12; ++i) {
        press(Qt::Key_Down);
        ASSERT_TRUE(focusIsOn(QStringLiteral("Run %1").arg(149 - i))) << i << ": " << focusReport().toStdString();
    }
    press(Qt::Key_Up);
    ASSERT_TRUE(focusIsOn("Run 138")) << focusReport().toStdString();

    // A screen of rows at a time, down and back.
    int before = focusedIndex();
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_PageDown);
        ASSERT_TRUE(testing::waitUntil(
            [&] { return focusedIndex() > before + 2 && focusedRow() && wholeInView(focusedRow()); }))
            << "Page Down " << i << ": " << focusReport().toStdString();
        before = focusedIndex();
        ASSERT_TRUE(focusIsOn(flowNameOf(focusedRow()))) << focusReport().toStdString();
    }
    press(Qt::Key_PageUp);
    ASSERT_TRUE(testing::waitUntil([&] { return focusedIndex() < before - 2; })) << focusReport().toStdString();
    ASSERT_TRUE(focusIsOn(flowNameOf(focusedRow()))) << focusReport().toStdString();

    // End goes to the oldest run of the whole log, reading the rows not read yet.
    press(Qt::Key_End);
    ASSERT_TRUE(focusIsOn("Run 0")) << focusReport().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(150); })) << viewReport().toStdString();
    press(Qt::Key_Home);
    ASSERT_TRUE(focusIsOn("Run 149")) << focusReport().toStdString();
    // The page's top shows with the first row.
    EXPECT_TRUE(wholeInView(item("auditHeader")));

    // Enter opens the focused row's run; closing it gives the focus back to the list.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_TRUE(focusIsOn("Run 147"));
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }));
    EXPECT_EQ(item("runFlowName")->property("text").toString(), "Run 147");
    press(Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));
    ASSERT_TRUE(focusIsOn("Run 147")) << focusReport().toStdString();
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }));
    EXPECT_EQ(item("runFlowName")->property("text").toString(), "Run 146");
    press(Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));

    // Rows that scroll by under the wheel and come back for other runs never take the ring; the
    // next key brings the focused row back into view.
    QQuickItem* flickable = page()->property("contentItem").value<QQuickItem*>();
    for (int i = 0; i < 20; ++i) testing::wheel(window(), list()->mapToScene(QPointF(list()->width() / 2, 300)), -120);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return focusedRow() && !wholeInView(focusedRow()) && !flickable->property("moving").toBool(); }));
    EXPECT_EQ(ringedRows(), QStringList{});
    press(Qt::Key_Down);
    ASSERT_TRUE(focusIsOn("Run 145")) << focusReport().toStdString();
    // Tab leaves the list in one press.
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedRow(), nullptr);
    EXPECT_EQ(ringedRows(), QStringList{});
}

// End over a long history rests on the oldest run at once, reading only what the last screen needs;
// from there the keys go on working, and the rows on the way are read as they come into view.
TEST_F(AuditLogViewTest, EndRestsOnTheOldestRunOfALongHistoryAndTheKeysGoOnFromThere) {
    constexpr int kRuns = 6000;
    recordManyAtOnce(kRuns);
    testing::QmlWarningRecorder warnings;
    startShell();
    window()->resize(1280, 820);
    showAuditPage();
    AuditLogPageModel* rows = dashboard().auditLogPageModel();
    ASSERT_TRUE(testing::waitUntil([&] { return rows->loaded() && !rows->loading(); }));
    ASSERT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(kRuns); })) << viewReport().toStdString();
    for (int i = 0; i < 30 && !focusedRow(); ++i) press(Qt::Key_Tab);
    ASSERT_TRUE(focusIsOn("Run 5999")) << focusReport().toStdString();

    press(Qt::Key_End);
    ASSERT_TRUE(focusIsOn("Run 0")) << focusReport().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(kRuns); })) << viewReport().toStdString();
    EXPECT_EQ(list()->property("currentIndex").toInt(), kRuns - 1);
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "audit-end-long-history")));

    // Up goes to the run before; Page Up walks back past the rows read for the last screen, and
    // each screen it reaches fills in with its runs.
    press(Qt::Key_Up);
    ASSERT_TRUE(focusIsOn("Run 1")) << focusReport().toStdString();
    for (int i = 0; i < 12; ++i) {
        const int before = focusedIndex();
        press(Qt::Key_PageUp);
        ASSERT_TRUE(testing::waitUntil([&] { return focusedIndex() < before - 2; }))
            << i << ": " << focusReport().toStdString();
        ASSERT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(kRuns); }))
            << i << ": " << viewReport().toStdString();
        ASSERT_TRUE(focusIsOn(QStringLiteral("Run %1").arg(kRuns - 1 - focusedIndex())))
            << i << ": " << focusReport().toStdString();
    }
    // Enter opens the focused run, as anywhere in the list.
    const QString focusedRun = flowNameOf(focusedRow());
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }));
    EXPECT_EQ(item("runFlowName")->property("text").toString(), focusedRun);
    press(Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));

    // Home goes back to the newest run; Page Down from there walks into rows not read yet.
    press(Qt::Key_Home);
    ASSERT_TRUE(focusIsOn("Run 5999")) << focusReport().toStdString();
    EXPECT_TRUE(wholeInView(item("auditHeader")));
    for (int i = 0; i < 12; ++i) {
        const int before = focusedIndex();
        press(Qt::Key_PageDown);
        ASSERT_TRUE(testing::waitUntil([&] { return focusedIndex() > before + 2; }))
            << i << ": " << focusReport().toStdString();
        ASSERT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(kRuns); }))
            << i << ": " << viewReport().toStdString();
        ASSERT_TRUE(focusIsOn(QStringLiteral("Run %1").arg(kRuns - 1 - focusedIndex())))
            << i << ": " << focusReport().toStdString();
    }
    // End again, from the middle, and the runs between were never all read.
    press(Qt::Key_End);
    ASSERT_TRUE(focusIsOn("Run 0")) << focusReport().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(kRuns); })) << viewReport().toStdString();
    EXPECT_TRUE(rows->hasMore());
    EXPECT_EQ(warnings.take(), QStringList{});
}

// Where the focused row is after Page Down and End at the narrowest and a large window, for a
// person to look at.
TEST_F(AuditLogViewTest, KeyboardScrollingScreenshots) {
    recordMany(60);
    startShell();
    for (const QSize size : {QSize(1100, 760), QSize(1600, 1000)}) {
        window()->resize(size);
        showAuditPage();
        ASSERT_TRUE(testing::waitUntil([&] { return dashboard().auditLogPageModel()->count() == 60; }));
        testing::waitForFrame(window());
        for (int i = 0; i < 30 && !focusedRow(); ++i) press(Qt::Key_Tab);
        press(Qt::Key_Home);
        ASSERT_TRUE(focusIsOn("Run 59"));
        press(Qt::Key_PageDown);
        ASSERT_TRUE(testing::waitUntil([&] { return focusedIndex() > 2; }));
        ASSERT_TRUE(focusIsOn(flowNameOf(focusedRow())));
        const QString suffix = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        EXPECT_FALSE(isBlank(saveScreenshot(window(), "audit-keyboard-page-down-" + suffix)));
        press(Qt::Key_End);
        ASSERT_TRUE(focusIsOn("Run 0"));
        EXPECT_FALSE(isBlank(saveScreenshot(window(), "audit-keyboard-end-" + suffix)));
        dashboard().setSelection(SidebarSelection::home());
        ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "homePage"; }));
    }
}

// Opened by Enter on its row, a run's sheet puts the focus on its scrolling area, ringed, and the
// page keys scroll it at once; Escape gives the row the focus back. Opened by a click, it rings
// nothing, and nor does the row it gives the focus back to.
// Wherever the wheel took the list since, Enter and Space show the row they open before its sheet
// covers it, whether the keys or a click gave the list the focus.
TEST_F(AuditLogViewTest, EnterAndSpaceShowTheRowTheyOpenWhereverTheWheelTookTheList) {
    recordMany(150);
    startShell();
    showAuditPage();
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().auditLogPageModel()->loaded(); }));
    struct Case {
        const char* how;
        Qt::Key key;
        bool byClick;
    };
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->contentItem()->size() == QSizeF(size); }));
        for (const Case& way : {Case{"Enter after the keys", Qt::Key_Return, false},
                                Case{"Space after a click", Qt::Key_Space, true}}) {
            const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", " + way.how;
            QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
            ASSERT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(150) && rowsInView().size() > 3; })) << what;
            if (way.byClick) {
                // A click opens the second row's run; a click closes it, and the list keeps the focus.
                click(findItemBelow(rowsInView().at(1), "auditRowButton"));
                ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }))
                    << what;
                QQuickItem* close = nullptr;
                ASSERT_TRUE(testing::waitUntil([&] {
                    close = item("sheetCloseButton");
                    return close && close->isVisible() && testing::waitUntilStill(close);
                })) << what;
                click(close);
                ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; })) << what;
            } else {
                for (int i = 0; i < 30 && !focusedRow(); ++i) press(Qt::Key_Tab);
                for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
            }
            QQuickItem* row = nullptr;
            ASSERT_TRUE(testing::waitUntil([&] { return (row = focusedRow()) != nullptr; })) << what;
            const QString name = flowNameOf(row);
            for (int notch = 0; notch < 60 && (notch < 20 || wholeInView(row)); ++notch) {
                testing::wheel(window(), list()->mapToScene(QPointF(list()->width() / 2, 300)), -120);
                ASSERT_TRUE(testing::waitUntil([&] { return !list()->property("moving").toBool(); })) << what;
            }
            ASSERT_FALSE(wholeInView(row)) << what;
            press(way.key);
            ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }))
                << what;
            EXPECT_EQ(item("runFlowName")->property("text").toString(), name) << what;
            EXPECT_TRUE(wholeInView(row)) << what << ": the sheet opened over a list turned away from " << name.toStdString();
            press(Qt::Key_Escape);
            ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; })) << what;
            EXPECT_TRUE(wholeInView(row)) << what;
        }
    }
}

// A click beside the rows gives the list the keys, which go on from the rows in view, not from the
// row the keys or the list left current: after a click beside the title of a page just opened, the
// first Down rings the first row; after a click in the card's padding with the list turned away
// from the row the keys left, Down rings the first row in view and Up the last, the list staying
// where it was. The click itself rings nothing and scrolls nothing.
TEST_F(AuditLogViewTest, AfterAClickBesideTheRowsTheKeysGoOnFromTheRowsInView) {
    recordMany(150);
    startShell();
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->contentItem()->size() == QSizeF(size); }));
        dashboard().setSelection(SidebarSelection::home());
        ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "homePage"; }));
        showAuditPage();
        ASSERT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(150) && rowsInView().size() > 3; })) << at;
        testing::waitForFrame(window());
        const auto clickBeside = [&](QPointF inList, const std::string& what) {
            const std::vector<testing::ScrollPlace> before = testing::scrollPlaces(window());
            const QPointer<QQuickItem> taker = testing::clickAndTakePress(window(), list()->mapToScene(inList).toPoint());
            ASSERT_EQ(taker.data(), list()) << what << ": the press went to " << testing::itemPath(taker).toStdString();
            ASSERT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == list(); })) << what << ": " << focusReport().toStdString();
            EXPECT_TRUE(testing::waitUntilScrollingRests(window())) << what;
            EXPECT_EQ(testing::scrolledSince(before).toStdString(), "") << what;
            std::vector<QQuickItem*> rings;
            testing::collectShownRings(window()->contentItem(), rings);
            EXPECT_TRUE(rings.empty()) << what << ": the click left a ring";
        };

        // Beside the title, on the page just opened: its first row is current, and Down rings it.
        QQuickItem* title = findItemBelow(item("auditHeader"), "headerTitle");
        ASSERT_NE(title, nullptr);
        const QPointF besideTitle(list()->width() - 120, title->mapToItem(list(), QPointF(0, title->height() / 2)).y());
        ASSERT_NO_FATAL_FAILURE(clickBeside(besideTitle, at + ", beside the title"));
        press(Qt::Key_Down);
        EXPECT_TRUE(focusIsOn("Run 149")) << at << ": " << focusReport().toStdString();
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("audit-down-after-a-click-beside-the-title-%1").arg(size.width()))));

        // The keys walk on and the wheel turns the list away from the row they left.
        for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
        QQuickItem* left = focusedRow();
        ASSERT_NE(left, nullptr) << at;
        for (int notch = 0; notch < 60 && (notch < 20 || wholeInView(left)); ++notch) {
            testing::wheel(window(), list()->mapToScene(QPointF(list()->width() / 2, 300)), -120);
            ASSERT_TRUE(testing::waitUntil([&] { return !list()->property("moving").toBool(); })) << at;
        }
        ASSERT_TRUE(testing::waitUntil([&] { return viewShowsRealRows(150); })) << at;
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
            const std::string what = at + (key == Qt::Key_Down ? ", Down" : ", Up") + " after a click in the card's padding";
            ASSERT_NO_FATAL_FAILURE(clickBeside(QPointF(page()->property("sideMargin").toReal() + 8, list()->height() / 2), what));
            const QList<QQuickItem*> shown = rowsInView();
            QQuickItem* wanted = nullptr;
            for (QQuickItem* row : shown)
                if (wholeInView(row) && (!wanted || key == Qt::Key_Up)) wanted = row;
            ASSERT_NE(wanted, nullptr) << what;
            const qreal contentY = list()->property("contentY").toReal();
            press(key);
            EXPECT_TRUE(focusIsOn(flowNameOf(wanted))) << what << ": " << focusReport().toStdString();
            EXPECT_EQ(list()->property("contentY").toReal(), contentY) << what << ": the list moved";
        }
    }
}

TEST_F(AuditLogViewTest, ARunOpenedByEnterRingsItsSheetAndOneOpenedByAClickRingsNothing) {
    AuditRun run = makeRun("Long run", "2026-01-02 09:00", "Success", 5, 0.1);
    run.stepTimings.clear();
    run.stepRecords.clear();
    for (int i = 0; i < 12; ++i) {
        const std::string id = "step" + std::to_string(i);
        run.stepTimings.push_back({id, "Step " + id, 0.5 + i});
        run.stepRecords.push_back({id, "Step " + id, "{\"at\":" + std::to_string(i) + "}", "[\"done\"]", std::nullopt});
    }
    AuditLogStore().append(run);
    startShell();
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        showAuditPage();
        ASSERT_TRUE(rowsAre({"Long run"}));
        for (int i = 0; i < 30 && !focusedRow(); ++i) press(Qt::Key_Tab);
        ASSERT_TRUE(focusIsOn("Long run")) << focusReport().toStdString();

        press(Qt::Key_Return);
        ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }));
        QQuickItem* area = item("sheetScrollArea");
        ASSERT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == area; }))
            << testing::focusName(window()->activeFocusItem()).toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); }))
            << testing::focusFault(window()).toStdString();
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("run-detail-sheet-opened-by-enter-%1")
                                                          .arg(size.width()))));
        const qreal top = area->property("contentY").toReal();
        press(Qt::Key_End);
        EXPECT_TRUE(testing::waitUntil([&] { return area->property("contentY").toReal() > top + 300; }));
        press(Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));
        ASSERT_TRUE(focusIsOn("Long run")) << focusReport().toStdString();
    }

    click(findItemBelow(rowOf(run), "auditRowButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }));
    testing::waitForFrame(window());
    std::vector<QQuickItem*> rings;
    testing::collectShownRings(window()->contentItem(), rings);
    EXPECT_TRUE(rings.empty()) << testing::focusName(rings.empty() ? nullptr : rings.front()).toStdString();
    // Escape gives the focus back to the list, on the row the click opened, and rings no row.
    press(Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() == nullptr; }));
    ASSERT_TRUE(testing::waitUntil([&] { return flowNameOf(focusedRow()) == "Long run"; })) << focusReport().toStdString();
    testing::waitForFrame(window());
    EXPECT_EQ(ringedRows().join(", ").toStdString(), "") << focusReport().toStdString();
}

}  // namespace
}  // namespace vantrel
