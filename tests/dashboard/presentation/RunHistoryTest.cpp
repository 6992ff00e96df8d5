/*
 * Checks the figures kept about the run log: stats per workflow, the newest audit entries, totals
 * and months. A RunHistory is built from a whole AuditLogDocument or from database rows, where
 * count takes in each row's figures, wantedRows then names the rows still needed whole and fill
 * supplies them; record adds later runs to either. Small tests pin single rules with worked
 * values, while one broad test compares the figures with those WholeLog computes from the plain
 * list of runs.
 */
#include "dashboard/presentation/RunHistory.h"

#include "WholeLogFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// A run told apart by its output summary.
AuditRun makeRun(std::string label, std::string flowID, std::string timestamp, std::string status = "Success",
                 std::int64_t minutes = 0, double cost = 0, double duration = 0) {
    return AuditRun(UUID::random(), std::move(flowID), "Flow " + label, std::move(timestamp), "Manual",
                    std::move(status), std::move(label), minutes, cost, duration, {}, {}, std::nullopt);
}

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

    // b1 is the newest run of all and cost 9, so it would show in this list and in the sums if the
    // workflow filter failed.
    EXPECT_EQ(labels(stats.recentRuns), (std::vector<std::string>{"a7", "a6", "a5", "a4", "a3"}));
    EXPECT_EQ(stats.totalRuns, 7);
    // 3 + 1 + 7 + 5 + 2 + 6 + 4, so a1 and a2 count although the list of five leaves them out.
    EXPECT_EQ(stats.totalMinutes, 28);
    EXPECT_DOUBLE_EQ(stats.totalCost, 0.10 + 0.01 + 0.70 + 0.50 + 0.02 + 0.60 + 0.04);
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
    // Only the exact text "Success" counts, so one of the three spellings in the fourth case gives
    // 33, and the lower-case run gives 0. The average covers failed runs too: (1 + 2 + 4.5) / 3 =
    // 2.5.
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
    // With no runs the average would be 0 / 0, so it must be given as 0.0 and not as NaN.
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
    // Time runs newest first, but within one minute the log order stays, so simply reversing the
    // log would be wrong: the three 10:05 runs remain first, second, third even though a 10:04 run
    // was recorded between them.
    EXPECT_EQ(labels(auditEntries(history)),
              (std::vector<std::string>{"next day", "first of 10:05", "second of 10:05", "third of 10:05", "at 10:04"}));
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

    const RunRecord record = runStats(history, "receipts-to-folder-v1").recentRuns.at(0);
    // 0.125 is exact in binary and so a true tie between 0.12 and 0.13; the even last digit wins,
    // giving $0.12. 12.34 rounds to 12.3s.
    EXPECT_EQ(record, (RunRecord{run.id, "2026-02-03 04:05", "Rejected", "Schedule", "Nothing filed", 42, "$0.12",
                                 "12.3s", "/tmp/out", run.stepTimings, run.stepRecords}));

    const auto entries = auditEntries(history);
    ASSERT_EQ(entries.size(), 2u);
    // The name is the one stored with the run, and the two workflows here get different symbols,
    // doc.text and the pencil below.
    EXPECT_EQ(entries[0], (AuditEntry{run.id, "doc.text", "Old receipts name", "2026-02-03 04:05", "Schedule",
                                      "Rejected", "Nothing filed", 42, "$0.12", "12.3s", "/tmp/out",
                                      run.stepTimings, run.stepRecords}));
    EXPECT_EQ(entries[1].symbol, "square.and.pencil");
    EXPECT_EQ(entries[1].llmCost, "$0.00");
    EXPECT_EQ(entries[1].duration, "0.0s");
    EXPECT_EQ(entries[1].outputFolder, std::nullopt);
}

TEST(RunHistoryTest, MinutesPastTheIntegerRangeStopAtTheLimit) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    AuditLogDocument document;
    // Signed overflow is undefined in C++, so the total has to stop at the limit: kMax - 1 plus 5
    // would pass the top by 4. For "b", -kMax is one above the minimum, so the further -10 would
    // pass the bottom.
    document.runs = {makeRun("1", "a", "2026-01-01 00:00", "Success", kMax - 1),
                     makeRun("2", "a", "2026-01-01 00:01", "Success", 5),
                     makeRun("3", "b", "2026-01-01 00:00", "Success", -kMax),
                     makeRun("4", "b", "2026-01-01 00:01", "Success", -10)};
    const RunHistory history(document);
    EXPECT_EQ(runStats(history, "a").totalMinutes, kMax);
    EXPECT_EQ(runStats(history, "b").totalMinutes, std::numeric_limits<std::int64_t>::min());
}

// Counts the runs as the database hands them over (row ids rising, with gaps where runs were
// replaced), then fills in the rows it asks for.
RunHistory countedAsStored(const std::vector<AuditRun>& runs, int passes = 1) {
    RunHistory history;
    std::map<std::int64_t, const AuditRun*> rows;
    // A second pass counts the same rows again from row id 2, with no reset call between, and must
    // leave the same figures as one pass.
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const AuditRun& run = runs[i];
            // Ids run 2, 5, 8 and so on, so code that took a row id for a position in the log
            // would go wrong.
            const auto rowID = static_cast<std::int64_t>(3 * i + 2);
            rows[rowID] = &run;
            history.count(AuditRunFigures{rowID, run.flowID, run.timestamp, run.status, run.minutesSaved,
                                          run.llmCostUSD, run.durationSeconds});
        }
    }
    // Asked only after the last count, because a later row can still push an earlier one out of
    // the newest. The bound below is the full audit list plus the recent runs of each flow, as if
    // the two had no row in common.
    const std::vector<std::int64_t> wanted = history.wantedRows();
    // Only the newest runs are read whole: the log itself stays in the database.
    EXPECT_LE(wanted.size(), kNewestAuditEntryCount + kRecentRunCount * testing::WholeLog::mixedLogFlows().size());
    // rows.at throws for an id that was never counted, so a request for an unknown row fails the
    // test.
    for (const std::int64_t rowID : wanted) history.fill(rowID, *rows.at(rowID));
    EXPECT_TRUE(history.wantedRows().empty());
    return history;
}

// Holds the history against runs, which must list the same runs in the order they were recorded;
// when names the step in failure messages.
void expectWholeLogFigures(const RunHistory& history, const std::vector<AuditRun>& runs, const std::string& when) {
    namespace WholeLog = testing::WholeLog;
    std::vector<std::string> flows = WholeLog::mixedLogFlows();
    // Three ids beyond the function's own list are compared too, so both sides must also agree
    // where a workflow may have no runs.
    flows.insert(flows.end(), {"delta", "ALPHA", "unknown"});
    for (const std::string& flowID : flows) {
        EXPECT_EQ(WholeLog::shown(runStats(history, flowID)), WholeLog::stats(runs, flowID)) << when << ", " << flowID;
    }
    std::vector<AuditEntry> newest = WholeLog::entries(runs);
    // min keeps a short log at its own length; a resize to the full count would append blank
    // entries.
    newest.resize(std::min(newest.size(), kNewestAuditEntryCount));
    EXPECT_EQ(auditEntries(history), newest) << when;
    EXPECT_EQ(history.runCount(), static_cast<std::int64_t>(runs.size())) << when;
    EXPECT_EQ(history.totalMinutes(), WholeLog::totalMinutes(runs)) << when;
    EXPECT_EQ(history.totalCost(), WholeLog::totalCost(runs)) << when;
    for (const std::string& month : WholeLog::monthKeys()) {
        EXPECT_EQ(history.runsInMonth(month), WholeLog::runsInMonth(runs, month)) << when << ", " << month;
        EXPECT_EQ(history.costInMonth(month), WholeLog::costInMonth(runs, month)) << when << ", " << month;
    }
}

TEST(RunHistoryTest, EveryFigureEqualsTheWholeLogsHoweverBuiltAndAfterNewRuns) {
    struct Build {
        const char* name;
        std::function<RunHistory(const std::vector<AuditRun>&)> make;
    };
    const Build builds[] = {
        {"recorded one by one", [](const std::vector<AuditRun>& runs) { return RunHistory(AuditLogDocument{runs}); }},
        {"counted as stored", [](const std::vector<AuditRun>& runs) { return countedAsStored(runs); }},
        {"counted by a read that started over", [](const std::vector<AuditRun>& runs) { return countedAsStored(runs, 2); }},
    };
    for (const Build& build : builds) {
        std::vector<AuditRun> runs = testing::WholeLog::mixedLog();
        RunHistory history = build.make(runs);
        expectWholeLogFigures(history, runs, std::string(build.name));
        // Comparing after each single run, not just at the end, shows which run first upset a
        // figure. The history and the plain list must grow together for that.
        for (const AuditRun& later : testing::WholeLog::laterRuns(runs)) {
            history.record(later);
            runs.push_back(later);
            expectWholeLogFigures(history, runs, std::string(build.name) + " then " + later.outputSummary);
        }
    }
}

TEST(RunHistoryTest, MonthsAreTheTimestampsThatStartWithTheMonthAndTheDaysDash) {
    AuditLogDocument document;
    // "2027-020" and "2027-02" begin with the month but lack the dash after it, so their 9.00 must
    // not be counted: February is 0.25 + 1.00 = 1.25 from two runs.
    for (const auto& [timestamp, cost] : std::vector<std::pair<std::string, double>>{
             {"2027-02-01 00:00", 0.25}, {"2027-02-28 23:59", 1.00}, {"2027-01-31 23:59", 5.00},
             {"2026-02-10 10:00", 7.00}, {"2027-020", 9.00}, {"2027-02", 9.00}, {"", 9.00}}) {
        document.runs.push_back(makeRun("r", "a", timestamp, "Success", 0, cost));
    }
    const RunHistory history(document);
    struct Case {
        std::string month;
        std::int64_t runs;
        std::string cost;
    };
    // A bare year gives nothing although "2027-" begins several timestamps, so the key must be a
    // whole month; an empty key gives nothing either.
    for (const Case& c : {Case{"2027-02", 2, "$1.25"}, Case{"2027-01", 1, "$5.00"}, Case{"2025-12", 0, "$0.00"},
                          Case{"2027", 0, "$0.00"}, Case{"", 0, "$0.00"}}) {
        EXPECT_EQ(history.runsInMonth(c.month), c.runs) << c.month;
        EXPECT_EQ(history.costInMonth(c.month), c.cost) << c.month;
    }
}

TEST(RunHistoryTest, KeptSumsDoNotDependOnTheOrderOfTheTerms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> terms;
        double sum;
    };
    // Plain addition from left to right gives 0x1p-54 in the second case, because 0.1 + 0.2 rounds
    // to the double above 0.3; the exact sum is half that.
    const Case cases[] = {
        {{1e16, 1, -1e16, 1}, 2},  // a plain sum loses both ones
        {{0.1, 0.2, -0.3}, 0x1p-55},  // the exact sum of the three doubles
        {{1.5, inf, 2}, inf},
        {{1.5, inf, -inf}, std::nan("")},
        {{1e308, 1e308, -1e308}, inf},  // overflows as a plain sum would
    };
    for (const Case& c : cases) {
        RunningSum forward, backward;
        for (double term : c.terms) forward.add(term);
        for (auto term = c.terms.rbegin(); term != c.terms.rend(); ++term) backward.add(*term);
        // NaN equals nothing, itself included, so it needs its own check.
        if (std::isnan(c.sum)) {
            EXPECT_TRUE(std::isnan(forward.value()));
            EXPECT_TRUE(std::isnan(backward.value()));
            continue;
        }
        EXPECT_EQ(forward.value(), c.sum) << ::testing::PrintToString(c.terms);
        // Overflow does depend on the order: from the back, -1e308 and 1e308 cancel first and a
        // plain sum stays at 1e308, so an infinite result is compared forward only.
        if (std::isfinite(c.sum)) {
            EXPECT_EQ(backward.value(), c.sum) << ::testing::PrintToString(c.terms);
        }
    }
}

}  // namespace
}  // namespace vantrel
