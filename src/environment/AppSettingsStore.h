#pragma once

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "environment/AppSettings.h"
#include "services/KeychainStore.h"

namespace vantrel {

// Reads and writes app-settings.json in the data root (mode 0600, replaced atomically). The hosted
// LLM key and the Gmail fallback token never rest in the file: they are kept in the secret store
// under accounts named after their keys, and the file holds them empty. A plain value found in an
// older file is moved into the secret store on load and the file rewritten without it.
// One call at a time (calls wait for each other); the secret store may block, so call off the UI thread.
class AppSettingsStore {
public:
    struct LoadOutcome {
        AppSettings settings;
        // There was no file: the defaults were written (the application's very first start).
        bool createdFile = false;
        // Secrets that could not be read or moved, one message each, except that an unreachable
        // secret store is one message naming every secret it kept; their fields are left as the
        // file has them (empty once moved).
        std::vector<std::string> secretStoreProblems;
        // The file could not be read or decoded and was left as it is: `settings` are then the
        // defaults with the secrets from the secret store, and this is the error. The next save
        // keeps the damaged file beside the new one as "app-settings.json.invalid".
        std::exception_ptr damage;
    };

    explicit AppSettingsStore(std::shared_ptr<SecretStoring> secrets,
                              BuiltInGoogleClient builtIn = BuiltInGoogleClient::current());

    // The settings from the file, written with the defaults when there is none. A file that cannot
    // be read or decoded throws and is left as it is.
    AppSettings load();
    // Like load(), but a damaged file is reported in the outcome instead of thrown.
    LoadOutcome loadWithOutcome();

    // Stores the secrets, then writes the complete file. A failure throws and keeps the previous file;
    // an unreachable secret store throws KeychainStoreError naming the secret it could not take. A
    // file that the last load found damaged is first moved aside (never overwritten).
    void save(const AppSettings& settings);

private:
    struct SecretField {
        std::string_view account;
        std::string AppSettings::*field;
        // How messages name it to the user.
        std::string_view label;
    };
    static const std::vector<SecretField>& secretFields();

    // False when the secret store could not be reached; other failures become problems.
    bool readSecret(const SecretField& secret, AppSettings& settings, LoadOutcome& outcome);
    void storeSecret(const SecretField& secret, const std::string& value);

    std::mutex mutex_;
    std::shared_ptr<SecretStoring> secrets_;
    BuiltInGoogleClient builtIn_;
    // The last load found the file damaged: the next save keeps it aside.
    bool damaged_ = false;
    // Per account, the value the secret store holds as far as this store knows; absent when unknown.
    std::map<std::string, std::string, std::less<>> knownSecrets_;
};

}  // namespace vantrel
