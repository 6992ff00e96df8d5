// Saving the settings and the client profile.

#include <memory>
#include <string>

#include "core/profile/ClientProfileStore.h"
#include "dashboard/store/DashboardStore.h"
#include "environment/AppSettingsStore.h"

namespace vantrel {

void DashboardStore::setUpSaves() {
    AppSettingsSaver::Reports reports;
    reports.writeFailed = [this](const std::string& message) {
        setLastErrorMessage(message);
        emit appSettingsSaveFinished(false);
    };
    // A secret the keychain did not take stays as typed in the live settings, so the user keeps it
    // and a later save can store it; the saved copy keeps what the keychain holds.
    reports.written = [this](const AppSettingsStore::SaveOutcome& outcome) {
        savedAppSettings_ = outcome.saved;
        if (outcome.secretStoreReachable) setSecretStoreReachable(*outcome.secretStoreReachable);
        if (!outcome.unsavedSecrets.empty()) setLastErrorMessage(outcome.unsavedSecrets);
        emit appSettingsSaveFinished(outcome.unsavedSecrets.empty());
    };
    reports.loginItemFailed = [this](const std::string& message) { setLastErrorMessage(message); };
    settingsSaver_ = std::make_unique<AppSettingsSaver>(
        [store = services_.appSettingsStore](const AppSettings& settings) { return store->save(settings); },
        services_.loginItemService, this, std::move(reports));

    profileWriter_ = std::make_unique<SerialDocumentWriter<ClientProfileDocument>>(
        [store = services_.clientProfileStore](const ClientProfileDocument& profile) { store->save(profile); }, this,
        [this](const std::string& message) {
            // The summaries keep showing what was last saved.
            setLastErrorMessage(message);
            emit clientProfileSaveFinished(false);
        },
        [this](const ClientProfileDocument&) {
            refreshDerivedState();
            emit clientProfileSaveFinished(true);
        });
}

namespace {

std::string keptDamagedFile(const char* file, const char* document) {
    return std::string("Nothing was saved to ") + file + ": it could not be loaded and is kept as it is until you change the " +
           document + ".";
}

}  // namespace

// A document whose file could not be loaded shows defaults; saving those unchanged would put them
// over the user's file. Once the user changes the document, the save goes ahead and the store keeps
// the damaged file beside the new one.
void DashboardStore::saveAppSettings() {
    if (unloadedAppSettings_) {
        if (appSettings_ == *unloadedAppSettings_) {
            setLastErrorMessage(keptDamagedFile("app-settings.json", "settings"));
            emit appSettingsSaveFinished(false);
            return;
        }
        unloadedAppSettings_.reset();
    }
    settingsSaver_->save(appSettings_);
}

void DashboardStore::saveClientProfile() {
    if (unloadedClientProfile_) {
        if (clientProfile_ == *unloadedClientProfile_) {
            setLastErrorMessage(keptDamagedFile("client_profile.yml", "client profile"));
            emit clientProfileSaveFinished(false);
            return;
        }
        unloadedClientProfile_.reset();
    }
    profileWriter_->request(clientProfile_);
}

}  // namespace vantrel
