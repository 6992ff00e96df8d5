/*
 * Builds the display records for a workflow's folder and file steps from three sources: the step's
 * block reference, the app-managed default path and the user's stored choice.
 * workflowFolderSettings drives the rest: the block decides whether a step counts at all, then one
 * setting key serves the default path, the preference lookup and the record's id. Nothing is
 * cached here, so a call looks up the choices and asks for the managed folders anew.
 */
#include "dashboard/presentation/WorkflowFolderSettingPresentation.h"

#include <algorithm>
#include <exception>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "runtime/steps/FolderFileSteps.h"

namespace vantrel {

namespace {

// The trailing slash matters, because the fallback path is built by plain appending.
constexpr std::string_view kFallbackDataFolder = "~/.local/share/Vantrel/workflow-data/";

// Null stands for both a step without configuration and a missing key. The pointer leads into the
// step's own mapping, so it must not outlive the step or a change to its configuration.
const WorkflowValue* configValue(const FlowStep& step, const std::string& key) {
    if (!step.config) return nullptr;
    const auto found = step.config->find(key);
    return found == step.config->end() ? nullptr : &found->second;
}

// Blank text counts as no text, so a preference of spaces falls back to the default. The result is
// a copy because the trimmed view still points into the argument.
std::optional<std::string> usableText(const std::string& text) {
    const std::string_view trimmed = Text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Looks up the workflow first and the setting key second. An unknown workflow, an unknown key and
// a blank path all give the same empty answer, which the caller reads as "use the default".
std::optional<std::string> storedChoice(const FlowLibraryPreferencesDocument& preferences, const std::string& workflowID,
                                        const std::string& settingKey) {
    const auto workflow = preferences.folderPreferences.find(workflowID);
    if (workflow == preferences.folderPreferences.end()) return std::nullopt;
    const auto choice = workflow->second.find(settingKey);
    if (choice == workflow->second.end()) return std::nullopt;
    return usableText(choice->second.path);
}

// A text that may stand as one folder name in the fallback path; anything that could climb out
// of the workflow's folder is made safe the way the managed folders are.
std::string fallbackComponent(std::string_view text) {
    if (FileSystem::isSafePathComponent(text)) return std::string(text);
    return AppSupportPaths::sanitizedWorkflowFolderComponent(text);
}

// Strips "." from both ends of an already trimmed piece.
std::string_view withoutEdgeDots(std::string_view piece) {
    while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
    return piece;
}

// Trims spaces before dots, since a leading space would otherwise hide the dot: " .PDF " becomes
// ".PDF", then "PDF", then "pdf". Inner dots stay, so ".tar.gz" gives "tar.gz", while a lone "."
// adds nothing.
void appendExtension(std::vector<std::string>& extensions, std::string_view piece) {
    const std::string_view bare = withoutEdgeDots(Text::trim(piece));
    if (!bare.empty()) extensions.push_back(Text::lowercased(bare));
}

}  // namespace

std::optional<WorkflowFolderKind> workflowFolderKind(const FlowStep& step) {
    if (!step.block) return std::nullopt;
    const std::string_view reference = *step.block;
    // The identifier is the first non-empty piece between "@" signs.
    std::size_t start = 0;
    while (start < reference.size()) {
        // Without another "@" find gives npos, which min turns into the end of the text:
        // "filesystem.input-file" without a version is compared whole.
        const std::size_t end = std::min(reference.find('@', start), reference.size());
        if (end > start) {
            const std::string_view identifier = reference.substr(start, end - start);
            if (identifier == "filesystem.input-folder") return WorkflowFolderKind::input;
            if (identifier == "filesystem.output-folder") return WorkflowFolderKind::output;
            if (identifier == "filesystem.input-file") return WorkflowFolderKind::file;
            return std::nullopt;
        }
        // Reached when an "@" stands at start, so this steps over that sign:
        // "@filesystem.input-file" is read from index 1.
        start = end + 1;
    }
    return std::nullopt;
}

std::string resolvedWorkflowFolderDefaultPath(std::string_view workflowID, std::string_view settingKey,
                                              WorkflowFolderKind kind) {
    // Returns before the managed folder call, so an input file creates nothing on disk.
    if (kind == WorkflowFolderKind::file) return {};
    try {
        return managedWorkflowFolderPath(workflowID, settingKey, kind);
    } catch (const std::exception&) {
        // The overview still shows where the folder belongs; the run's folder step reports the
        // real problem when it tries to use it.
        return std::string(kFallbackDataFolder) + fallbackComponent(workflowID) + "/" +
               (kind == WorkflowFolderKind::input ? "inputs" : "outputs") + "/" + fallbackComponent(settingKey);
    }
}

// A missing setting, or one that is neither text nor a list, gives an empty list.
std::vector<std::string> allowedFileExtensionList(const FlowStep& step) {
    std::vector<std::string> extensions;
    const WorkflowValue* value = configValue(step, "allowed_extensions");
    if (value == nullptr) return extensions;
    if (value->kind() == WorkflowValue::Kind::String) {
        const std::string_view text = value->asString();
        std::size_t start = 0;
        // "<=" allows a pass at the very end, where the piece is empty and gets dropped. For
        // "pdf," the pieces are "pdf" and "", then start becomes 5, past the size of 4, and the
        // loop ends.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(',', start), text.size());
            appendExtension(extensions, text.substr(start, end - start));
            start = end + 1;
        }
    } else if (value->kind() == WorkflowValue::Kind::Array) {
        // List elements that are not text are skipped, and a text element is taken whole, without
        // splitting at commas.
        for (const WorkflowValue& element : value->asArray())
            if (element.kind() == WorkflowValue::Kind::String) appendExtension(extensions, element.asString());
    }
    return extensions;
}

std::vector<WorkflowFolderSettingPresentation> workflowFolderSettings(const FlowDefinition& flow,
                                                                      const FlowLibraryPreferencesDocument& preferences) {
    std::vector<WorkflowFolderSettingPresentation> settings;
    for (const FlowStep& step : flow.steps) {
        const std::optional<WorkflowFolderKind> kind = workflowFolderKind(step);
        // Steps without a setting leave no gap, so a record's position is not its step's position.
        if (!kind) continue;
        const bool isFile = *kind == WorkflowFolderKind::file;
        std::string settingKey = workflowFolderSettingKey(step);
        std::string defaultPath = resolvedWorkflowFolderDefaultPath(flow.id, settingKey, *kind);
        // The stored preferences are not consulted for a file, even if an entry exists under its
        // key.
        const std::optional<std::string> choice =
            isFile ? std::nullopt : storedChoice(preferences, flow.id, settingKey);

        WorkflowFolderSettingPresentation setting;
        setting.id = flow.id + "." + settingKey;
        setting.workflowID = flow.id;
        setting.stepID = step.id;
        setting.title = step.name;
        setting.kind = *kind;
        setting.environmentKey = stepEnvironmentKey(flow, step, *kind);
        // Moved here because the default path, the stored choice and the id above still needed the
        // key.
        setting.settingKey = std::move(settingKey);
        // Must come before defaultPath is moved away below, since value_or copies it when there is
        // no choice.
        setting.path = choice.value_or(defaultPath);
        setting.defaultPath = std::move(defaultPath);
        setting.usesManagedDefault = !choice.has_value();
        // The file test comes first: a file never has a choice here and would otherwise read "App
        // Managed".
        setting.status = isFile ? "Pick on run" : choice ? "Custom" : "App Managed";
        setting.allowedExtensions = allowedFileExtensionList(step);
        settings.push_back(std::move(setting));
    }
    return settings;
}

}  // namespace vantrel
