// A click on any control of a scrolling page or sheet of the real window leaves every page and sheet
// where it is, even on a control half under the screen's edge: a person clicks the half that shows,
// and a second click at the same point must hit the same control. Every control of every scrolling
// screen is clicked so, under the top edge and under the bottom edge; what a click opens (a sheet, a
// menu, a question) is closed by a click as well, which leaves the screen where it is too.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSize>
#include <QTest>

#include "ScrollingScreensFixture.h"
#include "main/EdgeClick.h"
#include "main/FocusCheck.h"

namespace vantrel {
namespace {

namespace vt = vantrel::testing;
using vt::Edge;
using vt::Shown;

// Controls whose click takes the person to another page or starts work that outlives the click (a
// run, an install, a sign-in, a download, a reset); their own tests click them.
const QRegularExpression kLeavesTheScreen(
    "^(runNowButton|overviewRunNowButton|runAgainButton|stopRunButton|stepActionButton|approveSelectedButton|"
    "rejectAllConfirmButton|backToFlowButton|goToFlowsButton|checkSettingsButton|viewAuditLogButton|"
    "viewAuditLogSecondaryButton|viewButton|installWorkflowButton|removeFlowButton|googleSignInButton|"
    "googleDisconnectButton|localLLMSetupButton|localLLMStopButton|localLLMRecheckButton|runtimeButton|"
    "deleteLocalDataButton|confirmResetButton|createFolderButton|dismissErrorButton)$");

// The controls that close what a click opened, by a click.
const QRegularExpression kClosesAPopup(
    "^(sheetCloseButton|closeButton|rejectAllCancelButton|cancelResetButton|aboutCloseButton)$");

struct ScreenCase {
    const char* name;
    Shown (vt::ScrollingScreensFixture::*open)();
};

void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

bool isControl(const QQuickItem* item) {
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit") || item->inherits("QQuickComboBox") || item->inherits("QQuickSpinBox") ||
           item->inherits("QQuickSlider") || item->activeFocusOnTab();
}

class ClickInPlaceTest : public vt::ScrollingScreensFixture, public ::testing::WithParamInterface<ScreenCase> {
protected:
    // The screen's controls a person can click, outermost first: a control inside another (a
    // combo box's text, a button's label) is the other's part.
    static void collectControls(QQuickItem* item, std::vector<QPointer<QQuickItem>>& into) {
        if (!item->isVisible() || !item->isEnabled()) return;
        if (isControl(item) && item->width() >= 4 && item->height() >= 8) {
            const QString name = item->objectName();
            if (!kLeavesTheScreen.match(name).hasMatch() && !kClosesAPopup.match(name).hasMatch())
                into.emplace_back(item);
            return;
        }
        for (QQuickItem* child : item->childItems()) collectControls(child, into);
    }
    // The screen's controls in reading order, but the tabs that show another panel of the screen
    // last, so that the controls of the panel the screen opened with are all clicked first.
    static std::vector<QPointer<QQuickItem>> controls(const Shown& shown) {
        std::vector<QPointer<QQuickItem>> found;
        collectControls(shown.area->property("contentItem").value<QQuickItem*>(), found);
        std::stable_partition(found.begin(), found.end(),
                              [](const QPointer<QQuickItem>& control) { return !isTab(control); });
        return found;
    }
    static bool isTab(const QQuickItem* control) {
        static const QRegularExpression tab("^tab[A-Z]|TabButton$");
        return tab.match(control->objectName()).hasMatch();
    }

    // The popups the window shows, sheets, menus and questions alike; not the tool tips that the
    // pointer resting over a control brings up.
    static std::vector<QQuickItem*> openPopups(QQuickWindow* window) {
        std::vector<QQuickItem*> popups;
        for (QQuickItem* child : window->contentItem()->childItems()) {
            if (!child->inherits("QQuickOverlay")) continue;
            for (QQuickItem* popup : child->childItems()) {
                if (!popup->inherits("QQuickPopupItem") || !popup->isVisible()) continue;
                if (popup->parent() && popup->parent()->inherits("QQuickToolTip")) continue;
                popups.push_back(popup);
            }
        }
        return popups;
    }

    static QQuickItem* closerIn(QQuickItem* item) {
        if (!item->isVisible()) return nullptr;
        if (kClosesAPopup.match(item->objectName()).hasMatch()) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = closerIn(child)) return found;
        return nullptr;
    }

    // Closes what the last click opened by a click (on its close control, or else beside it, near
    // the window's top right corner, where pages keep their padding), and notes what that scrolled.
    void closeWhatTheClickOpened(QQuickWindow* window) {
        for (QQuickItem* popup : openPopups(window)) {
            if (std::find(screenPopups.begin(), screenPopups.end(), popup) != screenPopups.end()) continue;
            QPointer<QQuickItem> open(popup);
            if (QQuickItem* closer = closerIn(popup)) {
                EXPECT_TRUE(vt::waitUntilStill(closer));
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                                  vt::sceneBox(closer).center().toPoint());
            } else {
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() - 24, 4));
            }
            EXPECT_TRUE(vt::waitUntil([&] { return !open || !open->isVisible(); })) << lastClick.toStdString();
            vt::waitUntilScrollingRests(window);
            if (const QString scrolled = vt::scrolledSince(beforeLastClick); !scrolled.isEmpty())
                faults.append(lastClick + ", then what it opened closed by a click: " + scrolled);
        }
    }

    // Clicks the point and notes what the click scrolled.
    void clickAndCheck(QQuickWindow* window, QPoint at, const QString& what) {
        closeWhatTheClickOpened(window);
        lastClick = what;
        beforeLastClick = vt::scrollPlaces(window);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        vt::waitUntilScrollingRests(window);
        if (const QString scrolled = vt::scrolledSince(beforeLastClick); !scrolled.isEmpty())
            faults.append(what + ": " + scrolled);
        closeWhatTheClickOpened(window);
    }

    // The popups that are part of the screen (the sheet that is the screen).
    std::vector<QQuickItem*> screenPopups;
    QString lastClick;
    std::vector<vt::ScrollPlace> beforeLastClick;
    QStringList faults;
};

TEST_P(ClickInPlaceTest, AClickOnAControlHalfUnderAnEdgeLeavesTheScreenStill) {
    const Shown shown = (this->*GetParam().open)();
    ASSERT_NE(shown.area, nullptr);
    QQuickWindow* window = shown.window;
    if (window == this->window()) {
        window->resize(1100, 760);
        ASSERT_TRUE(vt::waitUntil([&] { return window->contentItem()->size() == QSizeF(1100, 760); }));
    }
    ASSERT_TRUE(vt::waitForSettledLayout(window, shown.scope));
    screenPopups = openPopups(window);
    const QPointer<QQuickItem> area = shown.area;
    QStringList clickedNames;
    for (const Edge edge : {Edge::bottom, Edge::top}) {
        for (const QPointer<QQuickItem>& control : controls(shown)) {
            ASSERT_FALSE(area.isNull()) << lastClick.toStdString() << " took the screen away";
            closeWhatTheClickOpened(window);
            if (!control || !control->isVisible() || !control->isEnabled()) continue;
            const std::optional<QPoint> point = vt::halfUnderEdge(area, control, edge);
            if (!point) continue;
            const QPoint at = *point;
            const QString what =
                QStringLiteral("%1 half under the %2 edge").arg(vt::focusName(control), vt::edgeName(edge));
            // A box or a switch is clicked again at the same point, which must turn it back.
            const bool toggles = control->inherits("QQuickCheckBox") || control->inherits("QQuickSwitch");
            const QVariant checked = toggles ? control->property("checked") : QVariant();
            clickAndCheck(window, at, what);
            clickedNames.append(what);
            if (control && checked.isValid() && control->property("checked") != checked) {
                clickAndCheck(window, at, what + ", second click");
                EXPECT_TRUE(vt::waitUntil([&] { return !control || control->property("checked") == checked; }))
                    << what.toStdString() << ": the second click missed";
            }
        }
    }
    closeWhatTheClickOpened(window);
    std::cout << GetParam().name << ", clicked: " << clickedNames.join(", ").toStdString() << std::endl;
    EXPECT_FALSE(clickedNames.isEmpty());
    EXPECT_TRUE(faults.isEmpty()) << GetParam().name << ":\n" << faults.join("\n").toStdString();
    vt::saveScreenshot(window, QStringLiteral("click-in-place-%1").arg(GetParam().name));
}

// Every scrolling screen with controls that a click leaves on the screen. The home page and a run's
// live and closing pages hold only controls that lead elsewhere, the step sheet of this workflow
// fits the window, and the approval table's clicks have their own test.
const ScreenCase kScreens[] = {
    {"flows", &vt::ScrollingScreensFixture::flowsPage},
    {"settingsPage", &vt::ScrollingScreensFixture::settingsPage},
    {"clientProfileTab", &vt::ScrollingScreensFixture::clientProfileTab},
    {"settingsWindow", &vt::ScrollingScreensFixture::settingsWindow},
    {"auditLog", &vt::ScrollingScreensFixture::auditPage},
    {"flowOverview", &vt::ScrollingScreensFixture::flowOverview},
    {"flowSettings", &vt::ScrollingScreensFixture::flowSettings},
    {"flowHistory", &vt::ScrollingScreensFixture::flowHistory},
    {"runDetailSheet", &vt::ScrollingScreensFixture::runDetailSheet},
    {"attachmentSheet", &vt::ScrollingScreensFixture::attachmentSheet},
};

INSTANTIATE_TEST_SUITE_P(Screens, ClickInPlaceTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
