// The proposals table with 1,000 rows whose subjects wrap over several lines, in the real main
// window over the real store: the time from publishing the paused run until the table's first
// frame, then a scroll through every row at a fixed step per frame, reporting the frames per second
// and the slowest frame. The goal is at least 50 frames per second. Draws a real window: run it
// under scripts/with-xvfb.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "app/design/QuarixFonts.h"
#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "app/shell/SceneGraphBackend.h"
#include "dashboard/store/DashboardStore.h"
#include "main/ScreenTestSupport.h"
#include "support/DashboardTestServices.h"

using namespace vantrel;

namespace {

using testing::waitForFrame;

constexpr int kRows = 1000;
constexpr double kStepPerFrame = 40;

FlowRunSession pausedRun() {
    FlowRunSession session;
    session.flowID = "receipts";
    session.flowName = "Receipts";
    session.trigger = "Manual";
    session.startedAt = "2026-03-04 09:15";
    session.stage = RunStage::approval;
    for (int row = 0; row < kRows; ++row) {
        ApprovalProposal item;
        item.index = row + 1;
        item.date = "2026-02-" + std::to_string(1 + row % 28);
        item.sender = "Accounts receivable <billing-" + std::to_string(row) + "@example.com>";
        item.subject = "Your receipt for order " + std::to_string(100000 + row) +
                       " — thank you for shopping with us, the details of your purchase are attached";
        item.originalName = "receipt-" + std::to_string(100000 + row) + ".pdf";
        item.proposedName = "2026-02 Example " + std::to_string(row) + ".pdf";
        item.isSelected = row % 3 != 0;
        item.previewPath = "/nonexistent/receipt.pdf";
        session.approvalItems.push_back(std::move(item));
    }
    return session;
}

}  // namespace

int main(int argc, char** argv) {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The renderer the application itself would choose on this machine.
    applySceneGraphBackend();
    QApplication app(argc, argv);
    registerQuarixFonts({QStringLiteral(":/vantrel/fonts")}, std::cout);

    testing::DashboardTestEnvironment environment;
    environment.addBuiltInWorkflow("receipts");
    DashboardShellStore store(environment.services());
    AppShell shell(store, std::make_unique<testing::FakeTrayIcon>(), AppShell::Options{});
    if (!QTest::qWaitFor([&] { return store.isBootstrapped(); }, 10000)) qFatal("The store did not start");
    shell.start();
    QQuickWindow* window = shell.mainWindow();
    window->resize(1280, 900);
    if (!QTest::qWaitForWindowExposed(window)) qFatal("The window was not shown");
    waitForFrame(window);

    const FlowRunSession session = pausedRun();
    QElapsedTimer timer;
    timer.start();
    store.store().setSelection(SidebarSelection::run("receipts"));
    store.store().handleRunEvent(SessionUpdatedEvent{session}, "receipts");
    QQuickItem* table = nullptr;
    if (!QTest::qWaitFor([&] { return (table = testing::findItem(window, QStringLiteral("approvalTable"))) != nullptr; },
                         10000))
        qFatal("The table was not shown");
    waitForFrame(window);
    const double showMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // The scroll: one fixed step per frame from the top to the bottom.
    const double end = table->property("contentHeight").toDouble() - table->height();
    std::vector<double> frames;
    QElapsedTimer total;
    total.start();
    for (double y = 0; y <= end + kStepPerFrame; y += kStepPerFrame) {
        QElapsedTimer frame;
        frame.start();
        table->setProperty("contentY", std::min(y, table->property("contentHeight").toDouble() - table->height()));
        if (!waitForFrame(window)) qFatal("A frame was not shown");
        frames.push_back(static_cast<double>(frame.nsecsElapsed()) / 1e6);
        if (table->property("atYEnd").toBool()) break;
    }
    const double seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
    const double fps = static_cast<double>(frames.size()) / seconds;
    const double slowest = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());

    std::printf("approval table, %d rows\n", kRows);
    std::printf("  time to show:   %.1f ms\n", showMs);
    std::printf("  scroll:         %zu frames at %.0f px, %.1f frames per second (goal >= 50)\n", frames.size(),
                kStepPerFrame, fps);
    std::printf("  slowest frame:  %.1f ms\n", slowest);
    std::printf("  %s\n", fps >= 50 ? "goal met" : "below the goal");
    return 0;
}
