#include "core/audit/AuditLogStore.h"

#include "core/audit/LegacyAuditLogReader.h"

#include "core/base/AppSupportPaths.h"
#include "core/base/DecodingError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;

AuditLogStoreError::AuditLogStoreError(std::string message, int resultCode)
    : std::runtime_error("Audit SQLite access failed: " + message),
      message_(std::move(message)),
      resultCode_(resultCode) {}

bool AuditLogStoreError::isLockContention() const noexcept {
    int primary = resultCode_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Pauses while another connection holds a lock. A newcomer backs off up to the longest pause; an
// operation that has waited a while polls at the shortest, so among several busy writers the one
// waiting longest is the likeliest to take the lock next (a write takes about a millisecond).
constexpr microseconds kLongestLockPause{4000};
constexpr microseconds kShortestLockPause{1000};
constexpr microseconds kPatientAfter{20000};
// PRAGMA user_version at or above this: the legacy log has been dealt with for this database.
constexpr int kLegacyImportedVersion = 1;
// Years of runs with their step records come to tens of megabytes; a larger legacy log is no log
// the old application wrote, and is refused (and moved aside). The log is read run by run, so the
// bound limits how long the import can take, not the memory it needs.
constexpr std::uint64_t kLegacyAuditLogReadLimit = std::uint64_t{256} << 20;

constexpr const char* kForeignKeys = "PRAGMA foreign_keys = ON;";
constexpr const char* kCreateRuns =
    "CREATE TABLE IF NOT EXISTS audit_runs (\n"
    "    id TEXT PRIMARY KEY NOT NULL,\n"
    "    flow_id TEXT NOT NULL,\n"
    "    flow_name TEXT NOT NULL,\n"
    "    timestamp TEXT NOT NULL,\n"
    "    trigger TEXT NOT NULL,\n"
    "    status TEXT NOT NULL,\n"
    "    output_summary TEXT NOT NULL,\n"
    "    minutes_saved INTEGER NOT NULL,\n"
    "    llm_cost_usd REAL NOT NULL,\n"
    "    duration_seconds REAL NOT NULL,\n"
    "    output_folder TEXT\n"
    ");";
constexpr const char* kCreateTimings =
    "CREATE TABLE IF NOT EXISTS audit_step_timings (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    run_id TEXT NOT NULL,\n"
    "    position INTEGER NOT NULL,\n"
    "    step_id TEXT NOT NULL,\n"
    "    title TEXT NOT NULL,\n"
    "    duration_seconds REAL NOT NULL,\n"
    "    FOREIGN KEY (run_id) REFERENCES audit_runs(id) ON DELETE CASCADE\n"
    ");";
constexpr const char* kCreateRecords =
    "CREATE TABLE IF NOT EXISTS audit_step_records (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    run_id TEXT NOT NULL,\n"
    "    position INTEGER NOT NULL,\n"
    "    step_id TEXT NOT NULL,\n"
    "    title TEXT NOT NULL,\n"
    "    input_json TEXT,\n"
    "    output_json TEXT,\n"
    "    error_json TEXT,\n"
    "    FOREIGN KEY (run_id) REFERENCES audit_runs(id) ON DELETE CASCADE\n"
    ");";
constexpr const char* kListColumns = "PRAGMA table_info(audit_step_records);";
constexpr const char* kAddErrorColumn = "ALTER TABLE audit_step_records ADD COLUMN error_json TEXT;";
constexpr const char* kTimingsIndex =
    "CREATE INDEX IF NOT EXISTS idx_audit_step_timings_run_id ON audit_step_timings(run_id, position);";
constexpr const char* kRecordsIndex =
    "CREATE INDEX IF NOT EXISTS idx_audit_step_records_run_id ON audit_step_records(run_id, position);";
// The listings' order. Keyset paging keeps every page one index range scan, however deep.
constexpr const char* kRunsTimestampIndex =
    "CREATE INDEX IF NOT EXISTS idx_audit_runs_timestamp ON audit_runs(timestamp);";
constexpr const char* kListFirstRuns =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n"
    "ORDER BY timestamp DESC, rowid ASC\n"
    "LIMIT ?;";
constexpr const char* kListRunsAfter =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n"
    "WHERE timestamp < ?1 OR (timestamp = ?1 AND rowid > ?2)\n"
    "ORDER BY timestamp DESC, rowid ASC\n"
    "LIMIT ?3;";
constexpr const char* kListRunsThrough =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n"
    "WHERE timestamp > ?1 OR (timestamp = ?1 AND rowid <= ?2)\n"
    "ORDER BY timestamp DESC, rowid ASC;";
constexpr const char* kListRunsFrom =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n"
    "WHERE timestamp < ?1 OR (timestamp = ?1 AND rowid >= ?2)\n"
    "ORDER BY timestamp DESC, rowid ASC;";
// A span's statements are put together from these fixed parts: an open end leaves its condition
// out rather than binding a null to it, so that every read stays one index range scan.
constexpr const char* kListRunsOfSpan =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n";
constexpr const char* kCountRunsOfSpan = "SELECT COUNT(*) FROM audit_runs\n";
constexpr const char* kOlderThanAfter = "(timestamp < ?1 OR (timestamp = ?1 AND rowid > ?2))";
constexpr const char* kNewerThanBefore = "(timestamp > ?3 OR (timestamp = ?3 AND rowid < ?4))";
constexpr const char* kNewestEndFirst = "ORDER BY timestamp DESC, rowid ASC\nLIMIT ?5;";
constexpr const char* kOldestEndFirst = "ORDER BY timestamp ASC, rowid DESC\nLIMIT ?5;";
constexpr const char* kReadOneRun =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n"
    "WHERE id = ?;";
// Databases written elsewhere may hold ids in lower case; the exact match above keeps the key index.
constexpr const char* kReadOneRunIgnoringCase =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n"
    "WHERE id = ? COLLATE NOCASE\n"
    "ORDER BY rowid ASC\n"
    "LIMIT 1;";
constexpr const char* kReadFigures =
    "SELECT rowid, flow_id, timestamp, status, minutes_saved, llm_cost_usd, duration_seconds\n"
    "FROM audit_runs\n"
    "ORDER BY rowid ASC;";
constexpr const char* kReadOutputFolders =
    "SELECT DISTINCT output_folder FROM audit_runs\n"
    "WHERE output_folder IS NOT NULL AND output_folder <> '';";
constexpr const char* kReadRunAtRow =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder, rowid\n"
    "FROM audit_runs\n"
    "WHERE rowid = ?;";
constexpr const char* kCountRuns = "SELECT COUNT(*) FROM audit_runs;";
constexpr const char* kReadRuns =
    "SELECT id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "       minutes_saved, llm_cost_usd, duration_seconds, output_folder\n"
    "FROM audit_runs\n"
    "ORDER BY rowid ASC;";
constexpr const char* kReadTimings =
    "SELECT step_id, title, duration_seconds\n"
    "FROM audit_step_timings\n"
    "WHERE run_id = ?\n"
    "ORDER BY position ASC;";
constexpr const char* kReadRecords =
    "SELECT step_id, title, input_json, output_json, error_json\n"
    "FROM audit_step_records\n"
    "WHERE run_id = ?\n"
    "ORDER BY position ASC;";
constexpr const char* kWriteRun =
    "INSERT OR REPLACE INTO audit_runs (\n"
    "    id, flow_id, flow_name, timestamp, trigger, status, output_summary,\n"
    "    minutes_saved, llm_cost_usd, duration_seconds, output_folder\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr const char* kRemoveTimings = "DELETE FROM audit_step_timings WHERE run_id = ?;";
constexpr const char* kRemoveRecords = "DELETE FROM audit_step_records WHERE run_id = ?;";
constexpr const char* kWriteTiming =
    "INSERT INTO audit_step_timings (run_id, position, step_id, title, duration_seconds)\n"
    "VALUES (?, ?, ?, ?, ?);";
constexpr const char* kWriteRecord =
    "INSERT INTO audit_step_records (run_id, position, step_id, title, input_json, output_json, error_json)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?);";
constexpr const char* kClearStatements[] = {"DELETE FROM audit_step_timings;", "DELETE FROM audit_step_records;",
                                            "DELETE FROM audit_runs;"};
constexpr const char* kBegin = "BEGIN IMMEDIATE TRANSACTION;";
constexpr const char* kCommit = "COMMIT;";
constexpr const char* kRollback = "ROLLBACK;";
constexpr const char* kReadUserVersion = "PRAGMA user_version;";
constexpr const char* kMarkLegacyImported = "PRAGMA user_version = 1;";
constexpr const char* kReadJournalMode = "PRAGMA journal_mode;";
constexpr const char* kUseWriteAheadLog = "PRAGMA journal_mode = WAL;";
constexpr const char* kForeignKeysOff = "PRAGMA foreign_keys = OFF;";
constexpr const char* kBeginRead = "BEGIN DEFERRED TRANSACTION;";

// The lock waiting of one operation: every pause, whether SQLite's busy handler asks for it or
// the whole operation starts over, is taken from one budget.
class LockWait {
public:
    explicit LockWait(const AuditLogStore::LockWaiting& policy) : policy_(policy) {}

    // Pauses before attempt `attempt` (from 0) of one lock; false once the budget is spent.
    bool pause(int attempt) {
        const microseconds budget = policy_.budget;
        if (waited_ >= budget) return false;
        microseconds ceiling = waited_ >= kPatientAfter
                                   ? kShortestLockPause
                                   : std::min(kLongestLockPause, kShortestLockPause * (1 << std::min(attempt, 3)));
        // Jitter, so waiters that woke together do not collide again.
        std::uniform_int_distribution<microseconds::rep> spread(ceiling.count() / 4, ceiling.count());
        microseconds delay = std::min(microseconds(spread(random())), budget - waited_);
        if (policy_.sleep) policy_.sleep(delay);
        else std::this_thread::sleep_for(delay);
        waited_ += delay;
        return true;
    }

    // SQLite's busy handler: nonzero asks SQLite to try the lock again.
    static int busyHandler(void* wait, int attempt) noexcept {
        try {
            return static_cast<LockWait*>(wait)->pause(attempt) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }

private:
    static std::minstd_rand& random() {
        thread_local std::minstd_rand generator(std::random_device{}());
        return generator;
    }

    const AuditLogStore::LockWaiting& policy_;
    microseconds waited_{0};
};

// One connection, open for the lifetime of the object.
class Database {
public:
    explicit Database(const fs::path& path) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        int result = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (result != SQLITE_OK || db_ == nullptr) {
            std::string message = db_ ? messageOf(db_) : "Unable to open " + path.string();
            int code = db_ ? sqlite3_extended_errcode(db_) : result;
            sqlite3_close_v2(db_);
            throw AuditLogStoreError(message, code);
        }
    }
    ~Database() { sqlite3_close_v2(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }

    static std::string messageOf(sqlite3* db) {
        const char* message = db ? sqlite3_errmsg(db) : nullptr;
        return message && *message ? message : "Unknown SQLite error";
    }
    [[noreturn]] void fail() const { throw AuditLogStoreError(messageOf(db_), sqlite3_extended_errcode(db_)); }

    void execute(const char* sql) {
        char* error = nullptr;
        int result = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        if (result == SQLITE_OK) {
            sqlite3_free(error);
            return;
        }
        std::string message = error && *error ? error : messageOf(db_);
        sqlite3_free(error);
        int code = sqlite3_extended_errcode(db_);
        throw AuditLogStoreError(message, (code & 0xff) == (result & 0xff) ? code : result);
    }

    // Runs `body` in an immediate transaction; any failure rolls back (ignoring the rollback's
    // own failure) and passes the first error on. A failed begin tries no rollback.
    template <typename Body>
    void inImmediateTransaction(Body&& body) {
        execute(kBegin);
        try {
            body();
            execute(kCommit);
        } catch (...) {
            sqlite3_exec(db_, kRollback, nullptr, nullptr, nullptr);
            throw;
        }
    }

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement, finalised on every path.
class Statement {
public:
    Statement(Database& db, const char* sql) : db_(db) {
        int result = sqlite3_prepare_v2(db.handle(), sql, -1, &statement_, nullptr);
        if (result != SQLITE_OK || statement_ == nullptr) {
            sqlite3_finalize(statement_);
            db.fail();
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Ready for the next use: bindings cleared and stepping restarted.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    // Bound with its byte length, so a text holding NUL is kept whole; SQLite copies it.
    void bindText(int index, std::string_view text) {
        if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
            SQLITE_OK) {
            throw AuditLogStoreError("Unable to bind text value");
        }
    }
    void bindOptionalText(int index, const std::optional<std::string>& text) {
        if (text) bindText(index, *text);
        else bindNull(index);
    }
    void bindOptionalText(int index, const SharedText& text) {
        if (text) bindText(index, *text);
        else bindNull(index);
    }
    void bindInteger(int index, std::int64_t value) {
        if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
            throw AuditLogStoreError("Unable to bind integer value");
        }
    }
    void bindReal(int index, double value) {
        if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) {
            throw AuditLogStoreError("Unable to bind real value");
        }
    }
    void bindNull(int index) {
        if (sqlite3_bind_null(statement_, index) != SQLITE_OK) throw AuditLogStoreError("Unable to bind null value");
    }

    // A writing statement must run to completion. A failed one is reset at once, so a statement
    // kept for the next run holds nothing of this one.
    void stepToCompletion() {
        if (sqlite3_step(statement_) == SQLITE_DONE) return;
        AuditLogStoreError failure(Database::messageOf(db_.handle()), sqlite3_extended_errcode(db_.handle()));
        sqlite3_reset(statement_);
        throw failure;
    }
    // True for a row, false at the end; any other result is an error, never a quiet end.
    bool nextRow() {
        int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        db_.fail();
    }

    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string text(int column) const {
        if (isNull(column)) {
            throw AuditLogStoreError("Unexpected null text column at index " + std::to_string(column));
        }
        return rawText(column);
    }
    std::optional<std::string> optionalText(int column) const {
        if (isNull(column)) return std::nullopt;
        return rawText(column);
    }
    // The text in SQLite's own buffer: valid until the statement steps or resets.
    std::string_view textView(int column) const {
        if (isNull(column)) {
            throw AuditLogStoreError("Unexpected null text column at index " + std::to_string(column));
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        const int length = sqlite3_column_bytes(statement_, column);
        return data ? std::string_view(data, static_cast<std::size_t>(length)) : std::string_view();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }

private:
    std::string rawText(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        int length = sqlite3_column_bytes(statement_, column);
        return data ? std::string(data, static_cast<std::size_t>(length)) : std::string();
    }

    Database& db_;
    sqlite3_stmt* statement_ = nullptr;
};

std::int64_t runCount(Database& db) {
    Statement count(db, kCountRuns);
    if (!count.nextRow()) db.fail();
    return count.integer(0);
}

int userVersion(Database& db) {
    Statement version(db, kReadUserVersion);
    if (!version.nextRow()) db.fail();
    return static_cast<int>(version.integer(0));
}

// Writes runs inside the caller's transaction, reusing its statements from run to run. A run that
// is stored already is replaced, and its old step rows removed here: foreign keys (and with them
// the cascade) are off on every connection but the schema one.
class RunWriter {
public:
    explicit RunWriter(Database& db)
        : writeRun_(db, kWriteRun),
          removeTimings_(db, kRemoveTimings),
          removeRecords_(db, kRemoveRecords),
          writeTiming_(db, kWriteTiming),
          writeRecord_(db, kWriteRecord) {}

    void write(const AuditRun& run) {
        const std::string id = run.id.text();
        writeRun_.reset();
        writeRun_.bindText(1, id);
        writeRun_.bindText(2, run.flowID);
        writeRun_.bindText(3, run.flowName);
        writeRun_.bindText(4, run.timestamp);
        writeRun_.bindText(5, run.trigger);
        writeRun_.bindText(6, run.status);
        writeRun_.bindText(7, run.outputSummary);
        writeRun_.bindInteger(8, run.minutesSaved);
        writeRun_.bindReal(9, run.llmCostUSD);
        writeRun_.bindReal(10, run.durationSeconds);
        writeRun_.bindOptionalText(11, run.outputFolder);
        writeRun_.stepToCompletion();

        removeTimings_.reset();
        removeTimings_.bindText(1, id);
        removeTimings_.stepToCompletion();
        for (std::size_t position = 0; position < run.stepTimings.size(); ++position) {
            const AuditStepTiming& timing = run.stepTimings[position];
            writeTiming_.reset();
            writeTiming_.bindText(1, id);
            writeTiming_.bindInteger(2, static_cast<std::int64_t>(position));
            writeTiming_.bindText(3, timing.stepID);
            writeTiming_.bindText(4, timing.title);
            writeTiming_.bindReal(5, timing.durationSeconds);
            writeTiming_.stepToCompletion();
        }

        removeRecords_.reset();
        removeRecords_.bindText(1, id);
        removeRecords_.stepToCompletion();
        for (std::size_t position = 0; position < run.stepRecords.size(); ++position) {
            const AuditStepRecord& record = run.stepRecords[position];
            writeRecord_.reset();
            writeRecord_.bindText(1, id);
            writeRecord_.bindInteger(2, static_cast<std::int64_t>(position));
            writeRecord_.bindText(3, record.stepID);
            writeRecord_.bindText(4, record.title);
            writeRecord_.bindOptionalText(5, record.inputJSON);
            writeRecord_.bindOptionalText(6, record.outputJSON);
            writeRecord_.bindOptionalText(7, record.errorJSON);
            writeRecord_.stepToCompletion();
        }
    }

private:
    Statement writeRun_;
    Statement removeTimings_;
    Statement removeRecords_;
    Statement writeTiming_;
    Statement writeRecord_;
};


// Makes or updates the schema on the operation's connection.
void prepareDatabase(Database& db) {
    db.execute(kForeignKeys);
    db.execute(kCreateRuns);
    db.execute(kCreateTimings);
    db.execute(kCreateRecords);

    // Databases made before step errors were recorded gain the column here.
    bool hasErrorColumn = false;
    {
        Statement columns(db, kListColumns);
        while (columns.nextRow()) {
            if (!columns.isNull(1) && columns.text(1) == "error_json") hasErrorColumn = true;
        }
    }
    if (!hasErrorColumn) db.execute(kAddErrorColumn);

    db.execute(kTimingsIndex);
    db.execute(kRecordsIndex);
    db.execute(kRunsTimestampIndex);
    // The same connection goes on to write runs, whose old step rows it removes itself.
    db.execute(kForeignKeysOff);

    // Write-ahead logging lets readers and the writer proceed at once. The mode is kept in the
    // file (any SQLite since 3.7 reads it); where it cannot be had, the rollback journal serves.
    bool writeAheadLog = false;
    {
        Statement mode(db, kReadJournalMode);
        writeAheadLog = mode.nextRow() && !mode.isNull(0) && mode.text(0) == "wal";
    }
    if (!writeAheadLog) {
        try {
            db.execute(kUseWriteAheadLog);
        } catch (const AuditLogStoreError& failure) {
            if (failure.isLockContention()) throw;
        }
    }
}

// The legacy runs written as the file is read, in one immediate transaction that begins with the
// first run (a log without runs begins none) and is rolled back unless committed: a file that
// turns out bad anywhere leaves nothing of itself behind.
class LegacyImport {
public:
    explicit LegacyImport(Database& db) : db_(db) {}
    ~LegacyImport() { rollback(); }
    LegacyImport(const LegacyImport&) = delete;
    LegacyImport& operator=(const LegacyImport&) = delete;

    void write(const AuditRun& run) {
        if (!open_) begin();
        if (writer_) writer_->write(run);
    }
    // What was written so far no longer counts.
    void restart() { rollback(); }
    bool begun() const { return open_; }
    void commit() {
        if (!alreadyImported_) db_.execute(kMarkLegacyImported);
        db_.execute(kCommit);
        open_ = false;
    }

private:
    void begin() {
        db_.execute(kBegin);
        open_ = true;
        // Another store may have imported, or recorded a run, since this one found the log empty.
        alreadyImported_ = userVersion(db_) >= kLegacyImportedVersion;
        if (!alreadyImported_ && runCount(db_) == 0) writer_.emplace(db_);
    }
    void rollback() noexcept {
        writer_.reset();
        if (!open_) return;
        sqlite3_exec(db_.handle(), kRollback, nullptr, nullptr, nullptr);
        open_ = false;
    }

    Database& db_;
    bool open_ = false;
    bool alreadyImported_ = false;
    // Only while the runs are due to be written.
    std::optional<RunWriter> writer_;
};

// The reason the legacy file could not be read or decoded, when it could not; nothing when it was
// imported or was not due. `settled` becomes true once the database records that the legacy log
// was dealt with, which it then does for good: the file need not be looked at again.
std::optional<std::string> importLegacyAuditLog(Database& db, const fs::path& legacyURL, bool& settled) {
    std::error_code error;
    if (!fs::exists(legacyURL, error)) return std::nullopt;

    if (userVersion(db) >= kLegacyImportedVersion) {
        settled = true;
        return std::nullopt;
    }
    if (runCount(db) != 0) {
        // The log exists already (imported by an earlier version, or recorded since): the legacy
        // file is never due again, not even after the log is emptied.
        db.execute(kMarkLegacyImported);
        settled = true;
        return std::nullopt;
    }

    LegacyImport import(db);
    try {
        FileSystem::FileReadStream input(legacyURL, kLegacyAuditLogReadLimit);
        readLegacyAuditLog(input, {[&](AuditRun run) { import.write(run); }, [&] { import.restart(); }});
    } catch (const fs::filesystem_error& failure) {
        return std::string(failure.what());
    } catch (const DecodingError& failure) {
        return std::string(failure.what());
    }
    if (!import.begun()) return std::nullopt;  // a log without runs
    import.commit();
    settled = true;
    return std::nullopt;
}

// A run's own columns, the first eleven of every run query (kReadRuns, the listings, the single
// run), without its steps.
AuditRun runOf(const Statement& row) {
    std::string idText = row.text(0);
    std::optional<UUID> id = UUID::parse(idText);
    if (!id) throw AuditLogStoreError("Invalid audit run id: " + idText);
    AuditRun run(*id);
    run.flowID = row.text(1);
    run.flowName = row.text(2);
    run.timestamp = row.text(3);
    run.trigger = row.text(4);
    run.status = row.text(5);
    run.outputSummary = row.text(6);
    run.minutesSaved = row.integer(7);
    run.llmCostUSD = row.real(8);
    run.durationSeconds = row.real(9);
    run.outputFolder = row.optionalText(10);
    return run;
}

// A run of a listing statement (the columns of kListFirstRuns, its key last), without steps.
AuditRunListing listingOf(const Statement& row) {
    AuditRun run = runOf(row);
    AuditRunKey key{run.timestamp, row.integer(11)};
    return AuditRunListing{std::move(run), std::move(key)};
}

// The figures of a row of kReadFigures; its texts point into the row, valid until `row` steps.
AuditRunFigures figuresOf(const Statement& row) {
    AuditRunFigures figures;
    figures.rowID = row.integer(0);
    figures.flowID = row.textView(1);
    figures.timestamp = row.textView(2);
    figures.status = row.textView(3);
    figures.minutesSaved = row.integer(4);
    figures.llmCostUSD = row.real(5);
    figures.durationSeconds = row.real(6);
    return figures;
}

// Reads the steps filed under `idText` (the run's id as stored) into `run`, through the
// statements of kReadTimings and kReadRecords.
void readSteps(Statement& timings, Statement& records, const std::string& idText, AuditRun& run) {
    timings.reset();
    timings.bindText(1, idText);
    while (timings.nextRow()) run.stepTimings.push_back({timings.text(0), timings.text(1), timings.real(2)});
    records.reset();
    records.bindText(1, idText);
    while (records.nextRow()) {
        run.stepRecords.push_back({records.text(0), records.text(1), records.optionalText(2),
                                   records.optionalText(3), records.optionalText(4)});
    }
}

// A whole run of a run query, with its steps (through the statements of kReadTimings and
// kReadRecords). The steps are filed under the id as it is stored.
AuditRun wholeRunOf(const Statement& row, Statement& timings, Statement& records) {
    AuditRun run = runOf(row);
    readSteps(timings, records, row.text(0), run);
    return run;
}

std::vector<AuditRunListing> listingsOf(Statement& rows) {
    std::vector<AuditRunListing> listings;
    while (rows.nextRow()) listings.push_back(listingOf(rows));
    return listings;
}

// The WHERE clause of a span's runs, with its keys as ?1, ?2 (after) and ?3, ?4 (before).
std::string spanCondition(const AuditRunSpan& span) {
    if (span.after && span.before) return std::string("WHERE ") + kOlderThanAfter + " AND " + kNewerThanBefore + "\n";
    if (span.after) return std::string("WHERE ") + kOlderThanAfter + "\n";
    if (span.before) return std::string("WHERE ") + kNewerThanBefore + "\n";
    return {};
}

void bindSpan(Statement& statement, const AuditRunSpan& span) {
    if (span.after) {
        statement.bindText(1, span.after->timestamp);
        statement.bindInteger(2, span.after->rowID);
    }
    if (span.before) {
        statement.bindText(3, span.before->timestamp);
        statement.bindInteger(4, span.before->rowID);
    }
}

std::size_t spanCount(Database& db, const std::string& sql, const AuditRunSpan& span) {
    Statement count(db, sql.c_str());
    bindSpan(count, span);
    if (!count.nextRow()) db.fail();
    return static_cast<std::size_t>(count.integer(0));
}

// Runs `read` in one read transaction, so everything it reads comes from one committed state.
template <typename Read>
auto inReadTransaction(Database& db, Read&& read) {
    db.execute(kBeginRead);
    try {
        auto result = read();
        db.execute(kCommit);
        return result;
    } catch (...) {
        sqlite3_exec(db.handle(), kRollback, nullptr, nullptr, nullptr);
        throw;
    }
}

// SQLite binds limits as signed 64-bit numbers.
std::int64_t sqlLimit(std::size_t limit) {
    return static_cast<std::int64_t>(std::min<std::size_t>(limit, static_cast<std::size_t>(INT64_MAX)));
}

fs::path fallbackDataRoot() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return fs::path(home) / ".local" / "share" / "Vantrel";
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir) {
        return fs::path(result->pw_dir) / ".local" / "share" / "Vantrel";
    }
    return fs::path("/nonexistent") / ".local" / "share" / "Vantrel";
}

// Resolves one standard file; see the default constructor for the fallback rules.
fs::path resolveStandardFile(fs::path (*resolve)(), const char* name, std::exception_ptr& unusable) {
    try {
        return resolve();
    } catch (const std::exception&) {
        if (AppSupportPaths::dataRootSource() != AppSupportPaths::DataRootSource::standard) {
            if (!unusable) unusable = std::current_exception();
            return fs::path();
        }
        return fallbackDataRoot() / name;
    }
}

}  // namespace

// The store's connection, kept from one operation to the next: opening it, making the schema,
// setting the journal mode and preparing the writing statements happen once, not per run, and
// the write-ahead log is not checkpointed and removed after every operation.
struct AuditLogStore::Connection {
    explicit Connection(const fs::path& path) : db(path) {}

    Database db;
    // The file the connection has open, to notice when it was removed or replaced (a reset of
    // the local data), after which the store opens the new one.
    dev_t device = 0;
    ino_t inode = 0;
    bool prepared = false;       // the schema is there and the journal mode chosen
    bool legacySettled = false;  // the database records that the legacy log was dealt with
    std::optional<RunWriter> writer;
};

namespace {

// Asks the connection to wait for other connections' locks within one operation's budget, for as
// long as the operation runs.
class BusyWaiting {
public:
    BusyWaiting(Database& db, LockWait& wait) : db_(db) {
        sqlite3_busy_handler(db_.handle(), &LockWait::busyHandler, &wait);
    }
    ~BusyWaiting() { sqlite3_busy_handler(db_.handle(), nullptr, nullptr); }
    BusyWaiting(const BusyWaiting&) = delete;
    BusyWaiting& operator=(const BusyWaiting&) = delete;

private:
    Database& db_;
};

}  // namespace

AuditLogStore::AuditLogStore(LockWaiting lockWaiting) : lockWaiting_(std::move(lockWaiting)) {
    databaseURL_ = resolveStandardFile(AppSupportPaths::databaseURL, "vantrel.sqlite", unusableRoot_);
    legacyAuditLogURL_ = resolveStandardFile(AppSupportPaths::auditLogURL, "audit-log.json", unusableRoot_);
}

AuditLogStore::AuditLogStore(fs::path databaseURL, fs::path legacyAuditLogURL, LockWaiting lockWaiting)
    : databaseURL_(std::move(databaseURL)),
      legacyAuditLogURL_(std::move(legacyAuditLogURL)),
      lockWaiting_(std::move(lockWaiting)) {}

AuditLogStore::~AuditLogStore() = default;

// The connection for the next operation: the kept one while it still has the database file
// open, else a new one.
AuditLogStore::Connection& AuditLogStore::openConnection() {
    struct stat file {};
    const bool exists = ::stat(databaseURL_.c_str(), &file) == 0;
    if (connection_ && (!exists || file.st_dev != connection_->device || file.st_ino != connection_->inode)) {
        connection_.reset();
    }
    if (!connection_) {
        if (databaseURL_.has_parent_path()) fs::create_directories(databaseURL_.parent_path());
        connection_ = std::make_unique<Connection>(databaseURL_);
    }
    return *connection_;
}

// Makes or updates the schema on a new connection and notes which file it has open.
void AuditLogStore::prepareConnection(Connection& connection) {
    prepareDatabase(connection.db);
    struct stat file {};
    if (::stat(databaseURL_.c_str(), &file) != 0) {
        throw AuditLogStoreError("The database " + databaseURL_.string() + " disappeared while it was opened");
    }
    connection.device = file.st_dev;
    connection.inode = file.st_ino;
    connection.prepared = true;
}

void AuditLogStore::importLegacyLogIfDue(Connection& connection) {
    if (connection.legacySettled) return;
    if (auto problem = importLegacyAuditLog(connection.db, legacyAuditLogURL_, connection.legacySettled)) {
        setLegacyFileAside(*problem);
    }
}

// Runs one operation on the store's connection. Every write is one transaction, so an attempt
// that lost to another connection's lock left nothing behind and is simply made again. Any other
// failure closes the connection: the next operation starts on a fresh one.
template <typename Operation>
auto AuditLogStore::withLockRetries(Operation&& operation) {
    throwIfUnusable();
    LockWait wait(lockWaiting_);
    for (int attempt = 0;; ++attempt) {
        try {
            Connection& current = openConnection();
            BusyWaiting busy(current.db, wait);
            if (!current.prepared) prepareConnection(current);
            return operation(current);
        } catch (const AuditLogStoreError& failure) {
            if (!failure.isLockContention()) {
                connection_.reset();
                throw;
            }
            if (!wait.pause(attempt)) throw;
        } catch (...) {
            connection_.reset();
            throw;
        }
    }
}

template <typename Read>
auto AuditLogStore::readSnapshot(Read&& read) {
    std::lock_guard lock(mutex_);
    return withLockRetries([&](Connection& connection) {
        importLegacyLogIfDue(connection);
        Database& db = connection.db;
        return inReadTransaction(db, [&] { return read(db); });
    });
}

AuditLogDocument AuditLogStore::load() {
    std::lock_guard lock(mutex_);
    return withLockRetries([&](Connection& connection) {
        importLegacyLogIfDue(connection);
        Database& db = connection.db;

        // One read transaction: every run is read from the same committed state.
        db.execute(kBeginRead);
        AuditLogDocument document;
        try {
            Statement runs(db, kReadRuns);
            Statement timings(db, kReadTimings);
            Statement records(db, kReadRecords);
            while (runs.nextRow()) document.runs.push_back(wholeRunOf(runs, timings, records));
        } catch (...) {
            sqlite3_exec(db.handle(), kRollback, nullptr, nullptr, nullptr);
            throw;
        }
        db.execute(kCommit);
        return document;
    });
}

void AuditLogStore::append(const AuditRun& run) {
    std::lock_guard lock(mutex_);
    withLockRetries([&](Connection& connection) {
        importLegacyLogIfDue(connection);
        if (!connection.writer) connection.writer.emplace(connection.db);
        connection.db.inImmediateTransaction([&] { connection.writer->write(run); });
    });
}

void AuditLogStore::save(const AuditLogDocument& document) {
    std::lock_guard lock(mutex_);
    withLockRetries([&](Connection& connection) {
        Database& db = connection.db;
        db.inImmediateTransaction([&] {
            for (const char* clear : kClearStatements) db.execute(clear);
            if (!connection.writer) connection.writer.emplace(db);
            for (const AuditRun& run : document.runs) connection.writer->write(run);
        });
    });
}

std::vector<AuditRunListing> AuditLogStore::runPage(const std::optional<AuditRunKey>& after, std::size_t limit) {
    return readSnapshot([&](Database& db) {
        if (!after) {
            Statement rows(db, kListFirstRuns);
            rows.bindInteger(1, sqlLimit(limit));
            return listingsOf(rows);
        }
        Statement rows(db, kListRunsAfter);
        rows.bindText(1, after->timestamp);
        rows.bindInteger(2, after->rowID);
        rows.bindInteger(3, sqlLimit(limit));
        return listingsOf(rows);
    });
}

std::vector<AuditRunListing> AuditLogStore::runsThrough(const AuditRunKey& last) {
    return readSnapshot([&](Database& db) {
        Statement rows(db, kListRunsThrough);
        rows.bindText(1, last.timestamp);
        rows.bindInteger(2, last.rowID);
        return listingsOf(rows);
    });
}

AuditRunSlice AuditLogStore::runSlice(const AuditRunSpan& span, AuditSpanEnd from, std::size_t limit) {
    const std::string condition = spanCondition(span);
    const std::string list =
        kListRunsOfSpan + condition + (from == AuditSpanEnd::newest ? kNewestEndFirst : kOldestEndFirst);
    const std::string count = kCountRunsOfSpan + condition + ";";
    return readSnapshot([&](Database& db) {
        AuditRunSlice slice;
        Statement rows(db, list.c_str());
        bindSpan(rows, span);
        rows.bindInteger(5, sqlLimit(limit));
        slice.listings = listingsOf(rows);
        if (from == AuditSpanEnd::oldest) std::reverse(slice.listings.begin(), slice.listings.end());
        slice.spanCount = spanCount(db, count, span);
        return slice;
    });
}

AuditRunEnds AuditLogStore::runEnds(const std::optional<AuditRunKey>& headLast,
                                    const std::optional<AuditRunKey>& tailFirst) {
    const AuditRunSpan between{headLast, tailFirst};
    const std::string count = kCountRunsOfSpan + spanCondition(between) + ";";
    return readSnapshot([&](Database& db) {
        AuditRunEnds ends;
        if (headLast) {
            Statement rows(db, kListRunsThrough);
            rows.bindText(1, headLast->timestamp);
            rows.bindInteger(2, headLast->rowID);
            ends.head = listingsOf(rows);
        }
        if (tailFirst) {
            Statement rows(db, kListRunsFrom);
            rows.bindText(1, tailFirst->timestamp);
            rows.bindInteger(2, tailFirst->rowID);
            ends.tail = listingsOf(rows);
        }
        ends.between = spanCount(db, count, between);
        return ends;
    });
}

std::optional<AuditRun> AuditLogStore::run(const UUID& id) {
    return readSnapshot([&](Database& db) -> std::optional<AuditRun> {
        Statement timings(db, kReadTimings);
        Statement records(db, kReadRecords);
        for (const char* query : {kReadOneRun, kReadOneRunIgnoringCase}) {
            Statement row(db, query);
            row.bindText(1, id.text());
            if (row.nextRow()) return wholeRunOf(row, timings, records);
        }
        return std::nullopt;
    });
}

std::optional<std::string> AuditLogStore::takeLegacyImportProblem() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> problem = std::move(legacyProblem_);
    legacyProblem_.reset();
    return problem;
}

void AuditLogStore::throwIfUnusable() const {
    if (unusableRoot_) std::rethrow_exception(unusableRoot_);
}

void AuditLogStore::setLegacyFileAside(const std::string& reason) {
    const std::string original = legacyAuditLogURL_.string();
    std::string message;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string target = original;
        if (attempt > 1) target.append(".").append(std::to_string(attempt));
        target.append(".invalid");
        // Never replaces an earlier set-aside file.
        if (renameat2(AT_FDCWD, original.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            message = "The legacy audit log could not be imported and was moved to " + target + ": " + reason;
            break;
        }
        if (errno != EEXIST) {
            message = "The legacy audit log could not be imported (" + reason + ") and could not be moved aside: " +
                      std::strerror(errno);
            break;
        }
    }
    if (message.empty()) message = "The legacy audit log could not be imported and could not be moved aside: " + reason;
    // A file that could not be moved is met again by every operation: tell of it once.
    if (message == lastReportedLegacyProblem_) return;
    lastReportedLegacyProblem_ = message;
    legacyProblem_ = message;
    std::cerr << "[quarix] " << message << '\n';
}

void AuditLogStore::readFigures(const std::function<void(const AuditRunFigures&)>& eachRun,
                                const std::function<std::vector<std::int64_t>()>& wanted,
                                const std::function<void(std::int64_t rowID, AuditRun run)>& eachWanted) {
    readSnapshot([&](Database& db) {
        {
            Statement rows(db, kReadFigures);
            while (rows.nextRow()) eachRun(figuresOf(rows));
        }
        Statement row(db, kReadRunAtRow);
        Statement timings(db, kReadTimings);
        Statement records(db, kReadRecords);
        for (const std::int64_t rowID : wanted()) {
            row.reset();
            row.bindInteger(1, rowID);
            if (row.nextRow()) eachWanted(rowID, wholeRunOf(row, timings, records));
        }
        return 0;
    });
}

std::vector<std::string> AuditLogStore::outputFolders() {
    return readSnapshot([&](Database& db) {
        std::vector<std::string> folders;
        Statement rows(db, kReadOutputFolders);
        while (rows.nextRow()) folders.push_back(rows.text(0));
        return folders;
    });
}

}  // namespace vantrel
