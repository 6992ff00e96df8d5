#include "environment/FlowLibraryPreferencesStore.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/AppSupportPaths.h"
#include "core/FileSystem.h"
#include "environment/AppSettingsFile.h"

namespace vantrel {

namespace {

// Chosen paths say where the user keeps things: readable by the user only.
constexpr mode_t kPreferencesFileMode = 0600;

}  // namespace

FlowLibraryPreferencesDocument FlowLibraryPreferencesStore::load() {
    std::lock_guard lock(mutex_);
    const auto file = AppSupportPaths::flowLibraryPreferencesURL();
    if (!std::filesystem::exists(file)) {
        const auto document = FlowLibraryPreferencesDocument::defaults();
        write(document);
        return document;
    }
    return FlowLibraryPreferencesDocument::fromJSON(AppSettingsFile::parse(FileSystem::readFile(file), file));
}

void FlowLibraryPreferencesStore::save(const FlowLibraryPreferencesDocument& document) {
    std::lock_guard lock(mutex_);
    write(document);
}

void FlowLibraryPreferencesStore::write(const FlowLibraryPreferencesDocument& document) {
    const auto file = AppSupportPaths::flowLibraryPreferencesURL();
    FileSystem::atomicReplace(file, AppSettingsFile::encode(document.toJSON()), kPreferencesFileMode);
}

}  // namespace vantrel
