/*
 * Erases the application's local data in two stages: first the stored refresh tokens, then the
 * known entries of the data root. The root is checked against the file system root and the home
 * folders before any file is removed. Entries are found by a fixed list of names and the temporary
 * names derived from it, so foreign files stay. Exceptions of the first stage are swallowed, while
 * a failed removal reaches the caller.
 */
#include "environment/LocalDataResetService.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/base/AppSupportPaths.h"
#include "core/base/Text.h"
#include "services/KeychainStore.h"

namespace vantrel {

namespace fs = std::filesystem;

LocalDataResetError::LocalDataResetError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

LocalDataResetError LocalDataResetError::unsafeDataRoot(const fs::path& root) {
    return {Kind::unsafeDataRoot, "Refusing to delete local data in " + root.string() +
                                      ": it is the file system root or the home folder itself."};
}

namespace {

// The same folder, whichever spelling or link leads to it.
bool sameFolder(const fs::path& a, const fs::path& b) {
    // equivalent compares the files themselves, so links and spellings drop out. If it reports an
    // error, as when neither path exists, the resolved path texts are compared instead.
    std::error_code error;
    bool same = fs::equivalent(a, b, error);
    if (!error) return same;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// HOME can be unset or point elsewhere, so the user database is asked as well; a root that matches
// either folder is refused.
std::vector<fs::path> homeFolders() {
    std::vector<fs::path> homes;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') homes.emplace_back(home);
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        homes.emplace_back(result->pw_dir);
    }
    return homes;
}

bool isUnsafeRoot(const fs::path& root) {
    if (root.empty() || sameFolder(root, "/")) return true;
    for (const auto& home : homeFolders()) {
        if (sameFolder(root, home)) return true;
    }
    return false;
}

// Leftovers of an interrupted atomic replace of one of our files: ".<name>.tmp-XXXXXX".
bool isReplaceLeftover(const std::string& name) {
    for (const auto& entry : LocalDataResetService::dataLayoutEntryNames()) {
        // For app-settings.json the prefix has 23 characters, so only a name of 29 can match; the
        // last six may be anything.
        std::string prefix = "." + entry + ".tmp-";
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

}  // namespace

LocalDataResetService::LocalDataResetService(std::shared_ptr<LocalDataResetKeychainDeleting> googleOAuthKeychain,
                                             DataRootResolver appSupportDirectory)
    : googleOAuthKeychain_(std::move(googleOAuthKeychain)), appSupportDirectory_(std::move(appSupportDirectory)) {
    if (!appSupportDirectory_) appSupportDirectory_ = [] { return AppSupportPaths::appSupportDirectory(); };
}

const std::vector<std::string>& LocalDataResetService::dataLayoutEntryNames() {
    // Whatever the application newly stores in the data root must be added here, or a reset leaves
    // it behind and the root, not being empty, stays too. The names after vantrel.sqlite are
    // SQLite's side files.
    static const std::vector<std::string> names = {
        // files
        "app-settings.json", "flow-library-preferences.json", "client_profile.yml", "audit-log.json",
        "vantrel.sqlite", "vantrel.sqlite-wal", "vantrel.sqlite-shm", "vantrel.sqlite-journal",
        // folders
        "bundles", "script-dependencies", "managed-runtimes", "local-llm", "workflow-data", "staging",
    };
    return names;
}

void LocalDataResetService::resetAllLocalData(const std::string& currentGoogleClientID) {
    try {
        deleteGoogleOAuthRefreshTokens(currentGoogleClientID);
    } catch (const std::exception&) {
        // A locked or missing secret store must not keep the files from being deleted.
    }

    fs::path root = appSupportDirectory_();
    if (isUnsafeRoot(root)) throw LocalDataResetError::unsafeDataRoot(root);

    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error))) return;
    for (const auto& name : dataLayoutEntryNames()) {
        fs::path entry = root / name;
        // symlink_status does not follow links, so a dangling link still counts as present, and
        // remove_all deletes a link itself, not its target.
        if (fs::exists(fs::symlink_status(entry, error))) fs::remove_all(entry);
    }
    // Collected first and removed afterwards, so the folder does not change while it is being
    // iterated.
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (isReplaceLeftover(it->path().filename().string())) leftovers.push_back(it->path());
    }
    for (const auto& leftover : leftovers) fs::remove(leftover);

    // The root goes only when nothing foreign is left in it (and never when it is a link).
    if (fs::is_directory(fs::symlink_status(root)) && fs::is_empty(root)) fs::remove(root);
}

// Falls back to the current client's single entry when deleting all of them fails: " abc " leads
// to "refresh-token::abc". A blank ID names no entry, so the first failure is passed on.
void LocalDataResetService::deleteGoogleOAuthRefreshTokens(const std::string& clientID) {
    if (!googleOAuthKeychain_) return;
    try {
        googleOAuthKeychain_->deleteAll();
        return;
    } catch (const std::exception&) {
        std::string trimmed(Text::trimWhitespaceAndNewlines(clientID));
        if (trimmed.empty()) throw;
        googleOAuthKeychain_->deleteItem("refresh-token::" + trimmed);
    }
}

}  // namespace vantrel
