/*
 * Opens the sheet with one run's details from a small QML opener that stands in for a page, and
 * checks what it shows and how it answers mouse and keys. Runs are built as nested QVariantMaps
 * and passed to the opener's show(); its Loader keeps a sheet for as long as a selection is set.
 * Pointers into a sheet are therefore good until it closes, and a test that opens a second run
 * first waits for the selection to empty. The scrolling tests fix the window's size, then compare
 * contentY and scene boxes once movement has settled.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "SheetOpenerFixture.h"
#include "main/FocusCheck.h"
#include "main/TextPointer.h"

namespace vantrel {
namespace {

using testing::findItem;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

// An opener as the pages have one: it keeps a plain copy of the run, shows the sheet while it
// holds one, and empties it when the sheet closes.
constexpr const char* kOpener = R"(
import QtQuick
import Vantrel
Item {
    id: opener
    anchors.fill: parent
    property var selection: null
    property int closings: 0
    readonly property var sheet: loader.item
    function show(run) { selection = run }
    Loader {
        id: loader
        active: opener.selection !== null
        sourceComponent: RunDetailSheet {
            flowName: "Receipts to Folder"
            run: opener.selection
            onClosed: { opener.closings += 1; opener.selection = null }
            Component.onCompleted: open()
        }
    }
})";

QVariantMap timing(const QString& stepID, const QString& title, double seconds) {
    return {{"stepID", stepID}, {"title", title}, {"durationSeconds", seconds}};
}

// The three values are QVariants because null and an empty string differ for the error: null means
// that none was recorded and no block shows, while "" still gives a block, reading "No data".
QVariantMap record(const QString& stepID, const QVariant& input, const QVariant& output, const QVariant& error) {
    return {{"stepID", stepID}, {"title", "Step " + stepID}, {"inputJSON", input}, {"outputJSON", output},
            {"errorJSON", error}};
}

// Values picked for their edge cases. 0.04 and 59.96 seconds test the rounding to one decimal. The
// 20-digit number is beyond a signed 64-bit integer and beyond what a double holds exactly, so it
// comes out digit for digit if it is never converted to either. The records mix an object, an
// array, bare scalars, plain text, null and an empty string, and the folder is null.
QVariantMap sampleRun() {
    return {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
            {"timestamp", "2026-03-04 09:30"},
            {"status", "Success"},
            {"trigger", "Manual"},
            {"outputSummary", "3 receipts filed"},
            {"minutesSaved", 12},
            {"llmCost", "$0.42"},
            {"duration", "28.4s"},
            {"outputFolder", QVariant()},
            {"stepTimings", QVariantList{timing("search", "Search Gmail", 0.04), timing("name", "Propose names", 59.96),
                                         timing("file", "File", 3.14159)}},
            {"stepRecords", QVariantList{record("search", "{\"q\":\"x/y\",\"n\":12345678901234567890}", "abc", QVariant()),
                                         record("name", QVariant(), "42", ""),
                                         record("file", "[1,2]", "\"s\"", "{\"message\":\"disk full\"}")}}};
}

// The sample run with `count` steps, each recorded with `output`: more than a screen holds.
QVariantMap runOfSteps(int count, const QString& output) {
    // Starts from the sample, so the status, cost and other fields stay valid; insert() then
    // replaces its two lists.
    QVariantMap run = sampleRun();
    QVariantList timings;
    QVariantList records;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("step%1").arg(i);
        // Each step lasts a second longer than the one before: 0.5, 1.5, 2.5 and so on.
        timings.append(timing(id, "Step " + id, 0.5 + i));
        records.append(record(id, QStringLiteral("{\"at\":%1}").arg(i), output, QVariant()));
    }
    run.insert("stepTimings", timings);
    run.insert("stepRecords", records);
    return run;
}

// Adds to the opener fixture the lookups these tests share. Most of them accept a missing item and
// return a value that a comparison will reject, so a failure reads as a wrong text and not as a
// crash.
class RunDetailSheetTest : public testing::SheetOpenerFixture {
protected:
    void SetUp() override {
        startWithOpener(kOpener);
    }

    QObject* open(const QVariantMap& run) { return openWith("show", run); }

    QQuickItem* item(const QString& name) { return findItem(window, name); }
    // Searches depth first through the visual children and returns the first match. A null parent
    // gives null, so lookups can be nested without a check in between. Rows and blocks reuse their
    // inner names, which is why the search has to start at the right one.
    static QQuickItem* child(QQuickItem* parent, const QString& name) {
        if (!parent) return nullptr;
        for (QQuickItem* item : parent->childItems()) {
            if (item->objectName() == name) return item;
            if (QQuickItem* found = child(item, name)) return found;
        }
        return nullptr;
    }
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : "<none>"; }
    bool shows(const QString& name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // Whether the block shows "No data" or its well, and the well's text.
    static QString blockText(QQuickItem* block) {
        if (!block) return "<none>";
        // Reads the placeholder first: while it is visible, the well's text is not what the user
        // sees. Every block has to contain a jsonNoData item, as its pointer is used unchecked.
        if (child(block, "jsonNoData")->isVisible()) return "No data";
        return text(child(block, "jsonText"));
    }
    QQuickItem* recordBlock(int entry, const QString& block) {
        QQuickItem* found = child(item(QStringLiteral("recordEntry%1").arg(entry)), block);
        // A block that exists but is hidden counts as absent, which is how a record without an
        // error is recognised.
        return found && found->isVisible() ? found : nullptr;
    }
    // Goes by the opener's selection, not by the sheet, which the Loader drops once the selection
    // is null.
    bool isOpen() { return !opener->property("selection").isNull(); }
};

TEST_F(RunDetailSheetTest, ShowsTheRunsMetaTimingsAndRecordsWithTheirBlocks) {
    QObject* sheet = open(sampleRun());
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->property("width").toDouble(), 620);
    EXPECT_GE(sheet->property("height").toDouble(), 460);
    EXPECT_EQ(text(item("runFlowName")), "Receipts to Folder");
    EXPECT_EQ(text(item("runTimestamp")), "2026-03-04 09:30");
    EXPECT_EQ(item("runStatus")->property("status").toString(), "Success");

    // Five meta cards without a folder, two to a row.
    const QStringList labels{"Trigger", "Output", "Minutes Saved", "LLM Cost", "Duration"};
    const QStringList values{"Manual", "3 receipts filed", "12 min", "$0.42", "28.4s"};
    for (int i = 0; i < labels.size(); ++i) {
        QQuickItem* card = item("metaCard-" + labels[i]);
        ASSERT_NE(card, nullptr) << labels[i].toStdString();
        EXPECT_EQ(text(child(card, "metaValue")), values[i]);
    }
    // The sample's folder is null, so its card is left out and five remain.
    EXPECT_EQ(item("metaCard-Output Folder"), nullptr);
    EXPECT_DOUBLE_EQ(item("metaCard-Trigger")->width(), item("metaCard-Output")->width());
    EXPECT_LT(item("metaCard-Trigger")->x(), item("metaCard-Output")->x());
    // With two cards to a row the fifth, at index 4, starts the third row and so shares the first
    // card's x.
    EXPECT_EQ(item("metaCard-Duration")->x(), item("metaCard-Trigger")->x());

    // Timings: numbered in order, "%.1fs", dividers after all but the last.
    QQuickItem* timings = item("stepTimingsCard");
    EXPECT_EQ(text(child(timings, "sectionSubtitle")), "3 steps");
    // From 0.04, 59.96 and 3.14159 seconds: rounding gives "0.0s" and "60.0s", with no change to
    // minutes, and "3.1s".
    const QStringList durations{"0.0s", "60.0s", "3.1s"};
    for (int i = 0; i < 3; ++i) {
        QQuickItem* row = item(QStringLiteral("timingRow%1").arg(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(text(child(row, "timingNumber")), QString::number(i + 1));
        EXPECT_EQ(text(child(row, "timingDuration")), durations[i]);
        EXPECT_EQ(child(row, "timingDivider")->isVisible(), i < 2) << i;
    }
    EXPECT_FALSE(shows("noTimingsText"));

    // Records: Input and Output always, Error when recorded (even empty); pretty JSON where it is one.
    EXPECT_EQ(text(child(item("stepRecordsCard"), "sectionSubtitle")), "3 records");
    // The input is laid out with two spaces of indent. The keys keep their recorded order, q
    // before n, the slash is written as \/ and the long number keeps all its digits.
    EXPECT_EQ(blockText(recordBlock(0, "inputBlock")),
              "{\n  \"q\": \"x\\/y\",\n  \"n\": 12345678901234567890\n}");
    // Not JSON, so it is shown as it was recorded.
    EXPECT_EQ(blockText(recordBlock(0, "outputBlock")), "abc");
    EXPECT_EQ(recordBlock(0, "errorBlock"), nullptr);
    EXPECT_EQ(blockText(recordBlock(1, "inputBlock")), "No data");
    EXPECT_EQ(blockText(recordBlock(1, "outputBlock")), "42");
    // This record's error is an empty string, so the block shows, unlike the first record's null
    // error above.
    EXPECT_EQ(blockText(recordBlock(1, "errorBlock")), "No data");
    EXPECT_EQ(blockText(recordBlock(2, "outputBlock")), "\"s\"");
    EXPECT_EQ(blockText(recordBlock(2, "errorBlock")), "{\n  \"message\": \"disk full\"\n}");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(child(item(QStringLiteral("recordEntry%1").arg(i)), "recordDivider")->isVisible(), i < 2) << i;
    }

    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window, "run-detail-sheet")));
}

TEST_F(RunDetailSheetTest, EmptyListsAFolderSharedStepIDsAndLongTexts) {
    QVariantMap run = sampleRun();
    run.insert("stepTimings", QVariantList{});
    run.insert("stepRecords", QVariantList{});
    // An empty folder has to be treated like a null one: no card.
    run.insert("outputFolder", "");
    ASSERT_NE(open(run), nullptr);
    EXPECT_EQ(text(child(item("stepTimingsCard"), "sectionSubtitle")), "No data");
    EXPECT_TRUE(shows("noTimingsText"));
    EXPECT_EQ(text(item("noTimingsText")), "This run has no step timing data");
    EXPECT_EQ(text(child(item("stepRecordsCard"), "sectionSubtitle")), "No data");
    EXPECT_EQ(text(item("noRecordsText")), "This run has no step input/output records");
    EXPECT_TRUE(shows("noRecordsText"));
    EXPECT_EQ(item("metaCard-Output Folder"), nullptr);
    saveScreenshot(window, "run-detail-sheet-empty");
    QTest::keyClick(window, Qt::Key_Escape);
    // The next open() needs a new sheet, and the Loader makes one when the selection goes from
    // null to a run. Opening before this one has closed would not give that change.
    ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));

    // A folder, one record, and a first and last timing with one step id: no dividers at all.
    run.insert("outputFolder", "/x");
    // The first and last timings share the id "same". The first row therefore gets no divider,
    // just like the last, while "other" between them keeps its own.
    run.insert("stepTimings", QVariantList{timing("same", "First", 1), timing("other", "Middle", 2),
                                           timing("same", "Again", 3)});
    // With 1200 letters the text is well over the 900 characters that a block shows.
    const QString longOutput = "[\"" + QString(1200, 'x') + "\"]";
    run.insert("stepRecords", QVariantList{record("one", "{}", longOutput, QVariant())});
    ASSERT_NE(open(run), nullptr);
    EXPECT_EQ(text(child(item("metaCard-Output Folder"), "metaValue")), "/x");
    EXPECT_FALSE(child(item("timingRow0"), "timingDivider")->isVisible());
    EXPECT_TRUE(child(item("timingRow1"), "timingDivider")->isVisible());
    EXPECT_FALSE(child(item("timingRow2"), "timingDivider")->isVisible());
    EXPECT_FALSE(child(item("recordEntry0"), "recordDivider")->isVisible());
    EXPECT_EQ(blockText(recordBlock(0, "inputBlock")), "{}");
    const QString shown = blockText(recordBlock(0, "outputBlock"));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\n\u2026")));
    // 900 characters of the text, then a line break and an ellipsis: 902 in all.
    EXPECT_EQ(shown.size(), 900 + 2);
    EXPECT_TRUE(child(recordBlock(0, "outputBlock"), "jsonMore")->isVisible());
    saveScreenshot(window, "run-detail-sheet-folder");
}

TEST_F(RunDetailSheetTest, TheCloseButtonAndEscapeEachEmptyTheSelectionOnce) {
    for (const bool byButton : {true, false}) {
        // The counter runs on over both passes, so each pass compares with the count at its own
        // start.
        const int before = opener->property("closings").toInt();
        ASSERT_NE(open(sampleRun()), nullptr);
        if (byButton) {
            QQuickItem* close = item("sheetCloseButton");
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(close->width(), 28);
            QTest::mouseClick(window, Qt::LeftButton, {},
                              close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        } else {
            QTest::keyClick(window, Qt::Key_Escape);
        }
        EXPECT_TRUE(testing::waitUntil([&] { return !isOpen(); })) << byButton;
        EXPECT_TRUE(testing::waitUntil([&] { return opener->property("closings").toInt() > before; })) << byButton;
        // The wait above ends as soon as the count has risen; this shows that it rose by one and
        // that closing was not reported twice.
        EXPECT_EQ(opener->property("closings").toInt(), before + 1) << byButton;
    }
}

// A run of more steps than a screen holds reads to its end by keyboard: the sheet's scrolling area
// holds the focus as soon as the sheet shows, and shows its ring and scrolls by Down, Page Down and
// End, back by Home; a paging key pressed on the close control scrolls the sheet and hands the
// focus to the area.
TEST_F(RunDetailSheetTest, TheKeyboardScrollsTheSheetToItsLastStep) {
    window->resize(1280, 820);
    // A resize may take effect later, and the positions below depend on the final size.
    ASSERT_TRUE(testing::waitUntil([&] { return window->contentItem()->width() == 1280; }));
    ASSERT_NE(open(runOfSteps(12, "[\"done\"]")), nullptr);
    QQuickItem* area = item("sheetScrollArea");
    ASSERT_NE(area, nullptr);
    const auto contentY = [&] { return area->property("contentY").toReal(); };
    // Kept as the reference for "scrolled back", since a scrolling area's start need not be 0.
    const qreal top = contentY();
    const auto lastStepShows = [&] {
        // Index 11 is the last of the 12 steps. Its pointer is used unchecked, so the entry has to
        // exist even while it lies below the visible part.
        QQuickItem* last = item("recordEntry11");
        const QRectF box = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        return area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).contains(box);
    };
    // If the last step showed from the start, the key presses below would prove nothing.
    ASSERT_FALSE(lastStepShows());

    ASSERT_TRUE(testing::waitUntil([&] { return window->activeFocusItem() == area; }))
        << testing::focusName(window->activeFocusItem()).toStdString();
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_TRUE(testing::waitUntil([&] { return contentY() > top; }));
    EXPECT_EQ(testing::focusFault(window), QString());
    // Each press has to move the sheet or the assertion ends the test, and the loop stops once the
    // last step is in view, before a press that could no longer move. The cap of 30 keeps a sheet
    // that creeps along from looping for long.
    for (int press = 0; press < 30 && !lastStepShows(); ++press) {
        const qreal before = contentY();
        QTest::keyClick(window, Qt::Key_PageDown);
        ASSERT_TRUE(testing::waitUntil([&] { return contentY() > before; })) << "Page Down " << press + 1;
    }
    ASSERT_TRUE(lastStepShows());
    EXPECT_EQ(window->activeFocusItem(), area);
    EXPECT_EQ(testing::focusFault(window), QString());
    saveScreenshot(window, "run-detail-sheet-last-step");

    QTest::keyClick(window, Qt::Key_Home);
    EXPECT_TRUE(testing::waitUntil([&] { return contentY() == top; }));
    QTest::keyClick(window, Qt::Key_End);
    EXPECT_TRUE(testing::waitUntil(lastStepShows));
    // Read at the end of the sheet, so the Up key has to bring a smaller value.
    const qreal bottom = contentY();
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_TRUE(testing::waitUntil([&] { return contentY() < bottom; }));

    // Tab goes on to the close control and shows it; Page Down from there leaves it behind.
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(testing::waitUntil([&] { return window->activeFocusItem() == item("sheetCloseButton"); }));
    EXPECT_TRUE(testing::waitUntil([&] { return contentY() == top; }));
    QTest::keyClick(window, Qt::Key_PageDown);
    EXPECT_TRUE(testing::waitUntil([&] { return contentY() > top && window->activeFocusItem() == area; }));
    EXPECT_EQ(testing::focusFault(window), QString());
}

// An Output block cut by the sheet's bottom edge: a click into its first line leaves the sheet
// where it is, and a drag over its first two lines selects them. After a click there Down scrolls
// the sheet, the block keeping the focus, so that Shift+Down then selects from the click.
TEST_F(RunDetailSheetTest, AClickOnABlockCutAtTheBottomEdgeKeepsTheSheetStillAndADragSelectsItsLines) {
    window->resize(1280, 820);
    ASSERT_TRUE(testing::waitUntil([&] { return window->contentItem()->width() == 1280; }));
    // Six fields make eight lines once laid out, the two braces included, so the block is tall
    // enough for the sheet's edge to cut through it.
    ASSERT_NE(open(runOfSteps(12, "{\"filed\":3,\"skipped\":0,\"folder\":\"Receipts\",\"month\":\"2026-03\","
                                  "\"total\":\"42.00 EUR\",\"mails\":7}")),
              nullptr);
    QQuickItem* area = item("sheetScrollArea");
    QQuickItem* output = child(recordBlock(3, "outputBlock"), "jsonText");
    ASSERT_TRUE(area && output);
    const auto contentY = [&] { return area->property("contentY").toReal(); };
    // Scrolling can run on after an event, and a contentY read halfway would be a false base for
    // the comparisons below.
    const auto settled = [&] { return testing::waitUntilSteady(window, [&] { return QVariant(contentY()); }); };
    // The block's first 60 pixels above the sheet's bottom edge, the rest of it below.
    const QRectF view = testing::sceneBox(area);
    // Shifts the sheet by the distance between the block's top and the wanted place. With the
    // block's top at 900 and the view's bottom at 700 the target is 640, so contentY grows by 260.
    area->setProperty("contentY", contentY() + testing::sceneBox(output).top() - (view.bottom() - 60));
    ASSERT_TRUE(settled());
    const qreal scrolled = contentY();
    // Makes sure that the block really is cut, with more than 60 pixels of it below the edge; a
    // block that fits would give the sheet no reason to move.
    ASSERT_GT(testing::sceneBox(output).bottom(), view.bottom() + 60);

    const QString shown = text(output);
    const QRectF firstLine = testing::characterBox(output, 0);
    // Two pixels into the first character, at half its height, so the click falls on the text
    // itself and not on the block's margin.
    const QPointF onBlock(firstLine.left() + 2, firstLine.center().y());
    ASSERT_TRUE(view.contains(onBlock));
    QTest::mouseClick(window, Qt::LeftButton, {}, onBlock.toPoint());
    ASSERT_TRUE(settled());
    // Compared exactly: bringing the whole block into view, even by a few pixels, counts as moving
    // the sheet.
    EXPECT_EQ(contentY(), scrolled);
    saveScreenshot(window, "run-detail-sheet-click-cut-output");

    // The character after the first line break begins the second line. The text starts with a
    // brace and a break, so that is index 2.
    const QRectF secondLine = testing::characterBox(output, shown.indexOf('\n') + 1);
    const QPointF to(secondLine.left() + 80, secondLine.center().y());
    ASSERT_TRUE(view.contains(to));
    testing::dragAcross(window, onBlock, to);
    ASSERT_TRUE(settled());
    EXPECT_EQ(contentY(), scrolled);
    EXPECT_TRUE(testing::selectsFromTo(output, shown, onBlock, to));
    EXPECT_TRUE(output->property("selectedText").toString().startsWith(QStringLiteral("{\n  \"")));

    QTest::mouseClick(window, Qt::LeftButton, {}, onBlock.toPoint());
    // Worked out before Down is pressed. onBlock is a fixed point in the scene, and once the sheet
    // has scrolled, other text lies under it.
    const int clicked = testing::characterAt(output, onBlock);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_TRUE(testing::waitUntil([&] { return contentY() > scrolled; }));
    EXPECT_TRUE(output->hasActiveFocus()) << testing::focusName(window->activeFocusItem()).toStdString();
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    // The selection starts where the click was, so the plain Down before it scrolled the sheet
    // without moving the text cursor.
    EXPECT_EQ(output->property("selectionStart").toInt(), clicked);
    EXPECT_TRUE(output->property("selectedText").toString().startsWith(QStringLiteral("{\n")));
}

// An Output block shows the first eight lines of its JSON: a drag from its first line out of its
// bottom, the pointer still over the sheet, selects and copies only lines it shows, and the sheet
// stays where it is; Shift+Page Down from a click there stops at its last line too.
TEST_F(RunDetailSheetTest, ADragOutOfAJSONBlocksBottomSelectsOnlyTheLinesItShows) {
    QStringList fields;
    // Sixteen fields and two braces come to 18 lines, of which a block shows eight, so ten are
    // hidden below its edge.
    for (int field = 1; field <= 16; ++field) fields.append(QStringLiteral("\"receipt%1\":\"filed\"").arg(field));
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window->contentItem()->size() == QSizeF(size); }));
        ASSERT_NE(open(runOfSteps(2, "{" + fields.join(',') + "}")), nullptr);
        QQuickItem* area = item("sheetScrollArea");
        QQuickItem* output = child(recordBlock(0, "outputBlock"), "jsonText");
        ASSERT_TRUE(area && output);
        const auto contentY = [&] { return area->property("contentY").toReal(); };
        const auto settled = [&] { return testing::waitUntilSteady(window, [&] { return QVariant(contentY()); }); };
        // The block a little below the sheet's top edge, room under it.
        const QRectF view = testing::sceneBox(area);
        // As in the test above, but measured from the top: the block's top edge goes 40 pixels
        // below the sheet's, which leaves room under the block for the pointer.
        area->setProperty("contentY", contentY() + testing::sceneBox(output).top() - (view.top() + 40));
        ASSERT_TRUE(settled());
        const qreal scrolled = contentY();
        // The text item has the full height of all its lines and its parent clips it, so the
        // parent's box is the part that can be seen.
        const QRectF shownPart = testing::sceneBox(output->parentItem());
        ASSERT_TRUE(output->parentItem()->clip());
        ASSERT_GT(testing::sceneBox(output).bottom(), shownPart.bottom() + 40) << "the block must hide lines";

        const QString shown = text(output);
        const QRectF firstLine = testing::characterBox(output, shown.indexOf(QStringLiteral("\"receipt1\"")));
        const QPointF from(firstLine.left() + 2, firstLine.center().y());
        // 40 pixels past the block's visible bottom, where hidden lines continue under the clip. A
        // selection that simply followed the pointer would take them in.
        const QPointF below(from.x() + 60, shownPart.bottom() + 40);
        ASSERT_TRUE(view.contains(below));
        testing::dragAcross(window, from, below);
        ASSERT_TRUE(settled());
        EXPECT_EQ(contentY(), scrolled);

        const int start = output->property("selectionStart").toInt();
        const int end = output->property("selectionEnd").toInt();
        EXPECT_EQ(start, testing::characterAt(output, from));
        const QRectF endLine = testing::characterBox(output, end);
        EXPECT_GE(endLine.top(), shownPart.top());
        // The half pixel allows for fractional line heights. The check is on the selection's end,
        // because a selected line below the edge could not be seen.
        EXPECT_LE(endLine.bottom(), shownPart.bottom() + 0.5) << "the selection ends under the block's edge";
        // The opening brace takes the first line, so the eight visible lines end with receipt7.
        // Reaching receipt6 shows that the drag selected down to about the edge and did not stop
        // early.
        EXPECT_TRUE(output->property("selectedText").toString().contains(QStringLiteral("\"receipt6\"")));
        // Emptied first, so that text left from an earlier pass cannot pass for this copy.
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(output, "copy");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.mid(start, end - start));
        saveScreenshot(window, QStringLiteral("run-detail-sheet-json-drag-out-of-bottom-%1").arg(size.width()));

        // Shift with the keys selects no further than the block shows either.
        QTest::mouseClick(window, Qt::LeftButton, {}, from.toPoint());
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ShiftModifier);
        const int keyed = output->property("selectionEnd").toInt();
        EXPECT_EQ(output->property("selectionStart").toInt(), start);
        // Shows that the key did extend the selection beyond the first line; otherwise the limit
        // checked below would hold for a key that did nothing.
        EXPECT_GT(testing::characterBox(output, keyed).top(), firstLine.bottom());
        EXPECT_LE(testing::characterBox(output, keyed).bottom(), shownPart.bottom() + 0.5);
        // The next window size needs a sheet of its own, so this one is closed and its end awaited
        // before the loop goes on.
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !isOpen(); }));
    }
}

}  // namespace
}  // namespace vantrel
