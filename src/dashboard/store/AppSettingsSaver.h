#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QObject>

#include "dashboard/store/SerialDocumentWriter.h"
#include "environment/AppSettings.h"
#include "environment/AppSettingsStore.h"

namespace vantrel {

class LoginItemService;

// Writes the settings one copy at a time on a worker of its own (the newest copy last) and keeps
// the login item in line with what was written: a write whose launch-at-login differs from the
// last settings known to be on disk registers or unregisters the item. The comparison is made on
// the worker, after the write, so two quick saves that turn the switch off and on again end with
// the item registered, whatever order the requests took.
//
// Before the first write or `setWrittenSettings`, nothing is known to be on disk and the login
// item is left alone. A secret that the secret store did not take does not fail the write: the
// rest is written and the report says which secrets stayed unsaved. Reports arrive on the owner's
// thread; the owner must outlive the saver.
class AppSettingsSaver {
public:
    using Write = std::function<AppSettingsStore::SaveOutcome(const AppSettings&)>;
    struct Reports {
        std::function<void(const std::string& message)> writeFailed;
        // The file was written: the outcome's `saved` is what the file and the secret store hold
        // now, `unsavedSecrets` the line naming the secrets left unsaved (empty when none were)
        // and `secretStoreReachable` what the write found of the secret store.
        std::function<void(const AppSettingsStore::SaveOutcome& outcome)> written;
        // The file was written but the login item refused; the message is the one to show.
        std::function<void(const std::string& message)> loginItemFailed;
    };

    // `loginItem` may be empty: then no write touches a login item.
    AppSettingsSaver(Write write, std::shared_ptr<LoginItemService> loginItem, QObject* owner, Reports reports);

    // Copies the settings and returns at once.
    void save(const AppSettings& settings);
    // The settings a load found on disk: later writes compare with them.
    void setWrittenSettings(const AppSettings& settings);
    // Blocks until every requested write has ended.
    void waitUntilIdle();

private:
    void writeAndSync(const AppSettings& settings);

    Write write_;
    std::shared_ptr<LoginItemService> loginItem_;
    QObject* owner_;
    std::function<void(const AppSettingsStore::SaveOutcome&)> written_;
    std::function<void(const std::string&)> loginItemFailed_;

    std::mutex mutex_;  // guards lastWritten_
    std::optional<AppSettings> lastWritten_;

    // Last: its worker stops before the state above goes.
    SerialDocumentWriter<AppSettings> writer_;
};

}  // namespace vantrel
