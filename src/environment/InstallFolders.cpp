/*
 * Prepares and clears scratch folders for installs: resetDirectory throws when a step fails, while
 * the destructor swallows errors because it may run during unwinding.
 */
#include "environment/InstallFolders.h"

#include <system_error>

namespace vantrel {

namespace fs = std::filesystem;

RemoveOnExit::~RemoveOnExit() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void resetDirectory(const fs::path& folder) {
    if (fs::exists(fs::symlink_status(folder))) fs::remove_all(folder);
    fs::create_directories(folder);
}

}  // namespace vantrel
