/*
 * Resolves the file or folder that a workflow step works on and hands it to later steps as
 * outputs. Each of the three step runners takes the same path: find the setting's keys and any
 * override, turn the winning source into a path, check it against the step's config, then build
 * the audit input and the outputs. An override beats what the workflow supplies, which is
 * "default_path" for a file and the managed folder for an input or output folder. No state is kept
 * between calls; everything comes from the arguments and the file system.
 */
#include "runtime/steps/FolderFileSteps.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/StepInputs.h"
#include "runtime/steps/StepTemplates.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// A step without config and a config without the key look the same to callers: both give null. The
// pointer refers into the step's own config, so it must not outlive the step.
const WorkflowValue* configValue(const FlowStep& step, const std::string& key) {
    if (!step.config) return nullptr;
    const auto found = step.config->find(key);
    return found == step.config->end() ? nullptr : &found->second;
}

std::optional<std::string> trimmedNonEmpty(std::string_view text) {
    const std::string_view trimmed = Text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Text that is blank after trimming, or a value of another kind, counts as not set, so callers
// fall back to their default instead of failing.
std::optional<std::string> configText(const FlowStep& step, const std::string& key) {
    const WorkflowValue* value = configValue(step, key);
    if (value == nullptr || value->kind() != WorkflowValue::Kind::String) return std::nullopt;
    return trimmedNonEmpty(value->asString());
}

// True only when the key is present, is a real boolean and equals `flag`; the text "false" does
// not count. The flag a caller asks for therefore decides the default: !configIsBoolean(step, key,
// false) is on unless switched off, while configIsBoolean(step, key, true) is off unless switched
// on.
bool configIsBoolean(const FlowStep& step, const std::string& key, bool flag) {
    const WorkflowValue* value = configValue(step, key);
    return value != nullptr && value->kind() == WorkflowValue::Kind::Bool && value->asBool() == flag;
}

// Root-locale lower-casing, so the user's language never changes an extension.
std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Brings one listed extension to the form the file step compares with: " .PDF " becomes "pdf". An
// item of only dots or white space gives nothing, so the allowed set never holds an empty entry.
std::optional<std::string> extensionItem(std::string_view item) {
    std::string_view trimmed = Text::trim(item);
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    if (trimmed.empty()) return std::nullopt;
    return lowercased(trimmed);
}

// The setting's keys and the path the user chose for it, if any.
struct FolderSetting {
    std::string settingKey;
    std::string environmentKey;
    // Trimmed but not yet rendered: templates and "~" are still in it until renderedPath runs.
    std::optional<std::string> overridePath;
};

FolderSetting folderSetting(const FlowDefinition& workflow, const FlowStep& step, WorkflowFolderKind kind,
                            const EnvironmentOverrides& overrides) {
    FolderSetting setting{workflowFolderSettingKey(step), stepEnvironmentKey(workflow, step, kind), std::nullopt};
    if (const auto found = overrides.find(setting.environmentKey); found != overrides.end()) {
        // A blank override is treated as no override, so clearing the value brings the default
        // back.
        setting.overridePath = trimmedNonEmpty(found->second);
    }
    return setting;
}

// An override or default path: profile templates rendered, "~" expanded, absolute.
std::string renderedPath(std::string_view text, const ClientProfile& profile, std::string_view what) {
    return StepTemplates::absolutePath(StepTemplates::renderWorkflowFolderTemplate(text, profile), what);
}

// Folder steps do not read "default_path" as the file step does: without an override they go
// straight to the managed folder, which is keyed by workflow id, setting key and kind.
std::string folderPath(const FlowDefinition& workflow, const FolderSetting& setting, WorkflowFolderKind kind,
                       const ClientProfile& profile) {
    if (setting.overridePath) {
        return renderedPath(*setting.overridePath, profile,
                            kind == WorkflowFolderKind::output ? "Output folder" : "Input folder");
    }
    // The managed folder is made here, so a folder step always has somewhere to point.
    return managedWorkflowFolderPath(workflow.id, setting.settingKey, kind);
}

// The entries common to the three steps; each runner then adds the path it settled on.
WorkflowValueObject auditInput(const FlowDefinition& workflow, const FolderSetting& setting) {
    return WorkflowValueObject{
        {"workflow_id", WorkflowValue::string(workflow.id)},
        {"setting_key", WorkflowValue::string(setting.settingKey)},
        {"env", WorkflowValue::string(setting.environmentKey)},
    };
}

WorkflowValue textArray(const std::vector<std::string>& texts) {
    WorkflowValueArray elements;
    elements.reserve(texts.size());
    for (const std::string& text : texts) elements.push_back(WorkflowValue::string(text));
    return WorkflowValue::array(std::move(elements));
}

// The set is sorted, so the text comes out in the same order however the workflow listed the
// items. The separator test relies on no item being empty.
std::string joined(const std::set<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text.append(separator);
        text.append(item);
    }
    return text;
}

}  // namespace

// Falls back to the step id, so a step without "setting_key" still has a key of its own, while
// steps that name the same key share one setting.
std::string workflowFolderSettingKey(const FlowStep& step) {
    return configText(step, "setting_key").value_or(step.id);
}

// An explicit "env" wins over the derived key. Derived keys differ between files and folders but
// not between input and output, so an input and an output folder step with the same setting key in
// one workflow read the same override.
std::string stepEnvironmentKey(const FlowDefinition& workflow, const FlowStep& step, WorkflowFolderKind kind) {
    if (std::optional<std::string> env = configText(step, "env")) return *env;
    const std::string settingKey = workflowFolderSettingKey(step);
    return kind == WorkflowFolderKind::file ? workflowFileEnvironmentKey(workflow.id, settingKey)
                                            : workflowFolderEnvironmentKey(workflow.id, settingKey);
}

// Accepts a comma-separated text or an array of texts, and skips array elements of other kinds. An
// empty result, also given for a missing setting, means that the file step applies no restriction.
std::set<std::string> allowedFileExtensions(const FlowStep& step) {
    std::set<std::string> extensions;
    const WorkflowValue* value = configValue(step, "allowed_extensions");
    if (value == nullptr) return extensions;
    if (value->kind() == WorkflowValue::Kind::String) {
        const std::string& list = value->asString();
        std::size_t start = 0;
        // The bound includes list.size() so that the piece after the last comma is visited too.
        // For "pdf, .JPG," the pieces are "pdf", " .JPG" and an empty one at offset 10, which is
        // dropped; start then becomes 11 and the loop ends.
        while (start <= list.size()) {
            std::size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            if (auto item = extensionItem(std::string_view(list).substr(start, comma - start))) {
                extensions.insert(std::move(*item));
            }
            start = comma + 1;
        }
    } else if (value->kind() == WorkflowValue::Kind::Array) {
        for (const WorkflowValue& element : value->asArray()) {
            if (element.kind() != WorkflowValue::Kind::String) continue;
            if (auto item = extensionItem(element.asString())) extensions.insert(std::move(*item));
        }
    }
    return extensions;
}

GenericScriptStepRunResult runFilesystemInputFileStep(const FlowDefinition& workflow, const FlowStep& step,
                                                      const ClientProfileDocument& clientProfile,
                                                      const EnvironmentOverrides& environmentOverrides,
                                                      const EngineServices& services) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const FolderSetting setting = folderSetting(workflow, step, WorkflowFolderKind::file, environmentOverrides);
    // The default passes through the same rendering as an override, so it may hold profile
    // templates and "~" as well.
    const std::optional<std::string> source =
        setting.overridePath ? setting.overridePath : configText(step, "default_path");
    if (!source) {
        throw WorkflowLoaderError::invalidResourcePath("Input file is not configured. Select a file for " + step.name +
                                                       ".");
    }
    const std::string path = renderedPath(*source, clientProfile.clientProfile, "Input file");

    std::error_code error;
    // The form with an error code does not throw for a missing path, which leaves the decision to
    // "must_exist" below. Links are followed, so a link to a folder is refused as a directory.
    const fs::file_status status = fs::status(path, error);
    const bool exists = fs::exists(status);
    // A file must exist unless the step says false; the input folder step has the opposite
    // default.
    const bool mustExist = !configIsBoolean(step, "must_exist", false);
    if (mustExist && !exists) {
        throw WorkflowLoaderError::invalidResourcePath(
            "Input file is not configured or does not exist. Select a file for " + step.name + ".");
    }
    if (fs::is_directory(status)) {
        throw WorkflowLoaderError::invalidResourcePath("Input file path is a directory: " + path);
    }

    std::string extension = fs::path(path).extension().string();
    // The guard is needed because substr(1) on an empty string throws. "Report.PDF" gives "pdf",
    // and "archive.tar.gz" gives "gz", as only the last part counts.
    if (!extension.empty()) extension = lowercased(extension.substr(1));
    const std::set<std::string> allowed = allowedFileExtensions(step);
    // A file without an extension fails whenever a list is set, since the set has no empty entry.
    // The check also covers a path that does not exist yet.
    if (!allowed.empty() && !allowed.contains(extension)) {
        throw WorkflowLoaderError::invalidResourcePath("Input file extension ." + extension + " is not allowed for " +
                                                       step.name + ". Allowed: " + joined(allowed, ", "));
    }

    std::int64_t size = 0;
    if (exists) {
        const std::uintmax_t bytes = fs::file_size(path, error);
        // On failure file_size returns the largest unsigned value, which would be recorded as -1;
        // the size stays 0 instead, as it does for a missing file.
        if (!error) size = static_cast<std::int64_t>(bytes);
    }

    WorkflowValueObject input = auditInput(workflow, setting);
    input.emplace("file", WorkflowValue::string(path));
    if (!allowed.empty()) input.emplace("allowed_extensions", textArray({allowed.begin(), allowed.end()}));
    WorkflowValueObject output{
        {"input_file", WorkflowValue::string(path)},
        {"file", WorkflowValue::string(path)},
        {"file_name", WorkflowValue::string(fs::path(path).filename().string())},
        {"extension", WorkflowValue::string(extension)},
        {"size_bytes", WorkflowValue::integer(size)},
    };
    return nativeStepResult(input, std::move(output), startedAt, *services.clock);
}

GenericScriptStepRunResult runFilesystemInputFolderStep(const FlowDefinition& workflow, const FlowStep& step,
                                                        const ClientProfileDocument& clientProfile,
                                                        const EnvironmentOverrides& environmentOverrides,
                                                        const EngineServices& services) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const FolderSetting setting = folderSetting(workflow, step, WorkflowFolderKind::input, environmentOverrides);
    const std::string path = folderPath(workflow, setting, WorkflowFolderKind::input, clientProfile.clientProfile);

    std::error_code error;
    const bool exists = fs::exists(path, error);
    // Existence is demanded only when "must_exist" is true. Otherwise a missing folder passes and
    // the step reports its path with an empty "files" list.
    if (configIsBoolean(step, "must_exist", true) && !exists) {
        throw WorkflowLoaderError::invalidResourcePath("Input folder does not exist: " + path);
    }

    std::vector<std::string> files;
    // Listing has to be asked for; "files" is in the output either way, so later steps can rely on
    // the key.
    if (configIsBoolean(step, "list_files", true) && exists) {
        for (const FileSystem::DirectoryEntry& entry : FileSystem::listDirectory(path)) {
            // JSON cannot carry a name that is not UTF-8; a mangled path would name another file.
            if (Text::isValidUTF8(entry.name)) files.push_back(entry.path.string());
        }
    }

    WorkflowValueObject input = auditInput(workflow, setting);
    input.emplace("folder", WorkflowValue::string(path));
    WorkflowValueObject output{
        {"input_folder", WorkflowValue::string(path)},
        {"folder", WorkflowValue::string(path)},
        {"files", textArray(files)},
    };
    return nativeStepResult(input, std::move(output), startedAt, *services.clock);
}

// The "output_folder" text it returns is the key that outputFolder() searches the step outputs for
// when it works out where a run wrote.
GenericScriptStepRunResult runFilesystemOutputFolderStep(const FlowDefinition& workflow, const FlowStep& step,
                                                         const ClientProfileDocument& clientProfile,
                                                         const EnvironmentOverrides& environmentOverrides,
                                                         const EngineServices& services) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const FolderSetting setting = folderSetting(workflow, step, WorkflowFolderKind::output, environmentOverrides);
    const std::string path = folderPath(workflow, setting, WorkflowFolderKind::output, clientProfile.clientProfile);

    // Created unless "create" is false, which matters mostly for a folder the user chose. An
    // existing folder is left as it is, and a failure to create one throws and ends the step.
    if (!configIsBoolean(step, "create", false)) fs::create_directories(path);

    WorkflowValueObject input = auditInput(workflow, setting);
    input.emplace("folder", WorkflowValue::string(path));
    WorkflowValueObject output{
        {"output_folder", WorkflowValue::string(path)},
        {"folder", WorkflowValue::string(path)},
    };
    return nativeStepResult(input, std::move(output), startedAt, *services.clock);
}

}  // namespace vantrel
