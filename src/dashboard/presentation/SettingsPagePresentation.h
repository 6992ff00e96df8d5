#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "environment/LocalLLMInstaller.h"

// The texts of the settings page that do not belong to one card.
namespace vantrel::SettingsPagePresentation {

// The shown text for an empty log.
inline constexpr std::string_view kNoAdvancedStatusHint =
    "No advanced status yet. Tap \"Re-check\" to refresh local AI status.";

// The local LLM log trimmed of white space and line breaks at both ends, or the Re-check hint when
// nothing is left.
std::string localLLMAdvancedStatusText(std::string_view lastActionLog);

// The route the local LLM card names: "ollama:" and the model, also for an empty model.
std::string localLLMRoute(std::string_view model);

// A folder as the user reads it: "~" for the home folder, "~/…" below it, else the whole path.
std::string displayedFolder(const std::filesystem::path& folder, const std::filesystem::path& home);

// The Local LLM section's subtitle, naming the local-llm folder of the shown data root.
std::string localLLMSectionSubtitle(std::string_view displayedDataRoot);

// The Local Data section's explanation (inline Markdown), naming the shown data root.
std::string localDataCaption(std::string_view displayedDataRoot);

// One entry of the local model picker: "<title> · <detail>".
std::string modelOptionText(const LocalLLMModelOption& option);

}  // namespace vantrel::SettingsPagePresentation
