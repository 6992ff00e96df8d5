// Next-run search of cron schedules: the field-by-field search against the minute-by-minute one,
// over 100 expressions and over one that matches only on 29 February.
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "environment/CronSchedule.h"
#include "environment/LocalCalendar.h"

using vantrel::CronSchedule;
using vantrel::LocalCalendar;
using vantrel::TimePoint;

namespace {

// Berlin time, so the searches cross clock changes; the start lies a day after 28 February 2027,
// which puts the next 29 February almost a full year ahead.
TimePoint benchmarkStart() {
    // Built on the first call only, so every benchmark searches from the same instant and none
    // starts before the zone is set.
    static const TimePoint start = [] {
        // The zone must be in force before the date below is converted, since the same wall-clock
        // time is a different instant in another zone. The setting is process-wide and stays for
        // all later searches.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        return *LocalCalendar().date(2027, 3, 1, 12, 34, 56);
    }();
    return start;
}

// Draws one of five forms with equal chance: wildcard, single value, range, step or two-value
// list. Both bounds are inclusive.
std::string randomField(std::mt19937& random, int lower, int upper) {
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    switch (pick(0, 4)) {
    case 0: return "*";
    case 1: return std::to_string(pick(lower, upper));
    case 2: {
        const int a = pick(lower, upper);
        // The upper end is drawn from a upwards, so a range never runs backwards; a = upper gives
        // a one-value range such as 59-59.
        return std::to_string(a) + "-" + std::to_string(pick(a, upper));
    }
    // The largest step is about half the field's span: 30 for minutes 0 to 59, 6 for months 1 to
    // 12.
    case 3: return "*/" + std::to_string(pick(1, (upper - lower) / 2 + 1));
    // The two values are drawn independently, so they can be equal or in descending order.
    default: return std::to_string(pick(lower, upper)) + "," + std::to_string(pick(lower, upper));
    }
}

const std::vector<CronSchedule>& hundredSchedules() {
    static const std::vector<CronSchedule> schedules = [] {
        std::vector<std::string> expressions = {
            "0 0 29 2 *",  "0 8 * * *",     "0 9 * * *",   "0 18 * * 1-5", "*/15 * * * *", "0 0 1 * *",
            "30 2 * * *",  "0 0 31 12 *",   "0 9 13 * 5",  "0 0 1 1 *",    "5 4 * * 0",    "0 */6 * * *",
            "0 12 * * 6,0", "15 10 1-7 * 1", "0 0 31 * *", "59 23 * * *",  "0 7 * 3-10 1-5", "0 0 15 */3 *",
        };
        // The fixed seed repeats the same expressions on every run of one build, which keeps
        // timings comparable between runs.
        std::mt19937 random(100);
        // Adds 82 random expressions to the 18 above. Days stop at 28, so a drawn day exists in
        // every month, February included.
        while (expressions.size() < 100)
            expressions.push_back(randomField(random, 0, 59) + " " + randomField(random, 0, 23) + " " +
                                  (random() % 4 == 0 ? randomField(random, 1, 28) : "*") + " " +
                                  (random() % 3 == 0 ? randomField(random, 1, 12) : "*") + " " +
                                  (random() % 4 == 0 ? randomField(random, 0, 7) : "*"));
        std::vector<CronSchedule> parsed;
        // Every expression must parse, because the result is dereferenced unchecked; weekdays are
        // drawn up to 7, so the parser has to accept 7 as well as 0.
        for (const auto& expression : expressions) parsed.push_back(*CronSchedule::parse(expression));
        return parsed;
    }();
    return schedules;
}

// One iteration searches all 100 schedules, so the reported time is for the whole set.
void NextRunHundredExpressions(benchmark::State& state) {
    const TimePoint start = benchmarkStart();
    for (auto _ : state)
        for (const auto& schedule : hundredSchedules()) benchmark::DoNotOptimize(schedule.nextRun(start));
}

void SteppingHundredExpressions(benchmark::State& state) {
    const TimePoint start = benchmarkStart();
    for (auto _ : state)
        for (const auto& schedule : hundredSchedules())
            benchmark::DoNotOptimize(schedule.nextRunBySteppingMinutes(start));
}

void NextRunLeapDay(benchmark::State& state) {
    const TimePoint start = benchmarkStart();
    // From 1 March 2027 12:34:56 to midnight on 29 February 2028 is about 524,845 minutes, the
    // distance the minute-by-minute counterpart has to cover.
    const auto leapDay = *CronSchedule::parse("0 0 29 2 *");
    for (auto _ : state) benchmark::DoNotOptimize(leapDay.nextRun(start));
}

void SteppingLeapDay(benchmark::State& state) {
    const TimePoint start = benchmarkStart();
    const auto leapDay = *CronSchedule::parse("0 0 29 2 *");
    for (auto _ : state) benchmark::DoNotOptimize(leapDay.nextRunBySteppingMinutes(start));
}

void NextRunNeverMatching(benchmark::State& state) {
    const TimePoint start = benchmarkStart();
    // 31 February never comes, so this times how long a search takes to give up.
    const auto never = *CronSchedule::parse("0 0 31 2 *");
    for (auto _ : state) benchmark::DoNotOptimize(never.nextRun(start));
}

void SteppingNeverMatching(benchmark::State& state) {
    const TimePoint start = benchmarkStart();
    const auto never = *CronSchedule::parse("0 0 31 2 *");
    for (auto _ : state) benchmark::DoNotOptimize(never.nextRunBySteppingMinutes(start));
}

}  // namespace

BENCHMARK(NextRunHundredExpressions)->Unit(benchmark::kMicrosecond);
// Reported in milliseconds, while the field-by-field searches use microseconds; convert before
// comparing a pair.
BENCHMARK(SteppingHundredExpressions)->Unit(benchmark::kMillisecond);
BENCHMARK(NextRunLeapDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(SteppingLeapDay)->Unit(benchmark::kMillisecond);
BENCHMARK(NextRunNeverMatching)->Unit(benchmark::kMicrosecond);
BENCHMARK(SteppingNeverMatching)->Unit(benchmark::kMillisecond);
