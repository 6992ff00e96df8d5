#include "dashboard/store/AppSettingsSaver.h"

#include <exception>
#include <string>
#include <utility>

#include <QMetaObject>

#include "environment/LoginItem.h"

namespace vantrel {

AppSettingsSaver::AppSettingsSaver(Write write, std::shared_ptr<LoginItemService> loginItem, QObject* owner,
                                   Reports reports)
    : write_(std::move(write)),
      loginItem_(std::move(loginItem)),
      owner_(owner),
      written_(std::move(reports.written)),
      loginItemFailed_(std::move(reports.loginItemFailed)),
      // The written report is posted by writeAndSync: it carries what the store could not keep.
      writer_([this](const AppSettings& settings) { writeAndSync(settings); }, owner, std::move(reports.writeFailed)) {}

void AppSettingsSaver::save(const AppSettings& settings) { writer_.request(settings); }

void AppSettingsSaver::setWrittenSettings(const AppSettings& settings) {
    std::lock_guard lock(mutex_);
    lastWritten_ = settings;
}

void AppSettingsSaver::waitUntilIdle() { writer_.waitUntilIdle(); }

void AppSettingsSaver::writeAndSync(const AppSettings& settings) {
    // A failure leaves the file, and so the comparison, as they were.
    AppSettingsStore::SaveOutcome outcome = write_(settings);
    std::optional<AppSettings> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(lastWritten_, outcome.saved);
    }
    if (loginItem_ && previous && previous->launchAtLogin != outcome.saved.launchAtLogin) {
        try {
            AppSystemIntegration::syncLaunchAtLogin(outcome.saved.launchAtLogin, *loginItem_);
        } catch (const std::exception& error) {
            // The file holds the new value all the same, so a repeat of this save does not try again.
            QMetaObject::invokeMethod(
                owner_,
                [report = loginItemFailed_,
                 message = std::string("Failed to configure launch-at-login: ") + error.what()] {
                    if (report) report(message);
                },
                Qt::QueuedConnection);
        }
    }
    QMetaObject::invokeMethod(
        owner_,
        [report = written_, outcome = std::move(outcome)] {
            if (report) report(outcome);
        },
        Qt::QueuedConnection);
}

}  // namespace vantrel
