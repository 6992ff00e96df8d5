#pragma once

// The real shell over the store's test services, for the screen tests of the main window.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "core/audit/AuditLogStore.h"
#include "dashboard/store/DashboardStore.h"
#include "main/ScreenTestSupport.h"
#include "main/StartupChecks.h"
#include "support/DashboardTestServices.h"

namespace vantrel::testing {

class ShellFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerApplicationFonts(); }

    void TearDown() override {
        shell.reset();
        store.reset();
    }

    // Builds the store and the shell, waits for the first load and shows the main window, then
    // waits for the start-up checks to answer, so that what a test sets afterwards stays.
    void startShell() {
        store = std::make_unique<DashboardShellStore>(environment.services());
        StartupChecks startupChecks(store->store());
        shell = desktopServices ? std::make_unique<AppShell>(*store, std::make_unique<FakeTrayIcon>(),
                                                             AppShell::Options{}, desktopServices)
                                : std::make_unique<AppShell>(*store, std::make_unique<FakeTrayIcon>(),
                                                             AppShell::Options{});
        ASSERT_TRUE(waitUntil([this] { return store->isBootstrapped(); }));
        shell->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), kStateTimeoutMs));
        // Keys such as Escape reach sheets through the window's shortcuts, which only an active
        // window gets: a loaded machine can expose the window well before activating it.
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kStateTimeoutMs));
        ASSERT_TRUE(startupChecks.waitUntilAnswered()) << "The start-up checks did not answer";
    }

    DashboardStore& dashboard() { return store->store(); }
    QQuickWindow* window() const { return shell->mainWindow(); }
    QQuickItem* item(const QString& name) const { return findItem(window(), name); }

    // The page the detail column shows now.
    QQuickItem* page() const {
        QQuickItem* loader = item(QStringLiteral("detailLoader"));
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    QString pageName() const {
        QQuickItem* shown = page();
        return shown ? shown->objectName() : QString();
    }

    // A left click in the middle of the item, as a person would, once it stands still.
    static void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(testing::waitUntilStill(target)) << target->objectName().toStdString();
        QQuickWindow* owner = target->window();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(owner, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // A recorded run in the data root's audit log, before the store loads it.
    static void recordRun(const std::string& flowID, const std::string& timestamp, std::int64_t minutes, double cost) {
        AuditLogStore().append(AuditRun(UUID::random(), flowID, flowID + " flow", timestamp, "Manual", "Success",
                                        "done", minutes, cost, 1.5, {}, {}, std::nullopt));
    }

    // Runs of the fake engine stay live until they are cancelled.
    void keepRunsGoing() {
        environment.engine->onRun = [](const std::string&, int, const FakeRunEngine::Progress&,
                                       std::stop_token stop) -> GenericScriptWorkflowRunResult {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            throw std::runtime_error("Request was cancelled");
        };
    }

    DashboardTestEnvironment environment;
    // The desktop's dialogs and file browser the screens use; none gives the system's.
    std::shared_ptr<DesktopServices> desktopServices;
    std::unique_ptr<DashboardShellStore> store;
    std::unique_ptr<AppShell> shell;
};

}  // namespace vantrel::testing
