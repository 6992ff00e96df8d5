#pragma once

#include "core/AuditRecords.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantrel {

// A failure of the audit database. what() is "Audit SQLite access failed: " and the message.
class AuditLogStoreError : public std::runtime_error {
public:
    enum class Kind { sqlite };

    explicit AuditLogStoreError(std::string message);

    Kind kind() const noexcept { return Kind::sqlite; }
    const std::string& message() const noexcept { return message_; }
    static const char* typeName() noexcept { return "AuditLogStoreError"; }

private:
    std::string message_;
};

// The audit log of workflow runs in the SQLite database "vantrel.sqlite", with a one-time import
// of the legacy JSON log "audit-log.json".
//
// Thread-safe: operations of one store run one at a time. Each operation opens its own
// connections and closes them before it returns; several stores (and processes) may share one
// database, and every connection waits up to five seconds for another's lock. Writes run in
// immediate transactions and leave nothing behind when they fail.
//
// The legacy log is imported at most once per database (recorded in PRAGMA user_version), and only
// while the database holds no runs. A legacy file that cannot be read or decoded is renamed with
// an ".invalid" suffix and reported once through takeLegacyImportProblem() (and on stderr); the
// operation that found it goes on.
class AuditLogStore {
public:
    // The standard files of the data root. When the data root cannot be used and it is the
    // standard one, the store falls back to ~/.local/share/Vantrel; when the user chose the data
    // root (VANTREL_APP_SUPPORT_ROOT or a bound override), every operation fails instead. Never throws.
    AuditLogStore();
    // The given files, taken as they are.
    AuditLogStore(std::filesystem::path databaseURL, std::filesystem::path legacyAuditLogURL);

    AuditLogStore(const AuditLogStore&) = delete;
    AuditLogStore& operator=(const AuditLogStore&) = delete;

    // Every run with its steps, in the order of recording.
    AuditLogDocument load();
    // Records one run; a run whose id is stored already is replaced and moves to the end.
    void append(const AuditRun& run);
    // Replaces the whole log with the document's runs. Does not import the legacy log.
    void save(const AuditLogDocument& document);

    // The message of a legacy file set aside since the last call, once.
    std::optional<std::string> takeLegacyImportProblem();

    const std::filesystem::path& databaseURL() const noexcept { return databaseURL_; }
    const std::filesystem::path& legacyAuditLogURL() const noexcept { return legacyAuditLogURL_; }

private:
    void throwIfUnusable() const;
    void prepareDatabase();
    void migrateLegacyAuditLogIfNeeded();
    void setLegacyFileAside(const std::string& reason);

    std::mutex mutex_;
    std::filesystem::path databaseURL_;
    std::filesystem::path legacyAuditLogURL_;
    std::exception_ptr unusableRoot_;
    std::optional<std::string> legacyProblem_;
    std::string lastReportedLegacyProblem_;
};

}  // namespace vantrel
