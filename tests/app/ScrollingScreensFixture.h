#pragma once

// The shell with every scrolling page and sheet a screen test goes through, each opened by one
// function: the pages of the main window, a workflow's tabs, a run at each stage with more than a
// screen of content, the sheets, and the settings window. The data root holds runs enough to scroll.

#include <algorithm>
#include <string>
#include <vector>

#include <QQuickItem>
#include <QQuickWindow>

#include "FlowScreensFixture.h"
#include "main/FocusCheck.h"
#include "runtime/RunEvent.h"
#include "support/TempDir.h"

namespace vantrel::testing {

inline constexpr const char* kScreensFlowID = "receipts-to-folder-v1";

inline AuditRun runWithSteps(const std::string& timestamp, int steps) {
    std::vector<AuditStepTiming> timings;
    std::vector<AuditStepRecord> records;
    for (int i = 0; i < steps; ++i) {
        const std::string id = "step" + std::to_string(i);
        timings.push_back({id, "Step " + std::to_string(i), 0.5});
        records.push_back({id, "Step " + std::to_string(i), "{\"at\":\"" + timestamp + "\",\"step\":" + std::to_string(i) + "}",
                           "[\"done\"]", std::nullopt});
    }
    return AuditRun(UUID::random(), kScreensFlowID, "Receipts to Folder", timestamp, "Manual", "Success", "3 filed", 4,
                    0.25, 12.5, std::move(timings), std::move(records), std::nullopt);
}

inline ApprovalProposal screenProposal(int index) {
    ApprovalProposal row;
    row.index = index;
    row.date = "2026-01-0" + std::to_string(index % 9 + 1);
    row.sender = "billing@example.com";
    row.subject = "Your receipt " + std::to_string(index);
    std::string mail;
    for (int line = 0; line < 80; ++line) mail += "Line " + std::to_string(line) + " of the receipt mail.\n";
    row.emailPreviewText = SharedText(mail);
    row.originalName = "attachment-" + std::to_string(index) + ".pdf";
    // An empty path still offers the preview, which says there is nothing to show.
    row.previewPath = std::string();
    row.proposedName = "2026-01-0" + std::to_string(index % 9 + 1) + "_Receipt_" + std::to_string(index) + ".pdf";
    return row;
}

inline LiveStep liveStep(int index) {
    LiveStep step;
    step.id = "step" + std::to_string(index);
    step.title = std::to_string(index + 1) + ". Step " + std::to_string(index + 1);
    step.detail = "0.4s";
    step.accent = StepAccent::deterministic;
    step.state = index < 3 ? LiveStepState::done() : LiveStepState::waiting();
    return step;
}

// The popups the window shows, sheets, menus and questions alike; not the tool tips that the
// pointer resting over a control brings up.
inline std::vector<QQuickItem*> openPopups(QQuickWindow* window) {
    std::vector<QQuickItem*> popups;
    for (QQuickItem* child : window->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay")) continue;
        for (QQuickItem* popup : child->childItems()) {
            if (!popup->inherits("QQuickPopupItem") || !popup->isVisible()) continue;
            if (popup->parent() && popup->parent()->inherits("QQuickToolTip")) continue;
            popups.push_back(popup);
        }
    }
    return popups;
}

// A scrolling screen: the window, the item whose descendants are the screen's controls, and the
// screen's scrolling area.
struct Shown {
    QQuickWindow* window = nullptr;
    QQuickItem* scope = nullptr;
    QQuickItem* area = nullptr;
};

class ScrollingScreensFixture : public FlowScreensFixture {
public:
    Shown homePage() { return mainPage(SidebarSelection::home(), "homePage"); }
    Shown flowsPage() { return mainPage(SidebarSelection::flowsPage(), "flowsPage"); }
    Shown settingsPage() { return mainPage(SidebarSelection::settings(), "settingsPage"); }
    Shown clientProfileTab() {
        Shown shown = settingsPage();
        click(item("clientProfileTabButton"));
        EXPECT_TRUE(waitUntil([&] { return item("clientNameRow") && item("clientNameRow")->isVisible(); }));
        return shown;
    }
    Shown auditPage() {
        Shown shown = mainPage(SidebarSelection::audit(), "auditPage");
        shown.area = item("auditRows");
        return shown;
    }
    Shown flowOverview() { return flowTab("tabOverview", "overviewTab"); }
    Shown flowSettings() { return flowTab("tabSettings", "settingsTab"); }
    Shown flowHistory() { return flowTab("tabHistory", "historyTab"); }
    Shown liveRun() {
        FlowRunSession run = session(RunStage::running);
        for (int i = 0; i < 16; ++i) run.liveSteps.push_back(liveStep(i));
        return runPage(run, "runningFlowView");
    }
    Shown completedRun() {
        FlowRunSession run = session(RunStage::complete);
        run.resultMinutes = 3;
        run.resultTotalMinutes = 42;
        run.resultCost = "$0.03";
        run.resultOutput = "3 receipts";
        run.privacyNote = std::string("Files stayed on this computer.");
        return runPage(run, "completionSummaryView");
    }
    Shown approvalTable() {
        FlowRunSession run = session(RunStage::approval);
        for (int i = 1; i <= 8; ++i) run.approvalItems.push_back(screenProposal(i));
        Shown shown = runPage(run, "approvalTableView");
        shown.area = item("approvalTable");
        return shown;
    }
    Shown runDetailSheet() {
        flowHistory();
        click(item("historyRow0"));
        return openedSheet("runDetailSheetLoader");
    }
    Shown stepDetailSheet() {
        flowSettings();
        QQuickItem* row = item("stepRow0");
        reveal(row);
        click(row);
        return openedSheet("stepDetailSheetLoader");
    }
    Shown attachmentSheet() {
        approvalTable();
        // The table is wider than the window: its Preview button is pressed from the keyboard.
        QQuickItem* preview = item("proposalRow_0")->findChild<QQuickItem*>("previewButton");
        preview->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Return);
        return openedSheet("previewSheetLoader");
    }
    // Each shows the page a sheet opens from and gives the control whose click opens the sheet,
    // wholly in view: an audit row, a run of a workflow's history, a step of its settings, a
    // proposal's "Preview", and "Delete local data".
    QQuickItem* auditRowToOpen() {
        QQuickItem* list = auditPage().area;
        QQuickItem* row = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
            return row != nullptr;
        }));
        return row ? findItemBelow(row, "auditRowButton") : nullptr;
    }
    QQuickItem* historyRowToOpen() {
        flowHistory();
        QQuickItem* row = item("historyRow0");
        reveal(row);
        return row;
    }
    QQuickItem* stepRowToOpen() {
        flowSettings();
        // The model step, whose sheet is the longest of the workflow's.
        QQuickItem* row = item("stepRow3");
        reveal(row);
        return row;
    }
    QQuickItem* previewButtonToOpen() {
        approvalTable();
        QQuickItem* view = item("approvalTableView");
        QQuickItem* preview = item("proposalRow_0")->findChild<QQuickItem*>("previewButton");
        // The table is wider than the window: it turns sideways until the button shows whole.
        QQuickItem* table = item("approvalTable");
        const qreal cardRight = table->mapToScene(QPointF(32 + view->property("cardWidth").toReal(), 0)).x();
        const qreal overhang = sceneBox(preview).right() + 8 - cardRight;
        if (overhang > 0) {
            QMetaObject::invokeMethod(view, "scrollSidewaysTo", Q_ARG(QVariant, view->property("contentX").toReal() + overhang));
            waitForFrame(window());
        }
        return preview;
    }
    QQuickItem* deleteLocalDataButtonToOpen() {
        settingsPage();
        QQuickItem* button = item("deleteLocalDataButton");
        reveal(button);
        return button;
    }
    Shown settingsWindow() {
        shell->openSettingsWindow();
        QQuickWindow* other = shell->settingsWindow();
        EXPECT_NE(other, nullptr);
        if (!other) return {};
        EXPECT_TRUE(QTest::qWaitForWindowExposed(other, kStateTimeoutMs));
        other->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(other, kStateTimeoutMs));
        QQuickItem* page = findItem(other, "settingsWindowPage");
        EXPECT_TRUE(waitForSettledLayout(other, page));
        return {other, other->contentItem(), page->property("contentItem").value<QQuickItem*>()};
    }

protected:
    void SetUp() override {
        environment.useApplicationResources();
        // The local LLM server is looked for at the fake peer, never at one of this machine.
        writeFile(environment.dataRoot() / "app-settings.json",
                  "{\"launchAtLogin\": false, \"ollamaURL\": \"" + environment.peer.baseURL() + "\"}");
        for (int day = 1; day <= 8; ++day)
            AuditLogStore().append(runWithSteps("2026-03-0" + std::to_string(day) + " 09:30", 6));
        recordRun("python-hello-world-v1", "2026-02-01 08:00", 5, 0);
        startShell();
        dashboard().createFlowFolder(QStringLiteral("Clients"));
    }

private:
    Shown mainPage(const SidebarSelection& selection, const QString& name) {
        EXPECT_TRUE(show(selection, name)) << name.toStdString();
        QQuickItem* shown = page();
        return {window(), shown, shown ? shown->property("contentItem").value<QQuickItem*>() : nullptr};
    }
    Shown flowTab(const char* tab, const char* panel) {
        EXPECT_TRUE(show(SidebarSelection::flow(kScreensFlowID), "flowDetailPage"));
        click(item(tab));
        EXPECT_TRUE(waitUntil([&] { return item(panel) != nullptr; })) << panel;
        EXPECT_TRUE(waitForSettledLayout(window(), page()));
        return {window(), page(), item("flowDetailScroll")->property("contentItem").value<QQuickItem*>()};
    }
    FlowRunSession session(RunStage stage) const {
        FlowRunSession run;
        run.flowID = kScreensFlowID;
        run.flowName = "Receipts to Folder";
        run.trigger = "Manual";
        run.startedAt = "2026-03-04 09:15";
        run.stage = stage;
        run.subtitle = "Step 4 of 16";
        return run;
    }
    Shown runPage(const FlowRunSession& run, const char* view) {
        dashboard().handleRunEvent(SessionUpdatedEvent{run}, run.flowID);
        dashboard().setSelection(SidebarSelection::run(run.flowID));
        EXPECT_TRUE(waitUntil([&] { return item(view) != nullptr && item(view)->isVisible(); })) << view;
        EXPECT_TRUE(waitForSettledLayout(window(), page()));
        QQuickItem* stage = item("stageLoader");
        return {window(), page(), stage ? stage->property("item").value<QQuickItem*>() : nullptr};
    }
    Shown openedSheet(const char* loaderName) {
        QObject* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* loader = item(loaderName);
            sheet = loader ? loader->property("item").value<QObject*>() : nullptr;
            return sheet && sheet->property("opened").toBool();
        })) << loaderName;
        if (!sheet) return {};
        auto* area = sheet->property("contentItem").value<QQuickItem*>();
        waitForFrame(window());
        return {window(), area->parentItem(), area};
    }
};

}  // namespace vantrel::testing
