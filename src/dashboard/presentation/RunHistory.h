#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/audit/AuditRecords.h"
#include "core/audit/AuditRunFigures.h"
#include "dashboard/store/RunRecord.h"

namespace vantrel {

// The figures of one workflow's history.
struct RunStats {
    std::vector<RunRecord> recentRuns;  // the five newest
    std::int64_t totalMinutes = 0;      // over every run, not only the recent ones
    double totalCost = 0;               // US dollars, over every run
    std::int64_t totalRuns = 0;
    int successRate = 0;  // percent of runs with status exactly "Success", truncated
    std::int64_t successCount = 0;       // runs with status exactly "Success", counted
    double averageDurationSeconds = 0;  // mean over every run; 0 without runs

    friend bool operator==(const RunStats&, const RunStats&) = default;
};

inline constexpr std::size_t kRecentRunCount = 5;
// How many of the newest runs of all workflows the store publishes as entries (the audit page
// reads every run from the database a page at a time).
inline constexpr std::size_t kNewestAuditEntryCount = 25;

// A sum of doubles whose result hardly depends on the order of the terms (compensated summation),
// so a sum kept run by run equals the sum over the whole log. Infinities and NaN count as they
// would in a plain sum.
class RunningSum {
public:
    void add(double value);
    double value() const;

    friend bool operator==(const RunningSum&, const RunningSum&) = default;

private:
    double sum_ = 0;
    double compensation_ = 0;
    double nonFinite_ = 0;
    bool hasNonFinite_ = false;
};

// What the screens show of the recorded runs, kept without holding the log: per workflow and over
// every workflow the counts and sums and the newest runs whole, and per month the number of runs
// and their cost. Newest first means by "yyyy-MM-dd HH:mm" timestamp text, greatest first (compared
// by code point after NFC), runs of one minute in the order they were recorded.
//
// Built either from a document, or from the database in two steps: `count` every run's figures in
// the order of recording, then `fill` the rows `wantedRows` names. After that, `record` adds each
// run recorded since. The screens' figures then cost a look-up, whatever the size of the log.
class RunHistory {
public:
    RunHistory() = default;
    // Every run of the document, in its stored order.
    explicit RunHistory(const AuditLogDocument& document);

    // Counts one stored run; its whole run follows through `fill` if it is among the newest.
    void count(const AuditRunFigures& figures);
    // The rows counted whose whole runs are still wanted, each once.
    std::vector<std::int64_t> wantedRows() const;
    void fill(std::int64_t rowID, AuditRun run);
    // Adds a run recorded after every run counted so far.
    void record(const AuditRun& run);

    std::int64_t runCount() const noexcept { return runCount_; }
    // The minutes saved by every run; a sum past the integer range stays at its end.
    std::int64_t totalMinutes() const;
    // The costs of every run as the entries show them ("$%.2f"), summed and written "$%.2f".
    std::string totalCost() const;
    // The runs whose timestamp lies in the month "yyyy-MM" (a key of that form: the local month), and
    // their cost as `totalCost` adds it.
    std::int64_t runsInMonth(const std::string& monthKey) const;
    std::string costInMonth(const std::string& monthKey) const;

    RunStats stats(const std::string& flowID) const;
    // Entries of the newest runs of every workflow, at most kNewestAuditEntryCount.
    std::vector<AuditEntry> newestEntries() const;

private:
    struct Placed {
        std::string key;      // the timestamp in normal form
        std::int64_t order;   // the order of recording
        std::shared_ptr<const AuditRun> run;  // empty until filled
    };
    // The newest runs of a group, newest first, at most `capacity`.
    struct Newest {
        std::size_t capacity = 0;
        std::vector<Placed> runs;
        // Places a run recorded after every run placed so far; false when it is too old to stay.
        bool place(const std::string& key, std::int64_t order, const std::shared_ptr<const AuditRun>& run);
    };
    __extension__ typedef __int128 WideSum;
    struct Tally {
        std::int64_t runs = 0;
        std::int64_t successes = 0;
        WideSum minutes = 0;
        RunningSum cost;      // the recorded amounts
        RunningSum duration;
    };
    struct FlowRuns {
        Tally tally;
        Newest recent{kRecentRunCount, {}};
    };
    struct Month {
        std::int64_t runs = 0;
        RunningSum shownCost;  // the amounts of the "$%.2f" texts
    };

    void add(std::string_view flowID, std::string_view timestamp, std::string_view status, std::int64_t minutes,
             double cost, double duration, std::int64_t order, const std::shared_ptr<const AuditRun>& run);
    void reset();

    std::unordered_map<std::string, FlowRuns> flows_;
    std::unordered_map<std::string, Month> months_;
    Newest newest_{kNewestAuditEntryCount, {}};
    std::int64_t runCount_ = 0;
    WideSum minutes_ = 0;
    RunningSum shownCost_;
    std::int64_t nextOrder_ = 0;
};

RunStats runStats(const RunHistory& history, const std::string& flowID);

// One entry per run of the newest runs of every workflow, newest first.
std::vector<AuditEntry> auditEntries(const RunHistory& history);

}  // namespace vantrel
