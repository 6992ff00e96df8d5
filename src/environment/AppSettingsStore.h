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
        // False when the secret store could not be reached at all for some secret.
        bool secretStoreReachable = true;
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

    struct SaveOutcome {
        // What the file and the secret store hold now: the settings given, except that a secret
        // the secret store did not take keeps the value it holds there, else the plain value an
        // older file still holds, else empty.
        AppSettings saved;
        // One line naming the secrets the secret store did not take and why; empty when it took
        // them all. Those secrets keep whatever the secret store held before.
        std::string unsavedSecrets;
        // Whether the secret store was reached (a refusal is an answer): false once some call
        // could not reach it at all, absent when the save asked nothing of it.
        std::optional<bool> secretStoreReachable;
    };

    // Stores the secrets, then writes the complete file. A secret the secret store does not take
    // (unreachable or refusing) does not hold back the rest: the file is written all the same, with
    // that secret's entry empty (an older file's plain value, the only copy, stays until the secret
    // store takes it), and the outcome says so. A failure to write the file throws and keeps the
    // previous one. A file that the last load found damaged is first moved aside (never
    // overwritten).
    SaveOutcome save(const AppSettings& settings);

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
    // Notes in `reachable` whether a call it made reached the secret store.
    void storeSecret(const SecretField& secret, const std::string& value, std::optional<bool>& reachable);

    std::mutex mutex_;
    std::shared_ptr<SecretStoring> secrets_;
    BuiltInGoogleClient builtIn_;
    // The last load found the file damaged: the next save keeps it aside.
    bool damaged_ = false;
    // Per account, the value the secret store holds as far as this store knows; absent when unknown.
    std::map<std::string, std::string, std::less<>> knownSecrets_;
    // Per account, the plain value that an older file still holds because the secret store did not
    // take it; it stays in the file until the secret store does.
    std::map<std::string, std::string, std::less<>> plainInFile_;
};

}  // namespace vantrel
