#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/WorkflowDocument.h"
#include "environment/FlowLibraryPreferences.h"
#include "runtime/steps/WorkflowFolderSettings.h"

namespace vantrel {

// One folder or file setting of a workflow, as its overview and settings panel show it. Two
// settings of a workflow may share a setting key, so ids can repeat: screens key these records
// by position.
struct WorkflowFolderSettingPresentation {
    std::string id;  // "<workflow id>.<setting key>"
    std::string workflowID;
    std::string stepID;
    std::string title;  // the step's name
    WorkflowFolderKind kind = WorkflowFolderKind::input;
    std::string settingKey;      // where the user's choice is stored; names the variable
    std::string environmentKey;  // the variable that carries the path into a run
    std::string path;            // the user's stored choice (trimmed, "~" kept), else the default
    std::string defaultPath;     // the app-managed folder; "" for an input file
    bool usesManagedDefault = true;
    std::string status;  // "Pick on run", "Custom" or "App Managed"
    std::vector<std::string> allowedExtensions;  // lower case, no dots; empty means any file

    friend bool operator==(const WorkflowFolderSettingPresentation&,
                           const WorkflowFolderSettingPresentation&) = default;
};

// The kind of setting a step declares through its block: "filesystem.input-folder",
// "filesystem.output-folder" or "filesystem.input-file" (any version). The step's type does not
// count; a step without a block declares none.
std::optional<WorkflowFolderKind> workflowFolderKind(const FlowStep& step);

// One record per step that declares a setting, in step order. Setting keys and variables are the
// ones the folder and file steps use at run time. Folder settings read the user's stored choice
// from the library preferences; input files are always picked on run. Creates the managed folder
// of every folder setting on disk.
std::vector<WorkflowFolderSettingPresentation> workflowFolderSettings(const FlowDefinition& flow,
                                                                      const FlowLibraryPreferencesDocument& preferences);

// The app-managed folder of a folder setting, created when missing; "" for an input file. When the
// folder cannot be made, the path it would have under the standard data root, "~" unexpanded.
std::string resolvedWorkflowFolderDefaultPath(std::string_view workflowID, std::string_view settingKey,
                                              WorkflowFolderKind kind);

// The step's "allowed_extensions" (a comma-separated text or a list of texts) as lower-case
// extensions without dots, in the order written, duplicates kept, empty pieces dropped: the
// ordered form of the input-file step's own allowedFileExtensions set, for display.
std::vector<std::string> allowedFileExtensionList(const FlowStep& step);

}  // namespace vantrel
