#include "environment/AppSettingsStore.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "environment/AppSettingsFile.h"

namespace vantrel {

namespace {

constexpr mode_t kSettingsFileMode = 0600;

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::string capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// One message for every secret an unreachable secret store kept from this load.
void noteUnreachable(AppSettingsStore::LoadOutcome& outcome, const std::vector<std::string_view>& labels) {
    if (labels.empty()) return;
    outcome.secretStoreReachable = false;
    outcome.secretStoreProblems.push_back(keychainStatusDescription(KeychainStatus::notAvailable) + " " +
                                          capitalised(listed(labels)) + " can't be read or saved until it is back.");
}

// What one call told of the secret store. Unreachable once is unreachable for the whole save: the
// store is either there or not, and a later call that happened to get through says nothing else.
void noteReach(std::optional<bool>& reachable, bool reached) {
    if (!reachable || *reachable) reachable = reached;
}

// Secrets a save could not store, grouped by why: one reason, every secret it kept back.
struct UnsavedSecrets {
    std::string reason;
    std::vector<std::string_view> labels;
};

void noteUnsaved(std::vector<UnsavedSecrets>& unsaved, const KeychainStoreError& error, std::string_view label) {
    std::string reason =
        error.isUnavailable() ? keychainStatusDescription(KeychainStatus::notAvailable) : std::string(error.what());
    if (!reason.empty() && reason.back() != '.') reason += '.';
    for (auto& group : unsaved) {
        if (group.reason == reason) {
            group.labels.push_back(label);
            return;
        }
    }
    unsaved.push_back({std::move(reason), {label}});
}

// "Keychain is currently unavailable. The Anthropic API key was not saved; the other settings were."
std::string unsavedSecretsLine(const std::vector<UnsavedSecrets>& unsaved) {
    std::string line;
    for (const auto& group : unsaved) {
        if (!line.empty()) line += ". ";
        line += group.reason + " " + capitalised(listed(group.labels)) +
                (group.labels.size() > 1 ? " were" : " was") + " not saved";
    }
    if (!line.empty()) line += "; the other settings were.";
    return line;
}

// The file form of the settings: every key, the secrets empty but for the plain values of an older
// file that the secret store has not taken yet.
std::string fileContents(const AppSettings& settings,
                         const std::map<std::string, std::string, std::less<>>& plainInFile = {}) {
    nlohmann::json json = settings.toJSON();
    for (const std::string_view account : {kAnthropicAPIKeyAccount, kGmailAccessTokenAccount}) {
        const auto plain = plainInFile.find(account);
        json[std::string(account)] = plain != plainInFile.end() ? plain->second : std::string();
    }
    return AppSettingsFile::encode(json);
}

}  // namespace

AppSettingsStore::AppSettingsStore(std::shared_ptr<SecretStoring> secrets, BuiltInGoogleClient builtIn)
    : secrets_(std::move(secrets)), builtIn_(std::move(builtIn)) {}

const std::vector<AppSettingsStore::SecretField>& AppSettingsStore::secretFields() {
    static const std::vector<SecretField> fields = {
        {kAnthropicAPIKeyAccount, &AppSettings::anthropicAPIKey, "the Anthropic API key"},
        {kGmailAccessTokenAccount, &AppSettings::gmailAccessToken, "the Gmail fallback access token"},
    };
    return fields;
}

AppSettings AppSettingsStore::load() {
    LoadOutcome outcome = loadWithOutcome();
    if (outcome.damage) std::rethrow_exception(outcome.damage);
    return std::move(outcome.settings);
}

AppSettingsStore::LoadOutcome AppSettingsStore::loadWithOutcome() {
    std::lock_guard lock(mutex_);
    const auto file = AppSupportPaths::appSettingsURL();
    LoadOutcome outcome;
    damaged_ = false;
    plainInFile_.clear();

    std::error_code statusError;
    if (std::filesystem::symlink_status(file, statusError).type() == std::filesystem::file_type::not_found) {
        outcome.settings = AppSettings::defaults(builtIn_);
        FileSystem::atomicReplace(file, fileContents(outcome.settings), kSettingsFileMode);
        outcome.createdFile = true;
        // Secrets outlive a removed settings file; they are shown, never dropped.
        std::vector<std::string_view> unreachable;
        for (const auto& secret : secretFields()) {
            if (!readSecret(secret, outcome.settings, outcome)) unreachable.push_back(secret.label);
        }
        noteUnreachable(outcome, unreachable);
        return outcome;
    }

    nlohmann::json json;
    try {
        json = AppSettingsFile::parse(FileSystem::readFile(file, FileSystem::documentReadLimit), file);
        outcome.settings = AppSettings::fromJSON(json, builtIn_);
    } catch (const std::exception&) {
        // Left as it is. The defaults stand in, with the secrets the secret store holds, so that a
        // later save does not clear them for want of having read them.
        damaged_ = true;
        outcome.damage = std::current_exception();
        outcome.settings = AppSettings::defaults(builtIn_);
        std::vector<std::string_view> unreachable;
        for (const auto& secret : secretFields()) {
            if (!readSecret(secret, outcome.settings, outcome)) unreachable.push_back(secret.label);
        }
        noteUnreachable(outcome, unreachable);
        return outcome;
    }

    bool moved = false;
    std::vector<std::string_view> unreachable;
    for (const auto& secret : secretFields()) {
        const std::string& inFile = outcome.settings.*secret.field;
        if (inFile.empty()) {
            if (!readSecret(secret, outcome.settings, outcome)) unreachable.push_back(secret.label);
            continue;
        }
        try {
            secrets_->set(inFile, std::string(secret.account));
            knownSecrets_.insert_or_assign(std::string(secret.account), inFile);
            json[std::string(secret.account)] = "";
            moved = true;
        } catch (const KeychainStoreError& error) {
            // The value stays in the file until the secret store takes it.
            plainInFile_.insert_or_assign(std::string(secret.account), inFile);
            if (error.isUnavailable()) {
                unreachable.push_back(secret.label);
                continue;
            }
            outcome.secretStoreProblems.push_back("Could not move " + std::string(secret.account) +
                                                  " into the keychain: " + error.what());
        }
    }
    noteUnreachable(outcome, unreachable);
    // Only the moved values change; everything else stays as read until the next save.
    if (moved) FileSystem::atomicReplace(file, AppSettingsFile::encode(json), kSettingsFileMode);
    return outcome;
}

bool AppSettingsStore::readSecret(const SecretField& secret, AppSettings& settings, LoadOutcome& outcome) {
    const std::string account(secret.account);
    try {
        const std::string value = secrets_->string(account).value_or("");
        settings.*secret.field = value;
        knownSecrets_.insert_or_assign(account, value);
    } catch (const KeychainStoreError& error) {
        knownSecrets_.erase(account);
        if (error.isUnavailable()) return false;
        outcome.secretStoreProblems.push_back("Could not read " + account + " from the keychain: " + error.what());
    }
    return true;
}

void AppSettingsStore::storeSecret(const SecretField& secret, const std::string& value,
                                   std::optional<bool>& reachable) {
    const std::string account(secret.account);
    const auto known = knownSecrets_.find(account);
    if (known != knownSecrets_.end() && known->second == value) return;
    try {
        if (!value.empty()) {
            secrets_->set(value, account);
        } else {
            secrets_->deleteItem(account);
        }
    } catch (const KeychainStoreError& error) {
        noteReach(reachable, !error.isUnavailable());
        // Nothing of ours was known to be there (it could not be read): clearing it was worth a try only.
        if (value.empty() && known == knownSecrets_.end()) return;
        throw;
    }
    noteReach(reachable, true);
    knownSecrets_.insert_or_assign(account, value);
}

AppSettingsStore::SaveOutcome AppSettingsStore::save(const AppSettings& settings) {
    std::lock_guard lock(mutex_);
    const auto file = AppSupportPaths::appSettingsURL();
    std::string contents = fileContents(settings);  // encoding errors before anything changes
    SaveOutcome outcome{settings, {}, std::nullopt};
    std::vector<UnsavedSecrets> unsaved;
    std::map<std::string, std::string, std::less<>> plainKept;
    for (const auto& secret : secretFields()) {
        try {
            storeSecret(secret, settings.*secret.field, outcome.secretStoreReachable);
        } catch (const KeychainStoreError& error) {
            // The secret store keeps what it had, and an older file's plain value stays where it is
            // (dropping it would lose the only copy); what was typed is never written to the file.
            const auto known = knownSecrets_.find(secret.account);
            const auto plain = plainInFile_.find(secret.account);
            if (plain != plainInFile_.end()) plainKept.insert(*plain);
            outcome.saved.*secret.field = known != knownSecrets_.end() ? known->second
                                          : plain != plainInFile_.end() ? plain->second
                                                                        : std::string();
            noteUnsaved(unsaved, error, secret.label);
        }
    }
    if (!plainKept.empty()) contents = fileContents(settings, plainKept);
    if (damaged_) {
        FileSystem::moveAsideAsInvalid(file);
        damaged_ = false;
    }
    FileSystem::atomicReplace(file, contents, kSettingsFileMode);
    plainInFile_ = std::move(plainKept);
    outcome.unsavedSecrets = unsavedSecretsLine(unsaved);
    return outcome;
}

}  // namespace vantrel
