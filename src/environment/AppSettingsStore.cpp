#include "environment/AppSettingsStore.h"

#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/AppSupportPaths.h"
#include "core/FileSystem.h"
#include "environment/AppSettingsFile.h"

namespace vantrel {

namespace {

constexpr mode_t kSettingsFileMode = 0600;

// The file form of the settings: every key, the secrets empty.
std::string fileContents(const AppSettings& settings) {
    nlohmann::json json = settings.toJSON();
    json[std::string(kAnthropicAPIKeyAccount)] = "";
    json[std::string(kGmailAccessTokenAccount)] = "";
    return AppSettingsFile::encode(json);
}

}  // namespace

AppSettingsStore::AppSettingsStore(std::shared_ptr<SecretStoring> secrets, BuiltInGoogleClient builtIn)
    : secrets_(std::move(secrets)), builtIn_(std::move(builtIn)) {}

const std::vector<AppSettingsStore::SecretField>& AppSettingsStore::secretFields() {
    static const std::vector<SecretField> fields = {
        {kAnthropicAPIKeyAccount, &AppSettings::anthropicAPIKey},
        {kGmailAccessTokenAccount, &AppSettings::gmailAccessToken},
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

    std::error_code statusError;
    if (std::filesystem::symlink_status(file, statusError).type() == std::filesystem::file_type::not_found) {
        outcome.settings = AppSettings::defaults(builtIn_);
        FileSystem::atomicReplace(file, fileContents(outcome.settings), kSettingsFileMode);
        outcome.createdFile = true;
        // Secrets outlive a removed settings file; they are shown, never dropped.
        for (const auto& secret : secretFields()) readSecret(secret, outcome.settings, outcome);
        return outcome;
    }

    nlohmann::json json;
    try {
        json = AppSettingsFile::parse(FileSystem::readFile(file), file);
        outcome.settings = AppSettings::fromJSON(json, builtIn_);
    } catch (const std::exception&) {
        // Left as it is. The defaults stand in, with the secrets the secret store holds, so that a
        // later save does not clear them for want of having read them.
        damaged_ = true;
        outcome.damage = std::current_exception();
        outcome.settings = AppSettings::defaults(builtIn_);
        for (const auto& secret : secretFields()) readSecret(secret, outcome.settings, outcome);
        return outcome;
    }

    bool moved = false;
    for (const auto& secret : secretFields()) {
        const std::string& inFile = outcome.settings.*secret.field;
        if (inFile.empty()) {
            readSecret(secret, outcome.settings, outcome);
            continue;
        }
        try {
            secrets_->set(inFile, std::string(secret.account));
            knownSecrets_.insert_or_assign(std::string(secret.account), inFile);
            json[std::string(secret.account)] = "";
            moved = true;
        } catch (const KeychainStoreError& error) {
            // The value stays in the file until the secret store takes it.
            outcome.secretStoreProblems.push_back("Could not move " + std::string(secret.account) +
                                                  " into the keychain: " + error.what());
        }
    }
    // Only the moved values change; everything else stays as read until the next save.
    if (moved) FileSystem::atomicReplace(file, AppSettingsFile::encode(json), kSettingsFileMode);
    return outcome;
}

void AppSettingsStore::readSecret(const SecretField& secret, AppSettings& settings, LoadOutcome& outcome) {
    const std::string account(secret.account);
    try {
        const std::string value = secrets_->string(account).value_or("");
        settings.*secret.field = value;
        knownSecrets_.insert_or_assign(account, value);
    } catch (const KeychainStoreError& error) {
        knownSecrets_.erase(account);
        outcome.secretStoreProblems.push_back("Could not read " + account + " from the keychain: " + error.what());
    }
}

void AppSettingsStore::storeSecret(const SecretField& secret, const std::string& value) {
    const std::string account(secret.account);
    const auto known = knownSecrets_.find(account);
    if (known != knownSecrets_.end() && known->second == value) return;
    if (!value.empty()) {
        secrets_->set(value, account);
    } else if (known != knownSecrets_.end()) {
        secrets_->deleteItem(account);
    } else {
        // Nothing of ours is known to be there (it could not be read): clear it if the store lets us.
        try {
            secrets_->deleteItem(account);
        } catch (const KeychainStoreError&) {
            return;
        }
    }
    knownSecrets_.insert_or_assign(account, value);
}

void AppSettingsStore::save(const AppSettings& settings) {
    std::lock_guard lock(mutex_);
    const auto file = AppSupportPaths::appSettingsURL();
    const std::string contents = fileContents(settings);  // encoding errors before anything changes
    for (const auto& secret : secretFields()) storeSecret(secret, settings.*secret.field);
    if (damaged_) {
        FileSystem::moveAsideAsInvalid(file);
        damaged_ = false;
    }
    FileSystem::atomicReplace(file, contents, kSettingsFileMode);
}

}  // namespace vantrel
