// The proposals table of a run paused at its approval gate, over the real window, store and run
// coordinator; the engine behind the coordinator pauses with the proposals each test gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include <QPointer>
#include <QSignalSpy>
#include <QSize>

#include "ShellFixture.h"
#include "main/EdgeClick.h"
#include "main/FocusCheck.h"
#include "main/TextPointer.h"
#include "runtime/ApprovalGate.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::findItem;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;
using testing::TempDir;

constexpr const char* kGateFlow =
    "flow:\n  id: receipts\n  name: Receipts\n  version: 1.0.0\n  triggers: []\n  steps:\n"
    "    - {id: review, name: Review names, type: batch-approval}\n";

FlowDefinition gateFlow() {
    FlowDefinition definition;
    definition.id = "receipts";
    definition.name = "Receipts";
    definition.version = "1.0.0";
    definition.steps = {FlowStep{"review", "Review names", std::nullopt, "batch-approval", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt}};
    return definition;
}

ApprovalProposal proposal(std::int64_t index, std::string name, bool selected = true) {
    ApprovalProposal row;
    row.index = index;
    row.date = "2026-01-0" + std::to_string(index % 10);
    row.sender = "billing@example.com";
    row.subject = "Your receipt";
    row.originalName = "attachment-" + std::to_string(index) + ".pdf";
    row.proposedName = std::move(name);
    row.isSelected = selected;
    return row;
}

class ApprovalTableTest : public testing::ShellFixture {
protected:
    void SetUp() override {
        environment.addBuiltInWorkflow("receipts", kGateFlow);
        environment.engine->onPrepare = [this](const std::string&, const std::string& trigger, int,
                                               const testing::FakeRunEngine::Progress&, std::stop_token) {
            GenericWorkflowApprovalCheckpoint checkpoint;
            checkpoint.workflow = gateFlow();
            checkpoint.flowID = "receipts";
            checkpoint.flowName = "Receipts";
            checkpoint.approvalStepID = "review";
            checkpoint.startedAt = environment.clock->wallNow();
            checkpoint.stagingDirectory = staging / ("run-" + std::to_string(++runs));
            std::filesystem::create_directories(checkpoint.stagingDirectory);
            return makePreparedApprovalRun(checkpoint, trigger, proposals, std::nullopt, {});
        };
        environment.engine->onFinalize = testing::fileApprovedReceipts;
        startShell();
        window()->resize(900, 760);
    }

    // Starts the run, waits at its gate, and opens the table with "Go to approval".
    void openTable(std::vector<ApprovalProposal> rows) {
        proposals = std::move(rows);
        dashboard().startRun("receipts", "Manual", true);
        ASSERT_TRUE(testing::waitUntil([&] { return gateButton() != nullptr; }));
        click(gateButton());
        ASSERT_TRUE(testing::waitUntil([&] { return item("approvalTableView") != nullptr; }));
        ASSERT_EQ(session().stage, RunStage::approval);
        testing::waitForFrame(window());
    }

    QQuickItem* gateButton() const {
        QQuickItem* row = item(QStringLiteral("liveStepRow_review"));
        if (!row) return nullptr;
        for (QQuickItem* child : row->findChildren<QQuickItem*>(QStringLiteral("stepActionButton")))
            if (child->isVisible()) return child;
        return nullptr;
    }

    const FlowRunSession& session() { return *dashboard().runSession("receipts"); }

    // A control of the table's row (by its position in the list).
    QQuickItem* inRow(int row, const char* name) const {
        QQuickItem* shown = item(QStringLiteral("proposalRow_%1").arg(row));
        return shown ? shown->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    QString text(const char* name) const {
        QQuickItem* shown = item(QString::fromLatin1(name));
        return shown ? shown->property("text").toString() : QString();
    }
    bool checked(QQuickItem* box) const { return box && box->property("checked").toBool(); }
    bool enabled(const char* name) const {
        QQuickItem* shown = item(QString::fromLatin1(name));
        return shown && shown->isEnabled();
    }
    std::vector<bool> selections() {
        std::vector<bool> ticks;
        for (const auto& row : session().approvalItems) ticks.push_back(row.isSelected);
        return ticks;
    }
    // Drags the table's sideways scroll bar to its far end, where the names and the buttons are.
    void scrollToTheRight() {
        QQuickItem* bar = item(QStringLiteral("tableSideScrollBar"));
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        const QPointF from = bar->mapToScene(QPointF(8, bar->height() / 2));
        const QPointF to = bar->mapToScene(QPointF(bar->width() - 1, bar->height() / 2));
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window(), (from + (to - from) * step / 10.0).toPoint());
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
        testing::waitForFrame(window());
    }
    // Whether the item lies wholly inside the window's visible part of the table.
    bool onScreen(QQuickItem* shown) const {
        QQuickItem* table = item(QStringLiteral("approvalTable"));
        const QRectF box = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        return table->mapRectToScene(QRectF(0, 0, table->width(), table->height())).contains(box);
    }
    // Whether the item, its focus ring included, lies wholly inside the card's window onto the
    // table.
    bool inView(QQuickItem* shown) const {
        if (!shown) return false;
        QQuickItem* table = item(QStringLiteral("approvalTable"));
        const QRectF box = shown->mapRectToScene(QRectF(-3, -3, shown->width() + 6, shown->height() + 6));
        const QRectF window = table->mapRectToScene(QRectF(32, 0, table->width() - 64, table->height()));
        return window.contains(box);
    }
    bool insideTable(QQuickItem* shown) const {
        for (QQuickItem* up = shown; up; up = up->parentItem())
            if (up->objectName() == "approvalTable") return true;
        return false;
    }
    // The list position of the row that holds the focus; -1 for none.
    int focusedRow() const {
        for (QQuickItem* up = window()->activeFocusItem(); up; up = up->parentItem())
            if (up->objectName().startsWith("proposalRow_")) return up->property("index").toInt();
        return -1;
    }
    // The focus is on the control named `name` of row `row` (-1: outside the rows), in view.
    bool focusIs(const QString& name, int row) {
        return testing::waitUntil([&] {
            QQuickItem* focused = window()->activeFocusItem();
            return focused && focused->objectName() == name && focusedRow() == row && inView(focused);
        });
    }
    std::string focusReport() const {
        QQuickItem* focused = window()->activeFocusItem();
        return QStringLiteral("focus on %1 of row %2, %3")
            .arg(focused ? focused->objectName() + "/" + focused->metaObject()->className() : "nothing")
            .arg(focusedRow())
            .arg(focused && inView(focused) ? "in view" : "not in view")
            .toStdString();
    }
    // Whether the focused control shows its ring, in view; waits for it.
    bool focusRinged() const {
        return testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); });
    }
    std::size_t shownRings() const {
        std::vector<QQuickItem*> rings;
        testing::collectShownRings(window()->contentItem(), rings);
        return rings.size();
    }
    bool previewShown() const {
        QObject* sheet = item(QStringLiteral("previewSheetLoader"))->property("item").value<QObject*>();
        return sheet && sheet->property("opened").toBool();
    }
    // The reject question's controls are in the window only while it is open.
    bool rejectQuestionShown() const {
        QQuickItem* cancel = item(QStringLiteral("rejectAllCancelButton"));
        return cancel && cancel->isVisible();
    }
    void approveByKey() {
        QTest::keyClick(window(), Qt::Key_Return, Qt::ControlModifier);
        QTest::qWait(50);
    }

    QQuickItem* table() const { return item(QStringLiteral("approvalTable")); }
    // Row `row`'s control, the list scrolled to show the row in its middle first: the list lays out
    // only the rows near its view, and a row far away moves as it lays out the rows around it.
    QQuickItem* rowControl(int row, const char* name) {
        QMetaObject::invokeMethod(table(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
        testing::waitForFrame(window());
        // Rows kept for reuse may still bear the name of the row they showed: the list names its own.
        QQuickItem* shown = nullptr;
        QMetaObject::invokeMethod(table(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown), Q_ARG(int, row));
        if (!shown) return nullptr;
        testing::waitUntilLaidOut(table(), shown);
        return shown->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    static std::vector<ApprovalProposal> fortyRows() {
        std::vector<ApprovalProposal> rows;
        for (int i = 1; i <= 40; ++i) rows.push_back(proposal(i, "name-" + std::to_string(i) + ".pdf"));
        return rows;
    }
    // Shows the table at `size` from its left side and clicks row 2's box: the box, focused and
    // unticked, or null.
    QQuickItem* clickRowTwosBoxAt(QSize size) {
        if (!showAt(size)) return nullptr;
        scrollSidewaysTo(0);
        QQuickItem* box = rowControl(2, "rowCheckBox");
        if (!box) return nullptr;
        click(box);
        const bool focused = testing::waitUntil([&] { return box->hasActiveFocus() && !session().approvalItems[2].isSelected; });
        return focused ? box : nullptr;
    }
    // Gives the window `size` and waits for a frame at that size; whether it came.
    bool showAt(QSize size) {
        window()->resize(size);
        if (!testing::waitUntil([&] { return window()->contentItem()->size() == QSizeF(size); })) return false;
        testing::waitForFrame(window());
        return true;
    }
    void scrollSidewaysTo(qreal x) {
        QMetaObject::invokeMethod(item(QStringLiteral("approvalTableView")), "scrollSidewaysTo", Q_ARG(QVariant, x));
        testing::waitForFrame(window());
    }
    // Clicks the point, after which nothing of the window may scroll; whether nothing did.
    bool clickLeavesEverythingStill(QPoint at, const std::string& what) {
        const std::vector<testing::ScrollPlace> before = testing::scrollPlaces(window());
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(testing::waitUntilScrollingRests(window())) << what;
        const QString scrolled = testing::scrolledSince(before);
        EXPECT_EQ(scrolled.toStdString(), "") << what;
        return scrolled.isEmpty();
    }
    // Scrolls the table until the control lies half under its edge and gives the middle of the half
    // that shows, where a person clicks; a null point when the table cannot scroll so.
    QPoint halfHidden(QQuickItem* control, testing::Edge edge) {
        if (!control) return {};
        return testing::halfUnderEdge(table(), control, edge).value_or(QPoint());
    }

    void screenshot(const char* name) {
        QTest::qWait(50);
        const QImage image = saveScreenshot(window(), QString::fromLatin1(name));
        EXPECT_FALSE(isBlank(image)) << name;
        EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList()) << name;
    }

    TempDir staging;
    int runs = 0;
    std::vector<ApprovalProposal> proposals;
};

TEST_F(ApprovalTableTest, AnEmptyTableOffersOnlyRejection) {
    openTable({});
    EXPECT_EQ(text("approvalCount"), QString::fromUtf8("\u00B7 0 items"));
    EXPECT_EQ(text("approvalFooterText"),
              QString::fromUtf8("Will approve 0 / 0 items \u2014 unchecked items are skipped."));
    EXPECT_FALSE(enabled("approveSelectedButton"));
    EXPECT_TRUE(enabled("rejectAllButton"));
    EXPECT_EQ(item("proposalRow_0"), nullptr);

    // Select-all asks the store to select nothing, and stays off.
    QQuickItem* selectAll = item("selectAllCheckBox");
    EXPECT_FALSE(checked(selectAll));
    click(selectAll);
    QTest::qWait(30);
    EXPECT_FALSE(checked(selectAll));

    approveByKey();
    EXPECT_EQ(session().stage, RunStage::approval);
    EXPECT_TRUE(environment.engine->approvedCalls().empty());
    screenshot("approval-table-empty");
}

TEST_F(ApprovalTableTest, SelectAllFollowsTheRowsAndTheRowsTheStore) {
    openTable({proposal(7, "a.pdf"), proposal(8, "b.pdf"), proposal(9, "c.pdf")});
    QQuickItem* selectAll = item("selectAllCheckBox");
    EXPECT_TRUE(checked(selectAll));
    EXPECT_EQ(text("approvalFooterText"),
              QString::fromUtf8("Will approve 3 / 3 items \u2014 unchecked items are skipped."));
    // The index column shows the stored number, not the row's place.
    EXPECT_EQ(inRow(0, "idxCell")->property("text").toString(), "7");
    EXPECT_EQ(inRow(2, "idxCell")->property("text").toString(), "9");

    click(inRow(1, "rowCheckBox"));
    ASSERT_TRUE(testing::waitUntil([&] { return !checked(selectAll); }));
    EXPECT_EQ(selections(), (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(checked(inRow(1, "rowCheckBox")));
    EXPECT_EQ(text("approvalFooterText"),
              QString::fromUtf8("Will approve 2 / 3 items \u2014 unchecked items are skipped."));

    click(selectAll);
    ASSERT_TRUE(testing::waitUntil([&] { return checked(selectAll); }));
    EXPECT_EQ(selections(), (std::vector<bool>{true, true, true}));

    // At 3 of 3 a click clears every row, and nothing is left to approve.
    click(selectAll);
    ASSERT_TRUE(testing::waitUntil([&] { return !checked(selectAll); }));
    EXPECT_EQ(selections(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(enabled("approveSelectedButton"));
    approveByKey();
    EXPECT_TRUE(environment.engine->approvedCalls().empty());
}

TEST_F(ApprovalTableTest, TypingWritesEachKeystrokeAndKeepsTheCursorThroughRepublishes) {
    openTable({proposal(1, "one.pdf"), proposal(2, ""), proposal(3, "three.pdf")});
    QQuickItem* field = inRow(1, "proposedNameField");
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(onScreen(field));
    scrollToTheRight();
    ASSERT_TRUE(onScreen(field));
    ASSERT_TRUE(onScreen(item("approveSelectedButton")));
    click(field);
    ASSERT_TRUE(testing::waitUntil([&] { return field->hasActiveFocus(); }));

    QSignalSpy published(&dashboard(), &DashboardStore::selectedRunSessionChanged);
    const char* typed[] = {"a", "ab", "ab "};
    for (int key = 0; key < 3; ++key) {
        QTest::keyClick(window(), "ab "[key]);
        EXPECT_EQ(published.count(), key + 1) << typed[key];
        EXPECT_EQ(session().approvalItems[1].proposedName, typed[key]);
        EXPECT_TRUE(field->hasActiveFocus());
        EXPECT_EQ(field->property("cursorPosition").toInt(), key + 1);
    }
    // The trailing space is kept, and the first row is untouched.
    EXPECT_EQ(session().approvalItems[1].proposedName, "ab ");
    EXPECT_EQ(session().approvalItems[0].proposedName, "one.pdf");

    // A republish that adds a row leaves the field, its focus and its cursor alone.
    FlowRunSession grown = session();
    grown.approvalItems.push_back(proposal(4, "four.pdf"));
    dashboard().handleRunEvent(SessionUpdatedEvent{grown}, "receipts");
    ASSERT_TRUE(testing::waitUntil([&] { return inRow(3, "proposedNameField") != nullptr; }));
    EXPECT_EQ(inRow(1, "proposedNameField"), field);
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("cursorPosition").toInt(), 3);
    EXPECT_EQ(text("approvalCount"), QString::fromUtf8("\u00B7 4 items"));
    QTest::keyClick(window(), 'x');
    EXPECT_EQ(session().approvalItems[1].proposedName, "ab x");
    EXPECT_EQ(field->property("text").toString(), "ab x");
}

TEST_F(ApprovalTableTest, SelectedRowsWithNamesFilingRefusesHoldTheApprovalBack) {
    openTable({proposal(1, "one.pdf"), proposal(2, "two.pdf")});
    const QString rowID = QString::fromStdString(session().approvalItems[0].id.text());
    const std::string badNames[] = {"", ".", "..", "a/b", std::string(256, 'n'), "a\x01" "b"};
    for (const std::string& name : badNames) {
        dashboard().updateApprovalProposal("receipts", rowID, QString::fromStdString(name));
        dashboard().updateApprovalSelection("receipts", rowID, true);
        ASSERT_TRUE(testing::waitUntil([&] { return inRow(0, "nameWarning")->isVisible(); })) << name;
        EXPECT_FALSE(enabled("approveSelectedButton")) << name;
        EXPECT_TRUE(text("approvalFooterText").endsWith(QString::fromUtf8(" \u00B7 1 names to fix"))) << name;
        EXPECT_FALSE(inRow(1, "nameWarning")->isVisible());
        approveByKey();
        EXPECT_TRUE(environment.engine->approvedCalls().empty()) << name;

        // An unticked row never blocks.
        dashboard().updateApprovalSelection("receipts", rowID, false);
        ASSERT_TRUE(testing::waitUntil([&] { return !inRow(0, "nameWarning")->isVisible(); })) << name;
        EXPECT_TRUE(enabled("approveSelectedButton")) << name;
        EXPECT_FALSE(text("approvalFooterText").contains("names to fix")) << name;
    }
    // Stored as typed all the same.
    EXPECT_EQ(session().approvalItems[0].proposedName, "a\x01" "b");
    dashboard().updateApprovalSelection("receipts", rowID, true);
    ASSERT_TRUE(testing::waitUntil([&] { return inRow(0, "nameWarning")->isVisible(); }));
    scrollToTheRight();
    screenshot("approval-table-names-to-fix");
}

TEST_F(ApprovalTableTest, PreviewOpensACopyOnlyForARowWithAPath) {
    ApprovalProposal none = proposal(1, "one.pdf");
    ApprovalProposal empty = proposal(2, "two.pdf");
    empty.previewPath = "";
    empty.emailPreviewText = "Thanks for your order.";
    openTable({none, empty});
    EXPECT_FALSE(inRow(0, "previewButton")->isEnabled());
    ASSERT_TRUE(inRow(1, "previewButton")->isEnabled());
    scrollToTheRight();

    click(inRow(1, "previewButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return item("previewSheetLoader")->property("active").toBool(); }));
    QQuickItem* loader = item("previewSheetLoader");
    QObject* sheet = loader->property("item").value<QObject*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return sheet->property("opened").toBool(); }));
    EXPECT_EQ(sheet->property("item").toMap().value("originalName").toString(), "attachment-2.pdf");
    // A copy: a later edit of the row does not reach the open sheet.
    dashboard().updateApprovalProposal("receipts", QString::fromStdString(session().approvalItems[1].id.text()),
                                       "renamed.pdf");
    EXPECT_EQ(sheet->property("item").toMap().value("proposedName").toString(), "two.pdf");

    // The approve shortcut stays off while the sheet is open.
    approveByKey();
    EXPECT_EQ(session().stage, RunStage::approval);
    EXPECT_TRUE(environment.engine->approvedCalls().empty());

    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return !loader->property("active").toBool(); }));
}

TEST_F(ApprovalTableTest, RejectAllAsksFirstAndCancelChangesNothing) {
    openTable({proposal(1, "one.pdf")});
    EXPECT_EQ(text("approvalCount"), QString::fromUtf8("\u00B7 1 items"));
    scrollToTheRight();
    click(item("rejectAllButton"));
    QQuickItem* cancel = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (cancel = item("rejectAllCancelButton")) && cancel->isVisible(); }));
    EXPECT_EQ(text("rejectAllTitle"), "Reject all proposals?");
    screenshot("approval-table-reject");

    // The approve shortcut stays off while the question is open: the keystroke reaches the
    // focused Cancel, the safe answer, and nothing is approved.
    approveByKey();
    EXPECT_TRUE(environment.engine->approvedCalls().empty());
    ASSERT_TRUE(testing::waitUntil([&] { return !rejectQuestionShown(); }));
    EXPECT_EQ(session().stage, RunStage::approval);

    click(item("rejectAllButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return (cancel = item("rejectAllCancelButton")) && cancel->isVisible(); }));
    click(cancel);
    ASSERT_TRUE(testing::waitUntil([&] { return !rejectQuestionShown(); }));
    QTest::qWait(100);
    EXPECT_EQ(session().stage, RunStage::approval);
    EXPECT_TRUE(dashboard().auditEntries().empty());

    click(item("rejectAllButton"));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        return (confirm = item("rejectAllConfirmButton")) && confirm->isVisible();
    }));
    click(confirm);
    // The run ends with its rejection on record, and the table goes.
    ASSERT_TRUE(testing::waitUntil([&] { return !dashboard().auditEntries().empty(); }));
    ASSERT_TRUE(testing::waitUntil([&] { return item("approvalTableView") == nullptr; }));
    QTest::qWait(100);
    ASSERT_EQ(dashboard().auditEntries().size(), std::size_t{1});
    EXPECT_EQ(dashboard().auditEntries().front().status, "Rejected");
    EXPECT_TRUE(environment.engine->approvedCalls().empty());
}

TEST_F(ApprovalTableTest, TheShortcutApprovesTheTickedRowsOnce) {
    openTable({proposal(1, "one.pdf"), proposal(2, "two.pdf", false), proposal(3, "three.pdf")});
    EXPECT_EQ(text("approveSelectedButton"), QString::fromUtf8("Approve selected (Ctrl+\u21A9)"));
    screenshot("approval-table");
    QTest::keyClick(window(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().runSession("receipts") &&
                                             session().stage == RunStage::complete; }));
    QTest::qWait(100);
    const auto approved = environment.engine->approvedCalls();
    ASSERT_EQ(approved.size(), std::size_t{1});
    ASSERT_EQ(approved.front().size(), std::size_t{2});
    EXPECT_EQ(approved.front()[0].proposedName, "one.pdf");
    EXPECT_EQ(approved.front()[1].proposedName, "three.pdf");
    EXPECT_TRUE(item("completionSummaryView") != nullptr);
}

// A click on a control half under an edge of the table, on the half that shows, acts on that
// control and leaves the table where it is, so that a second click at the same point hits it
// again: a row's box and name field half under the bottom and the top edge, the select-all box
// under the top, "Preview" and "Reject all" (their sheet and question closed by clicks too), and a
// name field and a "Preview" half past the card's right side. At the sizes the window is used at.
TEST_F(ApprovalTableTest, AClickOnAControlHalfUnderAnEdgeLeavesTheTableWhereItIs) {
    std::vector<ApprovalProposal> rows;
    for (int i = 1; i <= 40; ++i) {
        rows.push_back(proposal(i, "name-" + std::to_string(i) + ".pdf"));
        if (i % 2 == 1) rows.back().previewPath = "";
    }
    openTable(rows);
    QQuickItem* view = item("approvalTableView");
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        ASSERT_TRUE(showAt(size));
        scrollSidewaysTo(0);
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());

        // Row boxes: each click ticks or unticks the same row.
        for (const auto& [row, edge] : {std::pair{16, testing::Edge::bottom}, std::pair{24, testing::Edge::top}}) {
            const std::string what = at + ", the box of row " + std::to_string(row) + " half under the " +
                                     testing::edgeName(edge) + " edge";
            const QPoint point = halfHidden(rowControl(row, "rowCheckBox"), edge);
            ASSERT_FALSE(point.isNull()) << what;
            ASSERT_TRUE(session().approvalItems[row].isSelected) << what;
            clickLeavesEverythingStill(point, what + ", first click");
            ASSERT_TRUE(testing::waitUntil([&] { return !session().approvalItems[row].isSelected; })) << what;
            clickLeavesEverythingStill(point, what + ", second click");
            ASSERT_TRUE(testing::waitUntil([&] { return session().approvalItems[row].isSelected; })) << what;
            if (edge == testing::Edge::bottom) screenshot(("approval-table-two-clicks-on-a-half-hidden-box-" + at).c_str());
        }
        // The select-all box, half under the top edge.
        {
            const std::string what = at + ", the select-all box half under the top edge";
            const QPoint point = halfHidden(item("selectAllCheckBox"), testing::Edge::top);
            ASSERT_FALSE(point.isNull()) << what;
            clickLeavesEverythingStill(point, what + ", first click");
            ASSERT_TRUE(testing::waitUntil([&] { return selections() == std::vector<bool>(40, false); })) << what;
            clickLeavesEverythingStill(point, what + ", second click");
            ASSERT_TRUE(testing::waitUntil([&] { return selections() == std::vector<bool>(40, true); })) << what;
        }

        // Out on the right, where the names and the footer's buttons are.
        scrollSidewaysTo(view->property("maxContentX").toReal());
        for (const auto& [row, edge] : {std::pair{18, testing::Edge::bottom}, std::pair{26, testing::Edge::top}}) {
            const std::string what = at + ", the name field of row " + std::to_string(row) + " half under the " +
                                     testing::edgeName(edge) + " edge";
            QQuickItem* field = rowControl(row, "proposedNameField");
            const QPoint point = halfHidden(field, edge);
            ASSERT_FALSE(point.isNull()) << what;
            clickLeavesEverythingStill(point, what + ", first click");
            EXPECT_TRUE(testing::waitUntil([&] { return field->hasActiveFocus(); })) << what;
            clickLeavesEverythingStill(point, what + ", second click");
            EXPECT_TRUE(field->hasActiveFocus()) << what;
        }
        // "Preview" opens its sheet, which a click closes: neither moves the table.
        const auto closePreviewByClick = [&](const std::vector<testing::ScrollPlace>& before, const std::string& what) {
            QQuickItem* loader = item("previewSheetLoader");
            QQuickItem* close = nullptr;
            ASSERT_TRUE(testing::waitUntil([&] {
                close = item("closeButton");
                return close && close->isVisible() && testing::waitUntilStill(close);
            })) << what;
            click(close);
            ASSERT_TRUE(testing::waitUntil([&] { return !loader->property("active").toBool(); })) << what;
            EXPECT_TRUE(testing::waitUntilScrollingRests(window()));
            EXPECT_EQ(testing::scrolledSince(before).toStdString(), "") << what << ", its sheet closed by a click";
        };
        {
            const std::string what = at + ", \"Preview\" of row 20 half under the bottom edge";
            const QPoint point = halfHidden(rowControl(20, "previewButton"), testing::Edge::bottom);
            ASSERT_FALSE(point.isNull()) << what;
            const std::vector<testing::ScrollPlace> before = testing::scrollPlaces(window());
            clickLeavesEverythingStill(point, what);
            closePreviewByClick(before, what);
        }
        {
            const std::string what = at + ", \"Reject all\" half under the bottom edge";
            table()->setProperty("contentY", testing::bottomExtent(table()));
            testing::waitForFrame(window());
            const QPoint point = halfHidden(item("rejectAllButton"), testing::Edge::bottom);
            ASSERT_FALSE(point.isNull()) << what;
            const std::vector<testing::ScrollPlace> before = testing::scrollPlaces(window());
            clickLeavesEverythingStill(point, what);
            ASSERT_TRUE(testing::waitUntil([&] { return rejectQuestionShown(); })) << what;
            click(item("rejectAllCancelButton"));
            ASSERT_TRUE(testing::waitUntil([&] { return !rejectQuestionShown(); })) << what;
            EXPECT_TRUE(testing::waitUntilScrollingRests(window()));
            EXPECT_EQ(testing::scrolledSince(before).toStdString(), "") << what << ", its question closed by a click";
        }
        // A name field and a "Preview" half past the card's right side: the table does not turn
        // sideways to them.
        for (const auto& [row, name] : {std::pair{22, "proposedNameField"}, std::pair{20, "previewButton"}}) {
            const std::string what =
                at + ", " + name + " of row " + std::to_string(row) + " half past the card's right side";
            QQuickItem* control = rowControl(row, name);
            ASSERT_NE(control, nullptr) << what;
            const QRectF card = table()->mapRectToScene(
                QRectF(32, 0, view->property("cardWidth").toReal(), table()->height()));
            const qreal middle = testing::sceneBox(control).center().x();
            scrollSidewaysTo(view->property("contentX").toReal() + middle - card.right());
            const QRectF shown = testing::shownPart(control);
            ASSERT_GT(shown.width(), 8) << what;
            ASSERT_LT(shown.width(), control->width() - 8) << what;
            const std::vector<testing::ScrollPlace> before = testing::scrollPlaces(window());
            clickLeavesEverythingStill(shown.center().toPoint(), what);
            if (control->objectName() != "previewButton") {
                EXPECT_TRUE(testing::waitUntil([&] { return control->hasActiveFocus(); })) << what;
                continue;
            }
            // Closed by Escape: the focus goes back to "Preview", unringed, the table stays where
            // it was, sideways too, and a click at the same point opens the sheet again.
            ASSERT_TRUE(testing::waitUntil([&] { return previewShown(); })) << what;
            QTest::keyClick(window(), Qt::Key_Escape);
            ASSERT_TRUE(testing::waitUntil([&] { return !item("previewSheetLoader")->property("active").toBool(); }))
                << what;
            EXPECT_TRUE(testing::waitUntilScrollingRests(window()));
            EXPECT_EQ(testing::scrolledSince(before).toStdString(), "") << what << ", its sheet closed by Escape";
            EXPECT_TRUE(control->hasActiveFocus()) << what << ": " << focusReport();
            testing::waitForFrame(window());
            EXPECT_EQ(shownRings(), 0u) << what << ": Escape on a sheet a click opened left a ring";
            screenshot(("approval-table-escape-on-a-preview-opened-at-its-right-edge-" + at).c_str());
            clickLeavesEverythingStill(shown.center().toPoint(), what + ", clicked after Escape");
            EXPECT_TRUE(testing::waitUntil([&] { return previewShown(); })) << what << ": the click after Escape missed";
            closePreviewByClick(before, what);
        }
    }
    EXPECT_EQ(session().stage, RunStage::approval);
    EXPECT_TRUE(environment.engine->approvedCalls().empty());
}

// Keys only, over more rows than fit: Tab enters the table at select-all and walks each row's
// controls in reading order; Down, Page Down, End, Home and Up go to the same control of another
// row; after every key the focused control is wholly in the card's window. Space ticks the focused
// box and Enter on "Preview" opens that row's attachment.
TEST_F(ApprovalTableTest, TheKeyboardWalksTheTableAndTheTableFollowsTheFocus) {
    std::vector<ApprovalProposal> rows;
    for (int i = 1; i <= 40; ++i) {
        rows.push_back(proposal(i, "name-" + std::to_string(i) + ".pdf"));
        // Every other row has an attachment to preview, so its row has three controls.
        if (i % 2 == 1) rows.back().previewPath = "";
    }
    openTable(rows);
    window()->resize(1100, 760);
    testing::waitForFrame(window());

    QQuickItem* selectAll = item("selectAllCheckBox");
    for (int i = 0; i < 40 && !selectAll->hasActiveFocus(); ++i) QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIs("selectAllCheckBox", -1)) << focusReport();
    // Reading order, row by row, past the bottom of the window.
    for (int row = 0; row < 16; ++row) {
        QStringList controls = {"rowCheckBox", "previewButton", "proposedNameField"};
        if (row % 2 == 1) controls.removeAt(1);
        for (const QString& control : controls) {
            QTest::keyClick(window(), Qt::Key_Tab);
            ASSERT_TRUE(focusIs(control, row)) << control.toStdString() << " of row " << row << ": " << focusReport();
        }
    }
    // Down the name column: the cursor stays in a name field, and the field in view.
    for (int row = 16; row < 20; ++row) {
        QTest::keyClick(window(), Qt::Key_Down);
        ASSERT_TRUE(focusIs("proposedNameField", row)) << focusReport();
    }
    QTest::keyClick(window(), Qt::Key_PageDown);
    ASSERT_TRUE(testing::waitUntil([&] { return focusedRow() > 22; })) << focusReport();
    ASSERT_TRUE(focusIs("proposedNameField", focusedRow())) << focusReport();
    // Home and End stay with the field's own text.
    const int nameRow = focusedRow();
    QTest::keyClick(window(), Qt::Key_End);
    QTest::keyClick(window(), Qt::Key_Home);
    EXPECT_TRUE(focusIs("proposedNameField", nameRow)) << focusReport();

    QTest::keyClick(window(), Qt::Key_Backtab);
    ASSERT_TRUE(focusIs(nameRow % 2 == 0 ? "previewButton" : "rowCheckBox", nameRow)) << focusReport();
    QTest::keyClick(window(), Qt::Key_End);
    ASSERT_TRUE(focusIs(nameRow % 2 == 0 ? "previewButton" : "rowCheckBox", 39)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Home);
    ASSERT_TRUE(focusIs(nameRow % 2 == 0 ? "previewButton" : "rowCheckBox", 0)) << focusReport();
    if (nameRow % 2 == 0) {
        // Enter on a row's Preview opens that row's attachment; closing it gives the focus back.
        QTest::keyClick(window(), Qt::Key_Return);
        QQuickItem* loader = item("previewSheetLoader");
        ASSERT_TRUE(testing::waitUntil([&] { return loader->property("active").toBool(); }));
        EXPECT_EQ(loader->property("item").value<QObject*>()->property("item").toMap().value("originalName"),
                  "attachment-1.pdf");
        QTest::keyClick(window(), Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !loader->property("active").toBool(); }));
        ASSERT_TRUE(focusIs("previewButton", 0)) << focusReport();
        QTest::keyClick(window(), Qt::Key_Backtab);
    }
    ASSERT_TRUE(focusIs("rowCheckBox", 0)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Space);
    ASSERT_TRUE(testing::waitUntil([&] { return !session().approvalItems[0].isSelected; }));
    QTest::keyClick(window(), Qt::Key_Up);
    ASSERT_TRUE(focusIs("selectAllCheckBox", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Down);
    ASSERT_TRUE(focusIs("rowCheckBox", 0)) << focusReport();

    // A focused name field scrolled away under the wheel keeps its row: typing edits that row.
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIs("proposedNameField", 2)) << focusReport();
    QQuickItem* table = item("approvalTable");
    for (int i = 0; i < 25; ++i) testing::wheel(window(), table->mapToScene(QPointF(200, 300)), -120);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return !inView(window()->activeFocusItem()) && !table->property("moving").toBool(); }));
    QTest::keyClick(window(), 'x');
    EXPECT_EQ(session().approvalItems[2].proposedName, "name-3.pdfx");
    for (std::size_t i = 0; i < session().approvalItems.size(); ++i) {
        if (i == 2) continue;
        EXPECT_EQ(session().approvalItems[i].proposedName, "name-" + std::to_string(i + 1) + ".pdf") << i;
    }
    QTest::keyClick(window(), Qt::Key_Down);
    ASSERT_TRUE(focusIs("proposedNameField", 3)) << focusReport();

    // From the last row to the footer's buttons, then out of the table and back.
    QTest::keyClick(window(), Qt::Key_End);  // in the field: its text's end
    QTest::keyClick(window(), Qt::Key_Backtab);
    QTest::keyClick(window(), Qt::Key_End);
    ASSERT_TRUE(focusIs("rowCheckBox", 39)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIs("proposedNameField", 39)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIs("rejectAllButton", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIs("approveSelectedButton", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(testing::waitUntil([&] { return !insideTable(window()->activeFocusItem()); })) << focusReport();
    QTest::keyClick(window(), Qt::Key_Backtab);
    ASSERT_TRUE(focusIs("approveSelectedButton", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Backtab);
    QTest::keyClick(window(), Qt::Key_Backtab);
    ASSERT_TRUE(focusIs("proposedNameField", 39)) << focusReport();
    EXPECT_EQ(session().stage, RunStage::approval);
    screenshot("approval-table-keyboard");
}

// Wherever the wheel took the table since, a key shows the control it moves to or acts on, in view
// with its ring when the keys gave it the focus: Tab and Backtab from a row's "Preview" to the
// row's other controls, Enter on "Preview" under the sheet it opens, and Space on a box that a
// click focused, which ticks that row's box, not another's. The click itself leaves the table still.
TEST_F(ApprovalTableTest, AKeyShowsTheControlItMovesToOrActsOnWhereverTheWheelTookTheTable) {
    std::vector<ApprovalProposal> rows;
    for (int i = 1; i <= 40; ++i) {
        rows.push_back(proposal(i, "name-" + std::to_string(i) + ".pdf"));
        rows.back().previewPath = "";
    }
    openTable(rows);
    // Turns the wheel over the table a notch at a time, at least `notches` notches and on until the
    // control lies out of the card's window; whether it does then, the table at rest.
    const auto wheelAway = [&](QQuickItem* control, int notches, int delta) {
        for (int notch = 0; notch < 60; ++notch) {
            if (notch >= notches && !inView(control)) return true;
            testing::wheel(window(), table()->mapToScene(QPointF(200, table()->height() / 2)), delta);
            if (!testing::waitUntil([&] { return !table()->property("moving").toBool(); })) return false;
        }
        return !inView(control);
    };
    const auto ringedInView = [&](const QString& name, int row) {
        return focusIs(name, row) && testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); });
    };
    QQuickItem* loader = item("previewSheetLoader");
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        ASSERT_TRUE(showAt(size));
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());

        // By keys to row 19's "Preview", down the column from row 0's.
        scrollSidewaysTo(0);
        QMetaObject::invokeMethod(table(), "positionViewAtBeginning");
        item("selectAllCheckBox")->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focusIs("selectAllCheckBox", -1)) << at << ": " << focusReport();
        QTest::keyClick(window(), Qt::Key_Tab);
        QTest::keyClick(window(), Qt::Key_Tab);
        for (int row = 1; row <= 19; ++row) QTest::keyClick(window(), Qt::Key_Down);
        ASSERT_TRUE(ringedInView("previewButton", 19)) << at << ": " << focusReport();
        struct Move {
            Qt::Key key;
            int wheelDelta;
            const char* lands;
        };
        for (const Move& move : {Move{Qt::Key_Tab, 120, "proposedNameField"}, Move{Qt::Key_Backtab, -120, "rowCheckBox"}}) {
            const std::string what = at + ", " + (move.key == Qt::Key_Tab ? "Tab" : "Backtab") + " from row 19's Preview";
            QQuickItem* preview = window()->activeFocusItem();
            ASSERT_EQ(preview->objectName(), "previewButton") << what;
            ASSERT_TRUE(wheelAway(preview, 10, move.wheelDelta)) << what;
            QTest::keyClick(window(), move.key, move.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            EXPECT_TRUE(ringedInView(move.lands, 19)) << what << ": " << focusReport();
            // Back to "Preview", which the key shows again.
            QTest::keyClick(window(), move.key == Qt::Key_Tab ? Qt::Key_Backtab : Qt::Key_Tab,
                            move.key == Qt::Key_Tab ? Qt::ShiftModifier : Qt::NoModifier);
            ASSERT_TRUE(ringedInView("previewButton", 19)) << what << ": " << focusReport();
        }
        {
            const std::string what = at + ", Enter on row 19's Preview";
            QQuickItem* preview = window()->activeFocusItem();
            ASSERT_TRUE(wheelAway(preview, 10, 120)) << what;
            QTest::keyClick(window(), Qt::Key_Return);
            ASSERT_TRUE(testing::waitUntil([&] { return loader->property("active").toBool(); })) << what;
            EXPECT_EQ(loader->property("item").value<QObject*>()->property("item").toMap().value("originalName"),
                      "attachment-20.pdf")
                << what;
            EXPECT_TRUE(inView(preview)) << what << ": the sheet opened over a table turned away from it";
            QTest::keyClick(window(), Qt::Key_Escape);
            ASSERT_TRUE(testing::waitUntil([&] { return !loader->property("active").toBool(); })) << what;
            ASSERT_TRUE(ringedInView("previewButton", 19)) << what << ": " << focusReport();
        }

        // By a click on row 3's box, which unticks it and leaves the table where it is.
        scrollSidewaysTo(0);
        {
            const std::string what = at + ", Space on row 3's box focused by a click";
            QQuickItem* box = rowControl(3, "rowCheckBox");
            ASSERT_NE(box, nullptr) << what;
            ASSERT_TRUE(session().approvalItems[3].isSelected) << what;
            clickLeavesEverythingStill(testing::sceneBox(box).center().toPoint(), what + ", the click");
            ASSERT_TRUE(testing::waitUntil([&] { return !session().approvalItems[3].isSelected; })) << what;
            ASSERT_TRUE(box->hasActiveFocus()) << what << ": " << focusReport();
            EXPECT_EQ(shownRings(), 0u) << what << ": the click left a ring";
            ASSERT_TRUE(wheelAway(box, 5, -120)) << what;
            QTest::keyClick(window(), Qt::Key_Space);
            EXPECT_TRUE(testing::waitUntil([&] { return session().approvalItems[3].isSelected; })) << what;
            EXPECT_TRUE(focusIs("rowCheckBox", 3)) << what << ": " << focusReport();
            EXPECT_TRUE(focusRinged()) << what << ": " << testing::focusFault(window()).toStdString();
            EXPECT_EQ(selections(), std::vector<bool>(40, true)) << what;
            screenshot(("approval-table-space-on-a-wheeled-away-box-" + at).c_str());
        }
    }
    EXPECT_EQ(session().stage, RunStage::approval);
}

// A key on a control that a click focused shows it sideways as well, wherever the sideways wheel
// turned the table since, and rings it, which the click did not: Space on a row's box, a letter in
// a name field, and a key that only moves a name field's cursor.
TEST_F(ApprovalTableTest, AKeyOnAClickedControlTurnsTheTableSidewaysBackToIt) {
    std::vector<ApprovalProposal> rows;
    for (int i = 1; i <= 6; ++i) rows.push_back(proposal(i, "name-" + std::to_string(i) + ".pdf"));
    openTable(rows);
    QQuickItem* view = item("approvalTableView");
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        ASSERT_TRUE(showAt(size));
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        const qreal farRight = view->property("maxContentX").toReal();
        ASSERT_GT(farRight, 100) << at << ": the table does not scroll sideways";
        {
            const std::string what = at + ", Space on row 2's box";
            scrollSidewaysTo(0);
            QQuickItem* box = rowControl(2, "rowCheckBox");
            ASSERT_NE(box, nullptr) << what;
            const bool ticked = session().approvalItems[2].isSelected;
            clickLeavesEverythingStill(testing::sceneBox(box).center().toPoint(), what + ", the click");
            ASSERT_TRUE(testing::waitUntil([&] { return session().approvalItems[2].isSelected != ticked; })) << what;
            EXPECT_EQ(shownRings(), 0u) << what << ": the click left a ring";
            scrollSidewaysTo(farRight);
            ASSERT_FALSE(inView(box)) << what;
            QTest::keyClick(window(), Qt::Key_Space);
            EXPECT_TRUE(testing::waitUntil([&] { return session().approvalItems[2].isSelected == ticked; })) << what;
            EXPECT_TRUE(testing::waitUntil([&] { return inView(box); })) << what;
            EXPECT_TRUE(focusRinged()) << what << ": " << testing::focusFault(window()).toStdString();
            screenshot(("approval-table-space-on-a-clicked-box-" + at).c_str());
        }
        {
            const std::string what = at + ", a letter in row 4's name field";
            scrollSidewaysTo(farRight);
            QQuickItem* field = rowControl(4, "proposedNameField");
            ASSERT_NE(field, nullptr) << what;
            clickLeavesEverythingStill(testing::sceneBox(field).center().toPoint(), what + ", the click");
            ASSERT_TRUE(testing::waitUntil([&] { return field->hasActiveFocus(); })) << what;
            EXPECT_EQ(shownRings(), 0u) << what << ": the click left a ring";
            scrollSidewaysTo(0);
            ASSERT_FALSE(inView(field)) << what;
            QTest::keyClick(window(), Qt::Key_X);
            EXPECT_TRUE(testing::waitUntil([&] { return inView(field); })) << what;
            EXPECT_TRUE(field->property("text").toString().contains('x')) << what;
            EXPECT_TRUE(focusRinged()) << what << ": " << testing::focusFault(window()).toStdString();
            screenshot(("approval-table-letter-in-a-name-field-wheeled-away-sideways-" + at).c_str());
        }
        {
            // A key that only moves the text cursor acts on the field too.
            const std::string what = at + ", Left in row 5's name field";
            QQuickItem* field = rowControl(5, "proposedNameField");
            ASSERT_NE(field, nullptr) << what;
            scrollSidewaysTo(farRight);
            clickLeavesEverythingStill(testing::sceneBox(field).center().toPoint(), what + ", the click");
            ASSERT_TRUE(testing::waitUntil([&] { return field->hasActiveFocus(); })) << what;
            EXPECT_EQ(shownRings(), 0u) << what << ": the click left a ring";
            const int cursor = field->property("cursorPosition").toInt();
            QTest::keyClick(window(), Qt::Key_Left);
            EXPECT_TRUE(testing::waitUntil([&] { return field->property("cursorPosition").toInt() == cursor - 1; })) << what;
            EXPECT_TRUE(focusRinged()) << what << ": " << testing::focusFault(window()).toStdString();
        }
    }
}

// After a click on no control of the table (its padding beside the card), the keys go on from
// there, as on any page: the table takes the focus from the box that a click focused before,
// unringed and with nothing scrolled, and Down, Page Down and Space scroll it on every press to its
// end, Up, Page Up and Shift+Space back to its start, End and Home to either end, the table ringed.
// Space ticks no box. At 1100×760 and 1280×820.
TEST_F(ApprovalTableTest, AClickOnNoControlGivesTheTableTheKeys) {
    openTable(fortyRows());
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        QQuickItem* box = clickRowTwosBoxAt(size);
        ASSERT_NE(box, nullptr) << at << ": " << focusReport();
        const std::vector<bool> ticks = selections();

        const QRectF shown = testing::sceneBox(table());
        const QPoint blank(int(shown.left()) + 10, int(shown.center().y()));
        const std::vector<testing::ScrollPlace> before = testing::scrollPlaces(window());
        const QPointer<QQuickItem> taker = testing::clickAndTakePress(window(), blank);
        ASSERT_EQ(taker.data(), table()) << at << ": the press went to " << testing::itemPath(taker).toStdString();
        EXPECT_EQ(window()->activeFocusItem(), table()) << at << ": " << focusReport();
        EXPECT_TRUE(testing::waitUntilScrollingRests(window()));
        EXPECT_EQ(testing::scrolledSince(before).toStdString(), "") << at;
        EXPECT_EQ(shownRings(), 0u) << at << ": the click left a ring";

        testing::pressUntilTheEnd(window(), table(), {{Qt::Key_Down, Qt::NoModifier, "Down"}, {Qt::Key_PageDown, Qt::NoModifier, "Page Down"},
                                  {Qt::Key_Space, Qt::NoModifier, "Space"}}, true, at);
        screenshot(("approval-table-keys-after-a-click-on-no-control-" + at).c_str());
        testing::pressUntilTheEnd(window(), table(), {{Qt::Key_Up, Qt::NoModifier, "Up"}, {Qt::Key_PageUp, Qt::NoModifier, "Page Up"},
                                  {Qt::Key_Space, Qt::ShiftModifier, "Shift+Space"}}, false, at);
        testing::pressUntilTheEnd(window(), table(), {{Qt::Key_End, Qt::NoModifier, "End"}}, true, at);
        testing::pressUntilTheEnd(window(), table(), {{Qt::Key_Home, Qt::NoModifier, "Home"}}, false, at);
        EXPECT_EQ(selections(), ticks) << at << ": a key ticked or unticked a box";
        dashboard().updateAllApprovalSelections("receipts", true);
    }
    EXPECT_EQ(session().stage, RunStage::approval);
}

// A cell's text is there to read and copy: after a click on it the keys act exactly as after a click
// on the row's blank space beside it. From row 2's box, clicked, a click on row 3's sender, subject
// or original name, then Down three times, Space, Page Down, Up and Tab: every key moves the table
// and the focus as after a click on the row above its cells, the focus stays on the table until
// Tab, which moves it as from there, and no box is ticked.
TEST_F(ApprovalTableTest, AClickOnACellsTextGivesTheTableTheKeysAsAClickBesideIt) {
    openTable(fortyRows());
    const std::vector<testing::KeyPress> keys = {
        {Qt::Key_Down, Qt::NoModifier, "Down"},         {Qt::Key_Down, Qt::NoModifier, "Down"},
        {Qt::Key_Down, Qt::NoModifier, "Down"},         {Qt::Key_Space, Qt::NoModifier, "Space"},
        {Qt::Key_PageDown, Qt::NoModifier, "Page Down"}, {Qt::Key_Up, Qt::NoModifier, "Up"},
        {Qt::Key_Tab, Qt::NoModifier, "Tab"}};
    // Where the table stands after each key, what has the focus, and what rings; a screenshot after
    // Space when `shot` names one.
    const auto trace = [&](const std::string& at, const std::string& shot) {
        std::vector<std::string> steps;
        for (const testing::KeyPress& key : keys) {
            const qreal from = table()->property("contentY").toReal();
            QTest::keyClick(window(), key.key, key.modifiers);
            if (key.key != Qt::Key_Tab) {
                EXPECT_TRUE(testing::waitUntil([&] { return table()->property("contentY").toReal() != from; }))
                    << at << ", " << key.name << " left the table at " << from;
            }
            EXPECT_TRUE(testing::waitUntilScrollingRests(window())) << at;
            EXPECT_TRUE(focusRinged()) << at << ", " << key.name << ": " << testing::focusFault(window()).toStdString();
            if (key.key != Qt::Key_Tab) {
                EXPECT_EQ(window()->activeFocusItem(), table()) << at << ", " << key.name << ": " << focusReport();
            }
            steps.push_back(std::string(key.name) + " to " + std::to_string(table()->property("contentY").toReal()) +
                            ", " + focusReport() + ", rings " + std::to_string(shownRings()));
            if (key.key == Qt::Key_Space && !shot.empty()) screenshot(shot.c_str());
        }
        return steps;
    };
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        for (const char* cell : {"senderCell", "subjectCell", "originalCell"}) {
            const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", " + cell;
            std::vector<std::vector<std::string>> traces;
            for (const bool onText : {false, true}) {
                dashboard().updateAllApprovalSelections("receipts", true);
                ASSERT_NE(clickRowTwosBoxAt(size), nullptr) << at << ": " << focusReport();
                const std::vector<bool> ticks = selections();
                QQuickItem* text = rowControl(3, cell);
                ASSERT_NE(text, nullptr) << at;
                const QRectF shown = testing::shownPart(text);
                ASSERT_GT(shown.width(), 16) << at << ": the cell is out of sight";
                // On the text's first line, or on the row's padding above it.
                const QPoint point(int(shown.left()) + 8, int(shown.top()) + (onText ? 6 : -7));
                const std::string what = at + (onText ? ", on the text" : ", above the text");
                const std::vector<testing::ScrollPlace> before = testing::scrollPlaces(window());
                const QPointer<QQuickItem> taker = testing::clickAndTakePress(window(), point);
                ASSERT_EQ(taker.data(), onText ? text : table()) << what << ": the press went to " << testing::itemPath(taker).toStdString();
                EXPECT_TRUE(testing::waitUntilScrollingRests(window())) << what;
                EXPECT_EQ(testing::scrolledSince(before).toStdString(), "") << what;
                EXPECT_EQ(shownRings(), 0u) << what << ": the click left a ring";
                const bool shoot = onText && std::string(cell) == "subjectCell";
                traces.push_back(trace(what, shoot ? "approval-table-three-downs-and-space-after-a-click-on-a-subject-" +
                                                         at.substr(0, at.find(',')) : ""));
                EXPECT_EQ(selections(), ticks) << what << ": a key ticked or unticked a box";
            }
            EXPECT_EQ(traces[1], traces[0]) << at;
        }
    }
    EXPECT_EQ(session().stage, RunStage::approval);
}

// A drag on the table's scroll bar scrolls it and leaves the focus where it was, as a scroll bar
// does in any application: the next Space still ticks the box clicked before.
TEST_F(ApprovalTableTest, ADragOnTheScrollBarLeavesTheFocusWhereItWas) {
    openTable(fortyRows());
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        QQuickItem* box = clickRowTwosBoxAt(size);
        ASSERT_NE(box, nullptr) << at << ": " << focusReport();

        QQuickItem* bar = item("pageScrollBar");
        ASSERT_NE(bar, nullptr) << at;
        const QRectF track = testing::sceneBox(bar);
        const qreal position = bar->property("position").toReal();
        const qreal length = bar->property("size").toReal();
        ASSERT_LT(length, 1.0) << at << ": the table must scroll";
        const QPointF handle(track.center().x(), track.top() + (position + length / 2) * track.height());
        const qreal from = table()->property("contentY").toReal();
        testing::dragAcross(window(), handle, handle + QPointF(0, track.height() / 4));
        EXPECT_TRUE(testing::waitUntil([&] { return table()->property("contentY").toReal() > from + 40; })) << at;
        EXPECT_TRUE(box->hasActiveFocus()) << at << ": " << focusReport();
        QTest::keyClick(window(), Qt::Key_Space);
        EXPECT_TRUE(testing::waitUntil([&] { return session().approvalItems[2].isSelected; })) << at << ": " << focusReport();
    }
}

// Each control the keyboard walks to shows its focus ring, the name field's included.
TEST_F(ApprovalTableTest, EveryControlTheKeyboardReachesShowsItsRing) {
    std::vector<ApprovalProposal> rows = {proposal(1, "a.pdf"), proposal(2, "b.pdf")};
    rows[0].previewPath = "";
    openTable(rows);
    QQuickItem* selectAll = item("selectAllCheckBox");
    // The table takes the focus as it opens, unringed when it was not the keys that opened it: step
    // out of the table and Tab back in, as someone turning to the keyboard would.
    if (selectAll->hasActiveFocus()) QTest::keyClick(window(), Qt::Key_Backtab);
    for (int i = 0; i < 40 && !selectAll->hasActiveFocus(); ++i) QTest::keyClick(window(), Qt::Key_Tab);
    const std::vector<std::pair<QString, int>> stops = {{"selectAllCheckBox", -1}, {"rowCheckBox", 0},
                                                        {"previewButton", 0},      {"proposedNameField", 0},
                                                        {"rowCheckBox", 1},        {"proposedNameField", 1}};
    for (std::size_t stop = 0; stop < stops.size(); ++stop) {
        if (stop > 0) QTest::keyClick(window(), Qt::Key_Tab);
        ASSERT_TRUE(focusIs(stops[stop].first, stops[stop].second)) << focusReport();
        EXPECT_TRUE(testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); }))
            << testing::focusFault(window()).toStdString();
    }
    screenshot("approval-table-name-field-ring");
}

// Page Down, Page Up, Home and End scroll the page from the controls outside the rows as they do
// from a row: the select-all box and the footer's buttons. When the control that had the focus
// scrolls away, the table itself takes it, ringed, and Tab goes on from what it shows.
TEST_F(ApprovalTableTest, ThePageKeysScrollThePageFromTheSelectAllBoxAndTheFooter) {
    std::vector<ApprovalProposal> rows;
    for (int i = 1; i <= 40; ++i) rows.push_back(proposal(i, "name-" + std::to_string(i) + ".pdf"));
    openTable(rows);
    window()->resize(1100, 760);
    testing::waitForFrame(window());
    QQuickItem* table = item("approvalTable");
    const auto contentY = [&] { return table->property("contentY").toReal(); };
    const auto ringedInView = [&](const QString& name, int row) {
        return focusIs(name, row) &&
               testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); });
    };
    const auto tableRinged = [&] {
        return testing::waitUntil(
            [&] { return window()->activeFocusItem() == table && testing::focusFault(window()).isEmpty(); });
    };
    QQuickItem* selectAll = item("selectAllCheckBox");
    if (selectAll->hasActiveFocus()) QTest::keyClick(window(), Qt::Key_Backtab);
    for (int i = 0; i < 40 && !selectAll->hasActiveFocus(); ++i) QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(ringedInView("selectAllCheckBox", -1)) << focusReport();
    const qreal top = contentY();

    // Page Down leaves the select-all box behind: the table takes the focus, and Tab goes on to
    // the first row in view.
    QTest::keyClick(window(), Qt::Key_PageDown);
    ASSERT_TRUE(testing::waitUntil([&] { return contentY() > top + 300; })) << contentY();
    ASSERT_TRUE(tableRinged()) << focusReport();
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(testing::waitUntil([&] { return focusedRow() > 0; })) << focusReport();
    EXPECT_TRUE(ringedInView("rowCheckBox", focusedRow())) << focusReport();
    // Home from there is the row's: back to the first row. Up goes on to the select-all box, and
    // End from it to the foot of the table, which takes the focus; Backtab goes on to the last row.
    QTest::keyClick(window(), Qt::Key_Home);
    ASSERT_TRUE(ringedInView("rowCheckBox", 0)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Up);
    ASSERT_TRUE(ringedInView("selectAllCheckBox", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_End);
    ASSERT_TRUE(tableRinged()) << focusReport();
    const qreal bottom = contentY();
    EXPECT_GT(bottom, top + 1000);
    QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(ringedInView("rowCheckBox", 39)) << focusReport();

    // From "Reject all": Page Up goes a screen up, Home to the top, the table taking the focus.
    QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(ringedInView("rejectAllButton", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_PageUp);
    ASSERT_TRUE(testing::waitUntil([&] { return contentY() < bottom - 300 && contentY() > top; })) << contentY();
    EXPECT_TRUE(tableRinged()) << focusReport();
    QTest::keyClick(window(), Qt::Key_End);
    ASSERT_TRUE(testing::waitUntil([&] { return contentY() == bottom; })) << contentY();
    QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(ringedInView("rejectAllButton", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Home);
    ASSERT_TRUE(testing::waitUntil([&] { return contentY() == top; })) << contentY();
    EXPECT_TRUE(tableRinged()) << focusReport();
}

// End and Page Down from the select-all box scroll the table and leave the focus on the table
// itself, ringed: never on a control, as "Approve selected", which one more Enter would press, or
// "Reject all", and the footer stays turned to its count. Home onto the first row shows the page's
// top with it: the title, the column header and the select-all box. At each size the window is
// used at.
TEST_F(ApprovalTableTest, APageKeyKeepsOffTheFootersButtonsAndHomeShowsThePagesTop) {
    std::vector<ApprovalProposal> rows;
    for (int i = 1; i <= 30; ++i) rows.push_back(proposal(i, "name-" + std::to_string(i) + ".pdf"));
    openTable(rows);
    QQuickItem* view = item("approvalTableView");
    QQuickItem* selectAll = item("selectAllCheckBox");
    const auto ringedRowBox = [&] {
        return testing::waitUntil([&] {
            QQuickItem* focused = window()->activeFocusItem();
            return focused && focused->objectName() == "rowCheckBox" && inView(focused) &&
                   testing::focusFault(window()).isEmpty();
        });
    };
    const auto tableRinged = [&] {
        return testing::waitUntil(
            [&] { return window()->activeFocusItem() == table() && testing::focusFault(window()).isEmpty(); });
    };
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820), QSize(1600, 1000)}) {
        ASSERT_TRUE(showAt(size));
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (const auto& [key, name] : {std::pair{Qt::Key_End, "End"}, std::pair{Qt::Key_PageDown, "Page Down"}}) {
            const std::string what = at + ", " + name + " from the select-all box";
            QMetaObject::invokeMethod(table(), "positionViewAtBeginning");
            selectAll->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(focusIs("selectAllCheckBox", -1)) << what << ": " << focusReport();
            const qreal top = table()->property("contentY").toReal();
            QTest::keyClick(window(), key);
            EXPECT_TRUE(tableRinged()) << what << ": " << focusReport();
            EXPECT_GT(table()->property("contentY").toReal(), top) << what;
            EXPECT_EQ(view->property("contentX").toReal(), 0) << what << ": the footer turned sideways";
        }
        // The table holds the focus at its foot, and Enter there approves nothing. Backtab goes on
        // to the last row's box, and Enter there neither.
        QTest::keyClick(window(), Qt::Key_End);
        ASSERT_TRUE(tableRinged()) << at << ": " << focusReport();
        EXPECT_TRUE(onScreen(item("approvalFooterText"))) << at;
        EXPECT_TRUE(inView(item("approvalFooterText"))) << at << ": the footer's count is turned away";
        QTest::keyClick(window(), Qt::Key_Return);
        QTest::keyClick(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(ringedRowBox()) << at << ": " << focusReport();
        QTest::keyClick(window(), Qt::Key_Return);
        testing::waitForFrame(window());
        EXPECT_EQ(session().stage, RunStage::approval) << at;
        EXPECT_TRUE(environment.engine->approvedCalls().empty()) << at;
        dashboard().updateAllApprovalSelections("receipts", true);

        QTest::keyClick(window(), Qt::Key_Home);
        ASSERT_TRUE(focusIs("rowCheckBox", 0)) << at << ": " << focusReport();
        for (const char* top : {"approvalTitle", "columnHeader_idx", "selectAllCheckBox"})
            EXPECT_TRUE(testing::waitUntil([&] { return onScreen(item(top)); })) << at << ": " << top << " is not shown";
    }
    screenshot("approval-table-home-onto-the-first-row");
}

// Opened by keys, the attachment's sheet puts the focus on its scrolling area and the reject
// question on its safe answer, both ringed, and the page keys scroll the sheet at once; Escape gives
// the focus back to the control that opened them. Opened by a click, they ring nothing.
TEST_F(ApprovalTableTest, OpenedByKeysTheSheetAndTheQuestionShowWhereTheFocusIs) {
    std::vector<ApprovalProposal> rows = {proposal(1, "one.pdf"), proposal(2, "two.pdf")};
    rows[0].previewPath = "";
    rows[0].emailPreviewText = "Thanks for your order.";
    openTable(rows);
    window()->resize(1100, 760);
    testing::waitForFrame(window());
    QQuickItem* selectAll = item("selectAllCheckBox");
    if (selectAll->hasActiveFocus()) QTest::keyClick(window(), Qt::Key_Backtab);
    for (int i = 0; i < 40 && !selectAll->hasActiveFocus(); ++i) QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIs("previewButton", 0)) << focusReport();

    QQuickItem* loader = item("previewSheetLoader");
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] {
        QObject* sheet = loader->property("item").value<QObject*>();
        return sheet && sheet->property("opened").toBool();
    }));
    QQuickItem* area = item("sheetScrollArea");
    ASSERT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == area; }))
        << testing::focusName(window()->activeFocusItem()).toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); }))
        << testing::focusFault(window()).toStdString();
    screenshot("approval-preview-opened-by-keys");
    const qreal sheetTop = area->property("contentY").toReal();
    QTest::keyClick(window(), Qt::Key_End);
    EXPECT_TRUE(testing::waitUntil([&] { return area->property("contentY").toReal() > sheetTop; }));
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return !loader->property("active").toBool(); }));
    ASSERT_TRUE(focusIs("previewButton", 0)) << focusReport();

    // On to "Reject all", and Space asks the question.
    for (int i = 0; i < 6 && window()->activeFocusItem()->objectName() != "rejectAllButton"; ++i)
        QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_TRUE(focusIs("rejectAllButton", -1)) << focusReport();
    QTest::keyClick(window(), Qt::Key_Space);
    ASSERT_TRUE(testing::waitUntil([&] { return rejectQuestionShown(); }));
    ASSERT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == item("rejectAllCancelButton"); }));
    EXPECT_TRUE(testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); }))
        << testing::focusFault(window()).toStdString();
    screenshot("approval-reject-question-opened-by-keys");
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return !rejectQuestionShown(); }));
    ASSERT_TRUE(focusIs("rejectAllButton", -1)) << focusReport();
    EXPECT_TRUE(testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); }))
        << testing::focusFault(window()).toStdString();
    EXPECT_EQ(session().stage, RunStage::approval);

    // By clicks: nothing rings.
    click(item("rejectAllButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return rejectQuestionShown(); }));
    ASSERT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == item("rejectAllCancelButton"); }));
    testing::waitForFrame(window());
    EXPECT_EQ(shownRings(), 0u);
    click(item("rejectAllCancelButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return !rejectQuestionShown(); }));
    click(inRow(0, "previewButton"));
    ASSERT_TRUE(testing::waitUntil([&] {
        QObject* sheet = loader->property("item").value<QObject*>();
        return sheet && sheet->property("opened").toBool();
    }));
    testing::waitForFrame(window());
    EXPECT_EQ(shownRings(), 0u);
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return !loader->property("active").toBool(); }));
}

}  // namespace
}  // namespace vantrel
