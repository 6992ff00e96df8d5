// The components that start or move runs, in the real shell's QML engine: a file dropped onto a
// workflow card, and the advance button on the store.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "dashboard/store/DashboardStore.h"
#include "main/ScreenTestSupport.h"
#include "support/DashboardTestServices.h"

namespace vantrel {
namespace {

using testing::FakeTrayIcon;
using testing::findItem;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

// The scene as the tests need it: the window's properties record what the card's handler received,
// so that C++ can read it back. The card starts out able to take a file, and the refusal cases
// each change one part of that. The flow objects stand in parentheses because a bare brace after a
// QML property would open a script block. Some titles, labels and notes are empty on purpose for
// the accessible-name walk, which has to find a name even then.
const char* kScene = R"(
import QtQuick
import Vantrel

Window {
    width: 800
    height: 720
    visible: true
    color: Quarix.bg

    property int dropCalls: 0
    property string droppedURL: ""
    property int callsWhenDropReturned: -1

    FlowSummaryCard {
        objectName: "card"
        x: 20
        y: 20
        width: 760
        flow: ({
            id: "receipts-to-folder-v1", name: "Receipts to folder", version: "1.2.0",
            description: "Files the month's receipts into a dated folder.", symbol: "doc.text",
            statusLabel: "Ready", lastRun: "Never", nextRun: "Not scheduled", totalMinutesSaved: 0,
            requiresNetwork: true, isRunnable: true,
            folderSettings: [ { title: "Statement", kind: "file", allowedExtensions: ["pdf"] } ]
        })
        open: () => {}
        run: () => {}
        runWithInputFileURL: (url) => { dropCalls += 1; droppedURL = url.toString() }
    }

    AdvanceRunButton {
        objectName: "advanceButton"
        x: 20
        y: 260
        flowID: "receipts-to-folder-v1"
        label: "Go to approval"
    }

    // The other shared pieces, for the accessible-name walk.
    Column {
        x: 20
        y: 320
        width: 760
        spacing: 8
        LiveStepRow {
            width: parent.width
            step: ({ id: "a", title: "2. Review", detail: "", accent: "human", state: "waiting" })
            actionLabel: ""
            action: () => {}
        }
        LiveStepRow {
            width: parent.width
            step: ({ id: "b", title: "", detail: "Ready \u00B7 0.2s", accent: "llm", state: "running", progress: 0.5 })
        }
        FlowChainView {
            width: parent.width
            steps: [ { id: "a", title: "", accent: "deterministic", requiresNetwork: true },
                     { id: "b", title: "Review", accent: "human", requiresNetwork: false } ]
        }
        InfoBanner {
            width: parent.width
            accent: "green"
            note: ""
        }
        RuntimeInputFileDropBanner {
            width: parent.width
            settings: [ { title: "Statement", kind: "file", allowedExtensions: ["pdf"] } ]
        }
    }
}
)";

// Runs a real store and shell for each test and loads the scene into the shell's engine. Tests
// reach the card through the window, either with drag events sent to it or with mouse and key
// clicks.
class RunComponentsTest : public ::testing::Test {
protected:
    // Fonts are registered for the whole application, so once for the suite is enough.
    static void SetUpTestSuite() { testing::registerApplicationFonts(); }

    void SetUp() override {
        environment.useApplicationResources();
        store = std::make_unique<DashboardShellStore>(environment.services());
        // The shell keeps to the store it is given by reference, so the store is made first and
        // must outlive it. The scene comes last, as it needs the shell's engine and a bootstrapped
        // store.
        shell = std::make_unique<AppShell>(*store, std::make_unique<FakeTrayIcon>(), AppShell::Options{});
        ASSERT_TRUE(testing::waitUntil([this] { return store->isBootstrapped(); }));
        loadScene();
    }

    // A fresh window with a fresh card.
    void loadScene() {
        // The old window takes its card with it, so `card` dangles from here until it is looked up
        // again below.
        window.reset();
        QQmlComponent component(&shell->engine());
        // The text comes from kScene; the address serves as its base URL and as the name in error
        // messages.
        component.setData(kScene, QUrl(QStringLiteral("qrc:/test/RunComponentsScene.qml")));
        // create() hands the object to the caller, and the unique_ptr takes it over. If the text
        // fails to compile the result is null, and the assertion below prints the QML errors.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        // Events are sent and screenshots taken right after this, so the window has to be on
        // screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testing::kStateTimeoutMs));
        card = findItem(window.get(), QStringLiteral("card"));
        ASSERT_TRUE(card);
    }

    void TearDown() override {
        // Taken down in the reverse order of making: the window's items belong to the shell's
        // engine, and the shell refers to the store.
        window.reset();
        shell.reset();
        store.reset();
    }

    // In scene coordinates, which are the window positions that the drag events carry.
    QPoint cardCentre() const { return card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint(); }

    // Looked up at each call, so it belongs to the window that loadScene() made last.
    QQuickItem* highlight() const { return findItem(window.get(), QStringLiteral("dropHighlight")); }

    // Drags `files` over the card; true when the window took the drag.
    bool dragOver(const QMimeData& mime) {
        // The events merely point at the mime data, so the caller has to keep it alive through the
        // drag and the drop.
        QDragEnterEvent enter(cardCentre(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        // The answer is read from a move 4 pixels on, as a real drag has at least one move after
        // it enters.
        QDragMoveEvent move(cardCentre() + QPoint(4, 0), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        return move.isAccepted();
    }

    // Drops onto the card; true when the drop was taken.
    bool drop(const QMimeData& mime) {
        QDropEvent event(QPointF(cardCentre() + QPoint(4, 0)), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
        // Copied before the event loop runs again. A handler called during the drop would already
        // have raised dropCalls, so a 0 here shows that the call was put off until the drop had
        // returned.
        window->setProperty("callsWhenDropReturned", window->property("dropCalls"));
        return event.isAccepted();
    }

    int dropCalls() const { return window->property("dropCalls").toInt(); }

    static std::unique_ptr<QMimeData> files(const QList<QUrl>& urls) {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls(urls);
        return mime;
    }

    // Declared first so that it is destroyed last: the store works on the services it hands out.
    testing::DashboardTestEnvironment environment;
    std::unique_ptr<DashboardShellStore> store;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<QQuickWindow> window;
    // Owned by the window; loadScene() renews it.
    QQuickItem* card = nullptr;
};

TEST_F(RunComponentsTest, ADropOfTwoFilesRunsOnceWithTheFirstAfterTheDropReturns) {
    // The space in the first name checks that the address reaches the handler as the same URL.
    const auto mime = files({QUrl::fromLocalFile("/tmp/first statement.pdf"), QUrl::fromLocalFile("/tmp/second.pdf")});
    ASSERT_TRUE(dragOver(*mime));
    EXPECT_TRUE(card->property("isInputFileDropTargeted").toBool());
    ASSERT_TRUE(highlight());
    EXPECT_TRUE(highlight()->isVisible());
    const QImage targeted = saveScreenshot(window.get(), QStringLiteral("flow-card-drop-targeted"));
    EXPECT_FALSE(isBlank(targeted));

    EXPECT_TRUE(drop(*mime));
    EXPECT_EQ(window->property("callsWhenDropReturned").toInt(), 0);
    ASSERT_TRUE(testing::waitUntil([this] { return dropCalls() > 0; }));
    // The wait above ends at the first call. These 50 ms give a call for the second file time to
    // arrive, so that the count of 1 means something.
    QTest::qWait(50);
    EXPECT_EQ(dropCalls(), 1);
    EXPECT_EQ(window->property("droppedURL").toString(), QUrl::fromLocalFile("/tmp/first statement.pdf").toString());
    EXPECT_FALSE(card->property("isInputFileDropTargeted").toBool());
    EXPECT_FALSE(highlight()->isVisible());
}

TEST_F(RunComponentsTest, LeavingTheCardTakesTheOutlineAway) {
    const auto mime = files({QUrl::fromLocalFile("/tmp/a.pdf")});
    ASSERT_TRUE(dragOver(*mime));
    EXPECT_TRUE(highlight()->isVisible());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window.get(), &leave);
    // Checked without waiting: the outline has to be gone once the leave event has been handled.
    EXPECT_FALSE(highlight()->isVisible());
    EXPECT_EQ(dropCalls(), 0);
}

TEST_F(RunComponentsTest, CardsThatTakeNoFilesRefuseTheDragAndShowNoOutline) {
    struct Case {
        const char* name;
        std::function<void(QQuickItem*)> change;
    };
    // toMap() returns a copy of the card's flow, so the changed map has to be written back as a
    // whole; that also makes the card's bindings look at it again.
    const auto flowWith = [](QQuickItem* item, const char* field, const QVariant& value) {
        QVariantMap flow = item->property("flow").toMap();
        flow.insert(QLatin1String(field), value);
        item->setProperty("flow", flow);
    };
    // Each case takes away one condition and leaves the others as the scene has them, so a refusal
    // can be put down to that one.
    const Case cases[] = {
        {"not runnable", [&](QQuickItem* item) { flowWith(item, "isRunnable", false); }},
        {"no file setting",
         [&](QQuickItem* item) {
             flowWith(item, "folderSettings", QVariantList{QVariantMap{{"title", "Out"}, {"kind", "output"}}});
         }},
        {"no handler", [](QQuickItem* item) { item->setProperty("runWithInputFileURL", QVariant()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A change stays on the card, so each case needs a fresh one; otherwise the second would
        // also carry the first one's change.
        loadScene();
        c.change(card);
        ASSERT_FALSE(card->property("acceptsRuntimeInputDrop").toBool());
        const auto mime = files({QUrl::fromLocalFile("/tmp/a.pdf")});
        EXPECT_FALSE(dragOver(*mime));
        EXPECT_FALSE(card->property("isInputFileDropTargeted").toBool());
        EXPECT_FALSE(highlight()->isVisible());
        // The drop is sent although the drag was refused. As the handler is called after a drop
        // returns, a count read at once would be 0 in any case, hence the wait below.
        EXPECT_FALSE(drop(*mime));
        QTest::qWait(50);
        EXPECT_EQ(dropCalls(), 0);
    }
}

TEST_F(RunComponentsTest, ADropWithoutAFileURLIsRefused) {
    const auto mime = files({QUrl("https://example.com/a.pdf")});
    // The answer to the drag is left open here; what counts is that the drop itself is refused.
    dragOver(*mime);
    EXPECT_FALSE(drop(*mime));
    QTest::qWait(50);
    EXPECT_EQ(dropCalls(), 0);
}

TEST_F(RunComponentsTest, TheAdvanceButtonWithoutASessionChangesNothing) {
    DashboardStore& dashboard = store->store();
    const SidebarSelection before = dashboard.selection();
    QQuickItem* button = findItem(window.get(), QStringLiteral("advanceButton"));
    ASSERT_TRUE(button);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // Nothing is expected to happen, so there is no condition to wait for, just a fixed time in
    // which a change could show.
    QTest::qWait(100);
    EXPECT_EQ(dashboard.selection(), before);
    EXPECT_TRUE(dashboard.runSessions().empty());
    EXPECT_FALSE(dashboard.lastErrorMessage());
}

TEST_F(RunComponentsTest, TheAdvanceButtonOfACompleteRunShowsTheWorkflow) {
    DashboardStore& dashboard = store->store();
    // Written by hand, so no engine has to run. Its flowID has to equal the button's, since that
    // is what ties the two together.
    FlowRunSession session;
    session.flowID = "receipts-to-folder-v1";
    session.flowName = "Receipts to folder";
    session.stage = RunStage::complete;
    dashboard.setRunSession(session);

    QQuickItem* button = findItem(window.get(), QStringLiteral("advanceButton"));
    ASSERT_TRUE(button);
    // A key goes to the focused item. Space covers the keyboard's way to the button, where the
    // test above uses the mouse.
    button->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(testing::waitUntil([&] {
        return dashboard.selection() == SidebarSelection::flow("receipts-to-folder-v1");
    }));
}

TEST_F(RunComponentsTest, EveryControlHasAName) {
    // Takes in the whole scene, the rows and banners with empty texts included.
    EXPECT_EQ(itemsWithoutAccessibleName(window.get()), QStringList());
    EXPECT_FALSE(isBlank(saveScreenshot(window.get(), QStringLiteral("run-components"))));
}

}  // namespace
}  // namespace vantrel
