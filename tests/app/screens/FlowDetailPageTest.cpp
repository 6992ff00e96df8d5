/*
 * Runs the workflow detail page inside the whole shell and checks its header, file drops, tabs,
 * scrolling, overview and removal. A typical test puts workflows or recorded runs into the
 * environment, starts the shell, selects a workflow through the dashboard store, then acts on
 * items found by name. Outcomes are read from the screen, from the store's selection and error
 * message, and from the engine's count of runs. Much of the screen updates after the call that
 * causes it, so the tests wait for a condition or a settled layout before they measure.
 */
#include <gtest/gtest.h>

#include "FlowScreensFixture.h"

namespace vantrel {
namespace {

using testing::isBlank;
using testing::itemBelow;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;
using testing::TempDir;
using testing::writeFile;

// A workflow whose steps are `steps` (YAML flow mappings, one a line).
std::string flowWithSteps(const std::string& id, const std::vector<std::string>& steps) {
    // The list items are indented below "steps:", so a step must fit on one line. The name is
    // built from the id: "one" becomes "one flow", which is the title the header test waits for.
    std::string yaml = "flow:\n  id: " + id + "\n  name: " + id + " flow\n  version: 1.0.0\n  triggers: []\n  steps:\n";
    for (const auto& step : steps) yaml += "    - " + step + "\n";
    return yaml;
}

// Accepts a PDF, which makes march.pdf a fitting file and april.txt an unfitting one in the drop
// tests.
const std::string kInputFileStep =
    "{id: file, name: Statement, type: filesystem-input-file, block: filesystem.input-file@0.1.0, "
    "config: {allowed_extensions: 'pdf'}}";

// The number goes into both id and name, so several of these can stand in one workflow without
// clashing: 2 gives net2 and "Net 2".
std::string networkStep(int number) {
    return "{id: net" + std::to_string(number) + ", name: Net " + std::to_string(number) +
           ", type: mystery-step, capabilities: [network]}";
}

class FlowDetailPageTest : public testing::FlowScreensFixture {
protected:
    // Returns null for an unknown id. The pointer leads into the dashboard's list, so callers look
    // the workflow up again at each use instead of keeping it while the store changes.
    const FlowSummary* summary(const std::string& id) {
        for (const auto& flow : dashboard().flows()) {
            if (flow.id == id) return &flow;
        }
        return nullptr;
    }

    // Names the tab by the item its loader holds now. An absent loader or one with nothing loaded
    // gives an empty string, which fails the comparison instead of crashing.
    QString tabShown() const {
        QQuickItem* loader = item("flowTabContent");
        auto* shown = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
        return shown ? shown->objectName() : QString();
    }

    // Keeps the order of the paths, which matters because the first file is the one a drop uses.
    QList<QUrl> files(std::initializer_list<std::filesystem::path> paths) {
        QList<QUrl> urls;
        for (const auto& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        return urls;
    }
};

TEST_F(FlowDetailPageTest, TheHeaderNamesTheWorkflowAndItsNetworkNeed) {
    environment.addBuiltInWorkflow("plain");
    environment.addBuiltInWorkflow("one", flowWithSteps("one", {networkStep(1)}));
    environment.addBuiltInWorkflow("three", flowWithSteps("three", {networkStep(1), networkStep(2), networkStep(3)}));
    startShell();

    struct Case {
        std::string flow;
        QString badge;  // "" for none
    };
    // The badge counts the steps with the network capability: none hides it, one gives "1 steps"
    // and three give "3 steps". The wording has no singular form.
    for (const Case& c : {Case{"plain", ""}, Case{"one", "Online \u00B7 1 steps"}, Case{"three", "Online \u00B7 3 steps"}}) {
        ASSERT_TRUE(show(SidebarSelection::flow(c.flow), "flowDetailPage")) << c.flow;
        // The three workflows are shown under the same page name, so the title is what tells that
        // the new one has arrived. Reading the other items earlier could see the previous
        // workflow.
        ASSERT_TRUE(testing::waitUntil([&] {
            return textOf(item("flowTitle")) == QString::fromStdString(c.flow + " flow");
        }));
        ASSERT_NE(summary(c.flow), nullptr);
        EXPECT_EQ(textOf(item("flowMetaLine")),
                  QString::fromStdString(c.flow + " \u00B7 v1.0.0 \u00B7 " + summary(c.flow)->status.label));
        EXPECT_EQ(item("flowNetworkBadge")->isVisible(), !c.badge.isEmpty()) << c.flow;
        if (!c.badge.isEmpty()) {
            EXPECT_EQ(item("flowNetworkBadge")->property("label").toString(), c.badge);
        }
        // Built in: nothing to remove; the switch and "Run now" stay.
        EXPECT_FALSE(item("removeFlowButton")->isVisible());
        EXPECT_TRUE(item("flowEnabledSwitch")->isVisible());
        EXPECT_TRUE(item("runNowButton")->isVisible());
    }

    // The switch stays on and calls nothing.
    QSignalSpy selection(&dashboard(), &DashboardStore::selectionChanged);
    click(item("flowEnabledSwitch"));
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_TRUE(item("flowEnabledSwitch")->property("checked").toBool());
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);
    EXPECT_EQ(environment.engine->runCalls(), 0);
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
}

TEST_F(FlowDetailPageTest, AWorkflowThatCannotRunRefusesRunsAndDrops) {
    // The first step would take the PDF dropped below, so a refused drop comes from the workflow
    // being unable to run and not from the kind of file.
    environment.addBuiltInWorkflow("broken", flowWithSteps("broken", {kInputFileStep, "{id: odd, name: Odd, type: mystery-step}"}));
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flow("broken"), "flowDetailPage"));
    TempDir folder;
    writeFile(folder / "march.pdf", "%PDF-1.4");

    EXPECT_FALSE(item("runNowButton")->isEnabled());
    EXPECT_FALSE(itemBelow(item("overviewTab"), "overviewRunNowButton")->isEnabled());
    EXPECT_FALSE(item("inputFileBanner")->isVisible());
    // The last argument leaves the drag hovering without a drop, so the highlight can be checked.
    // leaveDrag() then ends it before a real drop begins.
    dropURLs(item("flowTitle"), files({folder / "march.pdf"}), false);
    EXPECT_FALSE(page()->property("isInputFileDropTargeted").toBool());
    leaveDrag();
    dropURLs(item("flowTitle"), files({folder / "march.pdf"}));
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // started run time to show up.
    QTest::qWait(100);
    EXPECT_EQ(dashboard().selection(), SidebarSelection::flow("broken"));
    EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);
    EXPECT_EQ(environment.engine->runCalls(), 0);
}

TEST_F(FlowDetailPageTest, ADropOnThePageStartsOneRunWithTheFirstFile) {
    environment.addBuiltInWorkflow("statement", flowWithSteps("statement", {kInputFileStep}));
    keepRunsGoing();
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flow("statement"), "flowDetailPage"));
    TempDir folder;
    writeFile(folder / "march.pdf", "%PDF-1.4");
    writeFile(folder / "april.txt", "text");
    writeFile(folder / "may.txt", "text");

    ASSERT_TRUE(item("inputFileBanner")->isVisible());
    EXPECT_EQ(textOf(itemBelow(item("inputFileBanner"), "dropBannerTitle")), "Statement");

    // A hovering drag lights the banner, wherever on the page it is.
    dropURLs(item("flowTabs"), files({folder / "march.pdf"}), false);
    EXPECT_TRUE(item("inputFileBanner")->property("isTargeted").toBool());
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-detail-drop-hover")));
    leaveDrag();
    EXPECT_FALSE(item("inputFileBanner")->property("isTargeted").toBool());

    // Something that names no file here: the error line, and no run.
    dropURLs(item("flowTitle"), {QUrl("http://127.0.0.1/march.pdf")});
    // The message may come after the drop call has returned, so it is polled for. Once it is
    // there, the run count can be checked.
    EXPECT_TRUE(testing::waitUntil([&] {
        return dashboard().lastErrorMessage() == "Couldn't read the dropped file.";
    }));
    EXPECT_EQ(environment.engine->runCalls(), 0);

    // Three files: the first, a PDF, starts the run; the others (which the workflow would refuse) are ignored.
    dropURLs(item("inputFileBanner"), files({folder / "march.pdf", folder / "april.txt", folder / "may.txt"}));
    EXPECT_TRUE(testing::waitUntil([&] { return dashboard().selection() == SidebarSelection::run("statement"); }));
    EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(testing::waitUntil([&] { return environment.engine->runCalls() == 1; }));
    // Reaching 1 is not enough: the pause lets a second run, started for one of the other files,
    // raise the count before it is read again.
    QTest::qWait(100);
    EXPECT_EQ(environment.engine->runCalls(), 1);
    dashboard().cancelRun("statement");
}

TEST_F(FlowDetailPageTest, TheChosenTabSurvivesAChangeOfWorkflowButNotALeftPage) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    startShell();
    ASSERT_TRUE(show(SidebarSelection::flow("alpha"), "flowDetailPage"));
    EXPECT_EQ(tabShown(), "overviewTab");
    EXPECT_TRUE(item("tabOverview")->property("checked").toBool());
    EXPECT_LE(item("flowTabs")->width(), 320.0);

    click(item("tabSettings"));
    EXPECT_EQ(tabShown(), "settingsTab");
    // Kept to show that the same page item serves both workflows, which is how the chosen tab
    // outlives the change.
    QQuickItem* before = page();
    dashboard().setSelection(SidebarSelection::flow("beta"));
    EXPECT_TRUE(testing::waitUntil([&] { return textOf(item("flowTitle")) == "beta flow"; }));
    EXPECT_EQ(page(), before);
    EXPECT_EQ(tabShown(), "settingsTab");
    EXPECT_TRUE(item("tabSettings")->property("checked").toBool());
    EXPECT_FALSE(item("tabOverview")->property("checked").toBool());

    // Clicking the chosen tab keeps it chosen.
    click(item("tabSettings"));
    EXPECT_TRUE(item("tabSettings")->property("checked").toBool());

    // Going by way of another page ends that reuse, so beta opens on the overview again although
    // Settings was chosen for it before.
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    ASSERT_TRUE(show(SidebarSelection::flow("beta"), "flowDetailPage"));
    EXPECT_EQ(tabShown(), "overviewTab");

    // Tab reaches the header's controls and the three tabs.
    const QStringList order = tabOrder(30);
    // Tests that the names are present, not their sequence, so moving a control within the tab
    // order does not fail here.
    for (const QString name : {"flowEnabledSwitch", "runNowButton", "tabOverview", "tabSettings", "tabHistory",
                                "overviewRunNowButton"}) {
        EXPECT_TRUE(order.contains(name)) << name.toStdString() << " in " << order.join(",").toStdString();
    }
}

// The receipts workflow's Settings tab, scrolled with the wheel, then another workflow picked in
// the sidebar: the page swaps its cards for the other workflow's and must lay them out again.
TEST_F(FlowDetailPageTest, AnotherWorkflowCanBePickedAfterScrollingTheReceiptsSettings) {
    // The workflows named below are not added by the test; they come from the application's own
    // resources, which have to be in place before the shell starts.
    environment.useApplicationResources();
    startShell();
    window()->resize(1280, 820);
    ASSERT_TRUE(show(SidebarSelection::flow("receipts-to-folder-v1"), "flowDetailPage"));
    click(item("tabSettings"));
    // These cards exist just for the receipts workflow, so their presence shows that its settings
    // have loaded.
    ASSERT_TRUE(testing::waitUntil([&] { return item("receiptsCards") != nullptr; }));
    ASSERT_TRUE(testing::waitForFrame(window()));

    // Starts on receipts, so the rounds go to hello world, back to receipts, then to hello world
    // again. The page is scrolled before each switch, which makes both directions start from a
    // moved view.
    for (int round = 0; round < 3; ++round) {
        QQuickItem* scroll = item("flowDetailScroll");
        ASSERT_NE(scroll, nullptr);
        const QPointF over = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2));
        for (int click = 0; click < 4; ++click) testing::wheel(window(), over, -120);
        ASSERT_TRUE(testing::waitForFrame(window()));

        click(item(round % 2 == 0 ? "sidebarFlow-python-hello-world-v1" : "sidebarFlow-receipts-to-folder-v1"));
        const QString expected = round % 2 == 0 ? "Python Hello World" : "Receipts to Folder";
        ASSERT_TRUE(testing::waitUntil([&] { return textOf(item("flowTitle")) == expected; })) << round;
        ASSERT_TRUE(testing::waitForFrame(window()));
        EXPECT_EQ(tabShown(), "settingsTab");
        // A lookup that finds nothing gives null, so this expects the cards gone after rounds 0
        // and 2 and back after round 1.
        EXPECT_EQ(item("receiptsCards") != nullptr, round % 2 != 0);
    }
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-detail-switch-after-scroll")));
}

// Under a two-line error banner, another workflow picked after scrolling one to its end opens at
// its top, its header and tabs clear of the banner; the store republishing the same workflow
// leaves the page where the user scrolled it.
TEST_F(FlowDetailPageTest, AnotherWorkflowOpensAtItsTopWithItsHeaderClearOfTheBanner) {
    environment.useApplicationResources();
    startShell();
    window()->resize(1280, 820);
    // A resize is a request to the window system and may take effect later; layout measured before
    // that would belong to the old size.
    ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == QSize(1280, 820); }));
    dashboard().setLastErrorMessage("Couldn't start Receipts to Folder: the input folder /srv/scans/receipts was "
                                    "removed while the workflow was waiting for its turn. Choose another folder.");
    ASSERT_TRUE(show(SidebarSelection::flow("receipts-to-folder-v1"), "flowDetailPage"));
    click(item("tabSettings"));
    ASSERT_TRUE(testing::waitUntil([&] { return item("receiptsCards") != nullptr; }));
    // The flickable inside the scroll view holds the scroll position. The pointer stays in use
    // across the later switches because the page is kept, not rebuilt, when another workflow is
    // selected.
    QQuickItem* area = item("flowDetailScroll")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    // The furthest scroll position is the content height less the visible height: 1500 of content
    // in a 700 high view ends at 800. Asking for more than 200 proves that the page really scrolls
    // and keeps the position of 200 used further down within range.
    const qreal end = area->property("contentHeight").toReal() - area->height();
    ASSERT_GT(end, 200);
    area->setProperty("contentY", end);

    dashboard().setSelection(SidebarSelection::flow("python-hello-world-v1"));
    ASSERT_TRUE(testing::waitUntil([&] { return textOf(item("flowTitle")) == "Python Hello World"; }));
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    EXPECT_EQ(area->property("contentY").toReal(), 0);
    QQuickItem* banner = item("errorBanner");
    ASSERT_NE(banner, nullptr);
    // Wait until the banner rests at 8, give or take half a pixel, since a position read while it
    // is still moving would make the comparisons below meaningless.
    ASSERT_TRUE(testing::waitUntil([&] { return banner->isVisible() && qAbs(banner->y() - 8) < 0.5; }));
    // The narrower window wraps the banner no less: the header still starts below it.
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
        ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
        // The banner and the header items have different parents, so both sides are turned into
        // scene coordinates before they are compared.
        const qreal bannerBottom = banner->mapToScene(QPointF(0, banner->height())).y();
        for (const char* name : {"flowTitle", "flowTabs", "tabHistory"}) {
            EXPECT_GT(item(name)->mapToScene(QPointF(0, 0)).y(), bannerBottom) << name << " at " << at.toStdString();
        }
        EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-page-under-banner-" + at)));
    }

    // Back to the long one, scrolled, and the same workflow published again, as the store does
    // after any change: the page stays where it was.
    dashboard().setSelection(SidebarSelection::flow("receipts-to-folder-v1"));
    ASSERT_TRUE(testing::waitUntil([&] { return item("receiptsCards") != nullptr; }));
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    EXPECT_EQ(area->property("contentY").toReal(), 0);
    // Neither the top nor the end, so a jump to either one would show.
    area->setProperty("contentY", 200);
    // Selecting what is already selected and refreshing the derived state must not be taken for a
    // change of workflow, which would send the page back to its top.
    dashboard().setSelection(SidebarSelection::flow("receipts-to-folder-v1"));
    dashboard().refreshDerivedState();
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    EXPECT_EQ(area->property("contentY").toReal(), 200);
}

TEST_F(FlowDetailPageTest, TheOverviewShowsTotalsScheduleAndTheThreeNewestRuns) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    // Seven runs with 2 and 0.5 each give the totals expected below: 7 runs, 14 items and $3.50.
    // The zero in front of the day keeps the dates well formed up to day 9.
    for (int day = 1; day <= 7; ++day) recordRun("beta", "2026-03-0" + std::to_string(day) + " 09:00", 2, 0.5);
    keepRunsGoing();
    startShell();

    // No runs, no schedule.
    ASSERT_TRUE(show(SidebarSelection::flow("alpha"), "flowDetailPage"));
    QQuickItem* overview = item("overviewTab");
    ASSERT_NE(overview, nullptr);
    // With no runs the success rate has nothing to divide by, and the tile is expected to show 0%.
    const QStringList none{"0", "0", "$0.00", "0%"};
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == none; })) << tileValues().join(", ").toStdString();
    EXPECT_EQ(textOf(itemBelow(overview, "lastRunLine")), "Last run: Never run");
    EXPECT_EQ(textOf(itemBelow(overview, "scheduleDescription")), "Manual");
    EXPECT_EQ(textOf(itemBelow(item("scheduleCard"), "sectionSubtitle")), "Next run: Manual trigger");
    EXPECT_EQ(item("recentRunRows")->property("count").toInt(), 0);

    // Seven runs: the three newest, two dividers.
    ASSERT_TRUE(show(SidebarSelection::flow("beta"), "flowDetailPage"));
    EXPECT_TRUE(testing::waitUntil([&] { return tileValues() == QStringList({"7", "14", "$3.50", "100%"}); }))
        << tileValues().join(", ").toStdString();
    // The totals cover all seven runs while the list stops at three, so the two checks together
    // show that the limit applies to the rows alone.
    EXPECT_EQ(item("recentRunRows")->property("count").toInt(), 3);
    int dividers = 0;
    for (int i = 0; i < 3; ++i) {
        QQuickItem* row = item(QStringLiteral("recentRunRow%1").arg(i));
        ASSERT_NE(row, nullptr);
        if (itemBelow(row, "recentRunDivider")->isVisible()) ++dividers;
    }
    EXPECT_EQ(dividers, 2);
    // Row 0 is the run of day 7, recorded last, so the list goes from newest to oldest.
    EXPECT_EQ(textOf(itemBelow(item("recentRunRow0"), "runTimestamp")), "2026-03-07 09:00");
    QTest::qWait(100);
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-detail-overview")));

    // The overview's "Run now" does what the header's does.
    reveal(item("overviewRunNowButton"));
    click(item("overviewRunNowButton"));
    EXPECT_EQ(dashboard().selection(), SidebarSelection::run("beta"));
    EXPECT_TRUE(testing::waitUntil([&] { return environment.engine->runCalls() == 1; }));
    dashboard().cancelRun("beta");
}

// The visible items named `name` below `root`, in the order the tree holds them.
void collectShown(QQuickItem* root, const QString& name, QList<QQuickItem*>& into) {
    // An invisible item is skipped with all that is below it. A match is added before its own
    // children are searched, and the search goes on inside it, so nested matches are found too.
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName() == name) into.append(child);
        collectShown(child, name, into);
    }
}

// Why `item` is not wholly in view: the item, and the clipping or scrolling item around it that
// cuts it, or the window. Empty when a person sees all of it.
QString cutOff(QQuickItem* item) {
    // Puts an item's rectangle into scene coordinates, so that items at different depths and the
    // window can be compared directly.
    const auto box = [](const QQuickItem* of) { return of->mapRectToScene(QRectF(0, 0, of->width(), of->height())); };
    const QRectF shown = box(item);
    // Each arg() fills the lowest numbered marker still open, so the calls must stay in the order
    // of %1 to %10: the step, its four edges, what cuts it, and that one's four edges.
    const auto fault = [&](const QString& where, const QRectF& view) {
        return QStringLiteral("%1 at x %2..%3, y %4..%5 is cut by %6 at x %7..%8, y %9..%10")
            .arg(item->property("stepID").toString())
            .arg(shown.left())
            .arg(shown.right())
            .arg(shown.top())
            .arg(shown.bottom())
            .arg(where)
            .arg(view.left())
            .arg(view.right())
            .arg(view.top())
            .arg(view.bottom());
    };
    // Goes from the nearest ancestor outwards, so the innermost item that cuts is the one
    // reported. A flickable counts even with clipping off, because content outside its view is
    // scrolled away.
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->clip() && !up->inherits("QQuickFlickable")) continue;
        // Half a pixel of slack on each side absorbs fractional layout: with a view ending at 400,
        // an item ending at 400.3 is whole and one ending at 401 is cut.
        if (!box(up).adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown)) {
            return fault(up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className()) : up->objectName(),
                         box(up));
        }
    }
    // Passing the ancestors is not enough, since items that do not clip can still reach beyond the
    // window.
    const QRectF window(0, 0, item->window()->width(), item->window()->height());
    if (!window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown)) return fault(QStringLiteral("the window"), window);
    return {};
}

// The receipts workflow's chain, the longest built in, with the page scrolled to it: every step
// shows whole, in reading order, at each window size.
TEST_F(FlowDetailPageTest, EveryStepOfTheLongestChainShowsWholeAtEachWindowSize) {
    environment.useApplicationResources();
    startShell();
    const std::string receipts = "receipts-to-folder-v1";
    ASSERT_TRUE(show(SidebarSelection::flow(receipts), "flowDetailPage"));
    ASSERT_NE(summary(receipts), nullptr);
    const qsizetype steps = static_cast<qsizetype>(summary(receipts)->steps.size());
    // Guards the choice of workflow: if a longer one is among the loaded workflows, this fails and
    // names it, as the test would no longer cover the longest chain.
    for (const auto& flow : dashboard().flows()) EXPECT_LE(static_cast<qsizetype>(flow.steps.size()), steps) << flow.id;

    for (const QSize size : {QSize(1100, 760), QSize(1280, 820), QSize(1600, 1000)}) {
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(at.toStdString());
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
        QQuickItem* chain = item("overviewFlowChain");
        ASSERT_NE(chain, nullptr);
        // Settle first so that the scroll is worked out from final sizes, and again after
        // reveal(), because scrolling moves the nodes that are measured next.
        ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
        reveal(item("flowChainCard"));
        ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
        EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-chain-" + at)));

        QList<QQuickItem*> nodes;
        collectShown(chain, QStringLiteral("chainNode"), nodes);
        // Hidden nodes are not collected, so a step missing from view shows up as a smaller count.
        // It is fatal because the order checks below would compare the wrong neighbours.
        ASSERT_EQ(nodes.size(), steps);
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            // The text is empty when nothing cuts the node; otherwise the failure message prints
            // which step is cut, where and by what.
            EXPECT_EQ(cutOff(nodes[i]).toStdString(), "");
            if (i == 0) continue;
            // The next step stands to the right in the same row, or starts a row below.
            const QPointF before = nodes[i - 1]->mapToScene(QPointF(0, 0));
            const QPointF here = nodes[i]->mapToScene(QPointF(0, 0));
            // With the previous node at x 100, y 50 and 80 high, a node at x 260, y 50 follows in
            // the row and one at x 0, y 140 starts a new row, as 140 is past 130. One at x 0, y 90
            // would overlap the row above and fails.
            EXPECT_TRUE((here.y() == before.y() && here.x() > before.x()) || here.y() >= before.y() + nodes[i - 1]->height())
                << nodes[i]->property("stepID").toString().toStdString();
        }
    }
}

TEST_F(FlowDetailPageTest, AnInstalledWorkflowCanBeRemovedFromItsPage) {
    // Unlike the built-in workflows, which are added before the start, this one is installed into
    // the running shell. That makes it removable, so the remove button shows.
    startShell();
    TempDir packages;
    ASSERT_TRUE(install(testing::writeWorkflowPackage(packages.path(), "demo")));
    ASSERT_TRUE(show(SidebarSelection::flow("demo"), "flowDetailPage"));
    ASSERT_TRUE(item("removeFlowButton")->isVisible());
    // A removal reports through the same signal as an install. The spy is made after the install,
    // so the one signal it waits for belongs to the removal, and its first argument tells whether
    // that succeeded.
    QSignalSpy removals(&dashboard(), &DashboardStore::workflowInstallFinished);
    click(item("removeFlowButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return removals.count() == 1; }));
    EXPECT_TRUE(removals.front().front().toBool());
    // The page's workflow is gone by now, so the shell has to move to the list by itself; the test
    // makes no selection here.
    EXPECT_TRUE(testing::waitUntil([&] { return pageName() == "flowsPage"; }));
}

}  // namespace
}  // namespace vantrel
