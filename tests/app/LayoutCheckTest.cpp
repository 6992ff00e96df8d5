// Every page, tab and sheet of the main window at the three window sizes people use: columns of
// cards keep their spacing, no text is cut short beside empty room, no text box holds blank space
// or spills, and the scrolling pages keep their bottom padding at the end.

#include <gtest/gtest.h>

#include <functional>

#include <QDateTime>
#include <QWheelEvent>

#include "FlowScreensFixture.h"
#include "main/LayoutCheck.h"

namespace vantrel {
namespace {

using testing::descendant;
using testing::findItemBelow;
using testing::itemBelow;
using testing::layoutFaults;
using testing::saveScreenshot;
using testing::TempDir;
using testing::waitForSettledLayout;

constexpr const char* receipts = "receipts-to-folder-v1";
constexpr const char* pythonHello = "python-hello-world-v1";

class LayoutCheckTest : public testing::FlowScreensFixture {
protected:
    void SetUp() override {
        environment.useApplicationResources();
        recordRun(receipts, "2026-03-02 09:15", 12, 0.04);
        recordRun(receipts, "2026-03-09 09:15", 11, 0.03);
        recordRun(pythonHello, "2026-03-10 18:40", 1, 0);
    }

    // The scrolling area of a ScrollView page (its content item), or the item itself.
    static QQuickItem* scrollArea(QQuickItem* view) {
        if (!view) return nullptr;
        if (view->inherits("QQuickFlickable")) return view;
        return view->property("contentItem").value<QQuickItem*>();
    }

    // Checks what `root` shows now, once its layout has settled, and keeps a screenshot of it.
    void check(const QString& what, QQuickItem* root, QQuickItem* flickable, qreal bottomPadding) {
        ASSERT_NE(root, nullptr) << what.toStdString();
        // A loaded machine draws slowly: the wait ends at the second still frame, however long that takes.
        ASSERT_TRUE(waitForSettledLayout(root->window(), root)) << what.toStdString();
        saveScreenshot(root->window(), QStringLiteral("layout-") + what);
        const QStringList faults = layoutFaults(root, flickable, bottomPadding);
        if (!faults.isEmpty()) saveScreenshot(root->window(), QStringLiteral("layout-") + what + "-at-end");
        EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
    }

    void checkPage(const QString& what, const SidebarSelection& selection, const QString& pageName,
                   const std::function<void()>& prepare = {}) {
        ASSERT_TRUE(show(selection, pageName)) << what.toStdString();
        if (prepare) prepare();
        QQuickItem* shown = page();
        QQuickItem* scroller = pageName == "flowDetailPage" ? item("flowDetailScroll") : shown;
        check(what, shown, scrollArea(scroller), 32);
    }

    // Opens a sheet by clicking `opener` on the page shown, checks it, and closes it.
    void checkSheet(const QString& what, const QString& opener) {
        QQuickItem* target = item(opener);
        ASSERT_NE(target, nullptr) << opener.toStdString();
        reveal(target);
        click(target);
        QQuickItem* area = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            area = findItemBelow(window()->contentItem(), QStringLiteral("sheetScrollArea"));
            return area && area->isVisible();
        })) << what.toStdString();
        // A sheet pads its content by 24 on every side.
        check(what, area, area, 24);
        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] {
            return !findItemBelow(window()->contentItem(), QStringLiteral("sheetScrollArea"));
        })) << what.toStdString();
    }

    void setPageProperty(const char* name, const QVariant& value) { page()->setProperty(name, value); }
};

TEST_F(LayoutCheckTest, EveryPageTabAndSheetKeepsItsLayoutAtEachWindowSize) {
    startShell();
    // A folder with a workflow in it, and the rest uncategorized, as a library in use looks.
    // Names of several widths: a name elided beside empty room shows with some fonts' widths only.
    for (const char* name : {"Finance", "Travel receipts", "Q3 taxes", "Household"}) dashboard().createFlowFolder(name);
    ASSERT_FALSE(dashboard().flowFolderSections().empty());
    dashboard().assignFlow(receipts, QString::fromStdString(dashboard().flowFolderSections().front().folderID->text()));

    for (const QSize size : {QSize(1100, 760), QSize(1280, 820), QSize(1600, 1000)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QString at = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));

        // Each page is made afresh here, so the check sees its first layout, not one redone later.
        checkPage("home" + at, SidebarSelection::home(), "homePage");
        checkPage("flows" + at, SidebarSelection::flowsPage(), "flowsPage");
        checkPage("audit" + at, SidebarSelection::audit(), "auditPage");
        for (const int tab : {0, 1, 2}) {
            checkPage(QStringLiteral("receipts-tab%1").arg(tab) + at, SidebarSelection::flow(receipts), "flowDetailPage",
                      [&] { setPageProperty("selectedTab", tab); });
            if (tab == 1) checkSheet("step-detail-sheet" + at, "stepRow0");
            if (tab == 2) checkSheet("run-detail-sheet" + at, "historyRow0");
            // Back to the home page, so that the next tab opens on a new page.
            ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
        }
        checkPage("python-overview" + at, SidebarSelection::flow(pythonHello), "flowDetailPage");
        for (const int tab : {0, 1}) {
            checkPage(QStringLiteral("settings-tab%1").arg(tab) + at, SidebarSelection::settings(), "settingsPage",
                      [&] { setPageProperty("selectedTab", tab); });
        }
    }
}

// The flows page while its library changes under it: a card moved within its group, a workflow
// filed into a folder, and folders whose names are longer than the window is wide. Besides the
// checks of every page, the library's cards keep even gaps, are no taller than their content and
// nothing in the library is wider than its card.
TEST_F(LayoutCheckTest, TheFlowsLibraryKeepsItsLayoutAfterMovesAndWithLongFolderNames) {
    startShell();
    TempDir packages;
    ASSERT_TRUE(install(testing::writeWorkflowPackage(packages.path(), "demo")));
    const QString longName = QStringLiteral("Receipts, invoices and statements from every supplier, bank and card "
                                            "issuer we deal with in the current and the previous tax year");
    const QString shorterName = QStringLiteral("Quarterly statements from the bank and the card issuer, kept for the yearly review");
    ASSERT_GE(longName.size(), 128);
    for (const QString& name : {QStringLiteral("Finance"), longName, shorterName}) dashboard().createFlowFolder(name);
    const auto folderOf = [&](const QString& name) {
        for (const auto& section : dashboard().flowFolderSections()) {
            if (section.folderID && section.name == name.toStdString()) return QString::fromStdString(section.folderID->text());
        }
        return QString();
    };
    dashboard().assignFlow(receipts, folderOf(longName));
    dashboard().assignFlow("node-hello-world-v1", folderOf(shorterName));

    const auto checkLibrary = [&](const QString& what) {
        check(what, page(), scrollArea(page()), 32);
        const QStringList faults = testing::libraryCardFaults(item("flowLibraryCard"));
        EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
    };
    int round = 0;
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820), QSize(1600, 1000)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QString at = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
        ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
        ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
        checkLibrary("flows-long-folder-names" + at);

        dashboard().moveFlow(pythonHello, "", round % 2 == 0 ? DashboardStore::ReorderDirection::up
                                                             : DashboardStore::ReorderDirection::down);
        checkLibrary("flows-card-moved" + at);

        dashboard().assignFlow("demo", round % 2 == 0 ? folderOf("Finance") : folderOf(longName));
        checkLibrary("flows-flow-filed" + at);
        ++round;
    }
}

TEST_F(LayoutCheckTest, TheFolderMenuOpensUnderItsButtonClearOfTheWindowEdge) {
    startShell();
    dashboard().createFlowFolder("Finance");
    window()->resize(1280, 820);
    ASSERT_TRUE(testing::waitUntil([&] { return window()->width() == 1280; }));
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    QQuickItem* button = item("folderMenuButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(waitForSettledLayout(window(), page()));
    click(button);
    QObject* menu = descendant(button, "folderMenu");
    QQuickItem* shown = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        shown = menu ? menu->property("contentItem").value<QQuickItem*>() : nullptr;
        return menu && menu->property("opened").toBool() && shown && shown->isVisible();
    }));
    const QRectF menuRect = shown->parentItem()->mapRectToScene(
        QRectF(0, 0, shown->parentItem()->width(), shown->parentItem()->height()));
    const QRectF buttonRect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    saveScreenshot(window(), "layout-folder-menu-1280x820");
    // Its trailing edge lines up with the button's, under it, well inside the window.
    EXPECT_NEAR(menuRect.right(), buttonRect.right(), 1.0);
    EXPECT_GE(menuRect.top(), buttonRect.bottom() - 1.0);
    EXPECT_LE(menuRect.right(), window()->width() - 24);
    QTest::keyClick(window(), Qt::Key_Escape);
}

TEST_F(LayoutCheckTest, ALogWithNothingToScrollLetsTheWheelScrollTheSettingsPage) {
    startShell();
    ASSERT_TRUE(show(SidebarSelection::settings(), "settingsPage"));
    QQuickItem* log = item("installLogOutput");
    ASSERT_NE(log, nullptr);
    reveal(log);
    ASSERT_TRUE(waitForSettledLayout(window(), page()));
    QQuickItem* pageArea = scrollArea(page());
    const qreal before = pageArea->property("contentY").toReal();
    ASSERT_GT(before, 0) << "the page must have scrolled to show the log";

    // Notches up over the middle of the log, which fits its box: the page moves, the log has nowhere to go.
    const auto wheelUpOver = [&](QQuickItem* target) {
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        for (int notch = 0; notch < 3; ++notch) {
            QWheelEvent wheel(at, window()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            wheel.setTimestamp(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()));
            QCoreApplication::sendEvent(window(), &wheel);
            QTest::qWait(20);
        }
    };
    QQuickItem* box = itemBelow(log, "codeOutputScroller");
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->property("overflows").toBool()) << "the log must fit its box";
    wheelUpOver(log);
    EXPECT_TRUE(testing::waitUntil([&] { return pageArea->property("contentY").toReal() < before; }))
        << "the page stayed at " << before;
}

}  // namespace
}  // namespace vantrel
