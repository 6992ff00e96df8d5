#pragma once

#include "core/audit/AuditRecords.h"
#include "core/audit/AuditRunFigures.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {

// A failure of the audit database. what() is "Audit SQLite access failed: " and the message.
class AuditLogStoreError : public std::runtime_error {
public:
    enum class Kind { sqlite };

    // `resultCode` is SQLite's extended result code where SQLite reported the failure, else 0.
    explicit AuditLogStoreError(std::string message, int resultCode = 0);

    Kind kind() const noexcept { return Kind::sqlite; }
    const std::string& message() const noexcept { return message_; }
    int resultCode() const noexcept { return resultCode_; }
    // Another connection held a lock for longer than the store waits.
    bool isLockContention() const noexcept;
    static const char* typeName() noexcept { return "AuditLogStoreError"; }

private:
    std::string message_;
    int resultCode_ = 0;
};

// Where a run stands in the newest-first order: its timestamp text, then the order of recording
// (the row id) among runs of one minute. A page goes on after the key of the last run it held.
struct AuditRunKey {
    std::string timestamp;
    std::int64_t rowID = 0;

    friend bool operator==(const AuditRunKey&, const AuditRunKey&) = default;
};

// One run as the listing reads it: its fields without its steps, and its place in the order.
struct AuditRunListing {
    AuditRun run;
    AuditRunKey key;
};

// A stretch of the newest-first order: the runs after `after` and before `before`, both keys left
// out. Without `after` it starts at the newest run, without `before` it goes on to the oldest.
struct AuditRunSpan {
    std::optional<AuditRunKey> after;
    std::optional<AuditRunKey> before;
};

// The end of a span that a slice of it is read from.
enum class AuditSpanEnd { newest, oldest };

// Some runs of a span, newest first, and how many runs the whole span holds.
struct AuditRunSlice {
    std::vector<AuditRunListing> listings;
    std::size_t spanCount = 0;
};

// The two ends of a listing as they stand now, newest first, and how many runs lie between them.
struct AuditRunEnds {
    std::vector<AuditRunListing> head;
    std::vector<AuditRunListing> tail;
    std::size_t between = 0;
};

// How long one audit-store operation waits in all for other connections' locks.
struct AuditLogLockWaiting {
    std::chrono::milliseconds budget{120'000};
    // Pauses between attempts; empty means std::this_thread::sleep_for. Tests give one that sees
    // and steers the waiting.
    std::function<void(std::chrono::microseconds)> sleep;
};

// The audit log of workflow runs in the SQLite database "vantrel.sqlite", with a one-time import
// of the legacy JSON log "audit-log.json".
//
// Thread-safe: operations of one store run one at a time, on one connection that the store keeps
// open from operation to operation (and opens again when the database file was removed or
// replaced, or after a failure other than a lock wait); several stores (and processes) share one
// database in write-ahead-log mode, so readers never block the writer and see only whole,
// committed runs.
// Writes run in immediate transactions and leave nothing behind when they fail. An operation that
// meets another connection's lock waits with growing pauses, and starts over when SQLite gives up
// on its own, until the lock-wait budget is spent; only then does it fail with the busy message.
//
// The legacy log is imported at most once per database (recorded in PRAGMA user_version), and only
// while the database holds no runs. A legacy file that cannot be read or decoded is renamed with
// an ".invalid" suffix and reported once through takeLegacyImportProblem() (and on stderr); the
// operation that found it goes on.
class AuditLogStore {
public:
    using LockWaiting = AuditLogLockWaiting;

    // The standard files of the data root. When the data root cannot be used and it is the
    // standard one, the store falls back to ~/.local/share/Vantrel; when the user chose the data
    // root (VANTREL_APP_SUPPORT_ROOT or a bound override), every operation fails instead. Never throws.
    explicit AuditLogStore(LockWaiting lockWaiting = {});
    // The given files, taken as they are.
    AuditLogStore(std::filesystem::path databaseURL, std::filesystem::path legacyAuditLogURL,
                  LockWaiting lockWaiting = {});

    ~AuditLogStore();

    AuditLogStore(const AuditLogStore&) = delete;
    AuditLogStore& operator=(const AuditLogStore&) = delete;

    // Every run with its steps, in the order of recording.
    AuditLogDocument load();
    // Records one run; a run whose id is stored already is replaced and moves to the end.
    void append(const AuditRun& run);
    // Replaces the whole log with the document's runs. Does not import the legacy log.
    void save(const AuditLogDocument& document);

    // Read-only listings in the newest-first order of the screens: timestamp text descending, and
    // runs of one minute in the order they were recorded. Runs come without their step lists.
    // Up to `limit` runs after `after`, or from the newest when no key is given.
    std::vector<AuditRunListing> runPage(const std::optional<AuditRunKey>& after, std::size_t limit);
    // Every run from the newest down to and including the one at `last`: what a listing that
    // reached `last` holds now, runs recorded since included.
    std::vector<AuditRunListing> runsThrough(const AuditRunKey& last);
    // A listing may hold the newest runs and the oldest with a stretch between not read yet, so
    // that its last screen is read without every page above it. These read such a listing's parts,
    // each from one committed state.
    //
    // Up to `limit` runs of `span` next to its newest or its oldest end, and the number of runs in
    // the whole span.
    AuditRunSlice runSlice(const AuditRunSpan& span, AuditSpanEnd from, std::size_t limit);
    // What a listing that held the runs from the newest down to and including `headLast` and those
    // from `tailFirst` on to the oldest holds now, runs recorded since included, and how many runs
    // lie between the two. Without `headLast` the head is empty and the runs between start at the
    // newest; without `tailFirst` the tail is empty and they go on to the oldest. `tailFirst` comes
    // after `headLast` in the order.
    AuditRunEnds runEnds(const std::optional<AuditRunKey>& headLast, const std::optional<AuditRunKey>& tailFirst);
    // One run with its step timings and records; nothing when no run has the id.
    std::optional<AuditRun> run(const UUID& id);

    // One pass over the whole log for figures that keep no run in memory, from one committed
    // state: `eachRun` sees every run's figures in the order of recording; then `wanted` names the
    // rows (by AuditRunFigures::rowID) that `eachWanted` receives whole, with their steps. Row ids
    // rise from run to run; a read that starts over after another connection's lock shows the
    // first run again, so a row id that does not rise means: count from scratch.
    void readFigures(const std::function<void(const AuditRunFigures&)>& eachRun,
                     const std::function<std::vector<std::int64_t>()>& wanted,
                     const std::function<void(std::int64_t rowID, AuditRun run)>& eachWanted);

    // Every output folder that a recorded run names, each once.
    std::vector<std::string> outputFolders();

    // The message of a legacy file set aside since the last call, once.
    std::optional<std::string> takeLegacyImportProblem();

    const std::filesystem::path& databaseURL() const noexcept { return databaseURL_; }
    const std::filesystem::path& legacyAuditLogURL() const noexcept { return legacyAuditLogURL_; }

private:
    struct Connection;

    void throwIfUnusable() const;
    Connection& openConnection();
    void prepareConnection(Connection& connection);
    void importLegacyLogIfDue(Connection& connection);
    template <typename Operation>
    auto withLockRetries(Operation&& operation);
    // `read` over one committed state of the prepared database, retried past lock waits.
    template <typename Read>
    auto readSnapshot(Read&& read);
    void setLegacyFileAside(const std::string& reason);

    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
    std::filesystem::path databaseURL_;
    std::filesystem::path legacyAuditLogURL_;
    LockWaiting lockWaiting_;
    std::exception_ptr unusableRoot_;
    std::optional<std::string> legacyProblem_;
    std::string lastReportedLegacyProblem_;
};

}  // namespace vantrel
