/*
 * Starts the shell with two workflows and checks which page the main window shows, how the error
 * banner is laid out and dismissed, and where the keyboard focus goes around it. Tests change the
 * dashboard store or send input, then mostly poll until the windows have followed, because layout,
 * animation and window activation can finish later. The error message is one value in the store,
 * shown by a banner in the main window and another in the settings window, so dismissing either
 * has to empty both. Before a click or a key press, the banner must have settled and, for keys,
 * the window must be active.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QSignalSpy>

#include "ShellFixture.h"
#include "main/FocusCheck.h"

namespace vantrel {
namespace {

using testing::findItem;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

// The ID has to match the one in the selection and the one later given to removeRunSession; the
// name is only derived from it.
FlowRunSession liveSession(const std::string& flowID) {
    FlowRunSession session;
    session.flowID = flowID;
    session.flowName = flowID + " flow";
    session.stage = RunStage::running;
    return session;
}

class RootViewTest : public testing::ShellFixture {
protected:
    void SetUp() override {
        // Both workflows are in place before the shell starts, so tests can select them without
        // refreshing the store first.
        environment.addBuiltInWorkflow("alpha");
        environment.addBuiltInWorkflow("beta");
        startShell();
    }

    void select(SidebarSelection selection) { dashboard().setSelection(std::move(selection)); }

    // Each window has an item of this name, so the caller says which window to search.
    QQuickItem* banner(QQuickWindow* in) const { return findItem(in, QStringLiteral("errorBanner")); }

    // Makes the window the active one, and waits until its items have the keys: a window reported
    // active may not have had its focus-in event yet.
    static void activate(QQuickWindow* window) {
        window->requestActivate();
        // A failed ASSERT leaves this helper only; the test that called it carries on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, testing::kStateTimeoutMs));
        ASSERT_TRUE(testing::waitUntil([&] { return window->activeFocusItem() != nullptr; }));
    }
    static void focus(QQuickItem* item) {
        // The request is repeated on each poll, so one that came too early does not decide the
        // result. The Tab reason makes Qt Quick Controls treat the focus as coming from the
        // keyboard, which is when they show it.
        ASSERT_TRUE(testing::waitUntil([&] {
            item->forceActiveFocus(Qt::TabFocusReason);
            return item->hasActiveFocus();
        }));
    }

    static std::string focusedName(QQuickWindow* window) {
        return testing::focusName(window->activeFocusItem()).toStdString();
    }
    // Follows the visual parents upwards. An item counts as inside itself, and a null item, as
    // when nothing has the focus, is inside nothing.
    static bool isInside(const QQuickItem* item, const QQuickItem* root) {
        for (const QQuickItem* up = item; up; up = up->parentItem())
            if (up == root) return true;
        return false;
    }

    // Waits until the banner shows the store's message at rest in its place, 8 below the column's
    // top (so that positions and clicks after it are final), or until it has gone.
    bool settles(QQuickItem* banner, bool shown) {
        // Read once, before the polling starts, so the message has to be set in the store before
        // this is called. It plays no part when `shown` is false.
        const QString expected = QString::fromStdString(dashboard().lastErrorMessage().value_or(""));
        return testing::waitUntil([&] {
            if (!shown) return !banner->isVisible();
            QQuickItem* message = testing::findItemBelow(banner, QStringLiteral("errorBannerMessage"));
            // Half a pixel of tolerance accepts a banner that is practically at rest: at 7.6 it is
            // 0.4 away and passes, at 7.4 it is 0.6 away and the wait goes on.
            return banner->isVisible() && message && message->property("text").toString() == expected &&
                   qAbs(banner->y() - 8) < 0.5;
        });
    }
};

TEST_F(RootViewTest, TheSelectionChoosesThePageAndALostSubjectFallsBack) {
    struct Case {
        const char* what;
        SidebarSelection selection;
        const char* page;
    };
    // No workflow is called "gone" and no run session exists yet, so the last two rows take the
    // fallbacks: home for a lost workflow, the flows page for a run. That alpha exists as a
    // workflow is not enough for its run page.
    const Case cases[] = {
        {"none", SidebarSelection(), "homePage"},
        {"home", SidebarSelection::home(), "homePage"},
        {"flows", SidebarSelection::flowsPage(), "flowsPage"},
        {"audit", SidebarSelection::audit(), "auditPage"},
        {"settings", SidebarSelection::settings(), "settingsPage"},
        {"flow", SidebarSelection::flow("alpha"), "flowDetailPage"},
        {"unknown flow", SidebarSelection::flow("gone"), "homePage"},
        {"run without a session", SidebarSelection::run("alpha"), "flowsPage"},
    };
    for (const Case& c : cases) {
        select(c.selection);
        EXPECT_TRUE(testing::waitUntil([&] { return pageName() == c.page; }))
            << c.what << ": " << pageName().toStdString();
    }

    dashboard().setRunSession(liveSession("alpha"));
    select(SidebarSelection::run("alpha"));
    // The same selection gave the flows page in the table above; the session now in the store is
    // what makes the difference.
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "runPage"; }));
    EXPECT_EQ(page()->property("session").toMap().value("flowID").toString(), "alpha");
    // The session goes: the run page falls back to the flows page.
    dashboard().removeRunSession("alpha");
    EXPECT_TRUE(testing::waitUntil([&] { return pageName() == "flowsPage"; }));
    // The settings selection in the table shows a page of the main window and must not have opened
    // the separate settings window.
    EXPECT_FALSE(shell->settingsWindow()->isVisible());
}

TEST_F(RootViewTest, MovingBetweenWorkflowsKeepsThePageAndARemovedOneFallsBackHome) {
    select(SidebarSelection::flow("alpha"));
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "flowDetailPage"; }));
    QQuickItem* first = page();
    EXPECT_EQ(first->property("flow").toMap().value("id").toString(), "alpha");

    select(SidebarSelection::flow("beta"));
    // Going from one workflow to another keeps the same page item and only changes its `flow`.
    // There is no wait here, so the change has to be complete when setSelection returns.
    EXPECT_EQ(page(), first);
    EXPECT_EQ(first->property("flow").toMap().value("id").toString(), "beta");

    select(SidebarSelection::flowsPage());
    select(SidebarSelection::flow("beta"));
    ASSERT_EQ(pageName(), "flowDetailPage");
    // The page is due to be destroyed, and a QPointer turns null when that happens, where a plain
    // pointer would dangle.
    QPointer<QQuickItem> second = page();

    // Its files go and the library is read again: the selection stays, the page falls back.
    std::filesystem::remove_all(*environment.resources.resourcesDirectory / "Workflows" / "beta");
    dashboard().refreshDerivedState();
    EXPECT_TRUE(testing::waitUntil([&] { return pageName() == "homePage"; }));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flow("beta"));
    // The old page has to be destroyed and not just hidden. That can take until a later turn of
    // the event loop, so it is polled.
    EXPECT_TRUE(testing::waitUntil([&] { return second.isNull(); }));
}

TEST_F(RootViewTest, TheBannerCutsLongTextKeepsItsCloseButtonRightAndIsCentredAt760) {
    QQuickItem* column = item("detailColumn");
    ASSERT_NE(column, nullptr);
    // A detail column of 1000.
    window()->resize(window()->width() + 1000 - qRound(column->width()), window()->height());
    // The window was widened by what the column lacked, which works as long as the rest of the
    // window keeps its width. A column of 700, for example, makes the window 300 wider.
    ASSERT_TRUE(testing::waitUntil([&] { return qRound(column->width()) == 1000; }));

    QQuickItem* shown = banner(window());
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isVisible());

    QString longText;
    // 80 sentences of 32 characters make 2560, far more than three lines of the banner can hold,
    // so the text has to be cut.
    for (int i = 0; i < 80; ++i) longText += QStringLiteral("The workflow could not be read. ");
    dashboard().setLastErrorMessage(longText.toStdString());
    ASSERT_TRUE(settles(shown, true));
    auto* message = findItem(window(), "errorBannerMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("lineCount").toInt(), 3);
    EXPECT_TRUE(message->property("truncated").toBool());
    EXPECT_DOUBLE_EQ(shown->width(), 760);
    const QPointF bannerLeft = shown->mapToItem(column, QPointF(0, 0));
    EXPECT_NEAR(bannerLeft.x(), 120, 0.5);  // (1000 - 760) / 2
    EXPECT_NEAR(bannerLeft.y(), 8, 0.5);
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "root-banner-long")));

    dashboard().setLastErrorMessage("Failed");
    auto* close = findItem(window(), "dismissErrorButton");
    ASSERT_NE(close, nullptr);
    // The banner is already on screen, so only its text tells when the new message has arrived.
    ASSERT_TRUE(testing::waitUntil([&] { return message->property("text").toString() == "Failed"; }));
    // The banner does not shrink around a short text, which is what keeps the close button in its
    // place.
    EXPECT_DOUBLE_EQ(shown->width(), 760);
    const QPointF closeRight = close->mapToItem(shown, QPointF(close->width(), 0));
    // In the banner's coordinates the button ends at 748, which leaves 12 to the right edge.
    EXPECT_NEAR(closeRight.x(), 760 - 12, 0.5);
    EXPECT_EQ(message->property("lineCount").toInt(), 1);
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
}

TEST_F(RootViewTest, DismissingInEitherWindowClearsTheErrorInBoth) {
    shell->openSettingsWindow();
    QQuickWindow* settings = shell->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, testing::kStateTimeoutMs));

    // By mouse, in the main window.
    dashboard().setLastErrorMessage("Workflow not found: gamma");
    // Both banners are awaited before the click: the button's position has to be final, and the
    // settings window's banner has to have been up for its disappearance to prove anything.
    ASSERT_TRUE(settles(banner(window()), true));
    ASSERT_TRUE(settles(banner(settings), true));
    EXPECT_FALSE(isBlank(saveScreenshot(settings, "settings-window-banner")));
    EXPECT_EQ(itemsWithoutAccessibleName(settings), QStringList{});
    click(findItem(window(), "dismissErrorButton"));
    EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(settles(banner(window()), false));
    EXPECT_TRUE(settles(banner(settings), false));

    // By keyboard, in the settings window: Tab reaches the close button, Space presses it.
    dashboard().setLastErrorMessage("Failed to configure launch-at-login: denied");
    ASSERT_TRUE(settles(banner(settings), true));
    settings->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings, testing::kStateTimeoutMs));
    QQuickItem* close = findItem(settings, "dismissErrorButton");
    // The limit ends the loop if Tab never reaches the button, and the ASSERT after it then
    // reports that.
    for (int i = 0; i < 10 && !close->hasActiveFocus(); ++i) QTest::keyClick(settings, Qt::Key_Tab);
    ASSERT_TRUE(close->hasActiveFocus());
    QTest::keyClick(settings, Qt::Key_Space);
    EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(settles(banner(window()), false));
    EXPECT_TRUE(settles(banner(settings), false));
}

// The banner's close button sits at the top of the page's column, and Tab reaches it there: after
// the sidebar, before the page, as in the settings window, where it comes before the page.
TEST_F(RootViewTest, TabReachesTheBannersCloseButtonBeforeThePageInEitherWindow) {
    shell->openSettingsWindow();
    QQuickWindow* settings = shell->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, testing::kStateTimeoutMs));
    dashboard().setLastErrorMessage("Workflow not found: gamma");
    ASSERT_TRUE(settles(banner(window()), true));
    ASSERT_TRUE(settles(banner(settings), true));

    struct Window {
        QQuickWindow* window;
        QQuickItem* page;
    };
    for (const Window& in : {Window{window(), page()}, Window{settings, findItem(settings, "settingsWindowPage")}}) {
        SCOPED_TRACE(in.window->objectName().toStdString());
        activate(in.window);
        QQuickItem* first = in.page->nextItemInFocusChain(true);
        // The page needs a focusable control of its own; otherwise the chain would run on to an
        // item outside it and the steps below would compare the wrong neighbours.
        ASSERT_TRUE(isInside(first, in.page)) << testing::focusName(first).toStdString();
        focus(first);
        // One step back from the page's first control has to reach the button and one step forward
        // has to return, so the two are neighbours in both directions.
        QTest::keyClick(in.window, Qt::Key_Backtab);
        EXPECT_EQ(focusedName(in.window), "dismissErrorButton");
        QTest::keyClick(in.window, Qt::Key_Tab);
        EXPECT_EQ(in.window->activeFocusItem(), first) << focusedName(in.window);
    }
    // In the main window the sidebar comes before it.
    activate(window());
    // The loop left the settings window active, which is why the main one was activated again
    // before keys are sent to it.
    QQuickItem* close = findItem(window(), "dismissErrorButton");
    focus(close);
    QTest::keyClick(window(), Qt::Key_Backtab);
    EXPECT_TRUE(isInside(window()->activeFocusItem(), item("sidebarView"))) << focusedName(window());
}

// Pressing the banner's close button takes the banner away with it; the focus goes on to the first
// control of the page under it, ringed when the keys pressed it, in either window.
TEST_F(RootViewTest, ClosingTheBannerByKeysGivesTheFocusToThePageUnderIt) {
    shell->openSettingsWindow();
    QQuickWindow* settings = shell->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, testing::kStateTimeoutMs));
    struct Window {
        QQuickWindow* window;
        QQuickItem* page;
        // Each window gets a different key, so Space and Return are both shown to press the
        // button.
        Qt::Key key;
    };
    for (const Window& in : {Window{window(), page(), Qt::Key_Space},
                             Window{settings, findItem(settings, "settingsWindowPage"), Qt::Key_Return}}) {
        SCOPED_TRACE(in.window->objectName().toStdString());
        // Closing the banner in the first round clears the shared message, so each round sets it
        // again.
        dashboard().setLastErrorMessage("Workflow not found: gamma");
        ASSERT_TRUE(settles(banner(in.window), true));
        activate(in.window);
        QQuickItem* close = findItem(in.window, "dismissErrorButton");
        // The main window's chain also runs through the sidebar, so the limit is well above the
        // ten steps that do for the settings window.
        for (int i = 0; i < 80 && !close->hasActiveFocus(); ++i) QTest::keyClick(in.window, Qt::Key_Tab);
        ASSERT_TRUE(close->hasActiveFocus());
        QTest::keyClick(in.window, in.key);
        EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);
        ASSERT_TRUE(settles(banner(in.window), false));
        // Looked up once the banner has gone, so it is the page's first control in the chain as it
        // then stands.
        QQuickItem* first = in.page->nextItemInFocusChain(true);
        // The focus moves on after the banner closes, so the focused item and an empty focusFault
        // are awaited together.
        EXPECT_TRUE(testing::waitUntil([&] {
            return in.window->activeFocusItem() == first && testing::focusFault(in.window).isEmpty();
        })) << focusedName(in.window) << ": " << testing::focusFault(in.window).toStdString();
        EXPECT_FALSE(isBlank(saveScreenshot(in.window, "banner-closed-by-keys-" + in.window->objectName())));
    }
}

}  // namespace
}  // namespace vantrel
