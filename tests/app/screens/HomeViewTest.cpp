#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>

#include "ShellFixture.h"
#include "app/screens/HomeTotals.h"
#include "app/shell/Navigation.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::findItemBelow;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;
using testing::TempDir;
using testing::testFlowYaml;
using testing::writeFile;

// A workflow whose one step takes a PDF picked or dropped at run time.
std::string statementFlowYaml() {
    return "flow:\n  id: statement\n  name: Statement\n  version: 1.0.0\n  triggers: []\n  steps:\n"
           "    - {id: file, name: Statement, type: filesystem-input-file, block: filesystem.input-file@0.1.0, "
           "config: {allowed_extensions: 'pdf'}}\n";
}

class HomeViewTest : public testing::ShellFixture {
protected:
    // The value texts of the four tiles, in order.
    QStringList tileValues() const {
        QStringList values;
        for (int i = 0; i < 4; ++i) {
            QQuickItem* value = findItemBelow(item(QStringLiteral("statTile%1").arg(i)), QStringLiteral("statValue"));
            values.append(value ? value->property("value").toString() : QStringLiteral("<none>"));
        }
        return values;
    }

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

    // The card of a workflow once the page has laid it out inside the window: a card looked up as
    // soon as it exists can still sit where the list placed it before the layout settled.
    QQuickItem* settledCard(const QString& flowID) {
        QQuickItem* card = nullptr;
        const bool settled = testing::waitUntil([&] {
            card = item("flowCard-" + flowID);
            if (!card || !card->isVisible()) return false;
            const QRectF inScene = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            return QRectF(0, 0, window()->width(), window()->height()).contains(inScene);
        });
        return settled ? card : nullptr;
    }

    // Drags a file over the item and drops it there, as a file manager would.
    void dropFile(QQuickItem* target, const std::filesystem::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        EXPECT_TRUE(testing::waitUntilStill(target)) << target->objectName().toStdString();
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &drop);
    }
};

TEST_F(HomeViewTest, AnEmptyStoreShowsZeroTotalsAndNoFlows) {
    startShell();
    ASSERT_EQ(pageName(), "homePage");
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == QStringList({"0", "0", "$0.00", "0"}); }))
        << tileValues().join(", ").toStdString();
    ASSERT_NE(item("noFlowsText"), nullptr);
    EXPECT_TRUE(item("noFlowsText")->isVisible());
    EXPECT_EQ(item("noFlowsText")->property("text").toString(), "No flows yet");
    EXPECT_EQ(item("homeDescription")->property("text").toString(),
              "Set it up once and Vantrel automatically files Gmail invoices and receipts into the right folder. "
              "Everything runs locally — your data stays on this computer.");
}

TEST_F(HomeViewTest, UntilTheFirstLoadEndsNeitherACountOfFlowsNorTheEmptyStateShows) {
    // The load's outcome arrives through the event loop, which has not run yet.
    store = std::make_unique<DashboardShellStore>(environment.services());
    shell = std::make_unique<AppShell>(*store, std::make_unique<testing::FakeTrayIcon>(), AppShell::Options{});
    ASSERT_FALSE(store->isBootstrapped());
    EXPECT_FALSE(shell->property("libraryLoaded").toBool());
    ASSERT_NE(item("noFlowsText"), nullptr);
    EXPECT_FALSE(item("noFlowsText")->isVisible());
    EXPECT_EQ(tileValues().at(3), QStringLiteral("\u2014"));

    ASSERT_TRUE(testing::waitUntil([this] { return store->isBootstrapped(); }));
    EXPECT_TRUE(shell->property("libraryLoaded").toBool());
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues().at(3) == "0"; }))
        << tileValues().join(", ").toStdString();
    EXPECT_TRUE(item("noFlowsText")->isVisible());
}

TEST_F(HomeViewTest, OnlyThisMonthsRunsCountWhileMinutesAndSpendAreTotals) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    const auto [current, previous] = months();
    recordRun("alpha", current + "-02 09:00", 5, 0.25);
    recordRun("beta", previous + "-28 23:59", 7, 1.0);
    startShell();
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == QStringList({"1", "12", "$1.25", "2"}); }))
        << tileValues().join(", ").toStdString();
    EXPECT_FALSE(item("noFlowsText")->isVisible());
    ASSERT_NE(item("flowCard-alpha"), nullptr);
    ASSERT_NE(item("flowCard-beta"), nullptr);

    dashboard().setLastErrorMessage("Workflow not found: gamma");
    // The banner shown with the message is what a person reads; its fade need not have ended.
    EXPECT_TRUE(testing::waitUntil([&] {
        QQuickItem* message = item("errorBannerMessage");
        return item("errorBanner")->isVisible() && message &&
               message->property("text").toString() == "Workflow not found: gamma";
    }));
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "home-cards-banner")));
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
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "homePage"; }));
    click(item("checkSettingsButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::settings());
    EXPECT_TRUE(testing::waitUntil([&] { return pageName() == "settingsPage"; }));
    EXPECT_FALSE(shell->settingsWindow()->isVisible());
}

TEST_F(HomeViewTest, RunNowStartsAManualRunAndShowsItsPage) {
    environment.addBuiltInWorkflow("alpha");
    keepRunsGoing();
    startShell();
    QQuickItem* card = settledCard("alpha");
    ASSERT_NE(card, nullptr);
    click(findItemBelow(card, "runNowButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::run("alpha"));
    EXPECT_TRUE(testing::waitUntil([&] { return pageName() == "runPage"; }));
    EXPECT_TRUE(testing::waitUntil([&] { return environment.engine->runCalls() == 1; }));
    ASSERT_NE(dashboard().runSession("alpha"), nullptr);
    EXPECT_EQ(dashboard().runSession("alpha")->trigger, "Manual");

    // "View" of a workflow whose run is live opens the run.
    dashboard().setSelection(SidebarSelection::home());
    card = settledCard("alpha");
    ASSERT_NE(card, nullptr);
    click(findItemBelow(card, "viewButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::run("alpha"));
    dashboard().cancelRun("alpha");
}

TEST_F(HomeViewTest, ADroppedFileStartsTheRunWithIt) {
    environment.addBuiltInWorkflow("statement", statementFlowYaml());
    keepRunsGoing();
    startShell();
    TempDir files;
    writeFile(files / "march.txt", "text");
    writeFile(files / "march.pdf", "%PDF-1.4");
    QQuickItem* card = settledCard("statement");
    ASSERT_NE(card, nullptr);

    // A file of another kind is refused with the store's message; nothing runs.
    dropFile(card, files / "march.txt");
    EXPECT_TRUE(testing::waitUntil([&] { return dashboard().lastErrorMessage().has_value(); }));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::home());
    EXPECT_EQ(environment.engine->runCalls(), 0);

    // No file dialog exists here: only the dropped file can start the run.
    dropFile(card, files / "march.pdf");
    EXPECT_TRUE(testing::waitUntil([&] { return dashboard().selection() == SidebarSelection::run("statement"); }));
    EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(testing::waitUntil([&] { return environment.engine->runCalls() == 1; }));
    dashboard().cancelRun("statement");
}

}  // namespace
}  // namespace vantrel
