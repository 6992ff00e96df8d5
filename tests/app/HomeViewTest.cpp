/*
 * Runs the real shell against a prepared environment and compares what the home page shows with
 * what the store behind it holds. Workflows and runs are put in place before startShell, and the
 * tests then look items up by object name. The page follows the store with some delay, so tile
 * values, page changes and the banner are polled, while the store's own values are read directly.
 * The last test goes the other way, from clicks on the page to the store's selection.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include <QSignalSpy>

#include "app/HomeTotals.h"
#include "app/Navigation.h"

namespace vantrel {
namespace {

using testing::itemsWithoutAccessibleName;

// Searches depth first through visual children, starting with the item itself, so the first match
// in drawing-tree order wins. A null item gives null, which lets a caller pass on a failed lookup
// unchecked.
QQuickItem* childNamed(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = childNamed(child, name)) return found;
    }
    return nullptr;
}

class HomeViewTest : public testing::ShellFixture {
protected:
    // The value texts of the four tiles, in order.
    QStringList tileValues() const {
        QStringList values;
        for (int i = 0; i < 4; ++i) {
            QQuickItem* value = childNamed(item(QStringLiteral("statTile%1").arg(i)), QStringLiteral("statValue"));
            // A missing tile still fills its place in the list, so the comparison fails with a
            // readable text instead of a crash.
            values.append(value ? value->property("value").toString() : QStringLiteral("<none>"));
        }
        return values;
    }

    // "yyyy-MM" of the store's clock, and of the month before it.
    std::pair<std::string, std::string> months() const {
        // Taken from the environment's clock so that the recorded runs fall in the right month
        // whenever the test runs. For "2026-01" the month becomes 0, which turns into 12 of the
        // year before: "2025-12".
        const std::string current = localMonthKey(environment.clock->wallNow());
        int year = std::stoi(current.substr(0, 4));
        int month = std::stoi(current.substr(5, 2)) - 1;
        if (month == 0) {
            month = 12;
            --year;
        }
        char previous[32];
        std::snprintf(previous, sizeof previous, "%04d-%02d", year, month);
        return {current, previous};
    }
};

TEST_F(HomeViewTest, AnEmptyStoreShowsNoFlows) {
    startShell();
    ASSERT_EQ(pageName(), "homePage");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileValues() == QStringList({"0", "0", "$0.00", "0"}); }))
        << tileValues().join(", ").toStdString();
    ASSERT_NE(item("noFlowsText"), nullptr);
    EXPECT_TRUE(item("noFlowsText")->isVisible());
    EXPECT_EQ(item("noFlowsText")->property("text").toString(), "No flows yet");
    EXPECT_EQ(item("homeDescription")->property("text").toString(),
              "Set it up once and Vantrel automatically files Gmail invoices and receipts into the right folder. "
              "Everything runs locally — your data stays on this computer.");
}

TEST_F(HomeViewTest, OnlyThisMonthsRunsCountAndEveryWorkflowIsListed) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    const auto [current, previous] = months();
    // Only the run count is limited to the month: 1 of the 2 runs. Minutes and cost add up both: 5
    // + 7 = 12 and 0.25 + 1.00 = $1.25. Day 28 exists in every month.
    recordRun("alpha", current + "-02 09:00", 5, 0.25);
    recordRun("beta", previous + "-28 23:59", 7, 1.0);
    startShell();

    HomeTotals totals;
    totals.setStore(&dashboard());
    EXPECT_EQ(totals.runsThisMonth(), 1);
    EXPECT_EQ(dashboard().totalMinutesSaved(), 12);
    EXPECT_EQ(dashboard().totalCost(), "$1.25");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileValues() == QStringList({"1", "12", "$1.25", "2"}); }))
        << tileValues().join(", ").toStdString();
    EXPECT_FALSE(item("noFlowsText")->isVisible());
    EXPECT_NE(item("flowCard-alpha"), nullptr);
    EXPECT_NE(item("flowCard-beta"), nullptr);
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});

    dashboard().setLastErrorMessage("Workflow not found: gamma");
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("errorBanner")->opacity() == 1.0; }));
    EXPECT_FALSE(testing::isBlank(testing::saveScreenshot(window(), "home-tiles-banner")));
}

TEST_F(HomeViewTest, TheWelcomeButtonsWriteOnlyANewPageInTheMainWindow) {
    startShell();
    // Created after the start, so that only changes made by the click are counted.
    QSignalSpy changes(&dashboard(), &DashboardStore::selectionChanged);
    click(item("goToFlowsButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flowsPage());
    EXPECT_EQ(changes.count(), 1);

    // The rule behind both buttons: the page already shown is not written again.
    changes.clear();
    EXPECT_FALSE(Navigation().select(&dashboard(), "flows"));
    EXPECT_EQ(changes.count(), 0);

    // The second button is on the home page, which must be shown again before the click.
    dashboard().setSelection(SidebarSelection::home());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageName() == "homePage"; }));
    click(item("checkSettingsButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::settings());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageName() == "settingsPage"; }));
    EXPECT_FALSE(shell->settingsWindow()->isVisible());
}

}  // namespace
}  // namespace vantrel
