/*
 * Keeps one profile document on disk and hands it out decoded. Loading seeds the file when it is
 * absent, decodes it, then rewrites one outdated default path; saving encodes the document and
 * replaces the file. The public operations share one mutex, and the private helpers expect it to
 * be held already. A failed default load is remembered in damaged_, which makes the next save move
 * the file aside first.
 */
#include "core/profile/ClientProfileStore.h"

#include <string>
#include <system_error>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// The profile names the user's accounts; keep it private like the data root itself.
constexpr mode_t kProfileMode = 0600;

// Looks at the entry itself without following links, so a symlink whose target is gone still
// counts as present and is not seeded over.
bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

ClientProfileStoreError::ClientProfileStoreError(Kind kind)
    : std::runtime_error("The example client profile is missing from the application's resources"),
      kind_(kind) {}

ClientProfileDocument ClientProfileStore::loadOrCreateDefault(const ResourceBundle& bundle) {
    std::lock_guard lock(mutex_);
    const fs::path profile = AppSupportPaths::clientProfileURL();
    if (!entryExists(profile)) {
        if (!bundle.resourcesDirectory) throw ClientProfileStoreError(ClientProfileStoreError::Kind::DefaultProfileMissing);
        const fs::path seed = *bundle.resourcesDirectory / "Defaults" / "client_profile.example.yaml";
        if (!entryExists(seed)) throw ClientProfileStoreError(ClientProfileStoreError::Kind::DefaultProfileMissing);
        // Through a temporary file, so an interrupted copy never leaves a truncated profile.
        FileSystem::atomicReplace(profile, FileSystem::readFile(seed, FileSystem::documentReadLimit), kProfileMode);
    }
    damaged_ = false;
    ClientProfileDocument document;
    try {
        document = loadUnlocked(profile);
    } catch (...) {
        // Left as it is; the next save keeps it aside rather than writing over it.
        damaged_ = true;
        throw;
    }
    // Runs outside the try block, so a failed rewrite here does not mark a profile that decoded
    // well as damaged.
    return migrateLegacyDefaultIfNeeded(std::move(document), profile);
}

ClientProfileDocument ClientProfileStore::load(const fs::path& file) {
    std::lock_guard lock(mutex_);
    return loadUnlocked(file);
}

void ClientProfileStore::save(const ClientProfileDocument& document) {
    std::lock_guard lock(mutex_);
    const fs::path profile = AppSupportPaths::clientProfileURL();
    // Encoded before the disk is touched: if encoding throws, the old file and damaged_ stay as
    // they were.
    const std::string contents = encodeClientProfileDocument(document);
    if (damaged_) {
        FileSystem::moveAsideAsInvalid(profile);
        // Cleared once the move has succeeded, so a move that throws is tried again by the next
        // save.
        damaged_ = false;
    }
    FileSystem::atomicReplace(profile, contents, kProfileMode);
}

ClientProfileDocument ClientProfileStore::loadUnlocked(const fs::path& file) const {
    const std::string text = FileSystem::readFile(file, FileSystem::documentReadLimit);
    if (!Text::isValidUTF8(text)) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "",
                            "The client profile " + file.string() + " is not UTF-8 text");
    }
    return decodeClientProfileDocument(text);
}

ClientProfileDocument ClientProfileStore::migrateLegacyDefaultIfNeeded(ClientProfileDocument document,
                                                                       const fs::path& file) const {
    // Just the exact old default is replaced; any other folder comes back unchanged and nothing is
    // written.
    if (document.clientProfile.paths.receiptsRoot != legacyReceiptsRoot) return document;
    document.clientProfile.paths.receiptsRoot = std::string(migratedReceiptsRoot);
    FileSystem::atomicReplace(file, encodeClientProfileDocument(document), kProfileMode);
    return document;
}

}  // namespace vantrel
