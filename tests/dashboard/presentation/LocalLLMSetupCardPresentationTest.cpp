/*
 * Checks the texts, badges, progress bar and buttons that makeLocalLLMSetupCardPresentation
 * derives from a LocalLLMState. Both tests are tables: each row fills a fresh state, builds one
 * card from it and compares the card's fields. The first table varies what is installed and
 * running while no step is in progress. The second starts from a complete setup and varies only
 * the step flags, so a difference between its rows comes from those flags alone.
 */
#include <string>

#include <gtest/gtest.h>

#include "dashboard/presentation/LocalLLMSetupCardPresentation.h"

using namespace vantrel;

namespace {

// The step flags keep their defaults here, so a caller sets each one its case depends on.
LocalLLMState ready() {
    LocalLLMState state;
    state.ollamaInstalled = true;
    state.serverRunning = true;
    state.defaultModelInstalled = true;
    return state;
}

}  // namespace

// The description goes by the first gap in the order engine, service, model, while each badge
// follows its own flag. With {false, true, true} the text is still the install one, yet two badges
// read "Service running" and "Model downloaded".
TEST(LocalLLMSetupCardPresentationTest, DescriptionAndBadgesFollowTheFirstMissingPiece) {
    struct Case {
        // Rows are filled by position, so reordering these bools would still compile and silently
        // change what each row means.
        bool installed, running, model;
        std::string description, engine, service, modelBadge, primary;
    };
    const Case cases[] = {
        {false, false, false,
         "Installs the required components, downloads the model into Vantrel local-llm/models, and applies it to "
         "workflows.",
         "Engine missing", "Service stopped", "Model missing", "Enable local AI"},
        // A server that answers without the managed copy still counts as not installed first.
        {false, true, true,
         "Installs the required components, downloads the model into Vantrel local-llm/models, and applies it to "
         "workflows.",
         "Engine missing", "Service running", "Model downloaded", "Enable local AI"},
        {true, false, true,
         "Starts the local AI background service, downloads the model into Vantrel local-llm/models, and applies it "
         "to workflows.",
         "Engine ready", "Service stopped", "Model downloaded", "Enable local AI"},
        {true, true, false, "Downloads the selected model into Vantrel local-llm/models and applies it to workflows.",
         "Engine ready", "Service running", "Model missing", "Enable local AI"},
        {true, true, true, "Ready for workflows to use", "Engine ready", "Service running", "Model downloaded",
         "Re-enable local AI"},
    };
    for (const Case& c : cases) {
        LocalLLMState state;
        state.ollamaInstalled = c.installed;
        state.serverRunning = c.running;
        state.defaultModelInstalled = c.model;
        const auto card = makeLocalLLMSetupCardPresentation(state);
        SCOPED_TRACE(c.description);
        EXPECT_EQ(card.description, c.description);
        EXPECT_EQ(card.engineBadge, c.engine);
        EXPECT_EQ(card.serviceBadge, c.service);
        EXPECT_EQ(card.modelBadge, c.modelBadge);
        EXPECT_EQ(card.primaryButtonLabel, c.primary);
        // Depends on the service alone: the row with a running server but no engine still expects
        // the button.
        EXPECT_EQ(card.showsStopButton, c.running);
        EXPECT_EQ(card.stopButtonLabel, "Stop local AI");
        // No step flag is set in this test, so this also relies on their defaults being false.
        EXPECT_FALSE(card.isBusy);
        EXPECT_TRUE(card.buttonsEnabled);
    }
}

TEST(LocalLLMSetupCardPresentationTest, TheRunningStepChoosesBarLabelAndButtons) {
    struct Case {
        const char* name;
        bool settingUp, installing, pulling, starting, stopping;
        double value;
        std::string label, primary, stop;
    };
    const Case cases[] = {
        {"setting up", true, false, false, false, false, 0.55, "Setting up local AI", "Setting up\u2026",
         "Stop local AI"},
        {"installing", false, true, false, false, false, 0.48, "Installing local AI engine", "Setting up\u2026",
         "Stop local AI"},
        {"pulling", false, false, true, false, false, 0.34, "Downloading model", "Setting up\u2026", "Stop local AI"},
        {"starting", false, false, false, true, false, 0.78, "Starting background service", "Setting up\u2026",
         "Stop local AI"},
        {"stopping", false, false, false, false, true, 0.78, "Stopping background service", "Stopping\u2026",
         "Stopping\u2026"},
        {"setting up while pulling", true, false, true, false, false, 0.55, "Setting up local AI",
         "Setting up\u2026", "Stop local AI"},
        {"installing while pulling", false, true, true, false, false, 0.48, "Installing local AI engine",
         "Setting up\u2026", "Stop local AI"},
        // The bar and the label rank the flags differently.
        {"stopping during set-up", true, false, false, false, true, 0.55, "Stopping background service",
         "Stopping\u2026", "Stopping\u2026"},
        {"stopping while pulling", false, false, true, false, true, 0.34, "Stopping background service",
         "Stopping\u2026", "Stopping\u2026"},
    };
    for (const Case& c : cases) {
        // Starting anew for each row keeps one row's flags from leaking into the next.
        LocalLLMState state = ready();
        state.isSettingUp = c.settingUp;
        state.isInstallingOllama = c.installing;
        state.isPullingModel = c.pulling;
        state.isStartingServer = c.starting;
        state.isStoppingServer = c.stopping;
        const auto card = makeLocalLLMSetupCardPresentation(state);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(card.isBusy);
        // Disabled is not hidden: the stop button is still expected to show below.
        EXPECT_FALSE(card.buttonsEnabled);
        EXPECT_DOUBLE_EQ(card.progressValue, c.value);
        EXPECT_EQ(card.progressLabel, c.label);
        EXPECT_EQ(card.primaryButtonLabel, c.primary);
        EXPECT_EQ(card.stopButtonLabel, c.stop);
        // Holds in every row because ready() has the server running, even while it is being
        // stopped.
        EXPECT_TRUE(card.showsStopButton);
        // Busy never hides the state: the badges still tell what is there.
        EXPECT_EQ(card.description, "Ready for workflows to use");
    }
}
