#include "environment/FlowLibraryPreferencesStore.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "environment/AppSettingsFile.h"

namespace vantrel {

namespace {

// Chosen paths say where the user keeps things: readable by the user only.
constexpr mode_t kPreferencesFileMode = 0600;

}  // namespace

FlowLibraryPreferencesDocument FlowLibraryPreferencesStore::load() {
    std::lock_guard lock(mutex_);
    const auto file = AppSupportPaths::flowLibraryPreferencesURL();
    damaged_ = false;
    std::error_code statusError;
    if (std::filesystem::symlink_status(file, statusError).type() == std::filesystem::file_type::not_found) {
        const auto document = FlowLibraryPreferencesDocument::defaults();
        write(document);
        return document;
    }
    try {
        return FlowLibraryPreferencesDocument::fromJSON(AppSettingsFile::parse(FileSystem::readFile(file, FileSystem::documentReadLimit), file));
    } catch (...) {
        // Left as it is; the next save keeps it aside rather than writing over it.
        damaged_ = true;
        throw;
    }
}

void FlowLibraryPreferencesStore::save(const FlowLibraryPreferencesDocument& document) {
    std::lock_guard lock(mutex_);
    if (damaged_) {
        FileSystem::moveAsideAsInvalid(AppSupportPaths::flowLibraryPreferencesURL());
        damaged_ = false;
    }
    write(document);
}

void FlowLibraryPreferencesStore::write(const FlowLibraryPreferencesDocument& document) {
    const auto file = AppSupportPaths::flowLibraryPreferencesURL();
    FileSystem::atomicReplace(file, AppSettingsFile::encode(document.toJSON()), kPreferencesFileMode);
}

}  // namespace vantrel
