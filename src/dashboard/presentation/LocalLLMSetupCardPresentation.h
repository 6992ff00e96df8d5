#pragma once

#include <string>

#include "environment/LocalLLMInstaller.h"

namespace vantrel {

// Everything the local LLM card shows, decided from the local LLM state alone.
struct LocalLLMSetupCardPresentation {
    std::string description;
    std::string engineBadge;
    std::string serviceBadge;
    std::string modelBadge;
    // A step of the local LLM manager is running: the progress block shows, every button is off.
    bool isBusy = false;
    // The fixed bar value of the running step, and its label; meaningful only while busy.
    double progressValue = 0;
    std::string progressLabel;
    std::string primaryButtonLabel;
    bool showsStopButton = false;
    std::string stopButtonLabel;
    bool buttonsEnabled = true;

    friend bool operator==(const LocalLLMSetupCardPresentation&, const LocalLLMSetupCardPresentation&) = default;
};

LocalLLMSetupCardPresentation makeLocalLLMSetupCardPresentation(const LocalLLMState& state);

}  // namespace vantrel
