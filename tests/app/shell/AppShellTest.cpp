/*
 * Runs the application shell against a test environment with a fake tray icon, and checks its
 * windows, tray menu, shortcuts and the rules for opening and quitting. startShell() builds the
 * store, hands the shell a reference to it and waits until the store has loaded; start() is a
 * separate step that the tests take themselves. Whether closing the main window quits, and whether
 * an autostart opens it, depends on the tray icon showing, so several tests vary the tray and the
 * settings together. Quitting is observed as a signal, so the test process keeps running.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "main/ScreenTestSupport.h"
#include "dashboard/store/DashboardStore.h"
#include "support/DashboardTestServices.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeTrayIcon;
using testing::findItem;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::readFile;
using testing::saveScreenshot;
using testing::writeFile;

// The live setting, changed on screen and not saved.
void setShowMenuBar(DashboardStore& store, bool show) {
    // Works on a copy of the current settings and hands the whole set back, so the other settings
    // keep their values.
    AppSettings settings = store.appSettings();
    settings.showMenuBar = show;
    store.setAppSettings(settings);
}

// Keeps the store's order, so comparing the result with a list checks the order of the flows as
// well as their names.
QStringList flowNames(const DashboardStore& store) {
    QStringList names;
    for (const auto& flow : store.flows()) names.append(QString::fromStdString(flow.name));
    return names;
}

class AppShellTest : public ::testing::Test {
protected:
    // Fonts are registered once for the whole suite, before the first test builds a window.
    static void SetUpTestSuite() { testing::registerApplicationFonts(); }

    void SetUp() override { environment.useApplicationResources(); }

    // The shell holds a reference to the store, so it has to go first. Tests that loop over cases
    // also call this by hand to end a round; the later call by the framework then finds both
    // pointers empty and does nothing.
    void TearDown() override {
        shell.reset();
        store.reset();
    }

    void startShell(AppShell::Options options = {}, bool trayAvailable = true) {
        store = std::make_unique<DashboardShellStore>(environment.services());
        auto fake = std::make_unique<FakeTrayIcon>(trayAvailable);
        // The pointer is taken before the move, because afterwards the unique_ptr is empty and the
        // shell owns the icon.
        tray = fake.get();
        shell = std::make_unique<AppShell>(*store, std::move(fake), options);
        // Connected before any test calls start() or closes a window, so the count covers every
        // quit request a test causes.
        quitRequests = std::make_unique<QSignalSpy>(shell.get(), &AppShell::quitRequested);
        ASSERT_TRUE(testing::waitUntil([this] { return store->isBootstrapped(); }));
    }

    // Matches the exact text of the menu entry and returns null when there is none, so a renamed
    // entry needs its new text in the callers too.
    QAction* trayAction(const QString& text) const {
        for (QAction* action : tray->menu()->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    testing::DashboardTestEnvironment environment;
    std::unique_ptr<DashboardShellStore> store;
    // Not owned: the icon belongs to the shell, so this must not be used after TearDown until
    // startShell() has set it again.
    FakeTrayIcon* tray = nullptr;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<QSignalSpy> quitRequests;
};

TEST_F(AppShellTest, AFirstStartSeedsAnEmptyRootAndListsTheBuiltInWorkflows) {
    startShell();
    shell->start();
    QQuickWindow* window = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testing::kStateTimeoutMs));

    EXPECT_TRUE(std::filesystem::exists(environment.dataRoot() / "app-settings.json"));
    EXPECT_TRUE(std::filesystem::exists(environment.dataRoot() / "client_profile.yml"));
    EXPECT_EQ(flowNames(store->store()), (QStringList{"Google Workspace Briefing", "Node Hello World", "Python Hello World",
                                               "Receipts to Folder"}));
    // Every built-in workflow is in the sidebar's uncategorized section.
    EXPECT_TRUE(testing::waitUntil([&] {
        return findItem(window, "sidebarSection-uncategorized-count") &&
               findItem(window, "sidebarSection-uncategorized-count")->property("text").toString() == "4";
    }));
    // The sidebar names its rows by flow id, not by the display names compared above.
    for (const char* id : {"google-workspace-briefing-v1", "node-hello-world-v1", "python-hello-world-v1",
                           "receipts-to-folder-v1"}) {
        EXPECT_NE(findItem(window, QStringLiteral("sidebarFlow-") + id), nullptr) << id;
    }
    EXPECT_EQ(store->store().lastErrorMessage(), std::nullopt);

    EXPECT_EQ(window->title(), "Vantrel");
    EXPECT_EQ(window->size(), QSize(1280, 820));
    EXPECT_EQ(window->minimumSize(), QSize(1100, 760));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window, "shell-main-window")));

    // Shrinks the window to exactly its minimum size. The window system may apply a resize later,
    // hence the wait before the screenshot.
    window->resize(1100, 760);
    EXPECT_TRUE(testing::waitUntil([&] { return window->width() == 1100; }));
    EXPECT_FALSE(isBlank(saveScreenshot(window, "shell-main-window-minimum")));
}

TEST_F(AppShellTest, EveryScreenGetsTheOneStore) {
    startShell();
    QQmlComponent reader(&shell->engine());
    // A minimal QML object that imports the module and hands its Store back to C++. Two are
    // created from the same engine, and both must yield the address of the store the shell was
    // built with, not an instance of their own.
    reader.setData("import QtQuick\nimport Vantrel\nQtObject { property QtObject store: Store }", QUrl());
    ASSERT_TRUE(reader.isReady()) << reader.errorString().toStdString();
    std::unique_ptr<QObject> first(reader.create());
    std::unique_ptr<QObject> second(reader.create());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->property("store").value<QObject*>(), &store->store());
    EXPECT_EQ(second->property("store").value<QObject*>(), &store->store());
}

TEST_F(AppShellTest, TheTrayIconFollowsTheLiveSettingBeforeAnySave) {
    startShell();
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->toolTip(), "Vantrel");
    EXPECT_FALSE(tray->icon().isNull());
    // Read before the setting is changed, to be compared with the file at the end.
    const std::string savedSettings = readFile(environment.dataRoot() / "app-settings.json");

    setShowMenuBar(store->store(), false);
    // Checked without a wait: the icon must have followed by the time setAppSettings returns. The
    // shell's own iconShows() has to agree with the icon.
    EXPECT_FALSE(tray->isVisible());
    EXPECT_FALSE(shell->tray().iconShows());
    setShowMenuBar(store->store(), true);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(readFile(environment.dataRoot() / "app-settings.json"), savedSettings);  // nothing was saved
}

TEST_F(AppShellTest, TrayMenuOpensTheMainWindowItsSettingsPageAndQuits) {
    startShell();
    QStringList texts;
    // A separator has no text of its own, so it is written as a dash to make its place in the menu
    // part of the comparison.
    for (QAction* action : tray->menu()->actions()) texts.append(action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(texts, (QStringList{"Open Vantrel", "Settings", "—", "Quit Vantrel"}));

    // start() isn't called in this test, so it is the menu entry itself that brings up the main
    // window. It selects the settings page there and leaves the separate settings window hidden.
    trayAction("Settings")->trigger();
    EXPECT_EQ(store->store().selection(), SidebarSelection::settings());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_FALSE(shell->settingsWindow()->isVisible());
    auto* detail = findItem(shell->mainWindow(), "detailLoader");
    ASSERT_NE(detail, nullptr);
    // The selection changes at once, but the page comes through a loader, so its arrival is waited
    // for.
    EXPECT_TRUE(testing::waitUntil([&] {
        auto* page = detail->property("item").value<QQuickItem*>();
        return page && page->objectName() == "settingsPage";
    }));

    // Closed while the icon shows: hidden, not quit; the tray brings it back.
    shell->mainWindow()->close();
    EXPECT_FALSE(shell->mainWindow()->isVisible());
    EXPECT_EQ(quitRequests->count(), 0);
    trayAction("Open Vantrel")->trigger();
    EXPECT_TRUE(shell->mainWindow()->isVisible());

    trayAction("Quit Vantrel")->trigger();
    // The spy counts from the start of the test: still 0 after the window was closed, and 1 now,
    // so the menu entry made exactly one request.
    EXPECT_EQ(quitRequests->count(), 1);
}

TEST_F(AppShellTest, ClosingTheMainWindowQuitsWhenNoTrayIconCanBringItBack) {
    struct Case {
        bool trayAvailable;
        bool showMenuBar;
        bool quits;
    };
    // The icon shows only if the tray is available and the setting is on. Just the first case has
    // both, so closing hides the window there; with either one missing, nothing could bring the
    // window back and closing must quit.
    for (const Case c : {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}}) {
        startShell({}, c.trayAvailable);
        setShowMenuBar(store->store(), c.showMenuBar);
        shell->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow(), testing::kStateTimeoutMs));
        shell->mainWindow()->close();
        EXPECT_EQ(quitRequests->count(), c.quits ? 1 : 0) << c.trayAvailable << c.showMenuBar;
        // Hidden in all three cases; what differs is whether a quit was requested.
        EXPECT_FALSE(shell->mainWindow()->isVisible());
        // Ends the round by hand so that the next one builds a new store and shell. The
        // environment stays the same throughout the test.
        TearDown();
    }
}

TEST_F(AppShellTest, ShortcutsOpenTheSettingsWindowAndTheAboutDialogAndQuit) {
    startShell();
    shell->start();
    QQuickWindow* window = shell->mainWindow();
    // Key presses reach the shortcuts only in the window that has the focus, so the window must be
    // active before the first one is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testing::kStateTimeoutMs));

    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    QQuickWindow* settings = shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->size(), QSize(900, 720));
    EXPECT_EQ(settings->title(), "Vantrel");
    EXPECT_FALSE(isBlank(saveScreenshot(settings, "shell-settings-window")));
    EXPECT_EQ(itemsWithoutAccessibleName(settings), QStringList{});

    QTest::keyClick(window, Qt::Key_F1);
    QQuickWindow* about = shell->aboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->title(), "Vantrel");
    auto* version = findItem(about, "aboutVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString(), "Version 0.0.0-test");
    auto* licences = findItem(about, "aboutLicences");
    ASSERT_NE(licences, nullptr);
    EXPECT_TRUE(licences->property("text").toString().contains("SIL Open Font License"));
    EXPECT_FALSE(isBlank(saveScreenshot(about, "shell-about-dialog")));
    EXPECT_EQ(itemsWithoutAccessibleName(about), QStringList{});

    // Sent to the About dialog rather than the main window: quitting has to work from there as
    // well.
    QTest::keyClick(about, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRequests->count(), 1);
}

// Escape and Ctrl+W close the settings window and the About dialog; Return presses About's
// "Close", which has the application's button look.
TEST_F(AppShellTest, TheSettingsWindowAndTheAboutDialogCloseFromTheKeyboard) {
    startShell();
    shell->start();
    QQuickWindow* window = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testing::kStateTimeoutMs));

    struct Case {
        bool about;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Return is tried on the About dialog alone, since it is meant for that dialog's Close button.
    for (const Case c : {Case{false, Qt::Key_Escape, Qt::NoModifier}, Case{false, Qt::Key_W, Qt::ControlModifier},
                         Case{true, Qt::Key_Escape, Qt::NoModifier}, Case{true, Qt::Key_W, Qt::ControlModifier},
                         Case{true, Qt::Key_Return, Qt::NoModifier}}) {
        if (c.about) QTest::keyClick(window, Qt::Key_F1);
        else QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        QQuickWindow* shown = c.about ? shell->aboutDialog() : shell->settingsWindow();
        ASSERT_NE(shown, nullptr);
        // A transient window counts as active while its parent has the focus, and the window
        // shortcuts match only in the focus window itself: wait for the focus to move.
        ASSERT_TRUE(testing::waitUntil([&] { return QGuiApplication::focusWindow() == shown; }))
            << c.about << " " << c.key;
        QTest::keyClick(shown, c.key, c.modifiers);
        // Closing hides these windows and doesn't delete them, so the pointer can still be read
        // here, and the About dialog can be searched after the loop.
        EXPECT_TRUE(testing::waitUntil([&] { return !shown->isVisible(); })) << c.about << " " << c.key;
        // The next round's shortcut goes to the main window, which must have the focus back first.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, testing::kStateTimeoutMs));
    }
    QQuickItem* close = findItem(shell->aboutDialog(), "aboutCloseButton");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->property("variant").toString(), "primary");
}

TEST_F(AppShellTest, AnAutostartOpensTheWindowOnlyWhenTheSettingsSayOrNoTrayIconShows) {
    struct Case {
        bool openWindowOnLaunch;
        bool trayAvailable;
        bool opens;
    };
    // In the third case the setting says not to open, but without a tray icon there would be no
    // way to reach the application, so the window opens all the same.
    for (const Case c : {Case{false, true, false}, Case{true, true, true}, Case{false, false, true}}) {
        // Written before startShell(), because the store reads the file while loading. Each round
        // overwrites the file of the one before.
        writeFile(environment.dataRoot() / "app-settings.json",
                  std::string("{\"openWindowOnLaunch\": ") + (c.openWindowOnLaunch ? "true" : "false") + "}");
        // The true in the options marks the launch as an autostart, which lets the settings keep
        // the window hidden.
        startShell(AppShell::Options{true}, c.trayAvailable);
        shell->start();
        // Runs the events already queued, so that a window shown by one of them would be noticed
        // in the case that expects none.
        QCoreApplication::processEvents();
        EXPECT_EQ(shell->mainWindow()->isVisible(), c.opens) << c.openWindowOnLaunch << c.trayAvailable;
        TearDown();
    }
}

TEST_F(AppShellTest, AnAutostartDecidesOnlyOnceTheSettingsAreIn) {
    writeFile(environment.dataRoot() / "app-settings.json", "{\"openWindowOnLaunch\": true}");
    // Built by hand, because startShell() waits for the settings to load and this test needs
    // start() to come before that.
    store = std::make_unique<DashboardShellStore>(environment.services());
    auto fake = std::make_unique<FakeTrayIcon>(true);
    shell = std::make_unique<AppShell>(*store, std::move(fake), AppShell::Options{true});
    shell->start();  // the settings are still loading: the defaults would keep the window hidden
    ASSERT_TRUE(testing::waitUntil([this] { return store->isBootstrapped(); }));
    // The tray is available, so the lack of an icon can't be what opened the window. It is visible
    // only if the shell put off its decision until openWindowOnLaunch had been read from the file.
    EXPECT_TRUE(shell->mainWindow()->isVisible());
}

}  // namespace
}  // namespace vantrel
