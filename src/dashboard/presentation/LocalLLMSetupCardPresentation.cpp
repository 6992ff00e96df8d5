/*
 * Turns the local LLM state into the finished texts and flags of its card. Small helpers each read
 * the same state and fill a fresh record, so equal states give equal cards. The badges report the
 * three installed or running facts one by one, while the description and the labels weigh several
 * flags in a fixed order where the first match wins.
 */
#include "dashboard/presentation/LocalLLMSetupCardPresentation.h"

namespace vantrel {

namespace {

bool isBusy(const LocalLLMState& state) {
    return state.isInstallingOllama || state.isStartingServer || state.isStoppingServer || state.isPullingModel ||
           state.isSettingUp;
}

// The checks follow the order of the set-up, so the first missing piece decides the text: with the
// engine installed and the service stopped, a missing model changes nothing here.
std::string description(const LocalLLMState& state) {
    if (!state.ollamaInstalled) {
        return "Installs the required components, downloads the model into Vantrel local-llm/models, and applies "
               "it to workflows.";
    }
    if (!state.serverRunning) {
        return "Starts the local AI background service, downloads the model into Vantrel local-llm/models, and "
               "applies it to workflows.";
    }
    if (!state.defaultModelInstalled) {
        return "Downloads the selected model into Vantrel local-llm/models and applies it to workflows.";
    }
    return "Ready for workflows to use";
}

// The bar and the label rank the flags differently: a stop under way names itself even while the
// set-up that asked for it decides the bar.
double progressValue(const LocalLLMState& state) {
    if (state.isSettingUp) return 0.55;
    if (state.isInstallingOllama) return 0.48;
    if (state.isPullingModel) return 0.34;
    // Reached by a start or a stop on its own, and also when idle, where the value means nothing.
    return 0.78;
}

std::string progressLabel(const LocalLLMState& state) {
    if (state.isStoppingServer) return "Stopping background service";
    if (state.isSettingUp) return "Setting up local AI";
    if (state.isInstallingOllama) return "Installing local AI engine";
    if (state.isPullingModel) return "Downloading model";
    return "Starting background service";
}

std::string primaryButtonLabel(const LocalLLMState& state) {
    // Must come before isBusy, which also counts a stop and would answer with the set-up label.
    if (state.isStoppingServer) return "Stopping\u2026";
    if (isBusy(state)) return "Setting up\u2026";
    if (state.ollamaInstalled && state.serverRunning && state.defaultModelInstalled) return "Re-enable local AI";
    return "Enable local AI";
}

}  // namespace

LocalLLMSetupCardPresentation makeLocalLLMSetupCardPresentation(const LocalLLMState& state) {
    LocalLLMSetupCardPresentation card;
    card.description = description(state);
    card.engineBadge = state.ollamaInstalled ? "Engine ready" : "Engine missing";
    card.serviceBadge = state.serverRunning ? "Service running" : "Service stopped";
    card.modelBadge = state.defaultModelInstalled ? "Model downloaded" : "Model missing";
    card.isBusy = isBusy(state);
    card.progressValue = progressValue(state);
    card.progressLabel = progressLabel(state);
    card.primaryButtonLabel = primaryButtonLabel(state);
    // Follows the service alone, so the button can show during a download while buttonsEnabled
    // holds it off.
    card.showsStopButton = state.serverRunning;
    card.stopButtonLabel = state.isStoppingServer ? "Stopping\u2026" : "Stop local AI";
    card.buttonsEnabled = !card.isBusy;
    return card;
}

}  // namespace vantrel
