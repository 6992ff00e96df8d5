#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"

namespace vantrel {

// A user folder of the workflow library.
struct FlowLibraryFolder {
    UUID id;
    std::string name;
    std::vector<std::string> flowIDs;  // in display order

    bool operator==(const FlowLibraryFolder&) const = default;
};

// The user's schedule switch and own cron expression for one workflow; a blank expression means
// the workflow's own schedule trigger applies.
struct WorkflowSchedulePreference {
    bool isEnabled = false;
    std::string cronExpression;

    bool operator==(const WorkflowSchedulePreference&) const = default;
};

// The path chosen for one folder or file setting of a workflow. The bookmark is opaque text kept
// for files written elsewhere; this application never creates one.
struct WorkflowFolderPreference {
    std::string path;
    std::optional<std::string> securityScopedBookmark;

    bool operator==(const WorkflowFolderPreference&) const = default;
};

// flow-library-preferences.json: library folders, the uncategorized list, and per-workflow
// schedule and folder choices. Workflow identifiers are compared exactly, as text: case-sensitive,
// untrimmed, canonically equivalent spellings alike.
struct FlowLibraryPreferencesDocument {
    std::vector<FlowLibraryFolder> folders;
    std::vector<std::string> uncategorizedFlowIDs;
    Text::CanonicalMap<WorkflowSchedulePreference> schedulePreferences;
    // workflow ID -> setting key -> choice
    Text::CanonicalMap<Text::CanonicalMap<WorkflowFolderPreference>> folderPreferences;

    static FlowLibraryPreferencesDocument defaults() { return {}; }

    // The document brought in line with the available workflows (in library order): each workflow
    // at its first place only, newly available ones appended to the uncategorized list, blank
    // folders and blank paths dropped, names and paths trimmed, and the schedule and folder choices
    // of workflows that are gone removed. Normalising a normalised document changes nothing.
    FlowLibraryPreferencesDocument normalized(const std::vector<std::string>& availableFlowIDs) const;

    // Lenient at the top level (absent or null keys are empty), strict inside the records (only a
    // bookmark may be absent or null). Throws DecodingError.
    static FlowLibraryPreferencesDocument fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    bool operator==(const FlowLibraryPreferencesDocument&) const = default;
};

}  // namespace vantrel
