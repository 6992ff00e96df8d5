#include <gtest/gtest.h>

#include "ShellFixture.h"
#include <QSignalSpy>

#include "app/HomeTotals.h"
#include "app/Navigation.h"

namespace vantrel {
namespace {

using testing::itemsWithoutAccessibleName;

class HomeViewTest : public testing::ShellFixture {
protected:
    // "yyyy-MM" of the store's clock, and of the month before it.
    std::pair<std::string, std::string> months() const {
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
    recordRun("alpha", current + "-02 09:00", 5, 0.25);
    recordRun("beta", previous + "-28 23:59", 7, 1.0);
    startShell();

    HomeTotals totals;
    totals.setStore(&dashboard());
    EXPECT_EQ(totals.runsThisMonth(), 1);
    EXPECT_EQ(dashboard().totalMinutesSaved(), 12);
    EXPECT_EQ(dashboard().totalCost(), "$1.25");
    EXPECT_FALSE(item("noFlowsText")->isVisible());
    EXPECT_NE(item("flowCard-alpha"), nullptr);
    EXPECT_NE(item("flowCard-beta"), nullptr);
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
}

TEST_F(HomeViewTest, TheWelcomeButtonsWriteOnlyANewPageInTheMainWindow) {
    startShell();
    QSignalSpy changes(&dashboard(), &DashboardStore::selectionChanged);
    click(item("goToFlowsButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flowsPage());
    EXPECT_EQ(changes.count(), 1);

    // The rule behind both buttons: the page already shown is not written again.
    changes.clear();
    EXPECT_FALSE(Navigation().select(&dashboard(), "flows"));
    EXPECT_EQ(changes.count(), 0);

    dashboard().setSelection(SidebarSelection::home());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageName() == "homePage"; }));
    click(item("checkSettingsButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::settings());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageName() == "settingsPage"; }));
    EXPECT_FALSE(shell->settingsWindow()->isVisible());
}

}  // namespace
}  // namespace vantrel
