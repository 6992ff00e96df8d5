#include "dashboard/presentation/SettingsPagePresentation.h"

#include <algorithm>

#include "core/base/Text.h"

namespace vantrel::SettingsPagePresentation {

namespace fs = std::filesystem;

std::string localLLMAdvancedStatusText(std::string_view lastActionLog) {
    const std::string_view trimmed = Text::trim(lastActionLog);
    if (trimmed.empty()) return std::string(kNoAdvancedStatusHint);
    return std::string(trimmed);
}

std::string localLLMRoute(std::string_view model) { return "ollama:" + std::string(model); }

namespace {

// "/data/" and "/data" name the same folder; only the root keeps its separator.
fs::path normalFolder(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

std::string displayedFolder(const fs::path& folder, const fs::path& home) {
    const fs::path shown = normalFolder(folder);
    const fs::path base = normalFolder(home);
    // A home of "/" would turn every path into "~/…", which reads as a claim it is not.
    if (base.is_absolute() && base.has_relative_path()) {
        const fs::path inside = shown.lexically_relative(base);
        if (!inside.empty() && *inside.begin() != "..") {
            if (inside == ".") return "~";
            return "~/" + inside.generic_string();
        }
    }
    return shown.generic_string();
}

std::string localLLMSectionSubtitle(std::string_view displayedDataRoot) {
    return "One-tap local AI. The Ollama server and model data live in " + std::string(displayedDataRoot) +
           "/local-llm.";
}

namespace {

// A Markdown code span holding `text` verbatim: its fence is one backtick longer than the longest
// run inside, and padded when the text starts or ends with one.
std::string codeSpan(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
    return fence + (pad ? " " : "") + std::string(text) + (pad ? " " : "") + fence;
}

}  // namespace

std::string localDataCaption(std::string_view displayedDataRoot) {
    return "Deletes everything under " + codeSpan(displayedDataRoot) +
           ", including `app-settings.json`, `client_profile.yml`, `flow-library-preferences.json`, "
           "`vantrel.sqlite`, locally installed runtimes / dependencies, and the Ollama server and model data "
           "Vantrel downloaded.";
}

std::string modelOptionText(const LocalLLMModelOption& option) {
    return option.title + " \u00b7 " + option.detail;
}

}  // namespace vantrel::SettingsPagePresentation
