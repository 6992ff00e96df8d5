/*
 * Checks how the audit totals are added up from entries: costs are read back from their shown
 * texts, minutes are summed as integers.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dashboard/presentation/AuditTotals.h"

using namespace vantrel;

namespace {

// Entries beyond the end of the minutes list get 0 minutes.
std::vector<AuditEntry> entries(const std::vector<std::string>& costs, const std::vector<std::int64_t>& minutes = {}) {
    std::vector<AuditEntry> list;
    for (std::size_t at = 0; at < costs.size(); ++at) {
        AuditEntry entry;
        entry.llmCost = costs[at];
        entry.minutesSaved = at < minutes.size() ? minutes[at] : 0;
        list.push_back(entry);
    }
    return list;
}

}  // namespace

TEST(AuditTotalsTest, CostTextsReadBackAsAmounts) {
    struct Case {
        const char* text;
        std::optional<double> amount;
    };
    // Leading dollar signs are dropped and the whole rest must be a finite number, so a blank at
    // either end, a comma, "nan" and "inf" give no amount.
    const Case cases[] = {
        {"$0.25", 0.25}, {"0.25", 0.25}, {"$$1.50", 1.5}, {"$-0.10", -0.1}, {"$1e2", 100.0},
        {"", std::nullopt}, {"$", std::nullopt}, {"n/a", std::nullopt}, {"$0.25 ", std::nullopt},
        {" $0.25", std::nullopt}, {"$0,25", std::nullopt}, {"$nan", std::nullopt}, {"$inf", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AuditTotals::dollarAmount(c.text), c.amount) << c.text;
}

TEST(AuditTotalsTest, TheTotalCostSkipsTextsThatAreNoNumber) {
    // The text "junk" adds nothing and does not spoil the sum of the other two.
    EXPECT_EQ(AuditTotals::totalCost(entries({"$0.10", "$0.25", "junk"})), "$0.35");
    EXPECT_EQ(AuditTotals::totalCost({}), "$0.00");
}

TEST(AuditTotalsTest, MinutesAddUpAndStopAtTheIntegerRange) {
    EXPECT_EQ(AuditTotals::totalMinutesSaved(entries({"", "", ""}, {5, 0, 12})), 17);
    EXPECT_EQ(AuditTotals::totalMinutesSaved({}), 0);
    const auto most = std::numeric_limits<std::int64_t>::max();
    // One more than the largest value stays at the largest instead of wrapping round to a negative
    // total.
    EXPECT_EQ(AuditTotals::totalMinutesSaved(entries({"", ""}, {most, 1})), most);
}
