/*
 * Checks the two views drawn from a RunHistory: runStats, which gives one workflow's newest runs,
 * totals, success rate and average duration, and auditEntries, which lists runs across workflows,
 * newest first. The tests fill an audit document, build the history from it and only then query,
 * so no run is added once the history exists. Each test has its own document and shares no state
 * with the others. Order is checked through the labels helpers, and formatting through comparison
 * of whole records.
 */
#include "dashboard/RunHistory.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// A run told apart by its output summary.
AuditRun makeRun(std::string label, std::string flowID, std::string timestamp, std::string status = "Success",
                 std::int64_t minutes = 0, double cost = 0, double duration = 0) {
    // The two empty lists and the nullopt are the step timings, step records and output folder;
    // the test that checks those builds its AuditRun directly.
    return AuditRun(UUID::random(), std::move(flowID), "Flow " + label, std::move(timestamp), "Manual",
                    std::move(status), std::move(label), minutes, cost, duration, {}, {}, std::nullopt);
}

// Keeps the order of the records, so one comparison checks both which runs were chosen and how
// they were sorted.
std::vector<std::string> labels(const std::vector<RunRecord>& records) {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record.outputSummary);
    return out;
}

std::vector<std::string> labels(const std::vector<AuditEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.output);
    return out;
}

TEST(RunHistoryTest, StatsShowTheFiveNewestButCountEveryRunOfTheWorkflow) {
    AuditLogDocument document;
    // Recorded out of time order, with another workflow's runs in between.
    document.runs = {
        makeRun("a3", "a", "2026-03-03 10:00", "Success", 3, 0.10, 1),
        makeRun("b1", "b", "2026-12-31 23:59", "Success", 100, 9, 1),
        makeRun("a1", "a", "2026-03-01 10:00", "Failed", 1, 0.01, 1),
        makeRun("a7", "a", "2026-03-07 10:00", "Success", 7, 0.70, 1),
        makeRun("a5", "a", "2026-03-05 10:00", "Rejected", 5, 0.50, 1),
        makeRun("a2", "a", "2026-03-02 10:00", "Success", 2, 0.02, 1),
        makeRun("a6", "a", "2026-03-06 10:00", "Success", 6, 0.60, 1),
        makeRun("a4", "a", "2026-03-04 10:00", "Failed", 4, 0.04, 1),
    };
    const RunHistory history(document);
    const RunStats stats = runStats(history, "a");

    // a1 and a2 fall off this list but still count in the totals below. b1 is the newest run of
    // all, so a missing workflow filter would put it first.
    EXPECT_EQ(labels(stats.recentRuns), (std::vector<std::string>{"a7", "a6", "a5", "a4", "a3"}));
    EXPECT_EQ(stats.totalRuns, 7);
    // The five listed runs alone would give 7+6+5+4+3 = 25; a1 and a2 add the other 3.
    EXPECT_EQ(stats.totalMinutes, 28);
    EXPECT_DOUBLE_EQ(stats.totalCost, 0.10 + 0.01 + 0.70 + 0.50 + 0.02 + 0.60 + 0.04);
    // Failed and Rejected runs both count against the rate: 4 * 100 / 7 is 57.14, cut to 57.
    EXPECT_EQ(stats.successRate, 57);  // 4 of 7
    EXPECT_EQ(runStats(history, "A"), RunStats{}) << "workflow ids are case-sensitive";
    EXPECT_EQ(runStats(history, "unknown"), RunStats{});
}

TEST(RunHistoryTest, SuccessIsCountedFromTheRunsBesideTheTruncatedRateAndDurationsAveraged) {
    struct Case {
        std::vector<std::string> statuses;
        std::vector<double> durations;
        int rate;
        std::int64_t successes;
        double average;
    };
    // Only the exact text "Success" counts: another case or a trailing space makes a run a
    // non-success, so the fourth row has 1 of 3 and a rate of 33.
    const Case cases[] = {
        // 2 of 3: the rate truncates to 66, which would give back only 1 success.
        {{"Success", "Failed", "Success"}, {1, 2, 4.5}, 66, 2, 2.5},
        {{"success"}, {0.04}, 0, 0, 0.04},
        {{"Success", "Rejected", "Success", "Success"}, {10, 20, 30, 40}, 75, 3, 25},
        {{"Success", "SUCCESS", "Success "}, {0, 0, 0}, 33, 1, 0},
        {std::vector<std::string>(7, "Success"), std::vector<double>(7, 59.96), 100, 7, 59.96},
    };
    for (const auto& c : cases) {
        AuditLogDocument document;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            document.runs.push_back(makeRun("r", "a", "2026-01-01 00:00", c.statuses[i], 0, 0, c.durations[i]));
        }
        const RunStats stats = runStats(RunHistory(document), "a");
        EXPECT_EQ(stats.successRate, c.rate) << ::testing::PrintToString(c.statuses);
        EXPECT_EQ(stats.successCount, c.successes) << ::testing::PrintToString(c.statuses);
        EXPECT_DOUBLE_EQ(stats.averageDurationSeconds, c.average) << ::testing::PrintToString(c.statuses);
    }
    // With no runs there is nothing to divide by; the average must be a plain zero, as a NaN would
    // fail the comparison below.
    const RunStats none = runStats(RunHistory(AuditLogDocument{}), "a");
    EXPECT_EQ(none.successCount, 0);
    EXPECT_EQ(none.averageDurationSeconds, 0.0);
}

TEST(RunHistoryTest, RunsOfOneMinuteKeepTheOrderTheyWereRecordedIn) {
    AuditLogDocument document;
    document.runs = {
        makeRun("first of 10:05", "a", "2026-05-01 10:05"),
        makeRun("at 10:04", "b", "2026-05-01 10:04"),
        makeRun("second of 10:05", "b", "2026-05-01 10:05"),
        makeRun("third of 10:05", "a", "2026-05-01 10:05"),
        makeRun("next day", "a", "2026-05-02 00:00"),
    };
    const RunHistory history(document);
    // Newest first, yet ties stay in document order, so neither reversing the document nor
    // reversing an ascending stable sort would pass.
    EXPECT_EQ(labels(auditEntries(history)),
              (std::vector<std::string>{"next day", "first of 10:05", "second of 10:05", "third of 10:05", "at 10:04"}));
    // Filtering to one workflow drops the second 10:05 run and leaves the other two in their
    // recorded order.
    EXPECT_EQ(labels(runStats(history, "a").recentRuns),
              (std::vector<std::string>{"next day", "first of 10:05", "third of 10:05"}));
}

TEST(RunHistoryTest, RecordsCarryTheRunAsRecordedWithFormattedCostAndDuration) {
    AuditRun run(UUID::random(), "receipts-to-folder-v1", "Old receipts name", "2026-02-03 04:05", "Schedule",
                 "Rejected", "Nothing filed", 42, 0.125, 12.34,
                 {AuditStepTiming{"s1", "Search", 1.5}},
                 {AuditStepRecord{"s1", "Search", R"({"q":1})", std::nullopt, R"({"e":"x"})"}}, "/tmp/out");
    AuditLogDocument document;
    document.runs = {run, makeRun("other", "my-installed-flow", "2026-01-01 00:00", "Success", 0, 0, 0)};
    const RunHistory history(document);

    // Copied by value, because at(0) refers into a temporary RunStats that is gone after this
    // statement.
    const RunRecord record = runStats(history, "receipts-to-folder-v1").recentRuns.at(0);
    // 0.125 is exact in binary, so it is a true tie between cents and goes to the even digit:
    // $0.12, not $0.13.
    EXPECT_EQ(record, (RunRecord{run.id, "2026-02-03 04:05", "Rejected", "Schedule", "Nothing filed", 42, "$0.12",
                                 "12.3s", "/tmp/out", run.stepTimings, run.stepRecords}));

    const auto entries = auditEntries(history);
    // Stops the test here on a wrong size, since the indexing below would otherwise read out of
    // range.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (AuditEntry{run.id, "doc.text", "Old receipts name", "2026-02-03 04:05", "Schedule",
                                      "Rejected", "Nothing filed", 42, "$0.12", "12.3s", "/tmp/out",
                                      run.stepTimings, run.stepRecords}));
    // The symbol depends on the workflow id: this one differs from the "doc.text" of the receipts
    // run above.
    EXPECT_EQ(entries[1].symbol, "square.and.pencil");
    EXPECT_EQ(entries[1].llmCost, "$0.00");
    EXPECT_EQ(entries[1].duration, "0.0s");
    EXPECT_EQ(entries[1].outputFolder, std::nullopt);
}

TEST(RunHistoryTest, MinutesPastTheIntegerRangeStopAtTheLimit) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    AuditLogDocument document;
    document.runs = {makeRun("1", "a", "2026-01-01 00:00", "Success", kMax - 1),
                     makeRun("2", "a", "2026-01-01 00:01", "Success", 5),
                     makeRun("3", "b", "2026-01-01 00:00", "Success", -kMax),
                     makeRun("4", "b", "2026-01-01 00:01", "Success", -10)};
    // For "a", kMax - 1 + 5 would overflow by 4. For "b", -kMax is one above the minimum, so
    // adding -10 would pass it by 9.
    const RunHistory history(document);
    EXPECT_EQ(runStats(history, "a").totalMinutes, kMax);
    EXPECT_EQ(runStats(history, "b").totalMinutes, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace vantrel
