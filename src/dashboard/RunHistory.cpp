/*
 * Turns the audit log into a newest-first index and derives the dashboard's figures and entries
 * from it. The constructor sorts once, then fills the overall list and the list of each workflow
 * in the same loop. runStats reads one workflow's list, and auditEntries walks the overall one.
 */
#include "dashboard/RunHistory.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/Text.h"

namespace vantrel {

namespace {

// Minutes come from a database that anything can edit; a sum past the 64-bit range stops at the
// limit instead of wrapping.
std::int64_t saturatingAdd(std::int64_t lhs, std::int64_t rhs) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
    // Two numbers overflow only when they have the same sign, so the sign of rhs tells which limit
    // was passed.
    return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

RunHistory::RunHistory(const AuditLogDocument& document) : document_(&document) {
    const auto& runs = document.runs;
    // Normalise each timestamp once; the sort then compares bytes, which is code-point order.
    std::vector<std::string> keys;
    keys.reserve(runs.size());
    for (const AuditRun& run : runs) keys.push_back(Text::nfc(run.timestamp));

    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices leaves the document alone and keeps keys[i] paired with runs[i]. With the
    // strict comparison "2024-05-02 09:00" comes before "2024-05-01 17:30", and equal keys count
    // as ties that the stable sort leaves in recorded order.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t lhs, std::size_t rhs) { return keys[lhs] > keys[rhs]; });

    newestFirst_.reserve(runs.size());
    for (std::size_t index : order) {
        const AuditRun* run = &runs[index];
        newestFirst_.push_back(run);
        // Appending in sorted order leaves each workflow's list newest first without a sort of its
        // own.
        byFlow_[run->flowID].push_back(run);
    }
}

const std::vector<const AuditRun*>& RunHistory::runsOf(const std::string& flowID) const {
    // Static, so the reference returned for an unknown workflow stays valid after the call.
    static const std::vector<const AuditRun*> kNone;
    const auto found = byFlow_.find(flowID);
    return found == byFlow_.end() ? kNone : found->second;
}

RunStats runStats(const RunHistory& history, const std::string& flowID) {
    const auto& runs = history.runsOf(flowID);
    RunStats stats;
    // Leaves every figure at zero and keeps the divisions below from dividing by zero runs.
    if (runs.empty()) return stats;

    const std::size_t recent = std::min(runs.size(), kRecentRunCount);
    stats.recentRuns.reserve(recent);
    for (std::size_t i = 0; i < recent; ++i) stats.recentRuns.push_back(makeRunRecord(*runs[i]));

    std::int64_t successes = 0;
    double totalDuration = 0;
    for (const AuditRun* run : runs) {
        stats.totalMinutes = saturatingAdd(stats.totalMinutes, run->minutesSaved);
        stats.totalCost += run->llmCostUSD;
        totalDuration += run->durationSeconds;
        if (run->status == "Success") ++successes;
    }
    stats.totalRuns = static_cast<std::int64_t>(runs.size());
    stats.successCount = successes;
    stats.averageDurationSeconds = totalDuration / static_cast<double>(stats.totalRuns);
    // The cast drops the fraction: 199 successes in 200 runs are 99.5 percent and show as 99, not
    // 100.
    stats.successRate = static_cast<int>(static_cast<double>(successes) / static_cast<double>(stats.totalRuns) * 100.0);
    return stats;
}

std::vector<AuditEntry> auditEntries(const RunHistory& history) {
    std::vector<AuditEntry> entries;
    entries.reserve(history.newestFirst().size());
    for (const AuditRun* run : history.newestFirst()) entries.push_back(makeAuditEntry(*run));
    return entries;
}

}  // namespace vantrel
