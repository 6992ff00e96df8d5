/*
 * Checks the runtime cards and the installer's log box on the settings page. Dependency states put
 * in the store drive the cards' texts, badges and bars, and the log's text. The log box tests then
 * send mouse and key events to the window and judge the outcome by three things: the box's scroll
 * offset, the page's scroll offset and the selected text. Order matters there: the log must have
 * arrived and the box must be in view and at rest before a point is taken from its geometry, or
 * the pointer lands elsewhere.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SettingsScreenFixture.h"
#include "app/design/QuarixGlyphs.h"
#include "main/EdgeClick.h"
#include "main/FocusCheck.h"
#include "main/TextPointer.h"

namespace vantrel {
namespace {

using testing::isBlank;
using testing::saveScreenshot;

// The log helpers look their items up on each call, and showLog() prepares the long log for the
// tests that run at two window sizes.
class ManagedRuntimeCardTest : public testing::SettingsScreenFixture {
protected:
    // Many tests below name a local `text`, which hides this helper inside them.
    QString text(QQuickItem* card, const QString& name) { return item(name, card)->property("text").toString(); }

    // The installer's log of `lines` lines, shown in its box in a window of `size`, the box in view.
    QString showLog(int lines, QSize size) {
        window->resize(size);
        // Waits for the content item rather than the window, because the page is laid out within
        // the content item's size.
        EXPECT_TRUE(testing::waitUntil([&] { return window->contentItem()->size() == QSizeF(size); }));
        QString log;
        // Ends in a newline too, so the last line of the shown text is an empty one.
        for (int line = 1; line <= lines; ++line) log += QStringLiteral("line %1 of the installer\n").arg(line);
        // A fresh state, so the install flags go back to their defaults along with the new log.
        ScriptDependencyState state;
        state.lastActionLog = log.toStdString();
        store().setScriptDependencyState(state);
        QQuickItem* text = logText();
        EXPECT_TRUE(testing::waitUntil([&] { return text->property("text").toString() == log; }));
        scrollTo(item("installLogOutput"));
        // Callers take scene positions as soon as this returns, so the box must have stopped
        // moving.
        EXPECT_TRUE(testing::waitUntilStill(item("installLogOutput")));
        // Callers cut the expected selections out of this string, using the text item's character
        // positions as indices into it.
        return log;
    }
    // The log box's scrolling area, and the page's.
    QQuickItem* logArea() {
        // The scroller's content item is the flickable that carries contentY and contentHeight,
        // which is what the tests read and set.
        return item("codeOutputScroller", item("installLogOutput"))->property("contentItem").value<QQuickItem*>();
    }
    QQuickItem* pageArea() { return page->property("contentItem").value<QQuickItem*>(); }
    QQuickItem* logText() { return item("codeOutputText", item("installLogOutput")); }
};

TEST_F(ManagedRuntimeCardTest, ShowsTheRuntimeItsSymbolVersionAndState) {
    ScriptDependencyState state;
    state.pythonRuntimeInstalled = true;
    state.pythonRuntimeVersion = "3.12.7";
    // An empty version drops nothing else from the line: it then begins with the separator, as the
    // expected text for Node shows.
    state.nodeRuntimeVersion = "";
    store().setScriptDependencyState(state);

    QQuickItem* python = item("pythonRuntimeCard");
    QQuickItem* node = item("nodeRuntimeCard");
    EXPECT_EQ(text(python, "runtimeTitle"), "Python");
    EXPECT_EQ(text(python, "runtimeDetail"), "CPython managed by Vantrel");
    EXPECT_EQ(text(node, "runtimeDetail"), "Node.js managed by Vantrel");
    EXPECT_EQ(text(item("runtimeSymbol", python), "symbolGlyph"), QuarixGlyphs::glyph("terminal"));
    EXPECT_EQ(text(item("runtimeSymbol", node), "symbolGlyph"), QuarixGlyphs::glyph("curlybraces"));
    // generic_string() writes forward slashes on every platform, which is the form the card's
    // version line is compared with.
    const QString root = QString::fromStdString(environment.dataRoot().generic_string());
    EXPECT_EQ(text(python, "runtimeVersionLine"), "3.12.7 \u00b7 managed \u00b7 " + root);
    EXPECT_EQ(text(node, "runtimeVersionLine"), " \u00b7 managed \u00b7 " + root);
    EXPECT_EQ(item("runtimeBadge", python)->property("status").toString(), "Runtime installed");
    EXPECT_EQ(item("runtimeBadge", node)->property("status").toString(), "Runtime missing");

    // Installed or not, the button offers the download.
    for (QQuickItem* card : {python, node}) {
        QQuickItem* button = item("runtimeButton", card);
        EXPECT_EQ(button->property("text").toString(), "Download runtime");
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(item("runtimeProgress", card)->isVisible());
    }
    // Both cards are watched, to show that a click on one is not reported by the other.
    QSignalSpy pythonActions(python, SIGNAL(runtimeAction()));
    QSignalSpy nodeActions(node, SIGNAL(runtimeAction()));
    // The download goes to the fake peer, which has no runtime: the install starts and fails.
    click(item("runtimeButton", python));
    EXPECT_EQ(pythonActions.count(), 1);
    EXPECT_EQ(nodeActions.count(), 0);
    // Lets the install that the click started end before the test does.
    EXPECT_TRUE(testing::waitUntil([&] { return !store().scriptDependencyState().isInstallingPythonRuntime; }));
}

TEST_F(ManagedRuntimeCardTest, WhileDownloadingTheButtonWaitsUnderTheBar) {
    ScriptDependencyState state;
    // The flag belongs to Node alone, so the Python card must stay idle and usable, as the checks
    // on it below require.
    state.isInstallingNodeRuntime = true;
    state.lastActionLog = "Downloading Vantrel Node runtime\u2026";
    store().setScriptDependencyState(state);

    QQuickItem* node = item("nodeRuntimeCard");
    QQuickItem* button = item("runtimeButton", node);
    EXPECT_EQ(button->property("text").toString(), "Downloading\u2026");
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(item("runtimeProgress", node)->isVisible());
    // The state gives a flag and a log line but no figure for progress, and the bar is still
    // expected at 0.58.
    EXPECT_DOUBLE_EQ(item("progressBar", node)->property("value").toDouble(), 0.58);
    EXPECT_EQ(text(node, "progressLabel"), "Downloading runtime");
    EXPECT_FALSE(item("runtimeProgress", item("pythonRuntimeCard"))->isVisible());
    EXPECT_TRUE(item("runtimeButton", item("pythonRuntimeCard"))->isEnabled());

    QSignalSpy actions(node, SIGNAL(runtimeAction()));
    // The click goes to the disabled button at its usual place, and the spy must stay empty.
    click(button);
    EXPECT_EQ(actions.count(), 0);
    scrollTo(node);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-runtime-downloading")));
}

TEST_F(ManagedRuntimeCardTest, TheLogBoxKeepsBetween90And140AndItsTextSelectable) {
    QQuickItem* log = item("installLogOutput");
    QQuickItem* text = item("codeOutputText", log);
    struct Case {
        QString log;
        qreal height;
    };
    QString longLog;
    for (int line = 1; line <= 40; ++line) longLog += QStringLiteral("line %1 of the installer\n").arg(line);
    // The height follows the text between two limits: an empty log and a single line both get the
    // lower one, 90, and 40 lines stop at the upper one, 140. The long log has to stay last,
    // because the checks after the loop work on it.
    const Case cases[] = {{"", 90}, {"one line", 90}, {longLog, 140}};
    for (const Case& c : cases) {
        ScriptDependencyState state;
        state.lastActionLog = c.log.toStdString();
        store().setScriptDependencyState(state);
        // Heights are settled by the layout, so a frame has to pass before they are read.
        waitForFrame(window);
        // The log's length goes into the message because two of the cases expect the same height.
        EXPECT_EQ(log->height(), c.height) << c.log.size();
        EXPECT_EQ(text->property("text").toString(), c.log);
    }
    // The long log scrolls inside the box.
    auto* scroller = item("codeOutputScroller", log);
    auto* flickable = scroller->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    EXPECT_GT(flickable->property("contentHeight").toReal(), log->height());

    EXPECT_TRUE(text->property("readOnly").toBool());
    EXPECT_TRUE(text->property("selectByMouse").toBool());
    // Called by name, since the text item is held as a plain QQuickItem pointer that has no such
    // method in C++.
    QMetaObject::invokeMethod(text, "selectAll");
    EXPECT_EQ(text->property("selectedText").toString(), longLog);
}

// A short log's text takes its click right up to the box's right side, where the bar of a long one
// stands.
TEST_F(ManagedRuntimeCardTest, AShortLogsTextTakesAClickByTheBoxsRightSide) {
    QQuickItem* log = item("installLogOutput");
    QQuickItem* text = item("codeOutputText", log);
    ScriptDependencyState state;
    // Long enough to wrap, so that its first line runs to the right side where the click goes.
    state.lastActionLog = "one line of the installer, long enough to reach the box's right side and wrap there";
    store().setScriptDependencyState(state);
    ASSERT_TRUE(testing::waitUntil([&] { return !text->property("text").toString().isEmpty(); }));
    scrollTo(log);
    ASSERT_TRUE(testing::waitUntilStill(log));
    const QRectF box = testing::sceneBox(item("codeOutputScroller", log));
    const QRectF line = testing::characterBox(text, 0);
    // Three pixels inside the right edge, level with the first line: with the edge at 800 the
    // click is at x 797.
    const QPoint at(int(box.right()) - 3, int(line.center().y()));
    // QPointer turns null if the item that took the press is destroyed, so the check below cannot
    // be handed a dangling pointer.
    const QPointer<QQuickItem> taker = testing::clickAndTakePress(window, at);
    // An empty string is the pass; any other text shows up in the failure.
    EXPECT_EQ(testing::pressMissed(text, taker), QString());
    EXPECT_TRUE(testing::waitUntil([&] { return text->hasActiveFocus(); }));
}

// A drag from the log's first line held below the box scrolls the box, not the page, to the log's
// end, the selection following to its last line.
TEST_F(ManagedRuntimeCardTest, ADragHeldBelowTheLogBoxScrollsItAndTheSelectionFollows) {
    QQuickItem* log = item("installLogOutput");
    QQuickItem* text = item("codeOutputText", log);
    QString longLog;
    for (int line = 1; line <= 40; ++line) longLog += QStringLiteral("line %1 of the installer\n").arg(line);
    ScriptDependencyState state;
    state.lastActionLog = longLog.toStdString();
    store().setScriptDependencyState(state);
    ASSERT_TRUE(testing::waitUntil([&] { return text->property("text").toString() == longLog; }));
    scrollTo(log);
    ASSERT_TRUE(testing::waitUntilStill(log));
    auto* box = item("codeOutputScroller", log)->property("contentItem").value<QQuickItem*>();
    auto* pageArea = page->property("contentItem").value<QQuickItem*>();
    // Kept for comparison at the end: the page must not have moved while the box scrolled.
    const qreal pageY = pageArea->property("contentY").toReal();
    const QRectF view = testing::sceneBox(box);

    const QRectF first = testing::characterBox(text, 0);
    const QPointF from(first.left() + 20, first.center().y());
    const QPointF below(from.x() + 30, view.bottom() + 16);
    // Read before the press, because once the box scrolls the same point lies over a different
    // character.
    const int anchor = testing::characterAt(text, from);
    QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(window, (from + (below - from) * step / 6).toPoint());
    EXPECT_TRUE(testing::waitUntil([&] {
        return text->property("selectedText").toString().contains(QStringLiteral("line 40 of the installer"));
    }));
    QTest::mouseRelease(window, Qt::LeftButton, {}, below.toPoint());
    // The offset may still be changing at the release, so it is read once it has settled.
    EXPECT_TRUE(testing::waitUntilSteady(window, [&] { return QVariant(box->property("contentY")); }));
    EXPECT_GT(box->property("contentY").toReal(), 0);
    EXPECT_EQ(pageArea->property("contentY").toReal(), pageY);
    EXPECT_EQ(text->property("selectionStart").toInt(), anchor);
    // The drag runs forward, so the anchor stays the selection's start. With an anchor of 3 and an
    // end of 30, the selected text must be the 27 characters from position 3.
    EXPECT_EQ(text->property("selectedText").toString(),
              longLog.mid(anchor, text->property("selectionEnd").toInt() - anchor));
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-install-log-drag-held-below")));
}

// A drag inside the log box, from near its top to 12-20 px above its bottom, moved as a hand moves
// it (a move a pixel or two at a time, held still a moment at the end), leaves the log where it is
// and selects what lay under the pointer: only a pointer past the box's edge scrolls it.
TEST_F(ManagedRuntimeCardTest, ADragInsideTheLogBoxLeavesItWhereItIs) {
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        const QString log = showLog(600, size);
        QQuickItem* text = logText();
        QQuickItem* box = logArea();
        const qreal pageY = pageArea()->property("contentY").toReal();
        const QRectF outline = testing::sceneBox(item("installLogOutput"));
        // The whole box has to be in view, or the page's own edge would come into play as it does
        // in the next test.
        ASSERT_TRUE(testing::sceneBox(pageArea()).contains(outline));
        for (const int aboveBottom : {12, 16, 20}) {
            SCOPED_TRACE(aboveBottom);
            // Every pass starts from the top, so an offset of 0 at the end means that this drag
            // scrolled nothing.
            box->setProperty("contentY", 0);
            ASSERT_TRUE(testing::waitForFrame(window));
            const QPointF from(outline.left() + 30, testing::characterBox(text, 0).center().y());
            const QPointF to(outline.left() + 120, outline.bottom() - aboveBottom);
            QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
            // One move per pixel of height. From y 372 to 488 that is 116 moves, each a pixel down
            // and about 0.8 across, since x covers 90 in the same number.
            const int steps = int(to.y() - from.y());
            for (int step = 1; step <= steps; ++step)
                QTest::mouseMove(window, (from + (to - from) * step / steps).toPoint());
            // Shifts by one pixel back and forth, so that move events keep coming while the
            // pointer as good as rests.
            for (int still = 0; still < 10; ++still) QTest::mouseMove(window, (to + QPointF(still % 2, 0)).toPoint());
            QTest::mouseRelease(window, Qt::LeftButton, {}, to.toPoint());
            EXPECT_TRUE(testing::waitUntilSteady(window, [&] { return QVariant(box->property("contentY")); }));
            EXPECT_EQ(box->property("contentY").toReal(), 0);
            EXPECT_EQ(pageArea()->property("contentY").toReal(), pageY);
            // The helper compares the selection with the characters under the two points, which
            // holds because the text has not moved since the press.
            EXPECT_TRUE(testing::selectsFromTo(text, log, from, to));
        }
        saveScreenshot(window, QStringLiteral("settings-install-log-drag-inside-%1").arg(size.width()));
        // Let go of the selection before the next size.
        QTest::mouseClick(window, Qt::LeftButton, {}, outline.topLeft().toPoint() + QPoint(30, 20));
    }
}

// Where the page's bottom edge cuts the log box, a drag held past that edge, the pointer still over
// the box's hidden part, scrolls the log and selects only lines the page shows.
TEST_F(ManagedRuntimeCardTest, ADragPastThePagesEdgeOverACutLogBoxScrollsTheLogAndSelectsWhatShows) {
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        const QString log = showLog(600, size);
        QQuickItem* text = logText();
        QQuickItem* box = logArea();
        box->setProperty("contentY", 0);
        QQuickItem* pageView = pageArea();
        const QRectF view = testing::sceneBox(pageView);
        // The box's last 60 px under the page's bottom edge.
        const QRectF outline = testing::sceneBox(item("installLogOutput"));
        const qreal pageWas = pageView->property("contentY").toReal();
        // Moves the page so that the box's bottom ends 60 below the view's. With the box's bottom
        // at 700 and the view's at 820, the offset changes by 700 - 880 = -180, and the box goes
        // down by 180 to 880.
        pageView->setProperty("contentY", pageWas + outline.bottom() - (view.bottom() + 60));
        ASSERT_TRUE(testing::waitUntilStill(item("installLogOutput")));
        // Read back after the move: this is the position the page has to keep during the drag.
        const qreal pageY = pageView->property("contentY").toReal();
        // Measured again, as `outline` still holds the place from before the move.
        const QRectF cut = testing::sceneBox(item("installLogOutput"));
        ASSERT_GT(cut.bottom(), view.bottom() + 50);

        const QPointF from(cut.left() + 30, testing::characterBox(text, 0).center().y());
        // 20 below the page's edge, while the box reaches more than 50 below it, so the pointer is
        // past the page's edge but still within the box's height.
        const QPointF below(cut.left() + 120, view.bottom() + 20);
        const int anchor = testing::characterAt(text, from);
        QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(window, (from + (below - from) * step / 12).toPoint());
        // The moves are over by now, so the box must go on scrolling while the pointer is held.
        // The 600 lines leave it far more than 100 to go.
        EXPECT_TRUE(testing::waitUntil([&] { return box->property("contentY").toReal() > 100; }));
        QTest::mouseRelease(window, Qt::LeftButton, {}, below.toPoint());
        EXPECT_TRUE(testing::waitUntilSteady(window, [&] { return QVariant(box->property("contentY")); }));
        EXPECT_EQ(pageView->property("contentY").toReal(), pageY);
        const int end = text->property("selectionEnd").toInt();
        // Takes the box of the character at the selection's end in scene coordinates; half a pixel
        // is allowed for rounding.
        EXPECT_LE(testing::characterBox(text, end).bottom(), view.bottom() + 0.5)
            << "the selection ends on \"" << log.mid(end, 12).toStdString() << "\"";
        EXPECT_EQ(text->property("selectionStart").toInt(), anchor);
        EXPECT_EQ(text->property("selectedText").toString(), log.mid(anchor, end - anchor));
        // A plain click drops the selection before the next size.
        QTest::mouseClick(window, Qt::LeftButton, {}, from.toPoint());
    }
}

// After a click in the log the keys go on from there: Down scrolls the box on each press, and Shift
// with Down and End extends the selection from the click.
TEST_F(ManagedRuntimeCardTest, KeysAfterAClickInTheLogScrollItAndShiftExtendsTheSelection) {
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        const QString log = showLog(600, size);
        QQuickItem* text = logText();
        QQuickItem* box = logArea();
        box->setProperty("contentY", 0);
        const qreal pageY = pageArea()->property("contentY").toReal();
        const QRectF first = testing::characterBox(text, 0);
        const QPointF onLine(first.left() + 30, first.center().y());
        QTest::mouseClick(window, Qt::LeftButton, {}, onLine.toPoint());
        ASSERT_TRUE(testing::waitUntil([&] { return text->hasActiveFocus(); }));
        for (int press = 1; press <= 3; ++press) {
            // Taken anew for each press, so every one of the three has to scroll, the first
            // included, even though the first line's neighbours are already in view.
            const qreal before = box->property("contentY").toReal();
            QTest::keyClick(window, Qt::Key_Down);
            EXPECT_TRUE(testing::waitUntil([&] { return box->property("contentY").toReal() > before; }))
                << "Down " << press;
        }
        EXPECT_EQ(pageArea()->property("contentY").toReal(), pageY);

        // Back to the top, so that the same point falls on the first line again.
        box->setProperty("contentY", 0);
        QTest::mouseClick(window, Qt::LeftButton, {}, onLine.toPoint());
        const int clicked = testing::characterAt(text, onLine);
        QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_End, Qt::ShiftModifier);
        EXPECT_EQ(text->property("selectionStart").toInt(), clicked);
        // Finds the newline that ends the second line. Each of the first lines has 23 characters
        // and a newline, so this is 47; after a click at position 4 the selection must be the 43
        // characters from 4 up to that newline, which is left out.
        const int secondLineEnd = log.indexOf(QStringLiteral("\nline 3 "));
        EXPECT_EQ(text->property("selectedText").toString(), log.mid(clicked, secondLineEnd - clicked));
        saveScreenshot(window, QStringLiteral("settings-install-log-keys-%1").arg(size.width()));

        // Shift with Left and Right selects a character at a time, as in any text read by keyboard.
        QTest::mouseClick(window, Qt::LeftButton, {}, onLine.toPoint());
        // Two steps right and one back leave one character: from position 4 the cursor goes to 5,
        // 6 and 5, while the other end of the selection stays at 4.
        QTest::keyClick(window, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(text->property("selectedText").toString(), log.mid(clicked, 1));
        QTest::mouseClick(window, Qt::LeftButton, {}, onLine.toPoint());
    }
}

}  // namespace
}  // namespace vantrel
