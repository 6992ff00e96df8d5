#include <gtest/gtest.h>

#include <QQuickItem>

#include "ShellFixture.h"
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

TEST_F(AuditLogViewTest, PagesArriveAsTheListNearsItsEnd) {
    for (int i = 0; i < 230; ++i) {
        char minute[32];
        std::snprintf(minute, sizeof minute, "2026-01-01 %02d:%02d", i / 60, i % 60);
        AuditLogStore().append(makeRun("Run " + std::to_string(i), minute, "Success", 1, 0));
    }
    startShell();
    showAuditPage();
    AuditLogPageModel* rows = dashboard().auditLogPageModel();
    ASSERT_TRUE(testing::waitUntil([&] { return rows->loaded() && !rows->loading(); }));
    EXPECT_EQ(rows->count(), 100);
    EXPECT_EQ(rows->get(0).value("flowName").toString(), "Run 229");
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues().at(0) == "230"; }));

    QQuickItem* flickable = page()->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    for (int i = 0; i < 50 && rows->count() < 230; ++i) {
        flickable->setProperty("contentY", flickable->property("originY").toDouble() +
                                               flickable->property("contentHeight").toDouble() - flickable->height());
        QTest::qWait(50);
    }
    EXPECT_TRUE(testing::waitUntil([&] { return rows->count() == 230 && !rows->hasMore(); }));
    EXPECT_EQ(rows->get(229).value("flowName").toString(), "Run 0");
    // Only the rows near the screen are made, however many the log holds.
    QQuickItem* list = item(QStringLiteral("auditRows"));
    int made = 0;
    for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
        made += child->objectName().startsWith("auditRow-") ? 1 : 0;
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 60);
}

}  // namespace
}  // namespace vantrel
