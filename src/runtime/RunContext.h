#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile/ClientProfile.h"
#include "environment/AppSettings.h"
#include "runtime/WorkflowFolderAccessScope.h"

namespace vantrel {

// What the store hands to every start, advance and rejection of a run. A plain value; copies
// share the same scope objects, so a run holds its folder grants for as long as any copy lives.
struct RunContext {
    AppSettings appSettings;             // as they stood at the call; handed to the engine
    ClientProfileDocument clientProfile;  // handed to the engine and kept in a paused run
    std::int64_t totalMinutesSaved = 0;   // by every recorded run so far; shown in sessions
    std::string trigger;                  // "Manual", "Schedule": into sessions and audit runs
    std::map<std::string, std::string> environmentOverrides;  // added to every script step
    std::vector<std::shared_ptr<const WorkflowFolderAccessScope>> folderAccessScopes;
};

// The scopes of stored bookmarks, in their order: each text trimmed, empty texts and bookmarks
// that yield no scope skipped silently (the run then goes ahead without that grant).
std::vector<std::shared_ptr<const WorkflowFolderAccessScope>> makeFolderAccessScopes(
    const std::vector<std::string>& bookmarkStrings);

}  // namespace vantrel
