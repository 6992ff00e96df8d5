#include "dashboard/presentation/RunHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/base/Text.h"
#include "dashboard/presentation/AuditTotals.h"
#include "dashboard/presentation/DisplayFormat.h"

namespace vantrel {

namespace {

// Minutes come from a database that anything can edit; a sum past the 64-bit range stops at the
// limit instead of wrapping.
__extension__ typedef __int128 WideSum;

std::int64_t clamped(WideSum value) {
    if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The month of a "yyyy-MM-dd HH:mm" timestamp: everything before its second dash, so that a month
// key "yyyy-MM" finds exactly the timestamps that start with it followed by the day's dash.
std::string_view monthOf(std::string_view timestamp) {
    const auto first = timestamp.find('-');
    if (first == std::string_view::npos) return {};
    const auto second = timestamp.find('-', first + 1);
    if (second == std::string_view::npos) return {};
    return timestamp.substr(0, second);
}

// What a run adds to the grand totals: the amount of its "$%.2f" text, as the entries show it.
std::optional<double> shownCost(double cost) { return AuditTotals::dollarAmount(DisplayFormat::dollars(cost)); }

}  // namespace

// ---- RunningSum.

void RunningSum::add(double value) {
    if (!std::isfinite(value)) {
        nonFinite_ += value;
        hasNonFinite_ = true;
        return;
    }
    const double total = sum_ + value;
    if (!std::isfinite(total)) {
        // The finite terms overflowed, as a plain sum would have.
        nonFinite_ += total;
        hasNonFinite_ = true;
        sum_ = 0;
        compensation_ = 0;
        return;
    }
    // Neumaier's variant: the low-order part lost by the larger term is kept aside.
    if (std::fabs(sum_) >= std::fabs(value)) compensation_ += (sum_ - total) + value;
    else compensation_ += (value - total) + sum_;
    sum_ = total;
}

double RunningSum::value() const {
    const double finite = sum_ + compensation_;
    return hasNonFinite_ ? finite + nonFinite_ : finite;
}

// ---- RunHistory.

bool RunHistory::Newest::place(const std::string& key, std::int64_t order, const std::shared_ptr<const AuditRun>& run) {
    // Recorded after every run placed, so it goes after those of its minute.
    const auto at = std::partition_point(runs.begin(), runs.end(), [&](const Placed& placed) { return placed.key >= key; });
    if (static_cast<std::size_t>(at - runs.begin()) >= capacity) return false;
    runs.insert(at, Placed{key, order, run});
    if (runs.size() > capacity) runs.pop_back();
    return true;
}

RunHistory::RunHistory(const AuditLogDocument& document) {
    for (const AuditRun& run : document.runs) record(run);
}

void RunHistory::reset() { *this = RunHistory(); }

void RunHistory::count(const AuditRunFigures& figures) {
    // A read that started over shows its first row again.
    if (figures.rowID < nextOrder_) reset();
    add(figures.flowID, figures.timestamp, figures.status, figures.minutesSaved, figures.llmCostUSD,
        figures.durationSeconds, figures.rowID, nullptr);
    nextOrder_ = figures.rowID + 1;
}

std::vector<std::int64_t> RunHistory::wantedRows() const {
    std::vector<std::int64_t> rows;
    const auto collect = [&rows](const Newest& newest) {
        for (const Placed& placed : newest.runs) {
            if (!placed.run) rows.push_back(placed.order);
        }
    };
    collect(newest_);
    for (const auto& [flowID, flow] : flows_) collect(flow.recent);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void RunHistory::fill(std::int64_t rowID, AuditRun run) {
    auto whole = std::make_shared<const AuditRun>(std::move(run));
    const auto fillIn = [&](Newest& newest) {
        for (Placed& placed : newest.runs) {
            if (placed.order == rowID) placed.run = whole;
        }
    };
    fillIn(newest_);
    if (const auto flow = flows_.find(whole->flowID); flow != flows_.end()) fillIn(flow->second.recent);
}

void RunHistory::record(const AuditRun& run) {
    add(run.flowID, run.timestamp, run.status, run.minutesSaved, run.llmCostUSD, run.durationSeconds, nextOrder_++,
        std::make_shared<const AuditRun>(run));
}

void RunHistory::add(std::string_view flowID, std::string_view timestamp, std::string_view status,
                     std::int64_t minutes, double cost, double duration, std::int64_t order,
                     const std::shared_ptr<const AuditRun>& run) {
    const std::optional<double> shown = shownCost(cost);
    ++runCount_;
    minutes_ += minutes;
    if (shown) shownCost_.add(*shown);
    if (const std::string_view month = monthOf(timestamp); !month.empty()) {
        Month& tally = months_[std::string(month)];
        ++tally.runs;
        if (shown) tally.shownCost.add(*shown);
    }

    FlowRuns& flow = flows_[std::string(flowID)];
    ++flow.tally.runs;
    if (status == "Success") ++flow.tally.successes;
    flow.tally.minutes += minutes;
    flow.tally.cost.add(cost);
    flow.tally.duration.add(duration);

    // Normalised once; the order then compares bytes, which is code-point order.
    const std::string key = Text::nfc(timestamp);
    flow.recent.place(key, order, run);
    newest_.place(key, order, run);
}

std::int64_t RunHistory::totalMinutes() const { return clamped(minutes_); }

std::string RunHistory::totalCost() const { return DisplayFormat::dollars(shownCost_.value()); }

std::int64_t RunHistory::runsInMonth(const std::string& monthKey) const {
    const auto month = months_.find(monthKey);
    return month == months_.end() ? 0 : month->second.runs;
}

std::string RunHistory::costInMonth(const std::string& monthKey) const {
    const auto month = months_.find(monthKey);
    return DisplayFormat::dollars(month == months_.end() ? 0.0 : month->second.shownCost.value());
}

RunStats RunHistory::stats(const std::string& flowID) const {
    RunStats stats;
    const auto found = flows_.find(flowID);
    if (found == flows_.end() || found->second.tally.runs == 0) return stats;
    const FlowRuns& flow = found->second;

    stats.recentRuns.reserve(flow.recent.runs.size());
    for (const Placed& placed : flow.recent.runs) {
        if (placed.run) stats.recentRuns.push_back(makeRunRecord(*placed.run));
    }
    const Tally& tally = flow.tally;
    stats.totalMinutes = clamped(tally.minutes);
    stats.totalCost = tally.cost.value();
    stats.totalRuns = tally.runs;
    stats.successCount = tally.successes;
    stats.averageDurationSeconds = tally.duration.value() / static_cast<double>(tally.runs);
    stats.successRate =
        static_cast<int>(static_cast<double>(tally.successes) / static_cast<double>(tally.runs) * 100.0);
    return stats;
}

std::vector<AuditEntry> RunHistory::newestEntries() const {
    std::vector<AuditEntry> entries;
    entries.reserve(newest_.runs.size());
    for (const Placed& placed : newest_.runs) {
        if (placed.run) entries.push_back(makeAuditEntry(*placed.run));
    }
    return entries;
}

RunStats runStats(const RunHistory& history, const std::string& flowID) { return history.stats(flowID); }

std::vector<AuditEntry> auditEntries(const RunHistory& history) { return history.newestEntries(); }

}  // namespace vantrel
