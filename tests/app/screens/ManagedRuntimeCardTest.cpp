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

class ManagedRuntimeCardTest : public testing::SettingsScreenFixture {
protected:
    QString text(QQuickItem* card, const QString& name) { return item(name, card)->property("text").toString(); }
};

TEST_F(ManagedRuntimeCardTest, ShowsTheRuntimeItsSymbolVersionAndState) {
    ScriptDependencyState state;
    state.pythonRuntimeInstalled = true;
    state.pythonRuntimeVersion = "3.12.7";
    state.nodeRuntimeVersion = "";
    store().setScriptDependencyState(state);

    QQuickItem* python = item("pythonRuntimeCard");
    QQuickItem* node = item("nodeRuntimeCard");
    EXPECT_EQ(text(python, "runtimeTitle"), "Python");
    EXPECT_EQ(text(python, "runtimeDetail"), "CPython managed by Vantrel");
    EXPECT_EQ(text(node, "runtimeDetail"), "Node.js managed by Vantrel");
    EXPECT_EQ(text(item("runtimeSymbol", python), "symbolGlyph"), QuarixGlyphs::glyph("terminal"));
    EXPECT_EQ(text(item("runtimeSymbol", node), "symbolGlyph"), QuarixGlyphs::glyph("curlybraces"));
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
    QSignalSpy pythonActions(python, SIGNAL(runtimeAction()));
    QSignalSpy nodeActions(node, SIGNAL(runtimeAction()));
    // The download goes to the fake peer, which has no runtime: the install starts and fails.
    click(item("runtimeButton", python));
    EXPECT_EQ(pythonActions.count(), 1);
    EXPECT_EQ(nodeActions.count(), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !store().scriptDependencyState().isInstallingPythonRuntime; }));
}

TEST_F(ManagedRuntimeCardTest, WhileDownloadingTheButtonWaitsUnderTheBar) {
    ScriptDependencyState state;
    state.isInstallingNodeRuntime = true;
    state.lastActionLog = "Downloading Vantrel Node runtime\u2026";
    store().setScriptDependencyState(state);

    QQuickItem* node = item("nodeRuntimeCard");
    QQuickItem* button = item("runtimeButton", node);
    EXPECT_EQ(button->property("text").toString(), "Downloading\u2026");
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(item("runtimeProgress", node)->isVisible());
    EXPECT_DOUBLE_EQ(item("progressBar", node)->property("value").toDouble(), 0.58);
    EXPECT_EQ(text(node, "progressLabel"), "Downloading runtime");
    EXPECT_FALSE(item("runtimeProgress", item("pythonRuntimeCard"))->isVisible());
    EXPECT_TRUE(item("runtimeButton", item("pythonRuntimeCard"))->isEnabled());

    QSignalSpy actions(node, SIGNAL(runtimeAction()));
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
    const Case cases[] = {{"", 90}, {"one line", 90}, {longLog, 140}};
    for (const Case& c : cases) {
        ScriptDependencyState state;
        state.lastActionLog = c.log.toStdString();
        store().setScriptDependencyState(state);
        waitForFrame(window);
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
    QMetaObject::invokeMethod(text, "selectAll");
    EXPECT_EQ(text->property("selectedText").toString(), longLog);
}

// A short log's text takes its click right up to the box's right side, where the bar of a long one
// stands.
TEST_F(ManagedRuntimeCardTest, AShortLogsTextTakesAClickByTheBoxsRightSide) {
    QQuickItem* log = item("installLogOutput");
    QQuickItem* text = item("codeOutputText", log);
    ScriptDependencyState state;
    state.lastActionLog = "one line of the installer, long enough to reach the box's right side and wrap there";
    store().setScriptDependencyState(state);
    ASSERT_TRUE(testing::waitUntil([&] { return !text->property("text").toString().isEmpty(); }));
    scrollTo(log);
    ASSERT_TRUE(testing::waitUntilStill(log));
    const QRectF box = testing::sceneBox(item("codeOutputScroller", log));
    const QRectF line = testing::characterBox(text, 0);
    const QPoint at(int(box.right()) - 3, int(line.center().y()));
    const QPointer<QQuickItem> taker = testing::clickAndTakePress(window, at);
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
    const qreal pageY = pageArea->property("contentY").toReal();
    const QRectF view = testing::sceneBox(box);

    const QRectF first = testing::characterBox(text, 0);
    const QPointF from(first.left() + 20, first.center().y());
    const QPointF below(from.x() + 30, view.bottom() + 16);
    const int anchor = testing::characterAt(text, from);
    QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(window, (from + (below - from) * step / 6).toPoint());
    EXPECT_TRUE(testing::waitUntil([&] {
        return text->property("selectedText").toString().contains(QStringLiteral("line 40 of the installer"));
    }));
    QTest::mouseRelease(window, Qt::LeftButton, {}, below.toPoint());
    EXPECT_TRUE(testing::waitUntilSteady(window, [&] { return QVariant(box->property("contentY")); }));
    EXPECT_GT(box->property("contentY").toReal(), 0);
    EXPECT_EQ(pageArea->property("contentY").toReal(), pageY);
    EXPECT_EQ(text->property("selectionStart").toInt(), anchor);
    EXPECT_EQ(text->property("selectedText").toString(),
              longLog.mid(anchor, text->property("selectionEnd").toInt() - anchor));
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-install-log-drag-held-below")));
}

}  // namespace
}  // namespace vantrel
