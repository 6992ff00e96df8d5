#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {

class LocalDataResetKeychainDeleting;

class LocalDataResetError : public std::runtime_error {
public:
    enum class Kind { unsafeDataRoot };

    static LocalDataResetError unsafeDataRoot(const std::filesystem::path& root);

    Kind kind() const noexcept { return kind_; }
    static const char* typeName() noexcept { return "LocalDataResetError"; }

private:
    LocalDataResetError(Kind kind, const std::string& message);
    Kind kind_;
};

// Deletes everything Vantrel keeps on this computer: the Google refresh tokens in the secret
// store, then every file and folder of the data root's layout (settings, preferences, client
// profile, audit database, installed workflows, runtimes, dependencies, the local LLM server and
// its models, workflow data, staging), then the data root itself once nothing else is in it.
// Files of other programs in the data root are left where they are.
// Thread-safe (it keeps no state); blocking, so call it off the UI thread.
class LocalDataResetService {
public:
    using DataRootResolver = std::function<std::filesystem::path()>;

    // Without a resolver the data root is AppSupportPaths::appSupportDirectory(), which creates
    // the folder when it is missing.
    explicit LocalDataResetService(std::shared_ptr<LocalDataResetKeychainDeleting> googleOAuthKeychain,
                                   DataRootResolver appSupportDirectory = {});

    // Failures of the secret store are ignored. Throws what resolving the data root throws,
    // LocalDataResetError when the data root is "/" or the home folder itself (nothing is
    // deleted then), and std::filesystem::filesystem_error when a removal fails (what was
    // already removed stays removed).
    void resetAllLocalData(const std::string& currentGoogleClientID);

    // The names in the data root that belong to Vantrel.
    static const std::vector<std::string>& dataLayoutEntryNames();

private:
    void deleteGoogleOAuthRefreshTokens(const std::string& clientID);

    std::shared_ptr<LocalDataResetKeychainDeleting> googleOAuthKeychain_;
    DataRootResolver appSupportDirectory_;
};

}  // namespace vantrel
