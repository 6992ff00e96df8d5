// Saving the settings and the client profile.

#include <memory>
#include <string>

#include "core/ClientProfileStore.h"
#include "dashboard/DashboardStore.h"
#include "environment/AppSettingsStore.h"

namespace vantrel {

// Has to run before either save method below, since both go straight through the pointers filled
// here. The two store lambdas capture their own store service, while the result callbacks capture
// this and need the dashboard store to be alive when they run.
void DashboardStore::setUpSaves() {
    AppSettingsSaver::Reports reports;
    reports.writeFailed = [this](const std::string& message) {
        setLastErrorMessage(message);
        emit appSettingsSaveFinished(false);
    };
    reports.written = [this](const AppSettings& written) {
        // Takes the settings handed to the callback, not appSettings_, which may have been edited
        // since the save began. It is set before the signal so that directly connected slots read
        // the new value.
        savedAppSettings_ = written;
        emit appSettingsSaveFinished(true);
    };
    // Sets the message only: whether the settings were written is told by the other two callbacks,
    // which send the finished signal.
    reports.loginItemFailed = [this](const std::string& message) { setLastErrorMessage(message); };
    settingsSaver_ = std::make_unique<AppSettingsSaver>(
        [store = services_.appSettingsStore](const AppSettings& settings) { store->save(settings); },
        services_.loginItemService, this, std::move(reports));

    profileWriter_ = std::make_unique<SerialDocumentWriter<ClientProfileDocument>>(
        [store = services_.clientProfileStore](const ClientProfileDocument& profile) { store->save(profile); }, this,
        [this](const std::string& message) {
            // The summaries keep showing what was last saved.
            setLastErrorMessage(message);
            emit clientProfileSaveFinished(false);
        },
        [this](const ClientProfileDocument&) {
            // Rebuilt before the signal, so a directly connected slot finds the derived state up
            // to date.
            refreshDerivedState();
            emit clientProfileSaveFinished(true);
        });
}

void DashboardStore::saveAppSettings() { settingsSaver_->save(appSettings_); }

void DashboardStore::saveClientProfile() { profileWriter_->request(clientProfile_); }

}  // namespace vantrel
