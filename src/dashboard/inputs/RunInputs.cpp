/*
 * Prepares and checks what a run takes from a workflow's folder and file settings. Folder paths
 * become environment variables and stored bookmarks become access scopes, while a chosen input
 * file and the settings' variable names are checked. Both checks return the message to show, or
 * nothing when there is no problem. The functions share no state and work from their arguments,
 * apart from the lookups in the file system.
 */
#include "dashboard/inputs/RunInputs.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/base/Text.h"
#include "runtime/RunContext.h"
#include "runtime/steps/StepTemplates.h"

namespace vantrel {

namespace {

// The set in sortedDistinct drops an extension when neither it nor a kept one sorts before the
// other, so this comparison decides the duplicates as well as the order.
struct CanonicalLess {
    bool operator()(const std::string& lhs, const std::string& rhs) const { return Text::less(lhs, rhs); }
};

// Gives the last suffix only, without its dot: "Report.PDF" becomes "pdf" and "a.tar.gz" becomes
// "gz". A name without a suffix, or one such as ".profile", gives an empty text.
std::string fileExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return Text::lowercased(extension);
}

std::string sortedDistinct(const std::vector<std::string>& extensions) {
    const std::set<std::string, CanonicalLess> distinct(extensions.begin(), extensions.end());
    std::string text;
    for (const std::string& extension : distinct) {
        if (!text.empty()) text += ", ";
        text += extension;
    }
    return text;
}

}  // namespace

std::map<std::string, std::string> folderEnvironmentOverrides(
    const std::vector<WorkflowFolderSettingPresentation>& settings) {
    std::map<std::string, std::string> overrides;
    for (const WorkflowFolderSettingPresentation& setting : settings) {
        if (setting.kind == WorkflowFolderKind::file) continue;
        // Trimming comes first because a leading blank would keep "~" from being the first
        // character: " ~/In " has to become "~/In" before it can be expanded.
        overrides.emplace(setting.environmentKey, StepTemplates::expandingTildeInPath(Text::trim(setting.path)));
    }
    return overrides;
}

std::vector<std::shared_ptr<const WorkflowFolderAccessScope>> workflowFolderAccessScopes(
    std::string_view workflowID, const FlowLibraryPreferencesDocument& preferences) {
    const auto workflow = preferences.folderPreferences.find(std::string(workflowID));
    // A workflow without stored choices is normal and simply gets no scopes.
    if (workflow == preferences.folderPreferences.end()) return {};
    std::vector<std::string> bookmarks;
    for (const auto& [settingKey, choice] : workflow->second)
        if (choice.securityScopedBookmark) bookmarks.push_back(*choice.securityScopedBookmark);
    return makeFolderAccessScopes(bookmarks);
}

std::optional<std::string> validateRuntimeInputFile(const std::filesystem::path& file,
                                                    const WorkflowFolderSettingPresentation& setting) {
    std::error_code error;
    // This overload reports failure through the error code instead of throwing. A status that
    // cannot be determined at all makes exists false, so such a file is reported as not found.
    // Links are followed: a link to a folder counts as a folder.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) return "Input file not found: " + file.string();
    if (std::filesystem::is_directory(status))
        return setting.title + " expects a file, not a folder: " + file.string();
    if (setting.allowedExtensions.empty()) return std::nullopt;
    const std::string extension = fileExtension(file);
    // The allowed entries are compared as they stand; only the file's own extension was
    // lower-cased, which lets DATA.CSV match the entry "csv". A file without an extension is
    // compared as an empty text.
    const bool allowed =
        std::any_of(setting.allowedExtensions.begin(), setting.allowedExtensions.end(),
                    [&extension](const std::string& candidate) { return Text::canonicallyEqual(candidate, extension); });
    if (allowed) return std::nullopt;
    return "Input file extension ." + extension + " isn't supported. Allowed: " +
           sortedDistinct(setting.allowedExtensions);
}

std::optional<std::string> environmentKeyClash(std::string_view workflowName,
                                               const std::vector<WorkflowFolderSettingPresentation>& settings) {
    std::set<std::string> seen;
    for (const WorkflowFolderSettingPresentation& setting : settings) {
        // The insert fails when the variable was seen before, so the first repeat in list order is
        // the one named: with A, B, A the third setting ends the loop.
        if (!seen.insert(setting.environmentKey).second)
            return std::string(workflowName) + " has two folder settings that use the variable " +
                   setting.environmentKey + "; give one its own setting_key or env.";
    }
    return std::nullopt;
}

}  // namespace vantrel
