// The keyboard through every scrolling page and sheet of the real window, at the sizes the
// application is used at: Tab from the top to the end and Backtab back, then Page Down, Page Up,
// End and Home, and after every press the focused control lies in view with its focus ring shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSize>
#include <QtQuickTest/quicktest.h>

#include "ScrollingScreensFixture.h"
#include "main/FocusCheck.h"

namespace vantrel {
namespace {

namespace vt = vantrel::testing;
using vt::Shown;

const QSize kSizes[] = {{1100, 760}, {1280, 820}, {1600, 1000}};
// More presses than any screen has Tab stops: a walk that never leaves the screen fails there.
constexpr int kMostPresses = 300;
// More presses of a paging key than any screen needs to reach its end.
constexpr int kMostPagingPresses = 40;

struct ScreenCase {
    const char* name;
    Shown (vt::ScrollingScreensFixture::*open)();
    // Whether the paging keys are tested here: not on a list that takes them for its own rows (it
    // is tested with them), nor on a screen too short to scroll.
    bool pagingKeys = true;
    // A control whose view at 1280 × 820 is kept as a screenshot when the walk reaches it.
    const char* screenshotAt = nullptr;
};

// A failing case is named by its screen, not by its bytes.
void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

class FocusInViewTest : public vt::ScrollingScreensFixture, public ::testing::WithParamInterface<ScreenCase> {
protected:
    // A page of the main window is walked from the sidebar, the item before it in the Tab order.
    // A sheet or another window holds the focus inside itself: its walk starts where the focus is.
    void focusBefore(const Shown& shown) {
        if (shown.scope->parentItem() == item("detailLoader")) item("sidebarList")->forceActiveFocus(Qt::TabFocusReason);
    }

    // Lets the window take in what a key set going (the follower's scroll, queued after the focus
    // moved, and the layout it moves) without waiting for a drawn frame: the checks read where
    // items lie, which is settled once nothing waits to be polished, and the walk presses some two
    // thousand keys.
    static void settle(QQuickWindow* window) {
        QCoreApplication::processEvents();
        QQuickTest::qWaitForPolish(window, vt::kStateTimeoutMs);
    }

    static bool inside(const QQuickItem* item, const QQuickItem* scope) {
        for (const QQuickItem* up = item; up; up = up->parentItem())
            if (up == scope) return true;
        return false;
    }
    static QStringList names(const std::vector<QQuickItem*>& stops) {
        QStringList shown;
        for (QQuickItem* stop : stops) shown.append(vt::focusName(stop));
        return shown;
    }

    // Presses the key until the focus leaves the screen or comes back to the first stop it
    // reached; the stops in order. After each press the focus must show in view with its ring.
    std::vector<QQuickItem*> walk(const Shown& shown, Qt::Key key, const QString& where) {
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
        std::vector<QQuickItem*> stops;
        for (int press = 0; press < kMostPresses; ++press) {
            QTest::keyClick(shown.window, key, modifiers);
            settle(shown.window);
            QQuickItem* focused = shown.window->activeFocusItem();
            if (!focused || !inside(focused, shown.scope)) return stops;
            if (!stops.empty() && focused == stops.front()) return stops;
            if (focused == shown.scope) {
                ADD_FAILURE() << where.toStdString() << ": the key left the focus on the screen's own item";
                return {};
            }
            stops.push_back(focused);
            if (!vt::waitUntil([&] { return vt::focusFault(shown.window).isEmpty(); })) {
                ADD_FAILURE() << where.toStdString() << ", " << (key == Qt::Key_Tab ? "Tab " : "Backtab ")
                              << press + 1 << ": " << vt::focusFault(shown.window).toStdString()
                              << "\n  stops so far: " << names(stops).join(", ").toStdString();
                return {};
            }
            const char* wanted = GetParam().screenshotAt;
            if (wanted && focused->objectName() == wanted && shown.window->width() == 1280 && key == Qt::Key_Tab)
                vt::saveScreenshot(shown.window, QStringLiteral("focus-%1-%2").arg(GetParam().name, wanted));
        }
        ADD_FAILURE() << where.toStdString() << ": the focus never left the screen nor came round; stops: "
                      << names(stops).mid(0, 12).join(", ").toStdString() << ", …";
        return {};
    }

    // Resizes the main window (the settings window keeps its one size) and waits for the layout.
    bool resize(const Shown& shown, QSize size) {
        if (shown.window != window()) return true;
        window()->resize(size);
        return vt::waitUntil([&] { return window()->contentItem()->size() == QSizeF(size); }) &&
               vt::waitForFrame(window());
    }

    qreal contentY(const Shown& shown) const { return shown.area->property("contentY").toReal(); }
    qreal topExtent(const Shown& shown) const {
        return shown.area->property("originY").toReal() - shown.area->property("topMargin").toReal();
    }
    qreal bottomExtent(const Shown& shown) const {
        const qreal end = shown.area->property("originY").toReal() + shown.area->property("contentHeight").toReal() +
                          shown.area->property("bottomMargin").toReal();
        return std::max(topExtent(shown), end - shown.area->height());
    }

    void leaveTextField(const Shown& shown) {
        for (int press = 0; press < kMostPresses; ++press) {
            QQuickItem* focused = shown.window->activeFocusItem();
            if (!focused || !(focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"))) return;
            QTest::keyClick(shown.window, Qt::Key_Backtab, Qt::ShiftModifier);
            settle(shown.window);
        }
    }

    // Presses the key until the area has scrolled to `end` (its top or its bottom extent, read
    // after each press: a page's height settles as its rows come); whether it got there with the
    // focus in view and ringed after every press.
    bool pageTo(const Shown& shown, Qt::Key key, bool toBottom, const QString& keyName) {
        const auto atEnd = [&] {
            return std::abs(contentY(shown) - (toBottom ? bottomExtent(shown) : topExtent(shown))) < 1;
        };
        for (int press = 0; press < kMostPagingPresses && !atEnd(); ++press) {
            QTest::keyClick(shown.window, key);
            settle(shown.window);
            const bool fine = vt::waitUntil([&] {
                QQuickItem* focused = shown.window->activeFocusItem();
                return focused && inside(focused, shown.scope) && vt::focusFault(shown.window).isEmpty();
            });
            if (!fine) {
                ADD_FAILURE() << keyName.toStdString() << " " << press + 1 << ": " << vt::focusFault(shown.window).toStdString()
                              << " (focus on " << vt::focusName(shown.window->activeFocusItem()).toStdString() << ")";
                return false;
            }
        }
        EXPECT_TRUE(atEnd()) << keyName.toStdString() << " left the area at " << contentY(shown) << ", not at "
                             << (toBottom ? bottomExtent(shown) : topExtent(shown));
        return atEnd();
    }

};

// At each size, Tab from before the screen through all its stops and out again, then Backtab back
// through them: every stop shows in view with its ring, and Backtab meets the stops Tab met, in
// reverse. At the narrowest size, from the screen's first stop, Page Down goes to the end of the
// screen and Page Up back to its start, then End and Home do the same, the focus in view with its
// ring after every press. A text field keeps Home and End for its cursor: they are pressed from the
// control before it.
TEST_P(FocusInViewTest, TheKeyboardKeepsTheFocusInViewWithItsRing) {
    const Shown shown = (this->*GetParam().open)();
    ASSERT_NE(shown.scope, nullptr);
    ASSERT_NE(shown.area, nullptr);
    // The screen is walked once its controls are there.
    ASSERT_TRUE(vt::waitUntil([&] { return inside(shown.scope->nextItemInFocusChain(true), shown.scope); }));
    for (const QSize size : kSizes) {
        ASSERT_TRUE(resize(shown, size));
        const QString where =
            QStringLiteral("%1 at %2x%3").arg(GetParam().name).arg(shown.window->width()).arg(shown.window->height());
        focusBefore(shown);
        const std::vector<QQuickItem*> forward = walk(shown, Qt::Key_Tab, where);
        ASSERT_FALSE(forward.empty()) << where.toStdString();
        std::vector<QQuickItem*> backward = walk(shown, Qt::Key_Backtab, where);
        ASSERT_FALSE(backward.empty()) << where.toStdString();
        // A sheet or a window goes round; its Backtab walk starts from where Tab came round to.
        std::reverse(backward.begin(), backward.end());
        const auto first = std::find(backward.begin(), backward.end(), forward.front());
        if (first != backward.end()) std::rotate(backward.begin(), first, backward.end());
        EXPECT_EQ(names(backward), names(forward)) << where.toStdString();

        if (size == kSizes[0] && GetParam().pagingKeys) {
            shown.scope->nextItemInFocusChain(true)->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(vt::waitUntil([&] { return vt::focusFault(shown.window).isEmpty(); }))
                << where.toStdString() << ": " << vt::focusFault(shown.window).toStdString();
            ASSERT_GT(bottomExtent(shown), topExtent(shown) + 100) << where.toStdString() << " does not scroll";
            EXPECT_TRUE(pageTo(shown, Qt::Key_PageDown, true, where + ", Page Down"));
            EXPECT_TRUE(pageTo(shown, Qt::Key_PageUp, false, where + ", Page Up"));
            leaveTextField(shown);
            EXPECT_TRUE(pageTo(shown, Qt::Key_End, true, where + ", End"));
            vt::saveScreenshot(shown.window, QStringLiteral("focus-%1-end").arg(GetParam().name));
            leaveTextField(shown);
            EXPECT_TRUE(pageTo(shown, Qt::Key_Home, false, where + ", Home"));
        }
        if (shown.window != window()) break;
    }
}

const ScreenCase kScreens[] = {
    {"home", &FocusInViewTest::homePage},
    {"flows", &FocusInViewTest::flowsPage},
    {"settingsPage", &FocusInViewTest::settingsPage, true, "saveSettingsButton"},
    {"clientProfileTab", &FocusInViewTest::clientProfileTab},
    {"settingsWindow", &FocusInViewTest::settingsWindow},
    {"auditLog", &FocusInViewTest::auditPage, false},
    {"flowOverview", &FocusInViewTest::flowOverview},
    {"flowSettings", &FocusInViewTest::flowSettings},
    {"flowHistory", &FocusInViewTest::flowHistory},
    {"liveRun", &FocusInViewTest::liveRun},
    {"completedRun", &FocusInViewTest::completedRun, false},
    {"approvalTable", &FocusInViewTest::approvalTable, false},
    {"runDetailSheet", &FocusInViewTest::runDetailSheet},
    {"stepDetailSheet", &FocusInViewTest::stepDetailSheet},
    {"attachmentSheet", &FocusInViewTest::attachmentSheet},
};

INSTANTIATE_TEST_SUITE_P(Screens, FocusInViewTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

class FocusedFieldTest : public FocusInViewTest {};

// A control that uses Home and End itself keeps them: the page stays where it is.
TEST_F(FocusedFieldTest, HomeAndEndInATextFieldMoveItsCursorAndNotThePage) {
    const Shown shown = clientProfileTab();
    ASSERT_TRUE(resize(shown, {1100, 760}));
    QQuickItem* field = nullptr;
    for (QQuickItem* child : item("clientNameRow")->findChildren<QQuickItem*>())
        if (child->inherits("QQuickTextInput")) field = child;
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QStringLiteral("Acme Accounting and Partners"));
    field->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(vt::waitUntil([&] { return vt::focusOutOfView(window()).isEmpty(); })) << vt::focusOutOfView(window()).toStdString();
    const qreal before = contentY(shown);
    QTest::keyClick(window(), Qt::Key_End);
    ASSERT_TRUE(vt::waitUntil([&] { return field->property("cursorPosition").toInt() == 28; }));
    QTest::keyClick(window(), Qt::Key_Home);
    ASSERT_TRUE(vt::waitUntil([&] { return field->property("cursorPosition").toInt() == 0; }));
    vt::waitForFrame(window());
    EXPECT_EQ(contentY(shown), before);
    EXPECT_EQ(window()->activeFocusItem(), field);
}

// Up and Down that a focused button leaves unused move neither it nor the page: the scroll view
// would otherwise step the page a tenth of its length away from it. Where the wheel took the page
// away from the focus, a key brings the focused control back into view.
TEST_F(FocusedFieldTest, KeysAButtonLeavesUnusedKeepItInView) {
    const Shown shown = flowsPage();
    ASSERT_TRUE(resize(shown, {1100, 760}));
    QQuickItem* button = item("newFolderButton");
    ASSERT_NE(button, nullptr);
    button->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(vt::waitUntil([&] { return vt::focusOutOfView(window()).isEmpty(); })) << vt::focusOutOfView(window()).toStdString();
    const qreal before = contentY(shown);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(window(), key);
        vt::waitForFrame(window());
        EXPECT_EQ(contentY(shown), before);
        EXPECT_EQ(window()->activeFocusItem(), button);
    }
    const bool nearTop = before - topExtent(shown) < bottomExtent(shown) - before;
    shown.area->setProperty("contentY", nearTop ? bottomExtent(shown) : topExtent(shown));
    ASSERT_FALSE(vt::focusOutOfView(window()).isEmpty()) << "the page is too short to scroll the button away";
    QTest::keyClick(window(), Qt::Key_Down);
    EXPECT_TRUE(vt::waitUntil([&] { return vt::focusFault(window()).isEmpty(); })) << vt::focusFault(window()).toStdString();
    EXPECT_EQ(window()->activeFocusItem(), button);
}

// The wheel flicks a page on for a moment after its last turn. A key pressed meanwhile shows the
// control it gives the focus to, and the flick stops there rather than carrying it away again.
TEST_F(FocusedFieldTest, AKeyDuringAWheelsFlickShowsTheFocusedControl) {
    const Shown shown = settingsPage();
    ASSERT_TRUE(resize(shown, {1591, 879}));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        click(item("sidebarFlows"));
        ASSERT_TRUE(vt::waitUntil([&] { return item("flowsPage") && item("flowsPage")->isVisible(); }));
        click(item("sidebarSettings"));
        ASSERT_TRUE(vt::waitUntil([&] { return item("settingsPage") && item("settingsPage")->isVisible(); }));
        const Shown settings = settingsPage();
        vt::waitForFrame(window());
        for (int turn = 0; turn < 4; ++turn) vt::wheel(window(), vt::sceneBox(settings.area).center(), -120);
        vt::waitForFrame(window());
        // Tab on to the next control: from the page's scope, its first, the tab bar at its top.
        QTest::keyClick(window(), Qt::Key_Tab);
        ASSERT_TRUE(vt::waitUntilSteady(window(), [&] { return QVariant(contentY(settings)); }));
        EXPECT_EQ(vt::focusOutOfView(window()).toStdString(), "");
    }
}


// A key that the focused control uses itself acts on it, so it shows it as well: Space on a tab
// that a click focused before the wheel took the page away from it.
TEST_F(FocusedFieldTest, AKeyTheFocusedControlUsesBringsItBackIntoView) {
    const Shown shown = flowSettings();
    ASSERT_TRUE(resize(shown, {1100, 760}));
    QQuickItem* tab = item("tabSettings");
    ASSERT_NE(tab, nullptr);
    tab->forceActiveFocus(Qt::MouseFocusReason);
    shown.area->setProperty("contentY", bottomExtent(shown));
    ASSERT_FALSE(vt::focusOutOfView(window()).isEmpty()) << "the page is too short to scroll the tab away";
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_TRUE(vt::waitUntil([&] { return vt::focusOutOfView(window()).isEmpty(); })) << vt::focusOutOfView(window()).toStdString();
    EXPECT_EQ(window()->activeFocusItem(), tab);
}

// A click leaves no ring: one on the page beside the control that the keys focused takes its ring
// away, and the focus with it to the page; the next key that moves the focus rings the control it
// goes to.
TEST_F(FocusedFieldTest, AClickBesideTheFocusedControlTakesItsRingAway) {
    const Shown shown = flowsPage();
    ASSERT_TRUE(resize(shown, {1100, 760}));
    const auto rings = [&] {
        std::vector<QQuickItem*> shownRings;
        vt::collectShownRings(window()->contentItem(), shownRings);
        return shownRings.size();
    };
    QQuickItem* button = item("installWorkflowButton");
    ASSERT_NE(button, nullptr);
    button->forceActiveFocus(Qt::TabFocusReason);
    // A key the button leaves unused, as the keys that reached it ring it.
    QTest::keyClick(window(), Qt::Key_Down);
    ASSERT_TRUE(vt::waitUntil([&] { return vt::focusFault(window()).isEmpty(); })) << vt::focusFault(window()).toStdString();
    click(item("flowsHeader"));
    EXPECT_TRUE(vt::waitUntil([&] { return rings() == 0; })) << rings() << " rings shown";
    EXPECT_EQ(window()->activeFocusItem(), shown.area);
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_TRUE(vt::waitUntil([&] { return window()->activeFocusItem() != shown.area && vt::focusFault(window()).isEmpty(); }))
        << vt::focusFault(window()).toStdString();
}

}  // namespace
}  // namespace vantrel
