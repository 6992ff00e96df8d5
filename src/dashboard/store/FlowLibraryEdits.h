#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/FileSystem.h"
#include "environment/FlowLibraryPreferences.h"

// The user's edits of the workflow library: folders, the order of workflows in their lists,
// schedules and the paths chosen for folder settings. Each edit changes the document in place and
// says whether it did; an edit that finds nothing to change (an unknown folder or workflow, a
// move past either end, a blank folder name) leaves the document exactly as it was, so the caller
// neither refreshes nor saves.
namespace vantrel::FlowLibraryEdits {

// Appends an empty folder with the trimmed name and a fresh id; a blank name adds nothing. Two
// folders may share a name.
std::optional<UUID> createFolder(FlowLibraryPreferencesDocument& document, std::string_view name);

// Removes the folder and appends its workflows, in their order, to the uncategorized list.
bool deleteFolder(FlowLibraryPreferencesDocument& document, const UUID& folderID);

// Moves the folder one place: `offset` -1 toward the start, +1 toward the end.
bool moveFolder(FlowLibraryPreferencesDocument& document, const UUID& folderID, int offset);

// Moves the workflow one place within the folder's list, or within the uncategorized list when no
// folder is given.
bool moveFlow(FlowLibraryPreferencesDocument& document, std::string_view flowID, const std::optional<UUID>& folderID,
              int offset);

// Takes the first occurrence of the workflow out of its list: the folders in order, then the
// uncategorized list.
bool removeFlowFromLibrary(FlowLibraryPreferencesDocument& document, std::string_view flowID);

// Moves the workflow to the end of the folder's list, or of the uncategorized list when no folder
// is given or the folder does not exist. A workflow that is in no list stays out.
bool assignFlow(FlowLibraryPreferencesDocument& document, std::string_view flowID, const std::optional<UUID>& folderID);

// Switches the workflow's schedule, keeping its own expression (none: the empty text, so the
// workflow's own schedule trigger applies).
void setScheduleEnabled(FlowLibraryPreferencesDocument& document, const std::string& flowID, bool isEnabled);

// Stores the workflow's own cron expression exactly as typed; the switch stays as stored, else
// takes `enabledWithoutPreference` (whether the workflow's document schedules it).
void setScheduleCronExpression(FlowLibraryPreferencesDocument& document, const std::string& flowID,
                               const std::string& expression, bool enabledWithoutPreference);

// Stores the trimmed path for the setting with the given bookmark, which replaces any earlier one
// (a path typed by hand drops the bookmark of an earlier pick); a blank path removes the choice,
// and the workflow's entry goes with its last choice.
void setWorkflowFolderPath(FlowLibraryPreferencesDocument& document, const std::string& flowID,
                           const std::string& settingKey, std::string_view path,
                           std::optional<std::string> securityScopedBookmark);

}  // namespace vantrel::FlowLibraryEdits
