#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include <QPointer>

#include "FlowScreensFixture.h"
#include "app/screens/HomeTotals.h"
#include "main/FocusCheck.h"
#include "main/LayoutCheck.h"

namespace vantrel {
namespace {

using testing::descendant;
using testing::isBlank;
using testing::itemBelow;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;
using testing::TempDir;

class FlowsPageTest : public testing::FlowScreensFixture {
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

    std::string budget() { return "$" + std::to_string(dashboard().clientProfile().clientProfile.monthlyLLMBudgetUSD); }

    QString subtitle() const { return textOf(itemBelow(item("flowsHeader"), "headerSubtitle")); }

    int recentRowCount() const { return item("recentActivityRows")->property("count").toInt(); }

    int visibleDividers() const {
        int dividers = 0;
        for (int i = 0; i < recentRowCount(); ++i) {
            QQuickItem* divider = itemBelow(item(QStringLiteral("recentActivityRow%1").arg(i)), "recentActivityDivider");
            if (divider && divider->isVisible()) ++dividers;
        }
        return dividers;
    }

    std::string folderID(const std::string& name) {
        for (const auto& section : dashboard().flowFolderSections()) {
            if (section.name == name && section.folderID) return section.folderID->text();
        }
        return {};
    }

    // Right-clicks the workflow's card and returns the menu it opened.
    QObject* openContextMenu(const std::string& flowID) {
        QQuickItem* card = item(QString::fromStdString("libraryCard-" + flowID));
        if (!card) return nullptr;
        reveal(card);
        const QPoint at = card->mapToScene(QPointF(40, 20)).toPoint();
        QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, at);
        return openedMenu();
    }

    // The card menu that is open now, or null.
    QObject* openedMenu() const {
        QObject* menu = nullptr;
        (void)testing::waitUntil([&] {
            menu = nullptr;
            for (QObject* candidate : item("flowLibrary")->findChildren<QObject*>("flowContextMenu")) {
                if (candidate->property("opened").toBool()) menu = candidate;
            }
            return menu != nullptr;
        });
        return menu;
    }

    static QStringList menuTexts(QObject* menu) {
        QStringList texts;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            texts.append(entry ? entry->property("text").toString() : QStringLiteral("<none>"));
        }
        return texts;
    }

    static bool isEnabled(QObject* menu, const QString& itemName) {
        QObject* entry = descendant(menu, itemName);
        return entry && entry->property("enabled").toBool();
    }

    static void closeMenu(QObject* menu) { QMetaObject::invokeMethod(menu, "close"); }

    // Clicks the menu's item once it stands still, as a person would.
    void choose(QObject* menu, const QString& itemName) {
        QPointer<QQuickItem> choice = qobject_cast<QQuickItem*>(descendant(menu, itemName));
        ASSERT_NE(choice, nullptr) << itemName.toStdString();
        QPointF centre(-1, -1);
        ASSERT_TRUE(testing::waitUntil([&] {
            const QPointF now = choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2));
            const bool settled = choice->isVisible() && choice->width() > 0 && now == centre;
            centre = now;
            return settled;
        })) << itemName.toStdString();
        QTest::mouseMove(choice->window(), centre.toPoint());
        click(choice);
    }

    // Resizes the window and waits until the page has laid itself out at the new size.
    void resizeTo(QSize size) {
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
        ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    }

    // What is wrong with the library now (cards that run into each other, past their group or past
    // the library), one per line.
    std::string libraryFaults() const {
        return testing::libraryCardFaults(item("flowLibraryCard")).join("\n").toStdString();
    }
};

TEST_F(FlowsPageTest, AnEmptyStoreShowsZerosTheBudgetAndOnlyTheNewFolderButton) {
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    EXPECT_EQ(subtitle(), "0 installed workflows \u00B7 0 custom folders");
    const QStringList expected{"0", "0", "$0.00", QString::fromStdString(budget())};
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == expected; })) << tileValues().join(", ").toStdString();
    EXPECT_EQ(textOf(itemBelow(item("statTile3"), "statTitle")), "Monthly budget cap");
    EXPECT_EQ(recentRowCount(), 0);
    EXPECT_TRUE(item("recentActivityCard")->isVisible());
    EXPECT_TRUE(item("newFolderButton")->isVisible());
    EXPECT_FALSE(item("flowFolderSections")->isVisible());
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
}

TEST_F(FlowsPageTest, RecentActivityShowsTheSixNewestRunsAndTheSpendOfThisMonthOnly) {
    environment.addBuiltInWorkflow("alpha");
    const auto [current, previous] = months();
    recordRun("alpha", previous + "-28 23:59", 3, 5.0);
    for (int day = 1; day <= 6; ++day) recordRun("alpha", current + "-0" + std::to_string(day) + " 09:00", 1, 0.1);
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));

    const QStringList expected{"7", "9", "$0.60", QString::fromStdString(budget())};
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == expected; })) << tileValues().join(", ").toStdString();
    EXPECT_EQ(recentRowCount(), 6);
    EXPECT_EQ(visibleDividers(), 5);
    // Newest first: last month's run is the seventh and stays off the card.
    EXPECT_EQ(textOf(itemBelow(item("recentActivityRow0"), "auditTimestamp")),
              QString::fromStdString(current + "-06 09:00"));
    EXPECT_EQ(textOf(itemBelow(item("recentActivityRow5"), "auditTimestamp")),
              QString::fromStdString(current + "-01 09:00"));

    // The cap follows the client profile.
    auto profile = dashboard().clientProfile();
    profile.clientProfile.monthlyLLMBudgetUSD = 42;
    dashboard().setClientProfile(profile);
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues().value(3) == "$42"; }))
        << tileValues().join(", ").toStdString();
}

// The store keeps only the newest runs whole; the tile counts every run the log holds, as the audit
// log page does, and follows a run recorded while the page is shown.
TEST_F(FlowsPageTest, TotalFlowRunsCountsEveryRecordedRunBeyondTheNewestTheStoreKeeps) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    const std::string month = months().first;
    for (int i = 0; i < 40; ++i) {
        char timestamp[32];
        std::snprintf(timestamp, sizeof timestamp, "%s-%02d %02d:00", month.c_str(), 1 + i % 28, 8 + i / 28);
        recordRun(i % 2 ? "alpha" : "beta", timestamp, 1, 0.01);
    }
    startShell();
    ASSERT_LT(dashboard().auditEntries().size(), 40u);
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));

    const QStringList expected{"40", "40", "$0.40", QString::fromStdString(budget())};
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == expected; })) << tileValues().join(", ").toStdString();
    EXPECT_EQ(recentRowCount(), 6);
    for (const QSize size : {QSize(1100, 760), QSize(1600, 1000)}) {
        resizeTo(size);
        reveal(item("flowsStats"));
        EXPECT_FALSE(isBlank(saveScreenshot(
            window(), QStringLiteral("flows-40-runs-%1x%2").arg(size.width()).arg(size.height()))));
    }

    // Recorded while the page is shown and older than every run listed: only the totals move.
    const AuditRun old(UUID::random(), "alpha", "alpha flow", "2020-01-01 00:00", "Manual", "Failed", "done", 0, 0,
                       1.0, {}, {}, std::nullopt);
    AuditLogStore().append(old);
    dashboard().handleRunEvent(AuditRunRecordedEvent{old}, "alpha");
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues().value(0) == "41"; }))
        << tileValues().join(", ").toStdString();
}

TEST_F(FlowsPageTest, OneRecordedRunShowsOneRowWithoutADivider) {
    environment.addBuiltInWorkflow("alpha");
    recordRun("alpha", months().first + "-02 10:00", 2, 0.5);
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    EXPECT_TRUE(testing::waitUntil([&] { return recentRowCount() == 1; }));
    EXPECT_EQ(visibleDividers(), 0);
    EXPECT_EQ(subtitle(), "1 installed workflows \u00B7 0 custom folders");
}

TEST_F(FlowsPageTest, InstallWorkflowInstallsThePickedPackageAndNothingWhenThePickIsCancelled) {
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    QSignalSpy installs(&dashboard(), &DashboardStore::workflowInstallFinished);

    desktop->packageFileAnswer = "";
    click(item("installWorkflowButton"));
    EXPECT_EQ(desktop->calls, QStringList{"pickPackageFile vantrelflow"});
    QTest::qWait(200);
    EXPECT_EQ(installs.count(), 0);
    EXPECT_EQ(pageName(), "flowsPage");

    TempDir packages;
    desktop->packageFileAnswer = QString::fromStdString(testing::writeWorkflowPackage(packages.path(), "demo").string());
    click(item("installWorkflowButton"));
    // The install may end while the click is still being handled.
    ASSERT_TRUE(testing::waitUntil([&] { return installs.count() == 1; }));
    EXPECT_TRUE(installs.front().front().toBool()) << dashboard().lastErrorMessage().value_or("");
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flow("demo"));
    EXPECT_TRUE(testing::waitUntil([&] { return pageName() == "flowDetailPage"; }));

    // A package that fails leaves the page with the installer's words on the error line.
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    desktop->packageFileAnswer = QString::fromStdString((packages / "missing.vantrelflow").string());
    click(item("installWorkflowButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return installs.count() == 2; }));
    EXPECT_FALSE(installs.back().front().toBool());
    EXPECT_TRUE(dashboard().lastErrorMessage().has_value());
    EXPECT_EQ(pageName(), "flowsPage");
}

TEST_F(FlowsPageTest, FolderMenusEnableTheirMovesByPlace) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    dashboard().createFlowFolder("One");
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    QQuickItem* one = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        return (one = item(QString::fromStdString("folderSection-" + folderID("One"))));
    }));
    EXPECT_FALSE(isEnabled(one, "moveFolderUpItem"));
    EXPECT_FALSE(isEnabled(one, "moveFolderDownItem"));
    EXPECT_TRUE(isEnabled(one, "deleteFolderItem"));
    // The uncategorized group has no folder menu.
    EXPECT_FALSE(itemBelow(item("folderSection-uncategorized"), "folderMenuButton")->isVisible());

    dashboard().createFlowFolder("Two");
    dashboard().createFlowFolder("Three");
    EXPECT_TRUE(testing::waitUntil([&] { return subtitle() == "1 installed workflows \u00B7 3 custom folders"; }));
    struct Case {
        std::string folder;
        bool up;
        bool down;
    };
    for (const Case& c : {Case{"One", false, true}, Case{"Two", true, true}, Case{"Three", true, false}}) {
        QQuickItem* section = item(QString::fromStdString("folderSection-" + folderID(c.folder)));
        ASSERT_NE(section, nullptr) << c.folder;
        EXPECT_EQ(isEnabled(section, "moveFolderUpItem"), c.up) << c.folder;
        EXPECT_EQ(isEnabled(section, "moveFolderDownItem"), c.down) << c.folder;
    }

    // The menu moves the folder at once.
    QQuickItem* two = item(QString::fromStdString("folderSection-" + folderID("Two")));
    reveal(two);
    click(itemBelow(two, "folderMenuButton"));
    QObject* up = descendant(two, "moveFolderUpItem");
    ASSERT_TRUE(testing::waitUntil([&] { return qobject_cast<QQuickItem*>(up)->isVisible(); }));
    click(qobject_cast<QQuickItem*>(up));
    EXPECT_TRUE(testing::waitUntil([&] { return dashboard().flowFolderSections().front().name == "Two"; }));
}

TEST_F(FlowsPageTest, EmptyFoldersCountAndSayTheyAreEmpty) {
    startShell();
    dashboard().createFlowFolder("Receipts");
    dashboard().createFlowFolder("Receipts");
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    EXPECT_TRUE(testing::waitUntil([&] { return subtitle() == "0 installed workflows \u00B7 2 custom folders"; }));
    QQuickItem* section = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        return (section = item(QString::fromStdString("folderSection-" + folderID("Receipts"))));
    }));
    EXPECT_EQ(textOf(itemBelow(section, "sectionCount")), "0");
    EXPECT_TRUE(itemBelow(section, "emptyFolderText")->isVisible());
    EXPECT_EQ(textOf(itemBelow(section, "emptyFolderText")), "This folder doesn't have any flows yet.");
    EXPECT_TRUE(itemBelow(section, "folderMenuButton")->isVisible());
    EXPECT_EQ(item("folderSection-uncategorized"), nullptr);
}

// A choice in "Move to folder", made with the mouse, moves the card and closes the submenu and the
// menu.
TEST_F(FlowsPageTest, AMoveToFolderChoiceClosesBothMenus) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    startShell();
    dashboard().createFlowFolder("One");
    dashboard().createFlowFolder("Two");
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));

    QPointer<QObject> menu = openContextMenu("alpha");
    ASSERT_NE(menu, nullptr);
    QPointer<QObject> moveTo = descendant(menu, "moveToFolderMenu");
    QQuickItem* opener = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, opener), Q_ARG(int, 2));
    click(opener);
    ASSERT_TRUE(testing::waitUntil([&] { return moveTo->property("opened").toBool(); }));
    QPointer<QQuickItem> choice = qobject_cast<QQuickItem*>(descendant(moveTo, "moveToFolderItem1"));
    ASSERT_NE(choice, nullptr);
    // The submenu places its items after it reports itself open: point at the choice once it stays
    // put, as a person would.
    QPointF centre(-1, -1);
    ASSERT_TRUE(testing::waitUntil([&] {
        const QPointF now = choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2));
        const bool settled = choice->isVisible() && choice->width() > 0 && now == centre;
        centre = now;
        return settled;
    }));
    QTest::mouseMove(choice->window(), centre.toPoint());
    click(choice);
    // A loaded X server can lose a synthetic click on a popup that has only just appeared; the
    // choice is made again only while nothing moved and the submenu still offers it.
    const auto assigned = [&] { return sectionFlows("Two") == std::vector<std::string>{"alpha"}; };
    if (!testing::waitUntil(assigned, 3000) && choice && choice->isVisible()) {
        click(choice);
    }

    EXPECT_TRUE(testing::waitUntil([&] { return sectionFlows("Two") == std::vector<std::string>{"alpha"}; }));
    EXPECT_TRUE(testing::waitUntil([&] {
        return (!moveTo || !moveTo->property("visible").toBool()) && (!menu || !menu->property("visible").toBool());
    })) << "a menu stayed open";
    EXPECT_TRUE(testing::waitUntil([&] { return menu.isNull(); }));
}

TEST_F(FlowsPageTest, ContextMenusMoveAssignAndRemoveWorkflows) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    environment.addBuiltInWorkflow("gamma");
    startShell();
    TempDir packages;
    ASSERT_TRUE(install(testing::writeWorkflowPackage(packages.path(), "demo")));
    dashboard().createFlowFolder("One");
    dashboard().createFlowFolder("Two");
    dashboard().assignFlow("alpha", QString::fromStdString(folderID("One")));
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    const auto uncategorized = sectionFlows("Uncategorized");
    ASSERT_EQ(uncategorized.size(), 3u);

    // A card alone in its folder moves neither way; in a group of three the ends are disabled.
    struct Case {
        std::string flow;
        bool up;
        bool down;
    };
    for (const Case& c : {Case{"alpha", false, false}, Case{uncategorized[0], false, true},
                          Case{uncategorized[1], true, true}, Case{uncategorized[2], true, false}}) {
        QObject* menu = openContextMenu(c.flow);
        ASSERT_NE(menu, nullptr) << c.flow;
        EXPECT_EQ(isEnabled(menu, "moveFlowUpItem"), c.up) << c.flow;
        EXPECT_EQ(isEnabled(menu, "moveFlowDownItem"), c.down) << c.flow;
        closeMenu(menu);
    }

    // "Move to folder" offers the uncategorized group and every folder in order, its own included.
    QObject* menu = openContextMenu("alpha");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(menu), (QStringList{"Move up", "Move down", "Move to folder"}));
    QObject* moveTo = descendant(menu, "moveToFolderMenu");
    ASSERT_NE(moveTo, nullptr);
    EXPECT_EQ(menuTexts(moveTo), (QStringList{"Uncategorized", "One", "Two"}));
    EXPECT_EQ(descendant(menu, "removeFlowItem"), nullptr);
    EXPECT_EQ(descendant(menu, "removeSeparator"), nullptr);
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flows-library-context-menu")));

    QSignalSpy recomputes(&dashboard(), &DashboardStore::flowFolderSectionsChanged);
    QMetaObject::invokeMethod(descendant(moveTo, "moveToFolderItem1"), "triggered");
    EXPECT_EQ(recomputes.count(), 1);
    EXPECT_EQ(sectionFlows("Two"), std::vector<std::string>{"alpha"});
    closeMenu(menu);

    // An installed workflow's menu ends with a separator and "Remove", which removes it at once.
    menu = openContextMenu("demo");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(menu), (QStringList{"Move up", "Move down", "Move to folder", "", "Remove"}));
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flows-library-remove-menu")));

    // A store update that leaves the order alone keeps the cards.
    QQuickItem* card = item("libraryCard-demo");
    QSignalSpy sectionUpdates(&dashboard(), &DashboardStore::flowFolderSectionsChanged);
    dashboard().setScheduleCronExpression("0 9 * * *", "demo");
    EXPECT_EQ(sectionUpdates.count(), 1);
    EXPECT_EQ(item("libraryCard-demo"), card);
    QSignalSpy removals(&dashboard(), &DashboardStore::workflowInstallFinished);
    QMetaObject::invokeMethod(descendant(menu, "removeFlowItem"), "triggered");
    ASSERT_TRUE(removals.wait(testing::kStateTimeoutMs));
    EXPECT_TRUE(removals.front().front().toBool());
    EXPECT_TRUE(testing::waitUntil([&] { return item("libraryCard-demo") == nullptr; }));
}

// A card reordered or refiled through its menu, then the window resized: the library lays its cards
// out one under the other again, at every size, and the window survives the resize.
TEST_F(FlowsPageTest, CardsStayApartAfterAMoveFromTheirMenuAndAResize) {
    environment.useApplicationResources();
    startShell();
    TempDir packages;
    ASSERT_TRUE(install(testing::writeWorkflowPackage(packages.path(), "demo")));
    dashboard().createFlowFolder("One");
    window()->resize(1280, 820);
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    ASSERT_EQ(sectionFlows("Uncategorized").size(), 5u);
    EXPECT_EQ(libraryFaults(), "");

    struct Case {
        const char* what;
        // The card's place in the uncategorized group, and the item chosen in its menu.
        std::size_t place;
        const char* choice;
    };
    for (const Case& c : {Case{"move-up", 2, "moveFlowUpItem"}, Case{"move-down", 2, "moveFlowDownItem"},
                          Case{"move-to-folder", 4, "moveToFolderItem0"}}) {
        SCOPED_TRACE(c.what);
        const auto before = sectionFlows("Uncategorized");
        const std::string flow = before[c.place];
        QPointer<QObject> menu = openContextMenu(flow);
        ASSERT_NE(menu, nullptr);
        if (std::string(c.choice) == "moveToFolderItem0") {
            // The submenu's items are reached through their own popup; the choice is what matters.
            QMetaObject::invokeMethod(descendant(menu, c.choice), "triggered");
            closeMenu(menu);
        } else {
            choose(menu, c.choice);
        }
        ASSERT_TRUE(testing::waitUntil([&] { return sectionFlows("Uncategorized") != before; })) << flow;
        ASSERT_TRUE(testing::waitUntil([&] { return menu.isNull(); }));
        ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
        EXPECT_EQ(libraryFaults(), "") << "after the move";
        saveScreenshot(window(), QStringLiteral("flows-after-%1-1280x820").arg(c.what));

        resizeTo(QSize(1100, 760));
        EXPECT_EQ(libraryFaults(), "") << "at 1100x760";
        reveal(item(QString::fromStdString("libraryCard-" + flow)));
        saveScreenshot(window(), QStringLiteral("flows-after-%1-1100x760").arg(c.what));
        resizeTo(QSize(1280, 820));
        EXPECT_EQ(libraryFaults(), "") << "back at 1280x820";
    }
    EXPECT_EQ(sectionFlows("One").size(), 1u);

    // A folder moved up from its menu: the sections change places.
    dashboard().createFlowFolder("Two");
    ASSERT_TRUE(testing::waitUntil([&] { return !folderID("Two").empty(); }));
    QQuickItem* two = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        return (two = item(QString::fromStdString("folderSection-" + folderID("Two"))));
    }));
    QMetaObject::invokeMethod(descendant(two, "moveFolderUpItem"), "triggered");
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().flowFolderSections().front().name == "Two"; }));
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    EXPECT_EQ(libraryFaults(), "") << "after a folder moved up";
    resizeTo(QSize(1100, 760));
    EXPECT_EQ(libraryFaults(), "") << "after a folder moved up, at 1100x760";
}

// What the application prints while it lives: QML warnings, and the icon font's complaints about
// symbols it has no glyph for (those go to standard output), which still reach the console.
class PrintedWarnings {
public:
    PrintedWarnings() : console_(std::cout.rdbuf(printed_.rdbuf())) {}
    ~PrintedWarnings() {
        passOn();
        std::cout.rdbuf(console_);
    }
    PrintedWarnings(const PrintedWarnings&) = delete;
    PrintedWarnings& operator=(const PrintedWarnings&) = delete;

    // What was printed since the last take.
    QStringList take() {
        QStringList lines = qml_.take();
        std::istringstream printed(printed_.str());
        for (std::string line; std::getline(printed, line);) {
            if (line.find("no glyph") != std::string::npos) lines.append(QString::fromStdString(line));
        }
        passOn();
        return lines;
    }

private:
    void passOn() {
        const std::string text = printed_.str();
        console_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
        printed_.str({});
    }

    testing::QmlWarningRecorder qml_;
    std::ostringstream printed_;
    std::streambuf* console_;
};

// Installing a workflow and opening its menu, again and again, prints nothing.
TEST_F(FlowsPageTest, InstallingAWorkflowAndOpeningItsMenuPrintNoWarning) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    dashboard().createFlowFolder("One");
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    PrintedWarnings warnings;

    TempDir packages;
    ASSERT_TRUE(install(testing::writeWorkflowPackage(packages.path(), "demo")));
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    ASSERT_TRUE(testing::waitUntil([&] { return item("libraryCard-demo") != nullptr; }));
    EXPECT_EQ(warnings.take().join("\n").toStdString(), "") << "installing";

    for (int round = 0; round < 2; ++round) {
        QObject* menu = openContextMenu("demo");
        ASSERT_NE(menu, nullptr);
        EXPECT_NE(descendant(menu, "removeFlowItem"), nullptr);
        closeMenu(menu);
        EXPECT_EQ(warnings.take().join("\n").toStdString(), "") << "opening the menu, round " << round;
    }
}

TEST_F(FlowsPageTest, TheMenuKeyOpensACardsMenuAndTabReachesEveryControl) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    dashboard().createFlowFolder("One");
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    ASSERT_TRUE(testing::waitUntil([&] { return item("libraryCard-alpha") != nullptr; }));

    const QStringList order = tabOrder(40);
    for (const QString name : {"installWorkflowButton", "folderMenuButton", "viewButton", "runNowButton",
                               "newFolderButton"}) {
        EXPECT_TRUE(order.contains(name)) << name.toStdString() << " in " << order.join(",").toStdString();
    }

    QQuickItem* card = item("libraryCard-alpha");
    itemBelow(card, "viewButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window(), Qt::Key_Menu);
    QObject* menu = openedMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(menu), (QStringList{"Move up", "Move down", "Move to folder"}));
}

// A card's or a folder's menu opened by keys (the Menu key, Space or Enter on the folder's button)
// highlights its first item that can be chosen, as Down would; one opened by a click highlights none.
TEST_F(FlowsPageTest, AMenuOpenedByKeysHighlightsItsFirstChoiceAndOneOpenedByAClickNone) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    startShell();
    dashboard().createFlowFolder("One");
    dashboard().createFlowFolder("Two");
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    ASSERT_TRUE(testing::waitUntil([&] { return item("libraryCard-beta") != nullptr; }));
    const auto highlighted = [](QObject* menu) {
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (entry && entry->property("highlighted").toBool()) return entry->objectName();
        }
        return QString();
    };
    const auto cardMenuOpen = [&] {
        for (QObject* candidate : item("flowLibrary")->findChildren<QObject*>("flowContextMenu"))
            if (candidate->property("visible").toBool()) return true;
        return false;
    };
    const auto pressOn = [&](QQuickItem* control, Qt::Key key) {
        reveal(control);
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), key);
    };

    // "Move up" cannot be chosen for the first card: "Move down" is its first choice.
    struct Card {
        const char* flowID;
        const char* first;
    };
    for (const Card& card : {Card{"alpha", "moveFlowDownItem"}, Card{"beta", "moveFlowUpItem"}}) {
        SCOPED_TRACE(card.flowID);
        pressOn(itemBelow(item(QStringLiteral("libraryCard-") + card.flowID), "runNowButton"), Qt::Key_Menu);
        QObject* menu = openedMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(testing::waitUntil([&] { return highlighted(menu) == card.first; }))
            << highlighted(menu).toStdString();
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("flows-menu-key-") + card.flowID)));
        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !cardMenuOpen(); }));
    }
    // A right click opens the menu under the pointer, here over "Move up", which cannot be chosen:
    // nothing is highlighted.
    QObject* clicked = openContextMenu("alpha");
    ASSERT_NE(clicked, nullptr);
    testing::waitForFrame(window());
    EXPECT_EQ(highlighted(clicked), "");
    closeMenu(clicked);
    ASSERT_TRUE(testing::waitUntil([&] { return !cardMenuOpen(); }));

    // The first folder's menu: it cannot move up.
    QQuickItem* button = itemBelow(item(QStringLiteral("folderSection-") + QString::fromStdString(folderID("One"))),
                                   "folderMenuButton");
    QObject* folderMenu = descendant(button, "folderMenu");
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        pressOn(button, key);
        ASSERT_TRUE(testing::waitUntil([&] { return folderMenu->property("opened").toBool(); }));
        EXPECT_TRUE(testing::waitUntil([&] { return highlighted(folderMenu) == "moveFolderDownItem"; }))
            << highlighted(folderMenu).toStdString();
        closeMenu(folderMenu);
        ASSERT_TRUE(testing::waitUntil([&] { return !folderMenu->property("visible").toBool(); }));
    }
    click(button);
    ASSERT_TRUE(testing::waitUntil([&] { return folderMenu->property("opened").toBool(); }));
    testing::waitForFrame(window());
    EXPECT_EQ(highlighted(folderMenu), "");
}

// A menu that a click opened and Escape closed gives the focus back to what opened it, rings
// nothing and leaves the page where it was: a card's menu opened by a right click after "New folder",
// far down the page, had the focus last, and a folder's menu opened by a click on its button half
// under the page's top edge.
TEST_F(FlowsPageTest, EscapeOnAMenuThatAClickOpenedLeavesThePageStillAndRingsNothing) {
    for (const char* id : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}) environment.addBuiltInWorkflow(id);
    startShell();
    dashboard().createFlowFolder("One");
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        resizeTo(size);
        ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
        ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
        ASSERT_TRUE(testing::waitUntil([&] { return item("libraryCard-zeta") != nullptr; }));
        auto* area = page()->property("contentItem").value<QQuickItem*>();
        const auto contentY = [&] { return area->property("contentY").toReal(); };
        const auto settledY = [&] {
            EXPECT_TRUE(testing::waitUntilSteady(window(), [&] { return QVariant(contentY()); }));
            return contentY();
        };
        const auto wheelToEnd = [&](int delta) {
            const QPointF over = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
            for (int turn = 0; turn < 40; ++turn) {
                const qreal before = settledY();
                for (int click = 0; click < 20; ++click) testing::wheel(window(), over, delta);
                if (qAbs(settledY() - before) < 0.5) return;
            }
        };
        const auto ringsShown = [&] {
            testing::waitForFrame(window());
            std::vector<QQuickItem*> rings;
            testing::collectShownRings(window()->contentItem(), rings);
            QStringList names;
            for (QQuickItem* ring : rings) names.append(testing::focusName(ring->parentItem()));
            return names.join(",").toStdString();
        };
        // Closes the open menu by Escape once it shows, and waits until it has handed the focus back
        // (a card's menu goes once closed).
        const auto escapeFrom = [&](QObject* opened) {
            const QPointer<QObject> menu = opened;
            ASSERT_TRUE(testing::waitUntil([&] { return menu->property("opened").toBool(); }));
            QTest::keyClick(window(), Qt::Key_Escape);
            ASSERT_TRUE(testing::waitUntil([&] { return !menu || !menu->property("visible").toBool(); }));
            testing::waitForFrame(window());
        };

        // By mouse alone: "New folder" at the page's end, "Cancel", back to the top.
        wheelToEnd(-120);
        ASSERT_GT(contentY(), 0);
        click(item("newFolderButton"));
        click(item("cancelFolderButton"));
        ASSERT_TRUE(testing::waitUntil([&] { return item("newFolderButton")->hasActiveFocus(); }));
        wheelToEnd(120);
        ASSERT_EQ(contentY(), 0);

        QQuickItem* card = item("libraryCard-alpha");
        QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, card->mapToScene(QPointF(40, 20)).toPoint());
        QObject* menu = openedMenu();
        ASSERT_NE(menu, nullptr);
        escapeFrom(menu);
        EXPECT_EQ(settledY(), 0);
        EXPECT_EQ(window()->activeFocusItem(), card) << testing::focusName(window()->activeFocusItem()).toStdString();
        EXPECT_EQ(ringsShown(), "");
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("flows-escape-on-right-click-menu-%1")
                                                          .arg(size.width()))));
        // Tab goes on from the card, to its first control.
        QTest::keyClick(window(), Qt::Key_Tab);
        EXPECT_TRUE(testing::waitUntil([&] {
            QQuickItem* now = window()->activeFocusItem();
            return now && now->objectName() == "viewButton" && card->isAncestorOf(now);
        })) << testing::focusName(window()->activeFocusItem()).toStdString();

        // The folder's button, half of it under the page's top edge, clicked on its visible half.
        QQuickItem* button = itemBelow(item(QStringLiteral("folderSection-") + QString::fromStdString(folderID("One"))),
                                       "folderMenuButton");
        const qreal buttonTop = button->mapToItem(area->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
        area->setProperty("contentY", buttonTop + button->height() / 2);
        const qreal halfHidden = settledY();
        ASSERT_GT(halfHidden, 0);
        const QPointF visibleHalf = button->mapToScene(QPointF(button->width() / 2, button->height() * 3 / 4));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, visibleHalf.toPoint());
        QObject* folderMenu = descendant(button, "folderMenu");
        escapeFrom(folderMenu);
        EXPECT_EQ(settledY(), halfHidden);
        EXPECT_TRUE(button->hasActiveFocus()) << testing::focusName(window()->activeFocusItem()).toStdString();
        EXPECT_EQ(ringsShown(), "");
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("flows-escape-on-folder-menu-%1")
                                                          .arg(size.width()))));
    }
}

// After Escape closes a card's menu that a right click opened (from its "Move to folder" submenu
// too, which takes a second Escape), the keys go on from the card, as they go on from the folder's
// button after its menu: Down rings the card and moves nothing, press after press, and Page Down
// then scrolls the page, which takes the focus itself, ringed.
TEST_F(FlowsPageTest, ContextMenusClosedByEscapeLeaveTheKeysOnTheirCard) {
    for (const char* id : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}) environment.addBuiltInWorkflow(id);
    startShell();
    dashboard().createFlowFolder("One");
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        resizeTo(size);
        for (const bool throughSubmenu : {false, true}) {
            const std::string what = std::to_string(size.width()) + (throughSubmenu ? ", through the submenu" : "");
            SCOPED_TRACE(what);
            // The page made afresh, at its top.
            ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
            ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
            ASSERT_TRUE(testing::waitUntil([&] { return item("libraryCard-zeta") != nullptr; }));
            auto* area = page()->property("contentItem").value<QQuickItem*>();
            const auto settledY = [&] {
                EXPECT_TRUE(testing::waitUntilSteady(window(), [&] { return area->property("contentY"); }));
                return area->property("contentY").toReal();
            };
            const auto ringedNames = [&] {
                testing::waitForFrame(window());
                return testing::ringedItemNames(window()).join(",").toStdString();
            };

            QQuickItem* card = item("libraryCard-alpha");
            QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, card->mapToScene(QPointF(40, 20)).toPoint());
            const QPointer<QObject> menu = openedMenu();
            ASSERT_FALSE(menu.isNull());
            if (throughSubmenu) {
                const QPointer<QObject> moveTo = descendant(menu, "moveToFolderMenu");
                QQuickItem* opener = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, opener), Q_ARG(int, 2));
                click(opener);
                // Escape goes to the submenu once it has the focus.
                ASSERT_TRUE(testing::waitUntil([&] {
                    auto* list = moveTo->property("contentItem").value<QQuickItem*>();
                    return moveTo->property("opened").toBool() && list && list->isAncestorOf(window()->activeFocusItem());
                })) << testing::focusName(window()->activeFocusItem()).toStdString();
                QTest::keyClick(window(), Qt::Key_Escape);
                ASSERT_TRUE(testing::waitUntil([&] { return !moveTo->property("visible").toBool(); }));
            }
            ASSERT_TRUE(testing::waitUntil([&] { return menu->property("opened").toBool(); }));
            QTest::keyClick(window(), Qt::Key_Escape);
            ASSERT_TRUE(testing::waitUntil([&] { return !menu || !menu->property("visible").toBool(); }));
            ASSERT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == card; }))
                << testing::focusName(window()->activeFocusItem()).toStdString();
            EXPECT_EQ(ringedNames(), "");
            const qreal placed = settledY();

            for (int press = 1; press <= 2; ++press) {
                QTest::keyClick(window(), Qt::Key_Down);
                EXPECT_EQ(ringedNames(), "libraryCard-alpha") << "Down " << press;
                EXPECT_EQ(window()->activeFocusItem(), card)
                    << "Down " << press << " moved the focus to " << testing::focusName(window()->activeFocusItem()).toStdString();
                EXPECT_EQ(settledY(), placed) << "Down " << press;
            }
            if (!throughSubmenu) {
                EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("flows-down-after-escape-on-right-click-menu-%1")
                                                                  .arg(size.width()))));
            }
            QTest::keyClick(window(), Qt::Key_PageDown);
            EXPECT_TRUE(testing::waitUntil([&] { return area->property("contentY").toReal() > placed; }));
            EXPECT_TRUE(testing::waitUntil([&] {
                return window()->activeFocusItem() == area && testing::focusFault(window()).isEmpty();
            })) << testing::focusName(window()->activeFocusItem()).toStdString() << ": "
                << testing::focusFault(window()).toStdString();
        }
    }
}

TEST_F(FlowsPageTest, TheNewFolderFormCreatesTrimmedNamesAndKeepsBlankOnes) {
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    QQuickItem* field = item("folderNameField");

    click(item("newFolderButton"));
    EXPECT_TRUE(item("newFolderForm")->isVisible());
    EXPECT_FALSE(item("newFolderButton")->isVisible());
    EXPECT_TRUE(field->hasActiveFocus());
    // Focused by a click, the field shows its caret but no ring.
    EXPECT_FALSE(itemBelow(field, "focusRing")->isVisible());

    // Blank: nothing made, the form stays with what was typed.
    typeText("   ");
    click(item("createFolderButton"));
    EXPECT_TRUE(item("newFolderForm")->isVisible());
    EXPECT_EQ(textOf(field), "   ");
    EXPECT_TRUE(dashboard().flowFolderSections().empty());

    // Return commits the trimmed name and closes the form.
    field->forceActiveFocus(Qt::MouseFocusReason);
    typeText(" Receipts ");
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_EQ(dashboard().flowFolderSections().size(), 1u);
    EXPECT_EQ(dashboard().flowFolderSections().front().name, "Receipts");
    EXPECT_FALSE(item("newFolderForm")->isVisible());

    // Cancel discards the text; the form reopens empty.
    click(item("newFolderButton"));
    EXPECT_EQ(textOf(field), "");
    typeText("Taxes");
    click(item("cancelFolderButton"));
    EXPECT_FALSE(item("newFolderForm")->isVisible());
    click(item("newFolderButton"));
    EXPECT_EQ(textOf(field), "");
    EXPECT_EQ(dashboard().flowFolderSections().size(), 1u);
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flows-new-folder-form")));
}

}  // namespace
}  // namespace vantrel
