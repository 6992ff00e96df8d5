// Every page, tab, sheet and menu of the main window at the three window sizes people use: columns
// of cards keep their spacing, no text is cut short beside empty room, no text box holds blank space
// or spills, the scrolling pages keep their bottom padding at the end, the cells of a list and the
// fields of a form line up, fields show the start of their text, nothing wraps beside empty room,
// every text, in menus too, is set in the application's faces, and the error banner, shown over
// every page, tab and sheet checked here, lies over none of their content, at their top or their end.
//
// The checks made at each window size are parameterised by the size (test names end in /1100x760,
// /1280x820 and /1600x1000), so that CTest can run one size per program and keep each run short on
// a loaded machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QWheelEvent>

#include "FlowScreensFixture.h"
#include "ScrollingScreensFixture.h"
#include "main/EdgeClick.h"
#include "main/LayoutCheck.h"
#include "runtime/ApprovalGate.h"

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

const std::vector<QSize> windowSizes = {QSize(1100, 760), QSize(1280, 820), QSize(1600, 1000)};

QString sizeName(const QSize& size) { return QStringLiteral("-%1x%2").arg(size.width()).arg(size.height()); }

// "1100x760": the end of a parameterised test's name, which CTest's filters pick.
std::string sizeParameterName(const ::testing::TestParamInfo<QSize>& info) {
    return QStringLiteral("%1x%2").arg(info.param.width()).arg(info.param.height()).toStdString();
}

// The place of `size` in windowSizes: the checks of the earlier sizes ran before it.
std::size_t sizeIndex(const QSize& size) {
    return static_cast<std::size_t>(std::find(windowSizes.begin(), windowSizes.end(), size) - windowSizes.begin());
}

// An error long enough to take two lines in the banner: the room it takes grows with its text.
constexpr const char* twoLineError =
    "Couldn't save the settings: the settings file could not be written because the disk holding the data "
    "folder is full. Free some space, then save the settings again.";

// The banner at rest in its place, 8 below the top of its column, in `window`.
QQuickItem* bannerAtRest(QQuickWindow* window) {
    QQuickItem* banner = nullptr;
    const bool shown = testing::waitUntil([&] {
        banner = findItemBelow(window->contentItem(), QStringLiteral("errorBanner"));
        return banner && banner->isVisible() && banner->opacity() == 1 && qAbs(banner->y() - 8) < 0.5;
    });
    return shown ? banner : nullptr;
}

// A run of the audit log that ended with `status`, before the store loads the log.
void recordEndedRun(const std::string& flowID, const std::string& timestamp, const std::string& status) {
    AuditLogStore().append(AuditRun(UUID::random(), flowID, flowID + " flow", timestamp, "Manual", status, "done", 3,
                                    0.01, 2.5, {}, {}, std::nullopt));
}

class LayoutCheckTest : public testing::FlowScreensFixture {
protected:
    void SetUp() override {
        environment.useApplicationResources();
        recordRun(receipts, "2026-03-02 09:15", 12, 0.04);
        recordRun(receipts, "2026-03-09 09:15", 11, 0.03);
        recordRun(pythonHello, "2026-03-10 18:40", 1, 0);
        // Badges of every width in one list: the columns beside them must not follow them.
        recordEndedRun(receipts, "2026-03-11 08:00", "Failed");
        recordEndedRun(receipts, "2026-03-12 08:00", "Rejected");
    }

    void resizeWindow(const QSize& size) {
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
    }

    // The scrolling area of a ScrollView page (its content item), or the item itself.
    static QQuickItem* scrollArea(QQuickItem* view) {
        if (!view) return nullptr;
        if (view->inherits("QQuickFlickable")) return view;
        return view->property("contentItem").value<QQuickItem*>();
    }

    // Shows the store's error in the banner over every page and sheet that follows.
    void showBanner() {
        dashboard().setLastErrorMessage(twoLineError);
        ASSERT_NE(bannerAtRest(window()), nullptr);
    }

    // Checks what `root` shows now, once its layout has settled, and keeps a screenshot of it. The
    // banner, shown, must lie over nothing of `covered` (`root` when null), at the top and at the end.
    void check(const QString& what, QQuickItem* root, QQuickItem* flickable, qreal bottomPadding,
               QQuickItem* covered = nullptr) {
        ASSERT_NE(root, nullptr) << what.toStdString();
        // A loaded machine draws slowly: the wait ends at the second still frame, however long that takes.
        ASSERT_TRUE(waitForSettledLayout(root->window(), root)) << what.toStdString();
        saveScreenshot(root->window(), QStringLiteral("layout-") + what);
        QQuickItem* banner = bannerAtRest(root->window());
        ASSERT_NE(banner, nullptr) << what.toStdString() << ": the banner is not shown";
        QStringList faults = testing::itemsUnderBanner(covered ? covered : root, banner);
        faults += layoutFaults(root, flickable, bottomPadding);
        // layoutFaults has scrolled to the end.
        faults += testing::itemsUnderBanner(covered ? covered : root, banner);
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
        // A sheet pads its content by 24 on every side. The banner clears the whole sheet.
        check(what, area, area, 24, area->parentItem());
        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] {
            return !findItemBelow(window()->contentItem(), QStringLiteral("sheetScrollArea"));
        })) << what.toStdString();
    }

    void setPageProperty(const char* name, const QVariant& value) { page()->setProperty(name, value); }
};

// The checks made at one window size each.
class LayoutCheckAtSizeTest : public LayoutCheckTest, public ::testing::WithParamInterface<QSize> {
protected:
    // The shell at the size under test, the banner shown over it, with values longer than their
    // fields and a library in use.
    void startFilledShell() {
        startShell();
        showBanner();
        // Values longer than their fields: an idle field shows where its text starts.
        AppSettings settings = dashboard().appSettings();
        settings.googleAccount.gmailQuery =
            "from:(billing OR receipts OR invoices OR statements) has:attachment filename:pdf newer_than:40d -in:spam";
        settings.googleAccount.driveQuery = "mimeType = 'application/pdf' and trashed = false and name contains "
                                            "'receipt' and modifiedTime > '2026-01-01T00:00:00'";
        dashboard().setAppSettings(settings);
        // A folder with a workflow in it, and the rest uncategorized, as a library in use looks.
        // Names of several widths: a name elided beside empty room shows with some fonts' widths only.
        for (const char* name : {"Finance", "Travel receipts", "Q3 taxes", "Household"}) dashboard().createFlowFolder(name);
        ASSERT_FALSE(dashboard().flowFolderSections().empty());
        dashboard().assignFlow(receipts,
                               QString::fromStdString(dashboard().flowFolderSections().front().folderID->text()));
        ASSERT_NO_FATAL_FAILURE(resizeWindow(GetParam()));
    }
};

// Home, Flows, Audit Log, a short workflow's page and both Settings tabs, each page made afresh, so
// that the check sees its first layout, not one redone later.
TEST_P(LayoutCheckAtSizeTest, EveryPageKeepsItsLayout) {
    ASSERT_NO_FATAL_FAILURE(startFilledShell());
    const QString at = sizeName(GetParam());
    checkPage("home" + at, SidebarSelection::home(), "homePage");
    checkPage("flows" + at, SidebarSelection::flowsPage(), "flowsPage");
    checkPage("audit" + at, SidebarSelection::audit(), "auditPage");
    checkPage("python-overview" + at, SidebarSelection::flow(pythonHello), "flowDetailPage");
    for (const int tab : {0, 1}) {
        checkPage(QStringLiteral("settings-tab%1").arg(tab) + at, SidebarSelection::settings(), "settingsPage",
                  [&] { setPageProperty("selectedTab", tab); });
    }
    // The client profile's three cards are one form: its fields end at one x across them.
    const QStringList profileFaults = testing::fieldsOutOfLine(page(), testing::FormScope::whole);
    EXPECT_TRUE(profileFaults.isEmpty()) << "settings-tab1" << at.toStdString() << ":\n  "
                                         << profileFaults.join("\n  ").toStdString();
}

// The longest workflow's page, each of its tabs on a page made afresh, and the sheets they open.
TEST_P(LayoutCheckAtSizeTest, EveryTabAndSheetOfAFlowKeepsItsLayout) {
    ASSERT_NO_FATAL_FAILURE(startFilledShell());
    const QString at = sizeName(GetParam());
    for (const int tab : {0, 1, 2}) {
        checkPage(QStringLiteral("receipts-tab%1").arg(tab) + at, SidebarSelection::flow(receipts), "flowDetailPage",
                  [&] { setPageProperty("selectedTab", tab); });
        if (tab == 1) checkSheet("step-detail-sheet" + at, "stepRow0");
        if (tab == 2) checkSheet("run-detail-sheet" + at, "historyRow0");
        // Back to the home page, so that the next tab opens on a new page.
        ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
    }
}

// The flows page while its library changes under it: a card moved within its group, a workflow
// filed into a folder, and folders whose names are longer than the window is wide. Besides the
// checks of every page, the library's cards keep even gaps, are no taller than their content and
// nothing in the library is wider than its card. Each size takes the library as the checks of the
// sizes before it left it: their moves are made first, unchecked.
TEST_P(LayoutCheckAtSizeTest, TheFlowsLibraryKeepsItsLayoutAfterMovesAndWithLongFolderNames) {
    startShell();
    TempDir packages;
    ASSERT_TRUE(install(testing::writeWorkflowPackage(packages.path(), "demo")));
    // After the install, which clears the error line as it starts.
    showBanner();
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
    const auto moveCard = [&](std::size_t round) {
        dashboard().moveFlow(pythonHello, "", round % 2 == 0 ? DashboardStore::ReorderDirection::up
                                                             : DashboardStore::ReorderDirection::down);
    };
    const auto fileFlow = [&](std::size_t round) {
        dashboard().assignFlow("demo", round % 2 == 0 ? folderOf("Finance") : folderOf(longName));
    };
    const QSize size = GetParam();
    const std::size_t round = sizeIndex(size);
    ASSERT_LT(round, windowSizes.size());
    for (std::size_t earlier = 0; earlier < round; ++earlier) {
        moveCard(earlier);
        fileFlow(earlier);
    }
    const QString at = sizeName(size);
    ASSERT_NO_FATAL_FAILURE(resizeWindow(size));
    ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    checkLibrary("flows-long-folder-names" + at);

    moveCard(round);
    checkLibrary("flows-card-moved" + at);

    fileFlow(round);
    checkLibrary("flows-flow-filed" + at);
}

// The settings window is 900 × 720 whatever the main window's size: the banner over it covers
// nothing of either tab, at its top or scrolled to its end.
TEST_F(LayoutCheckTest, TheBannerLiesOverNothingOfTheSettingsWindow) {
    startShell();
    shell->openSettingsWindow();
    QQuickWindow* settings = shell->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, testing::kStateTimeoutMs));
    dashboard().setLastErrorMessage(twoLineError);
    QQuickItem* banner = bannerAtRest(settings);
    ASSERT_NE(banner, nullptr);
    QQuickItem* settingsPage = findItemBelow(settings->contentItem(), QStringLiteral("settingsWindowPage"));
    ASSERT_NE(settingsPage, nullptr);
    QQuickItem* area = scrollArea(settingsPage);
    for (const int tab : {0, 1}) {
        const QString what = QStringLiteral("settings-window-banner-tab%1").arg(tab);
        settingsPage->setProperty("selectedTab", tab);
        area->setProperty("contentY", 0);
        ASSERT_TRUE(waitForSettledLayout(settings, settingsPage)) << what.toStdString();
        saveScreenshot(settings, QStringLiteral("layout-") + what);
        QStringList faults = testing::itemsUnderBanner(settingsPage, banner);
        area->setProperty("contentY", std::max<qreal>(0, area->property("contentHeight").toReal() - area->height()));
        ASSERT_TRUE(waitForSettledLayout(settings, settingsPage)) << what.toStdString();
        saveScreenshot(settings, QStringLiteral("layout-") + what + "-at-end");
        faults += testing::itemsUnderBanner(settingsPage, banner);
        EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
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

// The library's menus and the local model picker's list, open, at every window size: their texts
// are in the application's faces, start at one x within a menu, and are not cut short.
TEST_P(LayoutCheckAtSizeTest, OpenMenusAndTheModelListLineUpWholeTextsInTheApplicationsFaces) {
    startShell();
    TempDir packages;
    ASSERT_TRUE(install(testing::writeWorkflowPackage(packages.path(), "demo")));
    for (const char* name : {"Finance", "Travel receipts"}) dashboard().createFlowFolder(name);

    // Waits for the popups to settle, keeps a screenshot of the window and checks every open popup.
    const auto checkOpen = [&](const QString& what) {
        ASSERT_TRUE(waitForSettledLayout(window(), window()->contentItem())) << what.toStdString();
        saveScreenshot(window(), QStringLiteral("layout-") + what);
        const QStringList faults = testing::openPopupFaults(window());
        EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
    };
    // The shown item of an open menu whose text is `text`, once it shows. Menus are drawn in the
    // window's overlay, which holds them as visual children only.
    const auto menuItem = [&](const QString& text) {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> search = [&](QQuickItem* at) {
            if (found || !at->isVisible()) return;
            if (at->inherits("QQuickMenuItem") && at->property("text").toString() == text) found = at;
            for (QQuickItem* child : at->childItems()) search(child);
        };
        testing::waitUntil([&] {
            search(window()->contentItem());
            return found != nullptr;
        });
        return found;
    };

    const QSize size = GetParam();
    ASSERT_NO_FATAL_FAILURE(resizeWindow(size));
    ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));

    // An installed workflow's card menu, with its "Remove", and its "Move to folder" submenu.
    QQuickItem* card = item("libraryCard-demo");
    ASSERT_NE(card, nullptr);
    reveal(card);
    const QPointF onCard = card->mapToScene(QPointF(card->width() / 2, 20));
    QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, onCard.toPoint());
    ASSERT_NE(menuItem("Move up"), nullptr);
    checkOpen("card-menu" + sizeName(size));
    QQuickItem* moveTo = menuItem("Move to folder");
    ASSERT_NE(moveTo, nullptr);
    click(moveTo);
    ASSERT_NE(menuItem("Travel receipts"), nullptr);
    checkOpen("move-to-folder-menu" + sizeName(size));
    // Both menus go at once: Escape would close the submenu only for the pointer, still on
    // "Move to folder", to open it again.
    QPointer<QQuickItem> moveUp = menuItem("Move up");
    QMetaObject::invokeMethod(moveUp->property("menu").value<QObject*>(), "dismiss");
    ASSERT_TRUE(testing::waitUntil([&] { return !moveUp || !moveUp->isVisible(); }));

    // A folder's menu.
    QQuickItem* folderButton = item("folderMenuButton");
    ASSERT_NE(folderButton, nullptr);
    reveal(folderButton);
    click(folderButton);
    ASSERT_NE(menuItem("Move folder up"), nullptr);
    checkOpen("folder-menu" + sizeName(size));
    QPointer<QQuickItem> moveFolderUp = menuItem("Move folder up");
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return !moveFolderUp || !moveFolderUp->isVisible(); }));

    // The local model picker's list, open on the chosen model.
    ASSERT_TRUE(show(SidebarSelection::settings(), "settingsPage"));
    QQuickItem* picker = item("localModelPicker");
    ASSERT_NE(picker, nullptr);
    reveal(picker);
    ASSERT_TRUE(waitForSettledLayout(window(), page()));
    saveScreenshot(window(), QStringLiteral("layout-local-llm-card") + sizeName(size));
    click(picker);
    auto* list = picker->property("popup").value<QObject*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return list->property("opened").toBool(); }));
    checkOpen("model-picker-open" + sizeName(size));
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return !list->property("visible").toBool(); }));
}

// A run paused for approval, its table of proposals at every window size: the rows' cells line
// up, and every proposed name shows its start, however long.
class ApprovalTableLayoutTest : public testing::ShellFixture, public ::testing::WithParamInterface<QSize> {
protected:
    void SetUp() override {
        environment.addBuiltInWorkflow("receipts", "flow:\n  id: receipts\n  name: Receipts\n  version: 1.0.0\n"
                                                   "  triggers: []\n  steps:\n"
                                                   "    - {id: review, name: Review names, type: batch-approval}\n");
        environment.engine->onPrepare = [this](const std::string&, const std::string& trigger, int,
                                               const testing::FakeRunEngine::Progress&, std::stop_token) {
            GenericWorkflowApprovalCheckpoint checkpoint;
            checkpoint.workflow.id = "receipts";
            checkpoint.workflow.name = "Receipts";
            checkpoint.workflow.version = "1.0.0";
            checkpoint.workflow.steps = {FlowStep{"review", "Review names", std::nullopt, "batch-approval", std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
                                                  std::nullopt}};
            checkpoint.flowID = "receipts";
            checkpoint.flowName = "Receipts";
            checkpoint.approvalStepID = "review";
            checkpoint.startedAt = environment.clock->wallNow();
            checkpoint.stagingDirectory = staging.path() / "run";
            std::filesystem::create_directories(checkpoint.stagingDirectory);
            std::vector<ApprovalProposal> proposals;
            for (std::int64_t index = 1; index <= 5; ++index) {
                ApprovalProposal row;
                row.index = index;
                row.date = "2026-11-0" + std::to_string(index);
                row.sender = index % 2 == 0 ? "billing@example-shop.com" : "Example Shop <receipts@example.com>";
                row.subject = "Your receipt";
                row.originalName = "invoice-" + std::to_string(index) + ".pdf";
                row.proposedName = "2026-11-0" + std::to_string(index) + " Example Shop order 4411-" +
                                   std::to_string(index) + " receipt for the household account.pdf";
                row.isSelected = true;
                proposals.push_back(row);
            }
            return makePreparedApprovalRun(checkpoint, trigger, proposals, std::nullopt, {});
        };
    }

    TempDir staging;
};

TEST_P(ApprovalTableLayoutTest, TheProposalsTableLinesUpItsCellsAndShowsTheStartOfEveryName) {
    startShell();
    dashboard().startRun("receipts", "Manual", true);
    QQuickItem* gate = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* row = item(QStringLiteral("liveStepRow_review"));
        gate = nullptr;
        if (row) {
            for (QQuickItem* child : row->findChildren<QQuickItem*>(QStringLiteral("stepActionButton")))
                if (child->isVisible()) gate = child;
        }
        return gate != nullptr;
    }));
    click(gate);
    ASSERT_TRUE(testing::waitUntil([&] { return item("approvalTableView") != nullptr; }));

    const QSize size = GetParam();
    window()->resize(size);
    ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
    QQuickItem* table = item("approvalTableView");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(waitForSettledLayout(window(), table));
    // The first name has been edited and left: it shows its start again, as the others do.
    QQuickItem* first = item("proposedNameField");
    ASSERT_NE(first, nullptr);
    first->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window(), Qt::Key_End);
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(waitForSettledLayout(window(), table));
    // The screenshot shows the names: the table scrolled to its far end.
    QMetaObject::invokeMethod(table, "scrollSidewaysTo", Q_ARG(QVariant, table->property("maxContentX")));
    ASSERT_TRUE(waitForSettledLayout(window(), table));
    saveScreenshot(window(), QStringLiteral("layout-approval-table") + sizeName(size));
    QStringList faults = testing::cellsOutOfColumn(table);
    faults += testing::fieldsCutAtStart(table);
    faults += testing::fieldsOutOfLine(table);
    faults += testing::textsInFallbackFont(table);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n  ").toStdString();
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

// Every page and sheet opens at its top, its title whole under the window's edge, however late its
// content comes: the audit log's rows arrive after its page is made, and the head of its card grows
// with them. In a shell of its own at 1100×760 and at 1280×820, so that the audit log opens before
// its rows are read; a sheet is closed before the next screen opens.
class OpeningTest : public testing::ScrollingScreensFixture, public ::testing::WithParamInterface<QSize> {};

TEST_P(OpeningTest, EveryPageAndSheetOpensAtItsTop) {
    struct Screen {
        const char* name;
        testing::Shown (testing::ScrollingScreensFixture::*open)();
        bool sheet;
    };
    using Fixture = testing::ScrollingScreensFixture;
    const Screen screens[] = {
        {"auditLog", &Fixture::auditPage, false},         {"home", &Fixture::homePage, false},
        {"flows", &Fixture::flowsPage, false},            {"settingsPage", &Fixture::settingsPage, false},
        {"clientProfileTab", &Fixture::clientProfileTab, false}, {"flowOverview", &Fixture::flowOverview, false},
        {"flowSettings", &Fixture::flowSettings, false},  {"flowHistory", &Fixture::flowHistory, false},
        {"liveRun", &Fixture::liveRun, false},            {"completedRun", &Fixture::completedRun, false},
        {"approvalTable", &Fixture::approvalTable, false}, {"runDetailSheet", &Fixture::runDetailSheet, true},
        {"stepDetailSheet", &Fixture::stepDetailSheet, true}, {"attachmentSheet", &Fixture::attachmentSheet, true},
    };
    window()->resize(GetParam());
    ASSERT_TRUE(testing::waitUntil([&] { return window()->contentItem()->size() == QSizeF(GetParam()); }));
    for (const Screen& screen : screens) {
        const std::string what = std::string(screen.name) + sizeName(GetParam()).toStdString();
        const testing::Shown shown = (this->*screen.open)();
        ASSERT_NE(shown.area, nullptr) << what;
        if (std::string(screen.name) == "auditLog") {
            ASSERT_TRUE(testing::waitUntil([&] { return shown.area->property("count").toInt() > 0; })) << what;
        }
        ASSERT_TRUE(waitForSettledLayout(window(), shown.scope)) << what;
        EXPECT_NEAR(shown.area->property("contentY").toReal(), testing::topExtent(shown.area), 0.5) << what;
        if (std::string(screen.name) == "auditLog") saveScreenshot(window(), QStringLiteral("opened-audit-log") + sizeName(GetParam()));
        if (!screen.sheet) continue;
        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !findItemBelow(window()->contentItem(), QStringLiteral("sheetScrollArea")); }))
            << what;
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachWindowSize, LayoutCheckAtSizeTest, ::testing::ValuesIn(windowSizes), sizeParameterName);
INSTANTIATE_TEST_SUITE_P(AtEachWindowSize, OpeningTest, ::testing::Values(QSize(1100, 760), QSize(1280, 820)), sizeParameterName);
INSTANTIATE_TEST_SUITE_P(AtEachWindowSize, ApprovalTableLayoutTest, ::testing::ValuesIn(windowSizes), sizeParameterName);

}  // namespace
}  // namespace vantrel
