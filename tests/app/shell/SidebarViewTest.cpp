#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ShellFixture.h"
#include "main/FocusCheck.h"
#include "app/design/QuarixGlyphs.h"

namespace vantrel {
namespace {

using testing::focusOutOfView;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

FlowRunSession sessionAt(const std::string& flowID, RunStage stage, std::vector<LiveStep> steps = {}) {
    FlowRunSession session;
    session.flowID = flowID;
    session.flowName = flowID + " flow";
    session.stage = stage;
    session.liveSteps = std::move(steps);
    return session;
}

class SidebarViewTest : public testing::ShellFixture {
protected:
    QString tagOf(const std::string& flowID) const {
        QQuickItem* tag = item(QString::fromStdString("sidebarFlow-" + flowID + "-tag"));
        if (!tag) return QStringLiteral("<no row>");
        if (!tag->isVisible()) return QString();
        return tag->childItems().value(0) ? tag->childItems().value(0)->property("text").toString() : QString();
    }

    // The rows drawn as selected.
    QStringList highlighted() const {
        QStringList names;
        QQuickItem* list = item("sidebarList");
        const auto content = list->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* line : content->childItems()) {
            if (line->property("isSelected").toBool()) names.append(line->objectName());
        }
        return names;
    }

    // The list's current row, when the one ring the window shows is around it; else nothing.
    QString ringedRow() const {
        std::vector<QQuickItem*> shown;
        testing::collectShownRings(window()->contentItem(), shown);
        auto* current = item("sidebarList")->property("currentItem").value<QQuickItem*>();
        if (shown.size() != 1 || !current || !current->isAncestorOf(shown.front())) return QString();
        return current->objectName();
    }

    // Home, shown in a window of `size`.
    void showHomeAt(QSize size) {
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
        dashboard().setSelection(SidebarSelection::home());
        ASSERT_TRUE(showsPage("homePage"));
    }

    // Whether the page named `name` comes up in the detail column.
    bool showsPage(const char* name) const {
        return testing::waitUntil([&] {
            auto* loader = item("detailLoader");
            auto* page = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
            return page && page->objectName() == name;
        });
    }
};

TEST_F(SidebarViewTest, TagsFollowEachRunAndRowsOpenTheRunWhileItIsLive) {
    for (const char* id : {"idle", "failed", "complete", "running", "gate", "approval", "filing"})
        environment.addBuiltInWorkflow(id);
    startShell();
    dashboard().setRunSession(sessionAt("failed", RunStage::failed));
    dashboard().setRunSession(sessionAt("complete", RunStage::complete));
    dashboard().setRunSession(sessionAt("running", RunStage::running));
    dashboard().setRunSession(
        sessionAt("gate", RunStage::running, {LiveStep{"review", "Review", "", StepAccent::human, LiveStepState::waiting()}}));
    dashboard().setRunSession(sessionAt("approval", RunStage::approval));
    dashboard().setRunSession(sessionAt("filing", RunStage::filing));

    const std::pair<const char*, QString> expected[] = {
        {"idle", ""},           {"failed", ""},   {"complete", ""},
        {"running", "Running"}, {"gate", "Awaiting approval"}, {"approval", "Awaiting approval"},
        {"filing", "Running"},
    };
    for (const auto& [id, tag] : expected) EXPECT_TRUE(testing::waitUntil([&] { return tagOf(id) == tag; })) << id;

    click(item("sidebarFlow-failed"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flow("failed"));
    click(item("sidebarFlow-gate"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::run("gate"));
    EXPECT_TRUE(testing::waitUntil([&] { return highlighted() == QStringList{"sidebarFlow-gate"}; }));
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "sidebar-live-tags")));

    // The run ends: the tag goes and the row stands for the workflow's page again.
    dashboard().setRunSession(sessionAt("gate", RunStage::complete));
    EXPECT_TRUE(testing::waitUntil([&] { return tagOf("gate").isEmpty(); }));
    EXPECT_TRUE(testing::waitUntil([&] { return highlighted().isEmpty(); }));
}

// The name comes before its tag: at the narrowest and the widest window, a name shows whole beside
// its tag where both fit and above it where they do not; a name too long for the row is cut, never
// the tag, and the two never overlap.
TEST_F(SidebarViewTest, ANameShowsWholeBesideOrAboveItsTag) {
    const auto named = [](const std::string& id, const std::string& name) {
        return "flow:\n  id: " + id + "\n  name: " + name + "\n  version: 1.0.0\n  triggers: []\n  steps: []\n";
    };
    environment.addBuiltInWorkflow("demo", named("demo", "Approval Demo"));
    environment.addBuiltInWorkflow("taxes", named("taxes", "Taxes"));
    environment.addBuiltInWorkflow("long", named("long", "Quarterly statements from every bank and card issuer"));
    startShell();
    dashboard().setRunSession(sessionAt("demo", RunStage::approval));
    dashboard().setRunSession(sessionAt("taxes", RunStage::running));
    dashboard().setRunSession(sessionAt("long", RunStage::approval));

    const auto rect = [](const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    for (const QSize size : {QSize(1100, 760), QSize(1600, 1000)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
        ASSERT_TRUE(testing::waitUntil([&] { return tagOf("demo") == "Awaiting approval" && tagOf("taxes") == "Running"; }));
        ASSERT_TRUE(testing::waitForFrame(window()));
        for (const char* id : {"demo", "taxes", "long"}) {
            SCOPED_TRACE(std::string(id) + " at " + at);
            const QString row = QStringLiteral("sidebarFlow-") + id;
            QQuickItem* name = item(row + "-name");
            QQuickItem* tag = item(row + "-tag");
            ASSERT_TRUE(name && tag);
            EXPECT_EQ(name->property("truncated").toBool(), std::string(id) == "long");
            EXPECT_GE(tag->width(), tag->implicitWidth() - 0.5);
            EXPECT_FALSE(rect(name).intersects(rect(tag)));
            EXPECT_TRUE(rect(item(row)).contains(rect(tag)));
        }
        // A short name keeps its tag on its own line.
        EXPECT_NEAR(rect(item("sidebarFlow-taxes-tag")).center().y(), rect(item("sidebarFlow-taxes-name")).center().y(), 1);
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QString::fromStdString("sidebar-awaiting-approval-" + at))));
    }
}

TEST_F(SidebarViewTest, SectionsShowTheirCountTheirIconAndAnEmptyNote) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    dashboard().createFlowFolder("Empty");
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().flowFolderSections().size() == 2; }));
    const std::string folderID = dashboard().flowFolderSections().front().id;
    const QString folder = QString::fromStdString("sidebarSection-" + folderID);

    ASSERT_TRUE(testing::waitUntil([&] { return item(folder) != nullptr; }));
    EXPECT_EQ(item(folder + "-count")->property("text").toString(), "0");
    EXPECT_EQ(item(folder + "-icon")->property("text").toString(), QuarixGlyphs::glyph("folder"));
    EXPECT_EQ(item(QString::fromStdString("sidebarEmpty-" + folderID + "-text"))->property("text").toString(),
              "No flows yet");

    EXPECT_EQ(item("sidebarSection-uncategorized-name")->property("text").toString(), "Uncategorized");
    EXPECT_EQ(item("sidebarSection-uncategorized-count")->property("text").toString(), "1");
    EXPECT_EQ(item("sidebarSection-uncategorized-icon")->property("text").toString(), QuarixGlyphs::glyph("tray"));
    EXPECT_EQ(item("sidebarEmpty-uncategorized"), nullptr);
}

TEST_F(SidebarViewTest, AClickWritesOnlyANewPageAndNoSelectionHighlightsNothing) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    EXPECT_EQ(highlighted(), QStringList{"sidebarHome"});
    QSignalSpy changes(&dashboard(), &DashboardStore::selectionChanged);

    click(item("sidebarHome"));
    EXPECT_EQ(changes.count(), 0);
    click(item("sidebarAuditLog"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(dashboard().selection(), SidebarSelection::audit());
    click(item("sidebarAuditLog"));
    EXPECT_EQ(changes.count(), 1);
    click(item("sidebarFlow-alpha"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flow("alpha"));
    EXPECT_TRUE(testing::waitUntil([&] { return highlighted() == QStringList{"sidebarFlow-alpha"}; }));

    dashboard().setSelection(SidebarSelection());
    EXPECT_TRUE(testing::waitUntil([&] { return highlighted().isEmpty(); }));
}

TEST_F(SidebarViewTest, ManyWorkflowsScrollUnderTheBrandBlock) {
    for (int i = 0; i < 40; ++i) environment.addBuiltInWorkflow("flow-" + std::to_string(100 + i));
    startShell();
    QQuickItem* list = item("sidebarList");
    QQuickItem* brand = item("sidebarBrand");
    ASSERT_TRUE(list && brand);
    ASSERT_TRUE(testing::waitUntil([&] { return list->property("contentHeight").toReal() > list->height(); }));
    const QPointF brandAt = brand->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(brandAt.y() + brand->height(), window()->height(), 0.5);

    // Scrolled to the end: the last workflow is above the brand block, which has not moved.
    // The list measures its rows as it creates them: scroll to the end until the end holds still.
    const auto scrollToEnd = [&] {
        const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal() +
                          list->property("bottomMargin").toReal() - list->height();
        const bool there = qAbs(list->property("contentY").toReal() - end) < 0.5;
        list->setProperty("contentY", end);
        return there && item("sidebarFlow-flow-139") != nullptr;
    };
    ASSERT_TRUE(testing::waitUntil(scrollToEnd));
    EXPECT_EQ(brand->mapToScene(QPointF(0, 0)), brandAt);
    QQuickItem* last = item("sidebarFlow-flow-139");
    const qreal lastBottom = last->mapToScene(QPointF(0, last->height())).y();
    EXPECT_LE(lastBottom, brandAt.y());
    EXPECT_GT(lastBottom, brandAt.y() - 60);
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "sidebar-scrolled")));
}

TEST_F(SidebarViewTest, TheKeyboardMovesThroughRowsAndSelects) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), testing::kStateTimeoutMs));
    QQuickItem* list = item("sidebarList");
    for (int i = 0; i < 10 && !list->hasActiveFocus(); ++i) QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(list->property("currentIndex").toInt(), 0);  // the page shown, Home

    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_EQ(dashboard().selection(), SidebarSelection::audit());

    // Down from Settings passes the heading and the folder header to the first workflow.
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flow("alpha"));
    QTest::keyClick(window(), Qt::Key_Down);  // the last row stays
    QTest::keyClick(window(), Qt::Key_Up);
    QTest::keyClick(window(), Qt::Key_Enter);
    EXPECT_EQ(dashboard().selection(), SidebarSelection::settings());
}

// The keys reaching the list go on from the page shown, however it came up. Audit Log chosen by
// keys, then Home clicked and "Go to Flows" on the home page: Backtab into the list rings Flows,
// and Down and Enter go on to Audit Log. A run that brings its page up while the list has the
// focus moves the ring to its workflow's row.
TEST_F(SidebarViewTest, TheKeysGoOnFromThePageShownHoweverItCameUp) {
    environment.addBuiltInWorkflow("alpha");
    keepRunsGoing();
    startShell();
    QQuickItem* list = item("sidebarList");
    // The row the list's keys act on, while the list has the focus.
    const auto ringed = [&] {
        auto* current = list->property("currentItem").value<QQuickItem*>();
        return list->hasActiveFocus() && current ? current->objectName() : QString();
    };
    const auto pressKey = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), key, modifiers);
        testing::waitForFrame(window());
    };

    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        ASSERT_NO_FATAL_FAILURE(showHomeAt(size));
        for (int i = 0; i < 10 && !list->hasActiveFocus(); ++i) pressKey(Qt::Key_Tab);
        ASSERT_EQ(ringed().toStdString(), "sidebarHome");
        pressKey(Qt::Key_Down);
        pressKey(Qt::Key_Down);
        pressKey(Qt::Key_Return);
        ASSERT_EQ(dashboard().selection(), SidebarSelection::audit());
        ASSERT_EQ(ringed().toStdString(), "sidebarAuditLog");

        click(item("sidebarHome"));
        ASSERT_TRUE(showsPage("homePage"));
        click(item("goToFlowsButton"));
        ASSERT_TRUE(showsPage("flowsPage"));
        for (int i = 0; i < 40 && !list->hasActiveFocus(); ++i) pressKey(Qt::Key_Backtab);
        EXPECT_EQ(ringed().toStdString(), "sidebarFlows");
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("sidebar-ringed-on-the-page-shown-after-clicks-%1")
                                                          .arg(size.width()))));
        pressKey(Qt::Key_Down);
        pressKey(Qt::Key_Return);
        EXPECT_EQ(dashboard().selection(), SidebarSelection::audit());
    }

    // A run brings its page up while the person is in the list, on Audit Log.
    ASSERT_EQ(ringed().toStdString(), "sidebarAuditLog");
    dashboard().startRun("alpha", "Manual", true);
    ASSERT_TRUE(showsPage("runPage"));
    EXPECT_TRUE(testing::waitUntil([&] { return ringed() == "sidebarFlow-alpha"; })) << ringed().toStdString();
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "sidebar-ringed-on-the-run-page")));
    // Up from the workflow passes the heading and its folder to Settings.
    pressKey(Qt::Key_Up);
    pressKey(Qt::Key_Return);
    EXPECT_EQ(dashboard().selection(), SidebarSelection::settings());
    dashboard().cancelRun("alpha");
}

// After a click the keys go on from the row clicked, as in any desktop list. From a fresh start, at
// each size the window is used at: a click on "Flows" shows its page and rings nothing; Down, Down
// move the list's cursor two rows on, ringed and in view, and Enter opens that row's page.
TEST_F(SidebarViewTest, AfterAClickTheKeysGoOnFromTheRowClicked) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    QQuickItem* list = item("sidebarList");
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        SCOPED_TRACE(size.width());
        ASSERT_NO_FATAL_FAILURE(showHomeAt(size));
        ASSERT_FALSE(list->hasActiveFocus());
        click(item("sidebarFlows"));
        ASSERT_TRUE(showsPage("flowsPage"));
        EXPECT_EQ(ringedRow(), QString());
        QTest::keyClick(window(), Qt::Key_Down);
        QTest::keyClick(window(), Qt::Key_Down);
        EXPECT_TRUE(testing::waitUntil([&] { return ringedRow() == "sidebarSettings"; }))
            << "the ring is on " << ringedRow().toStdString() << ", the focus on "
            << testing::focusName(window()->activeFocusItem()).toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return focusOutOfView(window()).isEmpty(); }))
            << focusOutOfView(window()).toStdString();
        EXPECT_FALSE(isBlank(saveScreenshot(
            window(), QStringLiteral("sidebar-after-a-click-on-flows-and-two-downs-%1").arg(size.width()))));
        QTest::keyClick(window(), Qt::Key_Return);
        EXPECT_TRUE(showsPage("settingsPage"));
        EXPECT_EQ(dashboard().selection(), SidebarSelection::settings());
        // Away from the list again, as at the start.
        item("detailLoader")->forceActiveFocus();
    }
}

// A click leaves no ring. After the keys reached the list and moved in it (Tab, Down), a click on a
// row shows its page and rings nothing, on a row other than the keys' or on the one they left; nor
// does a click into the page, which gives the page the keys. The next key rings what it acts on
// again: the list's row, or the page it scrolls.
TEST_F(SidebarViewTest, AClickAfterTheKeysLeavesNoRing) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    QQuickItem* list = item("sidebarList");
    // What the shown rings mark: a row of the list by its name, anything else by the ring's.
    const auto rings = [&] {
        std::vector<QQuickItem*> shown;
        testing::collectShownRings(window()->contentItem(), shown);
        const QQuickItem* rows = list->property("contentItem").value<QQuickItem*>();
        QStringList owners;
        for (QQuickItem* ring : shown) {
            QQuickItem* line = ring;
            while (line && line->parentItem() != rows) line = line->parentItem();
            owners.append(testing::focusName(line ? line : ring));
        }
        return owners.join(", ").toStdString();
    };
    const auto ringsAfter = [&](const std::string& wanted) {
        testing::waitUntil([&] { return rings() == wanted; });
        return rings();
    };
    const auto pressKey = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), key, modifiers);
        QCoreApplication::processEvents();
    };
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), testing::kStateTimeoutMs));
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        SCOPED_TRACE(size.width());
        ASSERT_NO_FATAL_FAILURE(showHomeAt(size));
        for (int i = 0; i < 10 && !list->hasActiveFocus(); ++i) pressKey(Qt::Key_Tab);
        ASSERT_TRUE(list->hasActiveFocus()) << testing::focusName(window()->activeFocusItem()).toStdString();
        pressKey(Qt::Key_Down);
        ASSERT_EQ(ringsAfter("sidebarFlows"), "sidebarFlows");

        click(item("sidebarAuditLog"));
        ASSERT_TRUE(showsPage("auditPage"));
        EXPECT_EQ(ringsAfter(""), "");
        saveScreenshot(window(), QStringLiteral("sidebar-after-a-click-following-keys-%1").arg(size.width()));
        pressKey(Qt::Key_Up);
        EXPECT_EQ(ringsAfter("sidebarFlows"), "sidebarFlows");
        click(item("sidebarFlows"));
        ASSERT_TRUE(showsPage("flowsPage"));
        EXPECT_EQ(ringsAfter(""), "");

        pressKey(Qt::Key_Down);
        EXPECT_EQ(ringsAfter("sidebarAuditLog"), "sidebarAuditLog");
        click(item("flowsHeader"));
        EXPECT_FALSE(list->hasActiveFocus());
        EXPECT_EQ(ringsAfter(""), "");
        pressKey(Qt::Key_Down);
        EXPECT_EQ(ringsAfter("scrollAreaFocusRing"), "scrollAreaFocusRing");
        click(item("sidebarFlows"));
        EXPECT_EQ(ringsAfter(""), "");
        pressKey(Qt::Key_Down);
        EXPECT_EQ(ringsAfter("sidebarAuditLog"), "sidebarAuditLog");
    }
}

// Shift+Tab as the first key, with the focus still on the page holder, goes back into the page to
// its last control, and on from there to the list, which rings the row of the page shown.
TEST_F(SidebarViewTest, ShiftTabAsTheFirstKeyGoesBackThroughThePageToTheList) {
    environment.addBuiltInWorkflow("alpha");
    startShell();
    QQuickItem* list = item("sidebarList");
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), testing::kStateTimeoutMs));
    QQuickItem* holder = window()->activeFocusItem();
    QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* focused = window()->activeFocusItem();
        return focused && focused != holder && focused->activeFocusOnTab();
    })) << testing::focusName(window()->activeFocusItem()).toStdString();
    for (int i = 0; i < 40 && !list->hasActiveFocus(); ++i) {
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        testing::waitForFrame(window());
    }
    ASSERT_TRUE(list->hasActiveFocus()) << testing::focusName(window()->activeFocusItem()).toStdString();
    auto* current = list->property("currentItem").value<QQuickItem*>();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->objectName().toStdString(), "sidebarHome");
}

// A click on a row half under the list's bottom edge shows its page and leaves the list where it
// is; the keys then go on from that row, which the next key brings into view.
TEST_F(SidebarViewTest, AClickOnARowHalfUnderTheEdgeLeavesTheListStill) {
    for (int i = 0; i < 40; ++i) environment.addBuiltInWorkflow("flow-" + std::to_string(100 + i));
    startShell();
    QQuickItem* list = item("sidebarList");
    ASSERT_TRUE(testing::waitUntil([&] { return list->property("contentHeight").toReal() > list->height(); }));
    const auto contentY = [&] {
        EXPECT_TRUE(testing::waitUntilSteady(window(), [&] { return list->property("contentY"); }));
        return list->property("contentY").toReal();
    };
    // Some way down the list, the first workflow's row that reaches past its bottom edge, moved to
    // stand half under it.
    list->setProperty("contentY", 200);
    const qreal listBottom = list->mapToScene(QPointF(0, list->height())).y();
    const auto bottomOf = [](QQuickItem* line) { return line->mapToScene(QPointF(0, line->height())).y(); };
    QQuickItem* row = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (int i = 100; i < 140 && !row; ++i) {
            QQuickItem* line = item(QStringLiteral("sidebarFlow-flow-%1").arg(i));
            if (line && line->isVisible() && bottomOf(line) > listBottom) row = line;
        }
        return row != nullptr;
    }));
    list->setProperty("contentY", contentY() + bottomOf(row) - listBottom - row->height() / 2);
    const qreal halfHidden = contentY();
    ASSERT_LT(row->mapToScene(QPointF(0, 0)).y(), listBottom);
    ASSERT_GT(bottomOf(row), listBottom);
    const std::string flowID = row->objectName().mid(QStringLiteral("sidebarFlow-").size()).toStdString();

    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, row->mapToScene(QPointF(row->width() / 2, row->height() / 4)).toPoint());
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().selection() == SidebarSelection::flow(flowID); }));
    EXPECT_EQ(contentY(), halfHidden);

    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(list->property("currentItem").value<QQuickItem*>(), row);
    QTest::keyClick(window(), Qt::Key_Right);
    EXPECT_TRUE(testing::waitUntil([&] { return focusOutOfView(window()).isEmpty(); }))
        << focusOutOfView(window()).toStdString();
}

TEST_F(SidebarViewTest, TheFocusedRowComesBackIntoViewWhereverTheListWasScrolled) {
    for (int i = 0; i < 40; ++i) environment.addBuiltInWorkflow("flow-" + std::to_string(100 + i));
    startShell();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), testing::kStateTimeoutMs));
    QQuickItem* list = item("sidebarList");
    ASSERT_TRUE(testing::waitUntil([&] { return list->property("contentHeight").toReal() > list->height(); }));
    const auto scrollToTop = [&] {
        list->setProperty("contentY",
                          list->property("originY").toReal() - list->property("topMargin").toReal());
        testing::waitForFrame(window());
    };
    const auto focusInView = [&] { return testing::waitUntil([&] { return focusOutOfView(window()).isEmpty(); }); };

    // Down to the last workflow: the list follows the keys.
    list->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 50; ++i) QTest::keyClick(window(), Qt::Key_Down);
    ASSERT_TRUE(focusInView()) << focusOutOfView(window()).toStdString();
    const int last = list->property("currentIndex").toInt();

    // The wheel takes the row out of sight; a key the list leaves unused brings it back.
    scrollToTop();
    ASSERT_FALSE(focusOutOfView(window()).isEmpty());
    QTest::keyClick(window(), Qt::Key_Right);
    EXPECT_TRUE(focusInView()) << focusOutOfView(window()).toStdString();

    // Out of the list and back in by the keys, the list scrolled to its top meanwhile.
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_FALSE(list->hasActiveFocus());
    scrollToTop();
    QTest::keyClick(window(), Qt::Key_Backtab);
    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(list->property("currentIndex").toInt(), last);
    EXPECT_TRUE(focusInView()) << focusOutOfView(window()).toStdString();
}

// Home and End go to the first and the last row, as in any desktop list, whether a click or the
// keys brought the focus to the list: the row ringed and in view, Home with the list at its top,
// and Enter opens its page. With more workflows than the list shows, at 1100×760 and 1280×820.
TEST_F(SidebarViewTest, HomeAndEndGoToTheFirstAndTheLastRow) {
    for (int i = 0; i < 40; ++i) environment.addBuiltInWorkflow("flow-" + std::to_string(100 + i));
    startShell();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), testing::kStateTimeoutMs));
    QQuickItem* list = item("sidebarList");
    // The first row stands below the list's top margin, as when the window opens.
    const auto atTop = [&] {
        QQuickItem* first = item("sidebarHome");
        return first && std::abs(first->mapToItem(list, QPointF(0, 0)).y() - list->property("topMargin").toReal()) < 0.5;
    };
    const QString lastRow = QStringLiteral("sidebarFlow-flow-139");
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        for (const bool byClick : {true, false}) {
            const std::string what = std::to_string(size.width()) + (byClick ? ", after a click" : ", after Tab");
            ASSERT_NO_FATAL_FAILURE(showHomeAt(size));
            ASSERT_TRUE(testing::waitUntil([&] { return list->property("contentHeight").toReal() > list->height(); }));
            if (byClick) {
                click(item("sidebarFlows"));
                ASSERT_TRUE(showsPage("flowsPage")) << what;
            } else {
                // Into the page, on its first control, and back out to the list.
                item("detailLoader")->forceActiveFocus();
                QTest::keyClick(window(), Qt::Key_Tab);
                for (int i = 0; i < 10 && !list->hasActiveFocus(); ++i) QTest::keyClick(window(), Qt::Key_Backtab);
            }
            ASSERT_TRUE(list->hasActiveFocus()) << what << ": " << testing::focusName(window()->activeFocusItem()).toStdString();

            QTest::keyClick(window(), Qt::Key_End);
            EXPECT_TRUE(testing::waitUntil([&] { return ringedRow() == lastRow; })) << what << ": End rings " << ringedRow().toStdString();
            EXPECT_TRUE(testing::waitUntil([&] { return focusOutOfView(window()).isEmpty(); }))
                << what << ": " << focusOutOfView(window()).toStdString();
            if (byClick) {
                EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("sidebar-end-after-a-click-%1").arg(size.width()))));
            }
            QTest::keyClick(window(), Qt::Key_Home);
            EXPECT_TRUE(testing::waitUntil([&] { return ringedRow() == "sidebarHome"; })) << what << ": Home rings " << ringedRow().toStdString();
            EXPECT_TRUE(testing::waitUntil(atTop)) << what << ": Home stands at " << item("sidebarHome")->mapToItem(list, QPointF(0, 0)).y();
            QTest::keyClick(window(), Qt::Key_End);
            QTest::keyClick(window(), Qt::Key_Return);
            EXPECT_TRUE(testing::waitUntil([&] { return dashboard().selection() == SidebarSelection::flow("flow-139"); })) << what;
        }
    }
}

}  // namespace
}  // namespace vantrel
