#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/AuditRecords.h"
#include "dashboard/RunRecord.h"

namespace vantrel {

// The recorded runs in the order every screen lists them: newest first by their
// "yyyy-MM-dd HH:mm" timestamp texts, runs of one minute in the order they were recorded. Built
// once per rebuild of the derived state and grouped by workflow in the same pass, so the figures of
// a hundred workflows do not scan the whole log a hundred times.
//
// Holds pointers into the document: the document must outlive this index and stay unchanged
// while it is used (build a new index after appending a run).
class RunHistory {
public:
    explicit RunHistory(const AuditLogDocument& document);

    const AuditLogDocument& document() const noexcept { return *document_; }
    // Every run of every workflow, newest first.
    const std::vector<const AuditRun*>& newestFirst() const noexcept { return newestFirst_; }
    // The runs whose flowID is exactly this identifier, newest first; empty for an unknown one.
    const std::vector<const AuditRun*>& runsOf(const std::string& flowID) const;

private:
    const AuditLogDocument* document_;
    std::vector<const AuditRun*> newestFirst_;
    std::unordered_map<std::string, std::vector<const AuditRun*>> byFlow_;
};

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

RunStats runStats(const RunHistory& history, const std::string& flowID);

// One entry per recorded run of every workflow, newest first.
std::vector<AuditEntry> auditEntries(const RunHistory& history);

}  // namespace vantrel
