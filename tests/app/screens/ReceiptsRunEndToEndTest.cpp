// The receipts workflow run the way a person runs it: the real window over the real engine and
// coordinator, Gmail, Google's token endpoint and the hosted LLM played by a fake peer, the receipts
// filed into a temporary folder and the run read back from the audit log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QRegularExpression>

#include "ReceiptsRunSetup.h"
#include "ShellFixture.h"
#include "dashboard/presentation/DisplayFormat.h"
#include "support/ReceiptsMail.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using Json = nlohmann::json;
using vt::findItemBelow;
using vt::isBlank;
using vt::itemsWithoutAccessibleName;
using vt::pdfBytes;
using vt::saveScreenshot;

constexpr const char* kFlowID = "receipts-to-folder-v1";
// prepareReceiptsRun gets these two counts and expectedCost() prices the same two, so they must
// stay shared constants. They also have to be large enough that the cost does not round to
// "$0.00", which the test rules out before it compares.
constexpr int kInputTokens = 200000;
constexpr int kOutputTokens = 20000;
// Typed one char at a time through QTest::keyClick, so it has to stay plain ASCII: a UTF-8
// character of several bytes would be split into separate keys. The same string is later the
// expected file name, spaces and brackets included.
const std::string kTypedName = "2024-05 Orbit mobile (renamed).pdf";

class ReceiptsRunEndToEndTest : public vt::ShellFixture {
protected:
    void SetUp() override {
        vt::prepareReceiptsRun(environment, receiptsRoot.path(), kInputTokens, kOutputTokens);
        // An earlier run of another flow, so that the new run has to come first.
        recordRun("older", "2024-01-02 08:00", 5, 0.5);

        // The same peer is passed for both arguments, so mail and LLM requests land in one record
        // that requestsTo() can search. The engine is put into the environment before
        // startShell(), so that the shell starts over it.
        environment.realEngine = vt::makeEndToEndEngine(environment.peer, environment.peer, environment.secrets);
        startShell();
    }

    // A missing item reads as an empty text, so a polling condition may ask before the page exists
    // and simply be false.
    QString textOf(QQuickItem* shown) const { return shown ? shown->property("text").toString() : QString(); }
    bool shows(const char* name) const {
        QQuickItem* shown = item(QString::fromLatin1(name));
        return shown && shown->isVisible();
    }
    // Looked up afresh at each call and null while the flow has no session. The failure messages
    // test for that; the later checks dereference it because the run has reached its gate by then.
    const FlowRunSession* session() { return dashboard().runSession(kFlowID); }

    // The row may hold several buttons of this name, so the visible one with the right label is
    // picked. A non-null result doubles as the sign that the run is waiting at its gate.
    QQuickItem* gateButton() const {
        QQuickItem* row = item(QStringLiteral("liveStepRow_approve_names"));
        if (!row) return nullptr;
        for (QQuickItem* child : row->findChildren<QQuickItem*>(QStringLiteral("stepActionButton")))
            if (child->isVisible() && textOf(child) == "Go to approval") return child;
        return nullptr;
    }
    // Rows reuse the same object names for their fields, so the search starts at the numbered row
    // and not at the window. A row that does not exist gives null, which the test uses to show
    // that there is no fourth proposal.
    QQuickItem* inRow(int row, const char* name) const {
        QQuickItem* shown = item(QStringLiteral("proposalRow_%1").arg(row));
        return shown ? findItemBelow(shown, QString::fromLatin1(name)) : nullptr;
    }
    // Whether the item lies wholly inside the visible part of the table.
    bool onScreen(QQuickItem* shown) const {
        QQuickItem* table = item(QStringLiteral("approvalTable"));
        // Both boxes are mapped to scene coordinates, where they can be compared however the table
        // is scrolled. An item cut by the table's edge counts as off screen, since a click at its
        // centre might miss it.
        const QRectF box = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        return table->mapRectToScene(QRectF(0, 0, table->width(), table->height())).contains(box);
    }
    // Drags the table's sideways scroll bar to its far end, where the names and the buttons are.
    void scrollToTheRight() {
        QQuickItem* bar = item(QStringLiteral("tableSideScrollBar"));
        // A failed ASSERT here leaves this helper but not the test; the caller's wait for
        // onScreen() is what then stops the test.
        ASSERT_NE(bar, nullptr);
        // The press lands 8 pixels in from the bar's left end, where the handle lies while the
        // table stands unscrolled.
        const QPointF from = bar->mapToScene(QPointF(8, bar->height() / 2));
        const QPointF to = bar->mapToScene(QPointF(bar->width() - 1, bar->height() / 2));
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
        // Ten moves make the jump a drag that the handle can follow. On a bar 400 pixels wide x
        // goes from 8 to 399 in steps of 39.1, and step 10 lands exactly on the end point.
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(window(), (from + (to - from) * step / 10.0).toPoint());
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
        vt::waitForFrame(window());
    }

    // The audit rows shown, top to bottom.
    QList<QQuickItem*> auditRows() const {
        QList<QQuickItem*> shown;
        QQuickItem* rows = item(QStringLiteral("auditRows"));
        if (!rows) return shown;
        // The list's content item can hold other children than rows, so they are filtered by name
        // prefix. Child order need not be the order on screen, hence the sort by y below.
        for (QQuickItem* child : rows->property("contentItem").value<QQuickItem*>()->childItems())
            if (child->objectName().startsWith("auditRow-")) shown.append(child);
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return shown;
    }
    QObject* openSheet() const {
        // The loader's item is null until the sheet is loaded, so callers poll this and check
        // "opened" as well.
        QQuickItem* loader = item(QStringLiteral("runDetailSheetLoader"));
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }

    void screenshot(const char* name) {
        // Gives the screen a moment to finish painting and moving before it is grabbed. The name
        // check below then runs at each stage that is photographed.
        QTest::qWait(100);
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QString::fromLatin1(name)))) << name;
        EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList()) << name;
    }

    // What the hosted LLM's one call cost, as the screens write it.
    QString expectedCost() const {
        const std::vector<vt::RecordedRequest> calls = vt::requestsTo(environment.peer, "/v1/messages");
        // Any count but one gives a text such as "<2 LLM calls>", which matches no shown cost, so
        // the later comparison fails and says why. Call this after the run is complete, when the
        // record is final.
        if (calls.size() != 1) return QStringLiteral("<%1 LLM calls>").arg(calls.size());
        // The model is read from the request that was sent, so the expected price follows whatever
        // model the run asked for.
        const std::string model = Json::parse(calls[0].body)["model"].get<std::string>();
        return QString::fromStdString(
            DisplayFormat::dollars(AnthropicClient::costUSD(model, kInputTokens, kOutputTokens)));
    }

    std::map<std::string, std::string> filed() const {
        std::map<std::string, std::string> files;
        const fs::path folder = receiptsRoot.path() / "2024_05_Receipts";
        // A folder not yet made gives an empty map, where directory_iterator would throw. The map
        // sorts by file name, so the order of the directory listing does not matter.
        if (!fs::is_directory(folder)) return files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            files.emplace(entry.path().filename().string(), vt::readFile(entry.path()));
        return files;
    }

    vt::TempDir receiptsRoot;
};

TEST_F(ReceiptsRunEndToEndTest, AReviewedRunFilesTheApprovedReceiptsAndShowsInTheAuditLog) {
    // ---- The workflow's page, and "Run now".
    click(item(QStringLiteral("sidebarFlow-") + kFlowID));
    ASSERT_TRUE(testing::waitUntil([&] { return textOf(item("flowTitle")) == "Receipts to Folder"; }));
    screenshot("receipts-e2e-1-flow-page");
    ASSERT_TRUE(item("runNowButton")->isEnabled());
    click(item("runNowButton"));

    // ---- The run stops at its gate; "Go to approval" opens the table with three proposals.
    ASSERT_TRUE(testing::waitUntil([&] { return gateButton() != nullptr; }, 60000))
        << (session() ? session()->failureMessage.value_or("no failure") : "no session");
    EXPECT_EQ(pageName(), "runPage");
    screenshot("receipts-e2e-2-waiting-at-gate");
    click(gateButton());
    ASSERT_TRUE(testing::waitUntil([&] { return shows("approvalTableView") && inRow(2, "proposedNameField"); }));
    // Checked after row 2 has appeared; any earlier, the missing row 3 would prove nothing.
    EXPECT_EQ(inRow(3, "proposedNameField"), nullptr);
    ASSERT_EQ(session()->approvalItems.size(), 3u);
    // In table order. The same index names a row here and an entry of approvalItems below.
    const std::vector<std::string> proposed = {"2024-05-06_Acme_INV-1042.pdf", "2024-05-06_Orbit_Mobile.pdf",
                                               "2024-05-06_Luna_7781.pdf"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(textOf(inRow(row, "proposedNameField")).toStdString(), proposed[row]) << row;
        EXPECT_TRUE(inRow(row, "rowCheckBox")->property("checked").toBool()) << row;
    }
    screenshot("receipts-e2e-3-approval-table");

    // ---- Untick the third row, retype the second row's name, approve.
    click(inRow(2, "rowCheckBox"));
    ASSERT_TRUE(testing::waitUntil([&] { return !inRow(2, "rowCheckBox")->property("checked").toBool(); }));
    EXPECT_FALSE(session()->approvalItems[2].isSelected);
    screenshot("receipts-e2e-4-row-3-unticked");
    QQuickItem* field = inRow(1, "proposedNameField");
    if (!onScreen(field)) scrollToTheRight();
    ASSERT_TRUE(testing::waitUntil([&] { return onScreen(field); }));
    click(field);
    // Keys go to the item with the focus, so typing has to wait for it. Ctrl+A then selects the
    // proposed name, and the first key replaces it instead of adding to it.
    ASSERT_TRUE(testing::waitUntil([&] { return field->hasActiveFocus(); }));
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    for (const char key : kTypedName) QTest::keyClick(window(), key);
    // Waits on the session and not on the field, which shows that the edit has reached the run
    // before it is approved.
    ASSERT_TRUE(testing::waitUntil([&] { return session()->approvalItems[1].proposedName == kTypedName; }));
    EXPECT_EQ(textOf(field).toStdString(), kTypedName);
    EXPECT_EQ(textOf(item("approvalFooterText")),
              QString::fromUtf8("Will approve 2 / 3 items \u2014 unchecked items are skipped."));
    screenshot("receipts-e2e-5-row-2-renamed");
    QQuickItem* approve = item("approveSelectedButton");
    if (!onScreen(approve)) scrollToTheRight();
    ASSERT_TRUE(testing::waitUntil([&] { return onScreen(approve); }));
    ASSERT_TRUE(approve->isEnabled());
    click(approve);

    // ---- The run completes; the folder holds the two approved receipts, the second as typed.
    ASSERT_TRUE(testing::waitUntil([&] { return shows("completionSummaryView"); }, 60000))
        << (session() ? session()->failureMessage.value_or("no failure") : "no session");
    // The whole map is compared, so an extra file, such as the unticked Luna receipt, fails as
    // surely as a missing or altered one.
    EXPECT_EQ(filed(), (std::map<std::string, std::string>{{"2024-05-06_Acme_INV-1042.pdf", pdfBytes("acme 1042")},
                                                           {kTypedName, pdfBytes("orbit mobile")}}));
    EXPECT_EQ(vt::requestsTo(environment.peer, vt::gmailMessages + "/r3/attachments/b3").size(), 1u)
        << "the unticked receipt was fetched for its preview only";
    screenshot("receipts-e2e-6-complete");

    // ---- The audit log lists the run first, successful, with the model's cost.
    const QString cost = expectedCost();
    // A zero cost would also match a log that recorded none, so it is ruled out first.
    EXPECT_NE(cost, "$0.00");
    click(item("viewAuditLogButton"));
    // Two rows are the run recorded in SetUp and the one just made.
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "auditPage" && auditRows().size() == 2; }));
    QQuickItem* first = auditRows().front();
    EXPECT_TRUE(textOf(findItemBelow(first, "auditFlowLine")).startsWith("Receipts to Folder"))
        << textOf(findItemBelow(first, "auditFlowLine")).toStdString();
    EXPECT_EQ(findItemBelow(first, "auditStatus")->property("status").toString(), "Success");
    EXPECT_EQ(findItemBelow(first, "llmMetric")->property("value").toString(), cost);
    EXPECT_TRUE(textOf(findItemBelow(auditRows().back(), "auditFlowLine")).startsWith("older flow"));
    screenshot("receipts-e2e-7-audit-log");

    // ---- Its sheet shows the timing of every step, the gate included.
    click(findItemBelow(first, "auditRowButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return openSheet() && openSheet()->property("opened").toBool(); }));
    EXPECT_EQ(textOf(item("runFlowName")), "Receipts to Folder");
    EXPECT_EQ(findItemBelow(item("metaCard-LLM Cost"), "metaValue")->property("text").toString(), cost);
    const QStringList steps = {"setup",         "search_messages",      "list_attachments", "propose_names",
                               "approve_names", "download_attachments", "file_receipts"};
    // Durations differ from run to run, so their form alone is checked: "0.3s" matches, "0.25s"
    // does not.
    const QRegularExpression seconds(QStringLiteral("^\\d+\\.\\ds$"));
    QStringList timed;
    // Stops at the first index without a row. Comparing the collected ids with the full list
    // afterwards catches a missing, extra or misplaced step.
    for (int row = 0; QQuickItem* timing = item(QStringLiteral("timingRow%1").arg(row)); ++row) {
        timed.append(textOf(findItemBelow(timing, "timingStepID")));
        const QString duration = textOf(findItemBelow(timing, "timingDuration"));
        EXPECT_TRUE(seconds.match(duration).hasMatch()) << row << " " << duration.toStdString();
    }
    EXPECT_EQ(timed, steps);
    screenshot("receipts-e2e-8-run-sheet");
}

}  // namespace
}  // namespace vantrel
