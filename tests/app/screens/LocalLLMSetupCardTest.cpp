/*
 * Pushes local AI states into the store and reads back what the settings page's card shows, then
 * clicks and types to see what the card reports. State travels from the store to properties of
 * items looked up by name under the card; input travels the other way, through the card's signals
 * to the store. SetUp finds the card once per test, and the tests work on that one, except for the
 * window size test, which shows the shell's main window and looks up the card there.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SettingsScreenFixture.h"

namespace vantrel {
namespace {

using testing::isBlank;
using testing::saveScreenshot;

// Lookups go through `card` because names such as progressBar are also used in other cards of the
// same page.
class LocalLLMSetupCardTest : public testing::SettingsScreenFixture {
protected:
    void SetUp() override {
        SettingsScreenFixture::SetUp();
        card = item("localLLMSetupCard");
    }

    QString text(const QString& name) { return item(name, card)->property("text").toString(); }
    QString badge(const QString& name) { return item(name, card)->property("status").toString(); }
    // QQuickItem reports effective visibility, so this is also false when a parent of the item is
    // hidden. isEnabled() below follows the parents in the same way.
    bool shown(const QString& name) { return item(name, card)->isVisible(); }
    bool enabled(const QString& name) { return item(name, card)->isEnabled(); }

    QQuickItem* card = nullptr;
};

// The idle baseline. The busy flags keep their defaults, and the tests that expect enabled buttons
// and no progress bar depend on those being false.
LocalLLMState readyState() {
    LocalLLMState state;
    state.ollamaInstalled = true;
    state.serverRunning = true;
    state.defaultModelInstalled = true;
    state.defaultModel = "qwen2.5:7b";
    return state;
}

TEST_F(LocalLLMSetupCardTest, ShowsTheStateItIsGiven) {
    struct Case {
        const char* name;
        LocalLLMState state;
        QString description, engine, service, model, primary;
        bool stopShown;
    };
    // One field differs from the ready state, so the description, service badge, main button and
    // stop button change between the cases, while the engine and model badges must stay as they
    // are.
    LocalLLMState stopped = readyState();
    stopped.serverRunning = false;
    const Case cases[] = {
        {"all ready", readyState(), "Ready for workflows to use", "Engine ready", "Service running",
         "Model downloaded", "Re-enable local AI", true},
        {"service stopped", stopped,
         "Starts the local AI background service, downloads the model into Vantrel local-llm/models, and applies it "
         "to workflows.",
         "Engine ready", "Service stopped", "Model downloaded", "Enable local AI", false},
    };
    // Both states go into the same card one after the other, so the second pass also shows that
    // nothing sticks from the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLocalLLMState(c.state);
        EXPECT_EQ(text("localLLMTitle"), "Local AI");
        EXPECT_EQ(text("localLLMDescription"), c.description);
        EXPECT_EQ(badge("engineBadge"), c.engine);
        EXPECT_EQ(badge("serviceBadge"), c.service);
        EXPECT_EQ(badge("modelBadge"), c.model);
        EXPECT_EQ(text("localLLMSetupButton"), c.primary);
        EXPECT_EQ(shown("localLLMStopButton"), c.stopShown);
        EXPECT_FALSE(shown("localLLMProgress"));
        EXPECT_TRUE(enabled("localLLMSetupButton"));
        EXPECT_TRUE(enabled("localLLMRecheckButton"));
    }
}

TEST_F(LocalLLMSetupCardTest, WhileBusyTheBarShowsTheStepAndEveryButtonWaits) {
    struct Case {
        const char* name;
        bool settingUp, pulling, stopping;
        double value;
        QString label, primary, stop;
    };
    // The second case raises two flags at once and expects the set-up wording and 0.55, so setting
    // up takes precedence over pulling when both are true.
    const Case cases[] = {
        {"stopping", false, false, true, 0.78, "Stopping background service", "Stopping\u2026", "Stopping\u2026"},
        {"setting up while pulling", true, true, false, 0.55, "Setting up local AI", "Setting up\u2026",
         "Stop local AI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a flag from the previous one cannot carry over. The server
        // counts as running, which is what makes the stop button show.
        LocalLLMState state = readyState();
        state.isSettingUp = c.settingUp;
        state.isPullingModel = c.pulling;
        state.isStoppingServer = c.stopping;
        setLocalLLMState(state);
        ASSERT_TRUE(shown("localLLMProgress"));
        EXPECT_DOUBLE_EQ(item("progressBar", card)->property("value").toDouble(), c.value);
        EXPECT_EQ(text("progressLabel"), c.label);
        EXPECT_EQ(text("localLLMSetupButton"), c.primary);
        EXPECT_EQ(text("localLLMStopButton"), c.stop);
        for (const char* button : {"localLLMSetupButton", "localLLMStopButton", "localLLMRecheckButton"}) {
            EXPECT_FALSE(enabled(button)) << button;
        }
    }
    // The card is still in the last case, setting up while pulling, for the picture and for the
    // click below.
    scrollTo(card);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-local-llm-busy")));

    // A disabled button does nothing when clicked.
    QSignalSpy setups(card, SIGNAL(setup()));
    click(item("localLLMSetupButton", card));
    EXPECT_EQ(setups.count(), 0);
}

TEST_F(LocalLLMSetupCardTest, TheButtonsReportTheirActions) {
    // Each click starts the store's action, which marks the card busy and
    // disables every button until it ends: let it end, then start the next
    // click from the ready state again.
    const std::pair<const char*, const char*> buttons[] = {
        {"localLLMSetupButton", SIGNAL(setup())},
        {"localLLMStopButton", SIGNAL(stop())},
        {"localLLMRecheckButton", SIGNAL(refresh())},
    };
    for (const auto& [button, signal] : buttons) {
        SCOPED_TRACE(button);
        setLocalLLMState(readyState());
        ASSERT_TRUE(enabled(button));
        // The signal is named by string because a QQuickItem pointer offers no C++ member for a
        // signal that belongs to the card.
        QSignalSpy reports(card, signal);
        click(item(button, card));
        // Nothing waits before this count, so the signal has to be out by the time click()
        // returns.
        EXPECT_EQ(reports.count(), 1);
        // Asks just for the busy flags to be down; whether the action succeeded plays no part
        // here.
        EXPECT_TRUE(testing::waitUntil([&] {
            const LocalLLMState& now = store().localLLMState();
            return !now.isSettingUp && !now.isPullingModel && !now.isStoppingServer;
        }));
    }
}

TEST_F(LocalLLMSetupCardTest, OnlyChoosingAnotherModelSelectsIt) {
    QQuickItem* picker = item("localModelPicker", card);
    const QVariantList options = picker->property("model").toList();
    // Stops the test on a mismatch, since the entries are indexed right after this.
    ASSERT_EQ(options.size(), 5);
    EXPECT_EQ(options[0].toMap()["text"].toString(), "Qwen 2.5 7B \u00b7 Recommended \u00b7 reliable structured output");
    // The keyboard steps below count from this entry: index 0 is selected, so one Down leads to
    // index 1.
    ASSERT_EQ(store().appSettings().localLLMModel, "qwen2.5:7b");
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
    EXPECT_EQ(picker->property("displayText").toString(), options[0].toMap()["text"].toString());

    QSignalSpy selections(card, SIGNAL(selectModel(QString)));
    scrollTo(picker);
    // The keys are sent to the window, which hands them to the item with active focus, so the
    // picker must have it first.
    picker->forceActiveFocus(Qt::TabFocusReason);
    // Opened and closed again on the selected entry: nothing is chosen.
    QTest::keyClick(window, Qt::Key_Space);
    // A popup counts as opened once its enter transition is over, so Return is sent to a list that
    // is ready for it.
    ASSERT_TRUE(testing::waitUntil([&] {
        return picker->property("popup").value<QObject*>()->property("opened").toBool();
    }));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(selections.count(), 0);

    // The next entry down.
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(testing::waitUntil([&] {
        return picker->property("popup").value<QObject*>()->property("opened").toBool();
    }));
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    // A count of exactly 1 also rules out a late report from the first round, and first() below
    // needs an entry to read.
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(selections.first().first().toString(), "llama3.1:8b");
    // The store takes the choice, and the picker shows the store's model.
    EXPECT_TRUE(testing::waitUntil([&] { return store().appSettings().localLLMModel == "llama3.1:8b"; }));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 1);
}

// At most 360 wide, and where its row has room the recommended entry shows whole.
TEST_F(LocalLLMSetupCardTest, ThePickerShowsTheRecommendedEntryWholeWhereItsRowHasRoom) {
    // The picker draws the selected entry, so the recommended model has to be the selected one for
    // its text to be measured.
    editSettings([](AppSettings& settings) { settings.localLLMModel = "qwen2.5:7b"; });
    store().setSelection(SidebarSelection::settings());
    QQuickWindow* main = shell->mainWindow();
    shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, testing::kStateTimeoutMs));
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820), QSize(1600, 1000)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        main->resize(size);
        // A resize may take effect later than the call. The size is awaited first and then a
        // frame, so that the widths read below belong to the new layout.
        ASSERT_TRUE(testing::waitUntil([&] { return main->size() == size; })) << at;
        waitForFrame(main);
        QQuickItem* mainPage = testing::findUnder(main->contentItem(), "settingsPage");
        ASSERT_NE(mainPage, nullptr) << at;
        QQuickItem* mainCard = item("localLLMSetupCard", mainPage);
        QQuickItem* picker = item("localModelPicker", mainCard);
        // This local hides the fixture's shown() for the rest of the loop body.
        auto* shown = picker->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(shown, nullptr) << at;
        scrollTo(picker, mainPage);
        EXPECT_EQ(shown->property("text").toString(), "Qwen 2.5 7B \u00b7 Recommended \u00b7 reliable structured output")
            << at;
        EXPECT_FALSE(shown->property("truncated").toBool())
            << at << ": " << picker->width() << " wide, the text needs " << shown->property("implicitWidth").toReal();
        // Leading, and no wider than that entry needs: not stretched across the card.
        const qreal needed = shown->property("implicitWidth").toReal() + picker->property("leftPadding").toReal() +
                             picker->property("rightPadding").toReal();
        // Allows 4 of slack over text plus paddings: a text of 300 with paddings of 12 each side
        // lets the picker be at most 328 wide.
        EXPECT_LE(picker->width(), needed + 4) << at;
        // Maps the picker's left edge into the card's coordinates; in a card 900 wide it must lie
        // left of 300.
        EXPECT_LT(picker->mapToItem(mainCard, QPointF(0, 0)).x(), mainCard->width() / 3) << at;
        EXPECT_FALSE(isBlank(saveScreenshot(main, QString::fromStdString("settings-local-model-picker-" + at))));
    }
}

TEST_F(LocalLLMSetupCardTest, AutoEnableWritesTheLiveSettingOnly) {
    const bool before = store().appSettings().startOllamaOnLaunch;
    click(switchOf("autoEnableRow", card));
    EXPECT_EQ(store().appSettings().startOllamaOnLaunch, !before);
    // Puts the old value back through the store rather than the switch. The check after it fails
    // if the click has cut the switch off from the setting.
    editSettings([&](AppSettings& settings) { settings.startOllamaOnLaunch = before; });
    EXPECT_EQ(switchOf("autoEnableRow", card)->property("checked").toBool(), before);
}

}  // namespace
}  // namespace vantrel
