#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/presentation/WorkflowFolderSettingPresentation.h"
#include "environment/FlowLibraryPreferences.h"
#include "runtime/WorkflowFolderAccessScope.h"

namespace vantrel {

// What a run start takes from a workflow's folder settings: the folder variables, the grants of
// the folders the user chose, and the checks of the input file picked for the run.

// One variable per input or output folder setting, its path trimmed and a leading "~" or "~/"
// expanded to the home folder ("~user" stays as written). Input files add nothing here: the file
// picked for a run comes on top. Should two settings share a variable, the first one's path is
// kept; a run start refuses such a workflow first (environmentKeyClash).
std::map<std::string, std::string> folderEnvironmentOverrides(
    const std::vector<WorkflowFolderSettingPresentation>& settings);

// The grants of every stored choice of the workflow that carries a bookmark, in setting-key
// order, setting keys the workflow no longer has included. A missing, blank, undecodable or
// stale bookmark gives no grant and no message.
std::vector<std::shared_ptr<const WorkflowFolderAccessScope>> workflowFolderAccessScopes(
    std::string_view workflowID, const FlowLibraryPreferencesDocument& preferences);

// Why the file cannot serve the input-file setting, or nothing when it can: the file must exist,
// must not be a folder, and must have one of the setting's extensions (any, when none are listed).
std::optional<std::string> validateRuntimeInputFile(const std::filesystem::path& file,
                                                    const WorkflowFolderSettingPresentation& setting);

// The refusal for a workflow two of whose folder or file settings would set one variable, which
// would let one path silently replace the other; nothing when every variable is its own.
std::optional<std::string> environmentKeyClash(std::string_view workflowName,
                                               const std::vector<WorkflowFolderSettingPresentation>& settings);

}  // namespace vantrel
