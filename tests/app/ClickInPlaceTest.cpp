// A click on any control of a scrolling page or sheet of the real window leaves every page and sheet
// where it is, even on a control half under the screen's edge: a person clicks the half that shows,
// and a second click at the same point must hit the same control. Every control of every scrolling
// screen is clicked so, under the top edge and under the bottom edge, in the middle of the half
// that shows and again right by the edge: the press goes to the control (a field takes the focus),
// never to something lying over the strip along the edge. What a click opens (a sheet, a menu, a
// question) is closed by a click as well, which leaves the screen where it is too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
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
using vt::openPopups;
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
    // How far inside an edge the second click on a control cut by it lands.
    static constexpr int kByTheEdge = 3;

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

    // Clicks the point on the control and notes what took the press when the control did not, a
    // field left without the focus, and what the click scrolled.
    void clickAndCheck(QQuickWindow* window, QQuickItem* control, QPoint at, const QString& what) {
        closeWhatTheClickOpened(window);
        lastClick = what;
        beforeLastClick = vt::scrollPlaces(window);
        const bool field = (control->inherits("QQuickTextInput") || control->inherits("QQuickTextEdit")) &&
                           !control->property("readOnly").toBool();
        const QPointer<QQuickItem> taker = vt::clickAndTakePress(window, at);
        if (const QString missed = vt::pressMissed(control, taker); !missed.isEmpty())
            faults.append(what + ": " + missed);
        else if (field && !control->hasActiveFocus())
            faults.append(what + ": the field did not take the focus, " + vt::focusName(window->activeFocusItem()) +
                          " has it");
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
            const QString what =
                QStringLiteral("%1 half under the %2 edge").arg(vt::focusName(control), vt::edgeName(edge));
            // In the middle of the half that shows, then right by the edge, on the strip along it.
            std::vector<std::pair<QPoint, QString>> clicks = {{*point, what}};
            if (const std::optional<QPoint> byEdge = vt::byTheEdge(area, control, edge, kByTheEdge))
                clicks.emplace_back(*byEdge, what + QStringLiteral(", %1 px inside it").arg(kByTheEdge));
            for (const auto& [at, where] : clicks) {
                if (!control || !control->isVisible() || !control->isEnabled()) break;
                // A box or a switch is clicked again at the same point, which must turn it back.
                const bool toggles = control->inherits("QQuickCheckBox") || control->inherits("QQuickSwitch");
                const QVariant checked = toggles ? control->property("checked") : QVariant();
                clickAndCheck(window, control, at, where);
                clickedNames.append(where);
                if (control && checked.isValid() && control->property("checked") != checked) {
                    clickAndCheck(window, control, at, where + ", second click");
                    EXPECT_TRUE(vt::waitUntil([&] { return !control || control->property("checked") == checked; }))
                        << where.toStdString() << ": the second click missed";
                }
            }
        }
    }
    closeWhatTheClickOpened(window);
    std::cout << GetParam().name << ", clicked: " << clickedNames.join(", ").toStdString() << std::endl;
    EXPECT_FALSE(clickedNames.isEmpty());
    EXPECT_TRUE(faults.isEmpty()) << GetParam().name << ":\n" << faults.join("\n").toStdString();
    vt::saveScreenshot(window, QStringLiteral("click-in-place-%1").arg(GetParam().name));
}

// A control cut by the window's bottom edge takes a click on the part that shows, right down to the
// edge: nothing lies over the strip along it. Clicked 8, 5, 3 and 1 px above the edge.
struct WindowSize {
    const char* name;
    QSize size;
};

void PrintTo(const WindowSize& size, std::ostream* out) { *out << size.name; }

class BottomEdgeClickTest : public vt::ScrollingScreensFixture, public ::testing::WithParamInterface<WindowSize> {
protected:
    static constexpr int kDistances[] = {8, 5, 3, 1};

    void resizeTo(QQuickItem* scope) {
        window()->resize(GetParam().size);
        ASSERT_TRUE(vt::waitUntil([&] { return window()->contentItem()->size() == QSizeF(GetParam().size); }));
        ASSERT_TRUE(vt::waitForSettledLayout(window(), scope));
    }
    // Scrolls `area` so that `shows` pixels of `control` show above its bottom edge, which must be
    // the window's; false when the area cannot scroll so.
    static bool cutByTheBottomEdge(QQuickItem* area, QQuickItem* control, qreal shows) {
        if (std::abs(vt::sceneBox(area).bottom() - area->window()->height()) > 0.5) return false;
        for (int placing = 0; placing < 5; ++placing) {
            const qreal top = control->mapToItem(area, QPointF(0, 0)).y();
            const qreal y = area->property("contentY").toReal() + top - (area->height() - shows);
            if (y < vt::topExtent(area) - 0.5 || y > vt::bottomExtent(area) + 0.5) return false;
            area->setProperty("contentY", std::round(y));
            if (!vt::waitUntilLaidOut(area, control)) return false;
            if (std::abs(control->mapToItem(area, QPointF(0, 0)).y() - (area->height() - shows)) < 1) return true;
        }
        return false;
    }
    // The point `distance` pixels above the window's bottom edge in the middle of the control.
    QPoint above(QQuickItem* control, int distance) const {
        return QPoint(int(vt::sceneBox(control).center().x()), window()->height() - distance);
    }
};

TEST_P(BottomEdgeClickTest, AnAuditRowCutByTheEdgeOpensItsRunSheet) {
    const Shown shown = auditPage();
    ASSERT_NE(shown.area, nullptr);
    resizeTo(shown.scope);
    QQuickItem* list = shown.area;
    // The lowest row that the list can scroll to 12 px above its foot, so that the click lands on
    // the row and not on the card's foot.
    QPointer<QQuickItem> row;
    const int count = list->property("count").toInt();
    for (int index = count - 1; index >= 0 && !row; --index) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1 /* Center */));
        ASSERT_TRUE(vt::waitForFrame(window()));
        QQuickItem* delegate = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, index));
        QQuickItem* button = delegate ? vt::findItemBelow(delegate, QStringLiteral("auditRowButton")) : nullptr;
        if (button && cutByTheBottomEdge(list, button, 12)) row = button;
    }
    ASSERT_FALSE(row.isNull()) << "no row of " << count << " can be cut by the edge";
    const qreal placed = list->property("contentY").toReal();
    for (const int distance : kDistances) {
        SCOPED_TRACE(distance);
        ASSERT_TRUE(row);
        const QPoint at = above(row, distance);
        const QPointer<QQuickItem> taker = vt::clickAndTakePress(window(), at);
        EXPECT_EQ(vt::pressMissed(row, taker).toStdString(), "");
        QObject* sheet = nullptr;
        ASSERT_TRUE(vt::waitUntil([&] {
            QQuickItem* loader = item("runDetailSheetLoader");
            sheet = loader ? loader->property("item").value<QObject*>() : nullptr;
            return sheet && sheet->property("opened").toBool();
        })) << distance << " px above the edge, the press went to " << vt::itemPath(taker).toStdString();
        if (distance == 5) vt::saveScreenshot(window(), QStringLiteral("audit-row-clicked-5px-above-the-edge-%1").arg(GetParam().name));
        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(vt::waitUntil([&] {
            QQuickItem* loader = item("runDetailSheetLoader");
            return !loader || !loader->property("item").value<QObject*>();
        }));
        ASSERT_TRUE(vt::waitUntilScrollingRests(window()));
        EXPECT_EQ(list->property("contentY").toReal(), placed) << "the click or the sheet scrolled the list";
    }
}

TEST_P(BottomEdgeClickTest, AFieldCutByTheEdgeTakesTheFocusAndTheKeys) {
    const Shown shown = clientProfileTab();
    ASSERT_NE(shown.area, nullptr);
    resizeTo(shown.scope);
    QQuickItem* clientName = vt::findItemBelow(item("clientNameRow"), QStringLiteral("settingField"));
    QQuickItem* driveQuery = vt::findItemBelow(item("driveQueryRow"), QStringLiteral("settingField"));
    ASSERT_NE(clientName, nullptr);
    ASSERT_NE(driveQuery, nullptr);
    const QString clientNameBefore = clientName->property("text").toString();
    for (const int distance : kDistances) {
        SCOPED_TRACE(distance);
        // The field focused before: the keys went there while the strip swallowed the click.
        clientName->forceActiveFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(cutByTheBottomEdge(shown.area, driveQuery, driveQuery->height() / 2))
            << "the page cannot scroll the Drive Query field half under the edge";
        const QPoint at = above(driveQuery, distance);
        const QPointer<QQuickItem> taker = vt::clickAndTakePress(window(), at);
        EXPECT_EQ(vt::pressMissed(driveQuery, taker).toStdString(), "");
        EXPECT_TRUE(vt::waitUntil([&] { return driveQuery->hasActiveFocus(); }))
            << distance << " px above the edge, the press went to " << vt::itemPath(taker).toStdString()
            << " and the focus is on " << vt::focusName(window()->activeFocusItem()).toStdString();
        const QString typed = QStringLiteral("q%1").arg(distance);
        for (const QChar key : typed) QTest::keyClick(window(), key.toLatin1());
        EXPECT_TRUE(vt::waitUntil([&] { return driveQuery->property("text").toString().endsWith(typed); }))
            << "Drive Query holds \"" << driveQuery->property("text").toString().toStdString() << "\"";
        EXPECT_EQ(clientName->property("text").toString(), clientNameBefore);
    }
    vt::saveScreenshot(window(), QStringLiteral("drive-query-clicked-by-the-edge-%1").arg(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BottomEdgeClickTest,
                         ::testing::Values(WindowSize{"1100x760", QSize(1100, 760)},
                                           WindowSize{"1280x820", QSize(1280, 820)}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return std::string(info.param.name); });

// After a click on no control of a scrolling screen (on its padding), the keys go on from there, as
// in any desktop application: the screen's scrolling area takes the focus from the control that had
// it, unringed and with nothing scrolled, and the keys scroll it on every press: Down, Page Down
// and Space down to its end, Up, Page Up and Shift+Space back up to its start, End and Home to
// either end. The first key rings the area; the focus stays on it, so Space presses no control. At
// 1100×760 and 1280×820 (the settings window at its own size).
class ClickOnNoControlTest : public vt::ScrollingScreensFixture, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ClickOnNoControlTest, TheKeysScrollTheScreenOnEveryPress) {
    const Shown shown = (this->*GetParam().open)();
    ASSERT_NE(shown.area, nullptr);
    QQuickWindow* window = shown.window;
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        if (window == this->window()) {
            window->resize(size);
            ASSERT_TRUE(vt::waitUntil([&] { return window->contentItem()->size() == QSizeF(size); }));
        }
        ASSERT_TRUE(vt::waitForSettledLayout(window, shown.scope));
        const QString where = QStringLiteral("%1 at %2x%3").arg(GetParam().name).arg(window->width()).arg(window->height());
        ASSERT_GT(vt::bottomExtent(shown.area), vt::topExtent(shown.area) + 100) << where.toStdString() << " does not scroll";

        // A control of the screen has the focus, which the keys gave it.
        QQuickItem* control = shown.area->nextItemInFocusChain(true);
        ASSERT_TRUE(control && shown.area->isAncestorOf(control)) << where.toStdString();
        control->forceActiveFocus(Qt::TabFocusReason);
        // On the area's padding, at its left side halfway down.
        const QRectF box = vt::sceneBox(shown.area);
        const QPoint blank(int(box.left()) + 10, int(box.center().y()));
        const std::vector<vt::ScrollPlace> before = vt::scrollPlaces(window);
        const QPointer<QQuickItem> taker = vt::clickAndTakePress(window, blank);
        ASSERT_EQ(taker.data(), shown.area) << where.toStdString() << ": the press went to " << vt::itemPath(taker).toStdString();
        EXPECT_EQ(window->activeFocusItem(), shown.area)
            << where.toStdString() << ": the focus is on " << vt::focusName(window->activeFocusItem()).toStdString();
        vt::waitUntilScrollingRests(window);
        EXPECT_EQ(vt::scrolledSince(before).toStdString(), "") << where.toStdString();
        std::vector<QQuickItem*> rings;
        vt::collectShownRings(window->contentItem(), rings);
        EXPECT_TRUE(rings.empty()) << where.toStdString() << ": the click left a ring";

        const std::string at = where.toStdString();
        vt::pressUntilTheEnd(window, shown.area, {{Qt::Key_Down, Qt::NoModifier, "Down"}, {Qt::Key_PageDown, Qt::NoModifier, "Page Down"},
                             {Qt::Key_Space, Qt::NoModifier, "Space"}}, true, at);
        if (size.width() == 1280) vt::saveScreenshot(window, QStringLiteral("keys-after-a-click-on-no-control-%1").arg(GetParam().name));
        vt::pressUntilTheEnd(window, shown.area, {{Qt::Key_Up, Qt::NoModifier, "Up"}, {Qt::Key_PageUp, Qt::NoModifier, "Page Up"},
                             {Qt::Key_Space, Qt::ShiftModifier, "Shift+Space"}}, false, at);
        vt::pressUntilTheEnd(window, shown.area, {{Qt::Key_End, Qt::NoModifier, "End"}}, true, at);
        vt::pressUntilTheEnd(window, shown.area, {{Qt::Key_Home, Qt::NoModifier, "Home"}}, false, at);
        if (window != this->window()) break;
    }
}

const ScreenCase kPlainScreens[] = {
    {"home", &vt::ScrollingScreensFixture::homePage},
    {"flows", &vt::ScrollingScreensFixture::flowsPage},
    {"settingsPage", &vt::ScrollingScreensFixture::settingsPage},
    {"settingsWindow", &vt::ScrollingScreensFixture::settingsWindow},
    {"flowOverview", &vt::ScrollingScreensFixture::flowOverview},
    {"flowSettings", &vt::ScrollingScreensFixture::flowSettings},
    {"flowHistory", &vt::ScrollingScreensFixture::flowHistory},
    {"runDetailSheet", &vt::ScrollingScreensFixture::runDetailSheet},
    {"attachmentSheet", &vt::ScrollingScreensFixture::attachmentSheet},
};

INSTANTIATE_TEST_SUITE_P(Screens, ClickOnNoControlTest, ::testing::ValuesIn(kPlainScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// A sheet opened by a click takes the keys at once, as one opened by Enter does. Its scrolling area
// holds the focus as soon as it shows, with nothing ringed; Down, Page Down and Space scroll it on
// every press down to its end, Up, Page Up and Shift+Space back to its start, and End and Home to
// either end, the first key ringing the area; Tab then goes to its first control. A short sheet
// without a scrolling area of its own (the question before local data is deleted) holds the focus
// on its first control, whose keys it takes. Escape closes the sheet, gives the focus back to what
// opened it, unringed, and leaves every view where it stood before the click. Every sheet of the
// window, each opened by a click as a person opens it, at 1100×760 and 1280×820.
struct SheetCase {
    const char* name;
    // Shows the page the sheet opens from; the control whose click opens it.
    QQuickItem* (vt::ScrollingScreensFixture::*opener)();
    // Whether the sheet scrolls, or is a short form whose first control takes the keys.
    bool scrolls;
};

void PrintTo(const SheetCase& sheet, std::ostream* out) { *out << sheet.name; }

class SheetOpenedByAClickTest : public vt::ScrollingScreensFixture, public ::testing::WithParamInterface<SheetCase> {
protected:
    // The shown rings' controls, by name.
    QString ringedNames() const {
        vt::waitForFrame(window());
        return vt::ringedItemNames(window()).join(QStringLiteral(", "));
    }
    bool holds(const QQuickItem* root, const QQuickItem* item) const { return item && (root == item || root->isAncestorOf(item)); }

    // The keys on the sheet's scrolling area: each scrolls it on every press, and the first rings it.
    void scrollByKeys(QQuickItem* area, const std::string& at) {
        ASSERT_GT(vt::bottomExtent(area), vt::topExtent(area) + 100) << at << ": the sheet does not scroll";
        const qreal top = area->property("contentY").toReal();
        QTest::keyClick(window(), Qt::Key_Down);
        EXPECT_TRUE(vt::waitUntil([&] { return area->property("contentY").toReal() > top; })) << at << ": Down left the sheet still";
        EXPECT_TRUE(vt::waitUntil([&] { return window()->activeFocusItem() == area && vt::focusFault(window()).isEmpty(); }))
            << at << ", Down: " << vt::focusFault(window()).toStdString();
        vt::saveScreenshot(window(), QStringLiteral("sheet-opened-by-a-click-down-%1-%2x%3")
                                         .arg(GetParam().name).arg(window()->width()).arg(window()->height()));
        vt::pressUntilTheEnd(window(), area, {{Qt::Key_PageDown, Qt::NoModifier, "Page Down"}, {Qt::Key_Down, Qt::NoModifier, "Down"},
                             {Qt::Key_Space, Qt::NoModifier, "Space"}}, true, at);
        vt::pressUntilTheEnd(window(), area, {{Qt::Key_Up, Qt::NoModifier, "Up"}, {Qt::Key_PageUp, Qt::NoModifier, "Page Up"},
                             {Qt::Key_Space, Qt::ShiftModifier, "Shift+Space"}}, false, at);
        vt::pressUntilTheEnd(window(), area, {{Qt::Key_End, Qt::NoModifier, "End"}}, true, at);
        vt::pressUntilTheEnd(window(), area, {{Qt::Key_Home, Qt::NoModifier, "Home"}}, false, at);
        // Tab goes on to the sheet's first control.
        QQuickItem* first = area->nextItemInFocusChain(true);
        ASSERT_TRUE(first && area->isAncestorOf(first)) << at << ": the sheet has no control";
        QTest::keyClick(window(), Qt::Key_Tab);
        EXPECT_TRUE(vt::waitUntil([&] { return window()->activeFocusItem() == first && vt::focusFault(window()).isEmpty(); }))
            << at << ", Tab went to " << vt::focusName(window()->activeFocusItem()).toStdString() << " and not to "
            << vt::focusName(first).toStdString() << ": " << vt::focusFault(window()).toStdString();
    }
    // The keys on a short sheet's first control, a field: a letter goes into it and rings it, and
    // Tab goes on to the next control of the sheet.
    void typeIntoFirstField(QQuickItem* sheet, const std::string& at) {
        QQuickItem* field = window()->activeFocusItem();
        ASSERT_TRUE(field && field->inherits("QQuickTextInput")) << at << ": the focus is on " << vt::focusName(field).toStdString();
        QTest::keyClick(window(), Qt::Key_X);
        EXPECT_TRUE(vt::waitUntil([&] { return field->property("text").toString() == "x" && vt::focusFault(window()).isEmpty(); }))
            << at << ": the field holds \"" << field->property("text").toString().toStdString() << "\", "
            << vt::focusFault(window()).toStdString();
        vt::saveScreenshot(window(), QStringLiteral("sheet-opened-by-a-click-typed-%1-%2x%3")
                                         .arg(GetParam().name).arg(window()->width()).arg(window()->height()));
        QTest::keyClick(window(), Qt::Key_Tab);
        EXPECT_TRUE(vt::waitUntil([&] {
            QQuickItem* now = window()->activeFocusItem();
            return now != field && holds(sheet, now) && vt::focusFault(window()).isEmpty();
        })) << at << ", Tab went to " << vt::focusName(window()->activeFocusItem()).toStdString();
    }
};

TEST_P(SheetOpenedByAClickTest, TakesTheKeysAtOnce) {
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        window()->resize(size);
        ASSERT_TRUE(vt::waitUntil([&] { return window()->contentItem()->size() == QSizeF(size); }));
        const std::string at = QStringLiteral("%1 at %2x%3").arg(GetParam().name).arg(size.width()).arg(size.height()).toStdString();
        QQuickItem* opener = (this->*GetParam().opener)();
        ASSERT_NE(opener, nullptr) << at;
        ASSERT_TRUE(vt::waitForSettledLayout(window(), page())) << at;
        ASSERT_TRUE(openPopups(window()).empty()) << at;
        const std::vector<vt::ScrollPlace> before = vt::scrollPlaces(window());
        click(opener);
        QPointer<QQuickItem> sheet;
        ASSERT_TRUE(vt::waitUntil([&] {
            const std::vector<QQuickItem*> popups = openPopups(window());
            sheet = popups.empty() ? nullptr : popups.front();
            return sheet && sheet->parent() && sheet->parent()->property("opened").toBool();
        })) << at << ": no sheet opened";
        QQuickItem* area = GetParam().scrolls ? vt::findItemBelow(sheet, QStringLiteral("sheetScrollArea")) : nullptr;
        ASSERT_TRUE(area || !GetParam().scrolls) << at;
        // The sheet holds the focus at once, unringed.
        ASSERT_TRUE(vt::waitUntil([&] {
            QQuickItem* now = window()->activeFocusItem();
            return area ? now == area : holds(sheet, now) && now != sheet && now->activeFocusOnTab();
        })) << at << ": the focus is on " << vt::focusName(window()->activeFocusItem()).toStdString();
        EXPECT_EQ(ringedNames().toStdString(), "") << at;

        if (area) scrollByKeys(area, at);
        else typeIntoFirstField(sheet, at);

        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(vt::waitUntil([&] { return !sheet || !sheet->isVisible(); })) << at << ": Escape left the sheet open";
        EXPECT_TRUE(vt::waitUntil([&] { return holds(window()->activeFocusItem(), opener); }))
            << at << ": the focus went to " << vt::focusName(window()->activeFocusItem()).toStdString();
        EXPECT_EQ(ringedNames().toStdString(), "") << at << ", after Escape";
        EXPECT_TRUE(vt::waitUntilScrollingRests(window()));
        EXPECT_EQ(vt::scrolledSince(before).toStdString(), "") << at << ", after Escape";
    }
}

const SheetCase kSheets[] = {
    {"auditRunSheet", &vt::ScrollingScreensFixture::auditRowToOpen, true},
    {"historyRunSheet", &vt::ScrollingScreensFixture::historyRowToOpen, true},
    {"stepSheet", &vt::ScrollingScreensFixture::stepRowToOpen, true},
    {"attachmentSheet", &vt::ScrollingScreensFixture::previewButtonToOpen, true},
    {"resetSheet", &vt::ScrollingScreensFixture::deleteLocalDataButtonToOpen, false},
};

INSTANTIATE_TEST_SUITE_P(Sheets, SheetOpenedByAClickTest, ::testing::ValuesIn(kSheets),
                         [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// A read-only text of a list (a form's value, a JSON block of a step) is there to read and copy,
// and takes the focus from a click for that: Tab and Backtab then go on as after a click on the
// screen's padding beside the text, from what the screen shows and not from the top of the window.
// The first texts of each screen, each scrolled into view, at 1100×760 and 1280×820: each key after
// a click on the text and after a click beside it, from the same place.
class ClickOnATextTest : public vt::ScrollingScreensFixture, public ::testing::WithParamInterface<ScreenCase> {
protected:
    static constexpr std::size_t kTextsPerScreen = 4;

    static void collectTexts(QQuickItem* item, std::vector<QPointer<QQuickItem>>& into) {
        if (!item->isVisible() || into.size() == kTextsPerScreen) return;
        if (item->inherits("QQuickTextEdit") && item->property("readOnly").toBool() &&
            !item->property("text").toString().isEmpty() && item->height() >= 12)
            into.emplace_back(item);
        for (QQuickItem* child : item->childItems()) collectTexts(child, into);
    }
    // Scrolls the area to show the text a third of the way down, or as near as it goes.
    static void scrollToShow(const Shown& shown, QQuickItem* text) {
        QQuickItem* content = shown.area->property("contentItem").value<QQuickItem*>();
        const qreal y = text->mapToItem(content, QPointF(0, 0)).y() - shown.area->height() / 3;
        shown.area->setProperty("contentY", std::clamp(y, vt::topExtent(shown.area), vt::bottomExtent(shown.area)));
    }
    // What Tab or Backtab came to after a click at `at`: the focused item, and where the area stands.
    std::string keyAfterClick(const Shown& shown, QPoint at, Qt::Key key, QQuickItem* pressed, const std::string& what) {
        const std::vector<vt::ScrollPlace> before = vt::scrollPlaces(shown.window);
        const QPointer<QQuickItem> taker = vt::clickAndTakePress(shown.window, at);
        EXPECT_EQ(taker.data(), pressed) << what << ": the press went to " << vt::itemPath(taker).toStdString();
        vt::waitUntilScrollingRests(shown.window);
        EXPECT_EQ(vt::scrolledSince(before).toStdString(), "") << what;
        QTest::keyClick(shown.window, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        vt::waitUntilScrollingRests(shown.window);
        return vt::itemPath(shown.window->activeFocusItem()).toStdString() + " at " +
               std::to_string(shown.area->property("contentY").toReal());
    }
};

TEST_P(ClickOnATextTest, TabGoesOnAsAfterAClickBesideTheText) {
    const Shown shown = (this->*GetParam().open)();
    ASSERT_NE(shown.area, nullptr);
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        window()->resize(size);
        ASSERT_TRUE(vt::waitUntil([&] { return window()->contentItem()->size() == QSizeF(size); }));
        ASSERT_TRUE(vt::waitForSettledLayout(window(), shown.scope));
        const std::string where = std::string(GetParam().name) + " at " + std::to_string(size.width());
        std::vector<QPointer<QQuickItem>> texts;
        collectTexts(shown.area->property("contentItem").value<QQuickItem*>(), texts);
        ASSERT_FALSE(texts.empty()) << where << " holds no read-only text";
        for (const QPointer<QQuickItem>& text : texts) {
            for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                ASSERT_FALSE(text.isNull()) << where;
                const std::string what = where + ", " + vt::itemPath(text).toStdString() +
                                         (key == Qt::Key_Tab ? ", Tab" : ", Backtab");
                std::string after[2];
                for (const bool onText : {false, true}) {
                    scrollToShow(shown, text);
                    ASSERT_TRUE(vt::waitUntilLaidOut(shown.area, text)) << what;
                    const QRectF part = vt::shownPart(text);
                    ASSERT_GE(part.height(), 12) << what << ": the text is out of sight";
                    const int y = int(part.top()) + 6;
                    const QPoint at = onText ? QPoint(int(part.left()) + 6, y) : QPoint(int(vt::sceneBox(shown.area).left()) + 10, y);
                    after[onText] = keyAfterClick(shown, at, key, onText ? text.data() : shown.area,
                                                  what + (onText ? " on it" : " beside it"));
                }
                EXPECT_EQ(after[1], after[0]) << what;
            }
        }
        if (size.width() == 1280) vt::saveScreenshot(window(), QStringLiteral("tab-after-a-click-on-a-text-%1").arg(GetParam().name));
    }
}

// The screens whose lists hold read-only texts: a workflow's basics and schedule, the cells of the
// approval table, and the values and JSON blocks of the step and run sheets.
const ScreenCase kTextScreens[] = {
    {"flowSettings", &vt::ScrollingScreensFixture::flowSettings},
    {"approvalTable", &vt::ScrollingScreensFixture::approvalTable},
    {"stepDetailSheet", &vt::ScrollingScreensFixture::stepDetailSheet},
    {"runDetailSheet", &vt::ScrollingScreensFixture::runDetailSheet},
};

INSTANTIATE_TEST_SUITE_P(Screens, ClickOnATextTest, ::testing::ValuesIn(kTextScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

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
