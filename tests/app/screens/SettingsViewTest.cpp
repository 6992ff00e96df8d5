#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QSignalSpy>

#include "SettingsScreenFixture.h"
#include "app/design/QuarixGlyphs.h"
#include "main/FocusCheck.h"
#include "core/profile/ClientProfileStore.h"
#include "services/InMemorySecretStore.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::findUnder;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::readFile;
using testing::saveScreenshot;

class SettingsViewTest : public testing::SettingsScreenFixture {
protected:
    const std::filesystem::path settingsFile() const { return environment.dataRoot() / "app-settings.json"; }
    const std::filesystem::path profileFile() const { return environment.dataRoot() / "client_profile.yml"; }

    QStringList appSections() const {
        return {"generalSection", "llmProvidersSection", "localLLMSection", "runtimesSection"};
    }

    qreal sceneY(const QString& name) { return item(name)->mapToScene(QPointF(0, 0)).y(); }
};

TEST_F(SettingsViewTest, TheFrameShowsTheAppTabThenSaveThenLocalDataUnderEitherTab) {
    EXPECT_EQ(item("headerTitle", page)->property("text").toString(), "Settings");
    EXPECT_EQ(item("headerSubtitle", page)->property("text").toString(), "App and current workspace preferences");
    QQuickItem* tabs = item("settingsTabBar");
    EXPECT_LE(tabs->width(), 280);
    EXPECT_GT(tabs->width(), 0);
    EXPECT_EQ(page->property("selectedTab").toInt(), 0);

    for (const QString& name : appSections()) EXPECT_TRUE(item(name)->isVisible()) << name.toStdString();
    EXPECT_FALSE(item("clientProfileTabSlot")->isVisible());
    EXPECT_LT(sceneY("runtimesSection"), sceneY("saveRow"));
    EXPECT_LT(sceneY("saveRow"), sceneY("localDataSection"));
    EXPECT_EQ(item("saveSettingsButton")->property("text").toString(), "Save settings");
    // Three switches, a divider between neighbours.
    int dividers = 0;
    std::function<void(QQuickItem*)> countDividers = [&](QQuickItem* at) {
        if (at->objectName() == "rowDivider" && at->isVisible()) ++dividers;
        for (QQuickItem* child : at->childItems()) countDividers(child);
    };
    countDividers(item("generalSection"));
    EXPECT_EQ(dividers, 2);
    EXPECT_EQ(item("sectionTitle", item("localDataSection"))->property("text").toString(), "Local Data");
    // The data root the test chose is the one named, not the usual one.
    EXPECT_EQ(item("sectionSubtitle", item("localLLMSection"))->property("text").toString(),
              QString::fromStdString("One-tap local AI. The Ollama server and model data live in " +
                                     environment.dataRoot().generic_string() + "/local-llm."));
    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-app-tab")));

    click(item("clientProfileTabButton"));
    EXPECT_EQ(page->property("selectedTab").toInt(), 1);
    // Any value but 0 shows the Client Profile tab.
    page->setProperty("selectedTab", 7);
    for (const QString& name : appSections()) EXPECT_FALSE(item(name)->isVisible()) << name.toStdString();
    EXPECT_TRUE(item("clientProfileTabSlot")->isVisible());
    EXPECT_TRUE(item("saveSettingsButton")->isVisible());
    EXPECT_TRUE(item("localDataSection")->isVisible());
    EXPECT_LT(sceneY("clientProfileTabSlot"), sceneY("saveRow"));
    EXPECT_LT(sceneY("saveRow"), sceneY("localDataSection"));
    EXPECT_EQ(itemsWithoutAccessibleName(window), QStringList{});
}

TEST_F(SettingsViewTest, EditsGoLiveAtOnceAndAnUnchangedValuePublishesNothing) {
    const std::string savedSettings = readFile(settingsFile());
    QSignalSpy changes(&store(), &DashboardStore::appSettingsChanged);
    const bool shown = store().appSettings().showMenuBar;
    QMetaObject::invokeMethod(page, "setAppSetting", Q_ARG(QVariant, QStringLiteral("showMenuBar")),
                              Q_ARG(QVariant, shown));
    EXPECT_EQ(changes.count(), 0);

    // The menu-bar icon follows the switch before anything is saved.
    ASSERT_TRUE(tray->isVisible());
    click(switchOf("showMenuBarRow"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(store().appSettings().showMenuBar);
    EXPECT_FALSE(tray->isVisible());
    click(switchOf("showMenuBarRow"));
    EXPECT_TRUE(tray->isVisible());

    // Space toggles the focused switch.
    QQuickItem* openWindow = switchOf("openWindowOnLaunchRow");
    const bool before = store().appSettings().openWindowOnLaunch;
    openWindow->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(store().appSettings().openWindowOnLaunch, !before);
    EXPECT_EQ(openWindow->property("checked").toBool(), !before);
    EXPECT_EQ(changes.count(), 3);

    // A change published by the store shows on the switch without writing back.
    editSettings([](AppSettings& settings) { settings.launchAtLogin = true; });
    EXPECT_TRUE(switchOf("launchAtLoginRow")->property("checked").toBool());
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(readFile(settingsFile()), savedSettings);
}

TEST_F(SettingsViewTest, SaveSettingsWritesTheSettingsAndTheProfile) {
    click(switchOf("openWindowOnLaunchRow"));
    const bool openWindow = store().appSettings().openWindowOnLaunch;
    ClientProfileDocument profile = store().clientProfile();
    profile.clientProfile.clientName = "Hopper & Co";
    store().setClientProfile(profile);

    click(item("saveSettingsButton"));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return readFile(profileFile()).find("Hopper & Co") != std::string::npos; }));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const std::string text = readFile(settingsFile());
            return text.find(std::string("\"openWindowOnLaunch\": ") + (openWindow ? "true" : "false")) !=
                   std::string::npos;
        }));
    EXPECT_EQ(store().lastErrorMessage(), std::nullopt);

    // Under the other tab the same button saves the same way.
    page->setProperty("selectedTab", 1);
    profile.clientProfile.clientName = "Lovelace Ltd";
    store().setClientProfile(profile);
    click(item("saveSettingsButton"));
    EXPECT_TRUE(testing::waitUntil(
        [&] { return readFile(profileFile()).find("Lovelace Ltd") != std::string::npos; }));
}

TEST_F(SettingsViewTest, WithoutAKeychainATypedKeyStaysInItsFieldAndTheOtherSettingsAreSaved) {
    const auto unavailable = KeychainStoreError::unexpectedStatus("add", KeychainStatus::notAvailable);
    environment.secrets->setFailure(InMemorySecretStore::Operation::set, unavailable);
    environment.secrets->setFailure(InMemorySecretStore::Operation::deleteItem, unavailable);

    QQuickItem* keyField = item("settingField", item("anthropicSettingsSection"));
    QQuickItem* caption = item("rowCaption", item("anthropicSettingsSection"));
    EXPECT_EQ(caption->property("text").toString(), "Stored in the system keyring.");
    click(keyField);
    for (const char key : std::string("sk-ant-typed")) QTest::keyClick(window, key);
    ASSERT_EQ(store().appSettings().anthropicAPIKey, "sk-ant-typed");
    click(switchOf("launchAtLoginRow"));
    ASSERT_TRUE(store().appSettings().launchAtLogin);
    click(item("saveSettingsButton"));

    const QString line = "Keychain is currently unavailable. The Anthropic API key was not saved; the other settings were.";
    QQuickItem* banner = item("errorBanner");
    ASSERT_TRUE(testing::waitUntil([&] {
        return banner->isVisible() && banner->property("message").toString() == line;
    })) << banner->property("message").toString().toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(environment.autostartEntry()); }));
    const std::string saved = readFile(settingsFile());
    EXPECT_NE(saved.find("\"launchAtLogin\": true"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("sk-ant-typed"), std::string::npos) << saved;
    EXPECT_EQ(keyField->property("text").toString(), "sk-ant-typed");
    EXPECT_EQ(store().appSettings().anthropicAPIKey, "sk-ant-typed");
    EXPECT_TRUE(environment.secrets->items().empty());
    // The row no longer says the key is kept in the keyring.
    EXPECT_EQ(caption->property("text").toString(), "Not stored: the system keyring is unavailable.");
    // Its entrance ended, for the screenshot only: the check above is what a person reads.
    (void)testing::waitUntil([&] { return banner->property("opacity").toReal() == 1.0; });
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-key-not-saved")));
    scrollTo(item("llmProvidersSection"));
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-key-not-stored-caption")));
}

TEST_F(SettingsViewTest, LaunchAtLoginChangesTheAutostartEntryOnlyWhenASavedValueChanged) {
    ASSERT_FALSE(store().appSettings().launchAtLogin);
    QQuickItem* launch = switchOf("launchAtLoginRow");
    click(launch);
    click(launch);
    ASSERT_FALSE(store().appSettings().launchAtLogin);
    click(item("saveSettingsButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return store().savedAppSettings() == store().appSettings(); }));
    QTest::qWait(50);
    EXPECT_EQ(loginItem->registrations + loginItem->unregistrations, 0);
    EXPECT_FALSE(std::filesystem::exists(environment.autostartEntry()));

    click(launch);
    click(item("saveSettingsButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(environment.autostartEntry()); }));
    QTest::qWait(50);
    EXPECT_EQ(loginItem->registrations, 1);
    EXPECT_EQ(loginItem->unregistrations, 0);
}

TEST_F(SettingsViewTest, AdvancedStatusShowsTheTrimmedLogOrTheRecheckHint) {
    QQuickItem* disclosure = item("advancedStatusDisclosure");
    QQuickItem* output = item("advancedStatusOutput");
    EXPECT_FALSE(output->isVisible());
    click(disclosure);
    ASSERT_TRUE(output->isVisible());
    QQuickItem* text = item("codeOutputText", output);

    const QString hint = "No advanced status yet. Tap \"Re-check\" to refresh local AI status.";
    struct Case {
        const char* log;
        QString shown;
    };
    const Case cases[] = {
        {"", hint},
        {"  \n \t\n", hint},
        {"\n\n  server: running\n\nmodel: qwen2.5:7b \n\n", "server: running\n\nmodel: qwen2.5:7b"},
    };
    for (const Case& c : cases) {
        LocalLLMState state = store().localLLMState();
        state.lastActionLog = c.log;
        setLocalLLMState(state);
        EXPECT_EQ(text->property("text").toString(), c.shown) << c.log;
    }

    // The keyboard opens and closes it too.
    disclosure->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(output->isVisible());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(output->isVisible());
}

TEST_F(SettingsViewTest, TheRouteNamesTheModelAndStaysOllamaForNone) {
    QQuickItem* route = item("localLLMRoute");
    editSettings([](AppSettings& settings) { settings.localLLMModel = "llama3.2:3b"; });
    EXPECT_EQ(route->property("text").toString(), "Current route: ollama:llama3.2:3b");
    EXPECT_EQ(item("localModelPicker")->property("currentIndex").toInt(), 3);
    editSettings([](AppSettings& settings) { settings.localLLMModel = ""; });
    EXPECT_EQ(route->property("text").toString(), "Current route: ollama:");
    EXPECT_EQ(item("localModelPicker")->property("currentIndex").toInt(), -1);
}

TEST_F(SettingsViewTest, BothPageInstancesFollowTheOneStoreWithTheirOwnViewState) {
    store().setSelection(SidebarSelection::settings());
    QQuickWindow* main = shell->mainWindow();
    shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, testing::kStateTimeoutMs));
    QQuickItem* mainPage = testing::findUnder(main->contentItem(), "settingsPage");
    ASSERT_NE(mainPage, nullptr);

    QQuickItem* mainSwitch = switchOf("openWindowOnLaunchRow", mainPage);
    const bool before = store().appSettings().openWindowOnLaunch;
    click(switchOf("openWindowOnLaunchRow"));
    EXPECT_EQ(mainSwitch->property("checked").toBool(), !before);

    LocalLLMState state = store().localLLMState();
    state.isPullingModel = true;
    setLocalLLMState(state);
    EXPECT_TRUE(item("localLLMProgress", mainPage)->isVisible());
    EXPECT_TRUE(item("localLLMProgress")->isVisible());

    page->setProperty("selectedTab", 1);
    EXPECT_EQ(mainPage->property("selectedTab").toInt(), 0);
    EXPECT_TRUE(item("generalSection", mainPage)->isVisible());

    // A page made anew starts on the App tab with the box closed.
    mainPage->setProperty("isLocalLLMAdvancedStatusExpanded", true);
    store().setSelection(SidebarSelection::home());
    store().setSelection(SidebarSelection::settings());
    QCoreApplication::processEvents();
    mainPage = testing::findUnder(main->contentItem(), "settingsPage");
    ASSERT_NE(mainPage, nullptr);
    EXPECT_FALSE(mainPage->property("isLocalLLMAdvancedStatusExpanded").toBool());
    EXPECT_EQ(mainPage->property("selectedTab").toInt(), 0);
}

TEST_F(SettingsViewTest, TabReachesEveryControlOfTheAppTabInPageOrder) {
    LocalLLMState state = store().localLLMState();
    state.ollamaInstalled = true;
    state.serverRunning = true;
    setLocalLLMState(state);

    item("appTabButton")->forceActiveFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int step = 0; step < 40; ++step) {
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        if (!visited.isEmpty() && name == visited.first()) break;
        visited.append(name);
        QTest::keyClick(window, Qt::Key_Tab);
    }
    const QStringList expected = {"App",
                                  "Client Profile",
                                  "Launch at login",
                                  "Show menu bar icon",
                                  "Open window on launch",
                                  "Local model",
                                  "Auto-enable local AI when app launches",
                                  "Enable local AI",
                                  "Stop local AI",
                                  "Re-check",
                                  "Advanced status",
                                  "Download runtime (Python)",
                                  "Download runtime (Node)",
                                  "Save settings"};
    // Other controls may sit between them (the log boxes), never out of order.
    qsizetype at = 0;
    for (const QString& name : visited) {
        if (at < expected.size() && name == expected[at]) ++at;
    }
    EXPECT_EQ(at, expected.size()) << visited.join(" | ").toStdString();
    for (const QString& name : visited) EXPECT_FALSE(name.isEmpty()) << visited.join(" | ").toStdString();
}

// Left and Right on the tab bar switch tabs, and the tab they chose keeps the focus with its ring;
// at either end they leave the tab as it is.
TEST_F(SettingsViewTest, TheTabBarsArrowKeysSwitchTabsAndTheChosenTabKeepsTheRing) {
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testing::kStateTimeoutMs));
    item("appTabButton")->forceActiveFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        const char* tab;
        int selected;
    };
    const Step steps[] = {{Qt::Key_Right, "clientProfileTabButton", 1}, {Qt::Key_Right, "clientProfileTabButton", 1},
                          {Qt::Key_Left, "appTabButton", 0}, {Qt::Key_Left, "appTabButton", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tab);
        QTest::keyClick(window, step.key);
        waitForFrame(window);
        EXPECT_TRUE(testing::waitUntil([&] {
            QQuickItem* focused = window->activeFocusItem();
            return page->property("selectedTab").toInt() == step.selected && focused &&
                   focused->objectName() == step.tab && testing::focusFault(window).isEmpty();
        })) << testing::focusName(window->activeFocusItem()).toStdString() << ": "
            << testing::focusFault(window).toStdString();
    }
}

}  // namespace
}  // namespace vantrel
