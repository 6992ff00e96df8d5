#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/audit/AuditRecords.h"
#include "core/base/Text.h"
#include "dashboard/presentation/AuditTotals.h"
#include "dashboard/presentation/DisplayFormat.h"
#include "dashboard/presentation/RunHistory.h"
#include "dashboard/store/RunRecord.h"

// What every figure is over the whole log, computed the plain way from every run in memory: the
// yardstick for the figures the store keeps without holding the log.
namespace vantrel::testing::WholeLog {

// Newest first: timestamp text after NFC, greatest first; runs of one minute in recorded order.
inline std::vector<const AuditRun*> newestFirst(const std::vector<AuditRun>& runs) {
    std::vector<const AuditRun*> ordered;
    for (const AuditRun& run : runs) ordered.push_back(&run);
    std::stable_sort(ordered.begin(), ordered.end(), [](const AuditRun* lhs, const AuditRun* rhs) {
        return Text::nfc(lhs->timestamp) > Text::nfc(rhs->timestamp);
    });
    return ordered;
}

inline std::vector<AuditEntry> entries(const std::vector<AuditRun>& runs) {
    std::vector<AuditEntry> all;
    for (const AuditRun* run : newestFirst(runs)) all.push_back(makeAuditEntry(*run));
    return all;
}

__extension__ typedef __int128 WideSum;

inline std::int64_t clampedSum(const std::vector<std::int64_t>& values) {
    WideSum sum = 0;
    for (const std::int64_t value : values) sum += value;
    return static_cast<std::int64_t>(std::clamp<WideSum>(sum, std::numeric_limits<std::int64_t>::min(),
                                                         std::numeric_limits<std::int64_t>::max()));
}

// A workflow's figures as its summary shows them: cost and mean duration as their texts.
struct ShownStats {
    std::vector<RunRecord> recentRuns;
    std::int64_t totalMinutes = 0;
    std::string totalCost;
    std::int64_t totalRuns = 0;
    int successRate = 0;
    std::int64_t successCount = 0;
    std::string averageDuration;

    friend bool operator==(const ShownStats&, const ShownStats&) = default;
};

inline ShownStats shown(const RunStats& stats) {
    return ShownStats{stats.recentRuns,        stats.totalMinutes, DisplayFormat::dollars(stats.totalCost),
                      stats.totalRuns,         stats.successRate,  stats.successCount,
                      DisplayFormat::seconds(stats.averageDurationSeconds)};
}

inline ShownStats stats(const std::vector<AuditRun>& runs, const std::string& flowID) {
    ShownStats result;
    std::vector<std::int64_t> minutes;
    double cost = 0, duration = 0;
    for (const AuditRun* run : newestFirst(runs)) {
        if (run->flowID != flowID) continue;
        if (result.recentRuns.size() < kRecentRunCount) result.recentRuns.push_back(makeRunRecord(*run));
        minutes.push_back(run->minutesSaved);
        cost += run->llmCostUSD;
        duration += run->durationSeconds;
        ++result.totalRuns;
        if (run->status == "Success") ++result.successCount;
    }
    result.totalMinutes = clampedSum(minutes);
    result.totalCost = DisplayFormat::dollars(cost);
    const double count = static_cast<double>(std::max<std::int64_t>(result.totalRuns, 1));
    result.averageDuration = DisplayFormat::seconds(result.totalRuns == 0 ? 0 : duration / count);
    result.successRate = result.totalRuns == 0
                             ? 0
                             : static_cast<int>(static_cast<double>(result.successCount) / count * 100.0);
    return result;
}

inline std::int64_t totalMinutes(const std::vector<AuditRun>& runs) {
    std::vector<std::int64_t> minutes;
    for (const AuditRun& run : runs) minutes.push_back(run.minutesSaved);
    return clampedSum(minutes);
}

// The grand total adds the entries' cost texts.
inline std::string totalCost(const std::vector<AuditRun>& runs) { return AuditTotals::totalCost(entries(runs)); }

// "yyyy-MM-dd HH:mm" in month "yyyy-MM": the month key, then the day's dash.
inline bool isInMonth(const std::string& timestamp, const std::string& monthKey) {
    return !monthKey.empty() && timestamp.size() > monthKey.size() &&
           timestamp.compare(0, monthKey.size(), monthKey) == 0 && timestamp[monthKey.size()] == '-';
}

inline std::int64_t runsInMonth(const std::vector<AuditRun>& runs, const std::string& monthKey) {
    return std::count_if(runs.begin(), runs.end(), [&](const AuditRun& run) { return isInMonth(run.timestamp, monthKey); });
}

inline std::string costInMonth(const std::vector<AuditRun>& runs, const std::string& monthKey) {
    std::vector<AuditRun> inMonth;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(inMonth),
                 [&](const AuditRun& run) { return isInMonth(run.timestamp, monthKey); });
    return totalCost(inMonth);
}

// A log that exercises every figure: four workflows (one no longer installed), runs spread over
// four months and recorded out of time order, many runs of one minute, every status (and near
// misses of "Success"), and costs whose "$%.2f" texts round away from their sums.
inline const std::vector<std::string>& mixedLogFlows() {
    static const std::vector<std::string> flows{"alpha", "beta", "gamma", "gone"};
    return flows;
}

inline std::vector<AuditRun> mixedLog() {
    static const double costs[] = {0, 0.004, 0.005, 0.015, 2.675, 0.125, 1.0 / 3, 0.1, 12345.678, -0.5, 1e-9, 0.0123};
    static const double durations[] = {0.05, 12.34, 0.25, 59.96, 1e-3, 7};
    static const char* statuses[] = {"Success", "Failed", "Success", "Rejected", "success", "Success", "Success "};
    static const char* months[] = {"2025-11", "2026-02", "2025-12", "2026-01"};
    std::vector<AuditRun> runs;
    for (int i = 0; i < 64; ++i) {
        // Few distinct minutes, so ties are everywhere, including at the edge of every short list.
        const std::string timestamp = std::string(months[(i * 3) % 4]) + "-0" + std::to_string(1 + (i * 5) % 3) +
                                      " 09:0" + std::to_string((i * 7) % 3);
        AuditRun run(UUID::random(), mixedLogFlows()[(i * 7 + i / 4) % 4], "Flow " + std::to_string(i), timestamp,
                     i % 3 ? "Manual" : "Schedule", statuses[i % 7], "run " + std::to_string(i),
                     i % 4 == 0 ? 0 : i * 3, costs[i % 12], durations[i % 6], {}, {}, std::nullopt);
        if (i % 2) {
            run.stepTimings.push_back({"s1", "Search", 0.5});
            run.stepRecords.push_back({"s1", "Search", R"({"q":1})", std::nullopt, std::nullopt});
        }
        if (i % 5 == 0) run.outputFolder = "/tmp/out-" + std::to_string(i);
        runs.push_back(std::move(run));
    }
    return runs;
}

// Runs recorded after the log: one in the newest minute (it goes after the runs already there), one
// far older than anything listed, one of a workflow never seen, one opening a new month.
inline std::vector<AuditRun> laterRuns(const std::vector<AuditRun>& log) {
    const std::string newest = newestFirst(log).front()->timestamp;
    const auto make = [](std::string flowID, std::string timestamp, std::string status, std::int64_t minutes,
                         double cost, const std::string& label) {
        return AuditRun(UUID::random(), std::move(flowID), "Flow " + label, std::move(timestamp), "Manual",
                        std::move(status), label, minutes, cost, 1.25, {{"s1", "Search", 0.5}}, {}, std::nullopt);
    };
    return {make("alpha", newest, "Success", 11, 0.005, "later tie"),
            make("beta", "2024-01-01 00:00", "Failed", 7, 2.675, "later old"),
            make("delta", "2026-02-03 09:01", "Success", 5, 0.004, "later new workflow"),
            make("gamma", "2026-03-01 00:00", "Rejected", 0, 0.125, "later new month")};
}

inline const std::vector<std::string>& monthKeys() {
    static const std::vector<std::string> keys{"2025-11", "2025-12", "2026-01", "2026-02", "2026-03",
                                               "2024-01", "2027-01", ""};
    return keys;
}

}  // namespace vantrel::testing::WholeLog
