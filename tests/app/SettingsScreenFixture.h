#pragma once

// The settings page on the real shell and store (test services, a temporary data root), opened in
// the settings window, with helpers to reach, scroll to and operate its items.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "dashboard/store/DashboardStore.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/LoginItem.h"
#include "environment/ScriptDependencyInstaller.h"
#include "services/HttpClient.h"
#include "main/ScreenTestSupport.h"
#include "main/StartupChecks.h"
#include "support/DashboardTestServices.h"
#include "support/TempDir.h"

namespace vantrel::testing {

// Counts what the store asks of the login item, then does it on the real autostart entry.
class CountingLoginItem final : public LoginItemService {
public:
    explicit CountingLoginItem(std::shared_ptr<LoginItemService> inner) : inner_(std::move(inner)) {}

    LoginItemStatus status() const override { return inner_->status(); }
    void registerItem() override {
        ++registrations;
        inner_->registerItem();
    }
    void unregisterItem() override {
        ++unregistrations;
        inner_->unregisterItem();
    }

    std::atomic<int> registrations{0};
    std::atomic<int> unregistrations{0};

private:
    std::shared_ptr<LoginItemService> inner_;
};

// The first item at or under `root` (visual children) whose objectName is `name`.
inline QQuickItem* findUnder(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findUnder(child, name)) return found;
    }
    return nullptr;
}

class SettingsScreenFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerApplicationFonts(); }

    void SetUp() override {
        // The local LLM server is looked for at the fake peer, never at a server of this machine.
        writeFile(environment.dataRoot() / "app-settings.json",
                  "{\"launchAtLogin\": false, \"ollamaURL\": \"" + environment.peer.baseURL() + "\"}");
        DashboardServices services = environment.services();
        pointDownloadsAtThePeer(services);
        adjustServices(services);
        loginItem = std::make_shared<CountingLoginItem>(services.loginItemService);
        services.loginItemService = loginItem;
        shellStore = std::make_unique<DashboardShellStore>(std::move(services));
        // The start-up checks publish the runtime and local LLM states, the model list and the
        // connection statuses; the tests set their own after.
        StartupChecks startupChecks(shellStore->store());
        auto fake = std::make_unique<FakeTrayIcon>(true);
        tray = fake.get();
        shell = std::make_unique<AppShell>(*shellStore, std::move(fake), AppShell::Options{});
        ASSERT_TRUE(waitUntil([this] { return shellStore->isBootstrapped(); }));
        ASSERT_TRUE(startupChecks.waitUntilAnswered()) << "The start-up checks did not answer";
        shell->openSettingsWindow();
        window = shell->settingsWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kStateTimeoutMs));
        page = item("settingsWindowPage");
        ASSERT_NE(page, nullptr);
    }

    // The local LLM server and the runtimes download from the fake peer, which has none of them: an
    // action started on screen ends in a failure instead of reaching the internet.
    void pointDownloadsAtThePeer(DashboardServices& services) {
        const std::string downloads = environment.peer.url("/downloads/");
        auto http = std::make_shared<HttpClient>();
        LocalLLMInstaller::Options localLLM;
        localLLM.http = http;
        localLLM.systemCLIPaths = {};
        localLLM.download = PinnedArchive{downloads + "ollama-linux.tgz", "", downloads + "sha256sum.txt"};
        services.localLLMInstaller = std::make_shared<LocalLLMInstaller>(std::move(localLLM));
        ScriptDependencyInstaller::Options runtimes;
        runtimes.http = http;
        runtimes.descriptor = [downloads](ScriptRuntime runtime) {
            ManagedRuntimeDescriptor descriptor =
                ManagedRuntimeCatalog::descriptor(runtime, currentManagedRuntimeArchitecture);
            descriptor.archiveURL = downloads + descriptor.archiveFileName();
            return descriptor;
        };
        services.scriptDependencyInstaller = std::make_shared<ScriptDependencyInstaller>(std::move(runtimes));
    }

    // A test suite's own changes to the services, made before the store exists.
    virtual void adjustServices(DashboardServices&) {}

    void TearDown() override {
        shell.reset();
        shellStore.reset();
    }

    DashboardStore& store() { return shellStore->store(); }

    // An item of the settings window's page, failing the test when it is missing.
    QQuickItem* item(const QString& name, QQuickItem* under = nullptr) {
        QQuickItem* found = findUnder(under ? under : window->contentItem(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Scrolls the page so that `target` shows, and waits for the frame.
    void scrollTo(QQuickItem* target, QQuickItem* onPage = nullptr) {
        QQuickItem* scroller = onPage ? onPage : page;
        auto* flickable = scroller->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flickable, nullptr);
        auto* content = flickable->property("contentItem").value<QQuickItem*>();
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal room = flickable->property("contentHeight").toReal() - flickable->height();
        flickable->setProperty("contentY", std::clamp(top - 40, 0.0, std::max(0.0, room)));
        waitForFrame(scroller->window());
    }

    // Lets the window lay out and draw what changed, so that positions are final.
    // A window that is not on screen draws none.
    static void waitForFrame(QQuickWindow* at) {
        if (at->isExposed()) testing::waitForFrame(at);
    }

    // Clicks the middle of `target` (scrolled into view first, and still).
    void click(QQuickItem* target) {
        scrollTo(target);
        EXPECT_TRUE(waitUntilStill(target)) << target->objectName().toStdString();
        QQuickWindow* at = target->window();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseMove(at, centre.toPoint());
        QTest::mouseClick(at, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        waitForFrame(at);
    }

    // The switch of one of the page's toggle rows.
    QQuickItem* switchOf(const QString& rowName, QQuickItem* under = nullptr) {
        return item(QStringLiteral("toggleSwitch"), item(rowName, under));
    }

    void setLocalLLMState(const LocalLLMState& state) { store().setLocalLLMState(state); }

    void editSettings(const std::function<void(AppSettings&)>& edit) {
        AppSettings settings = store().appSettings();
        edit(settings);
        store().setAppSettings(settings);
    }

    DashboardTestEnvironment environment;
    std::shared_ptr<CountingLoginItem> loginItem;
    std::unique_ptr<DashboardShellStore> shellStore;
    FakeTrayIcon* tray = nullptr;
    std::unique_ptr<AppShell> shell;
    QQuickWindow* window = nullptr;
    QQuickItem* page = nullptr;
};

}  // namespace vantrel::testing
