/*
 * Checks cron expressions from text to next run: which strings parse and into which value sets,
 * how schedules are compared and described, and which instants they match. Run times are searched
 * in two ways, nextRun and the minute-by-minute nextRunBySteppingMinutes, and the last test holds
 * the first to the results of the second. Fields are read on the local clock, so tests about
 * instants install a ScopedTimeZone before they build or compare times. Results pass through
 * describe where the clock changes, so that a repeated hour stays readable in failure messages.
 */
#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedTimeZone.h"
#include "environment/CronSchedule.h"
#include "environment/LocalCalendar.h"

using vantrel::CronSchedule;
using vantrel::LocalCalendar;
using vantrel::TimePoint;
using vantrel::testing::ScopedTimeZone;
using vantrel::testing::utc;
using namespace std::chrono_literals;

namespace {

CronSchedule schedule(const std::string& expression) {
    auto parsed = CronSchedule::parse(expression);
    if (!parsed) throw std::runtime_error("expected a valid expression: " + expression);
    return *parsed;
}

// Reads the current zone, so a ScopedTimeZone must already be in place. The result of date is
// dereferenced unchecked: pass only local times that exist.
TimePoint local(int year, int month, int day, int hour, int minute, int second = 0) {
    return *LocalCalendar().date(year, month, day, hour, minute, second);
}

// Joins the local minute with the epoch seconds because the minute alone is ambiguous when clocks
// go back. In Berlin on 25 October 2026 both 00:30 and 01:30 UTC read 02:30, and only the seconds
// tell them apart.
std::string describe(std::optional<TimePoint> moment) {
    if (!moment) return "none";
    return *LocalCalendar().minuteKey(*moment) + " (" +
           std::to_string(std::chrono::floor<std::chrono::seconds>(*moment).time_since_epoch().count()) + ")";
}

}  // namespace

TEST(CronScheduleParsing, FieldsYieldTheirValueSets) {
    struct Case {
        std::string expression;
        std::set<int> minutes, hours, days, months, weekdays;
    };
    const std::set<int> everyMinute = [] { std::set<int> s; for (int i = 0; i < 60; ++i) s.insert(i); return s; }();
    const std::set<int> everyHour = [] { std::set<int> s; for (int i = 0; i < 24; ++i) s.insert(i); return s; }();
    const std::set<int> everyDay = [] { std::set<int> s; for (int i = 1; i <= 31; ++i) s.insert(i); return s; }();
    const std::set<int> everyMonth = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::set<int> everyWeekday = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<Case> cases = {
        {"*/15 1-5/2 * * *", {0, 15, 30, 45}, {1, 3, 5}, everyDay, everyMonth, everyWeekday},
        {"5/15 * * * *", {5}, everyHour, everyDay, everyMonth, everyWeekday},
        {"1,,2 0 1 1 0", {1, 2}, {0}, {1}, {1}, {0}},
        {",7, 23 31 12 7", {7}, {23}, {31}, {12}, {7}},
        {"+5 +1-+3 */10 2-12/5 1-7/3", {5}, {1, 2, 3}, {1, 11, 21, 31}, {2, 7, 12}, {1, 4, 7}},
        {"0-59/59 0/1000 */1000 * *", {0, 59}, {0}, {1}, everyMonth, everyWeekday},
        {"* * * * *", everyMinute, everyHour, everyDay, everyMonth, everyWeekday},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto parsed = schedule(c.expression);
        EXPECT_EQ(parsed.minutes().allowedValues(), c.minutes);
        EXPECT_EQ(parsed.hours().allowedValues(), c.hours);
        EXPECT_EQ(parsed.daysOfMonth().allowedValues(), c.days);
        EXPECT_EQ(parsed.months().allowedValues(), c.months);
        EXPECT_EQ(parsed.weekdays().allowedValues(), c.weekdays);
    }
}

TEST(CronScheduleParsing, RejectsInvalidExpressions) {
    // Rejection means a result that tests false, not an exception. A lone comma fails although
    // ",7" is valid, since no value is left. The twenty-digit step does not fit in 64 bits and
    // must be refused, not wrapped or clamped.
    const std::vector<std::string> invalid = {
        "60 * * * *", "* 24 * * *", "* * 0 * *", "* * * 13 *", "* * * * 8",  // out of range
        "* * * *", "* * * * * *", "", "   \t\n",                             // field count
        "0 9 * * MON", "0 9 * JAN *",                                        // names
        "5-1 * * * *", "1-2-3 * * * *", "5- * * * *", "-5 * * * *",          // ranges
        "*/0 * * * *", "*/ * * * *", "*/5/2 * * * *", "*/-5 * * * *",        // steps
        ", * * * *", "1,x * * * *", "1.5 * * * *", "+-5 * * * *", "+ * * * *",
        "*/99999999999999999999 * * * *", "** * * * *", "*-5 * * * *", "0x1 * * * *",
        "\xef\xbc\x91 * * * *",  // a full-width digit is not a decimal digit here
    };
    for (const auto& expression : invalid) EXPECT_FALSE(CronSchedule::parse(expression)) << expression;
}

TEST(CronScheduleParsing, WhitespaceSeparatesAndTrimsButInnerSpacingIsKept) {
    const auto parsed = schedule(" \t0  9\t* *\n1-5\n ");
    EXPECT_EQ(parsed.expression(), "0  9\t* *\n1-5");
    EXPECT_EQ(parsed.hours().allowedValues(), std::set<int>{9});

    // Unicode spaces (no-break space, ideographic space, line separator) separate fields too.
    const auto unicode = schedule("\xc2\xa0" "0\xe3\x80\x80" "9 * *\xe2\x80\xa8" "1");
    // The literals are cut into pieces because a hex escape takes in as many hex digits as follow:
    // in one piece, \x80 and the 9 after it would be read as a single escape.
    EXPECT_EQ(unicode.expression(), "0\xe3\x80\x80" "9 * *\xe2\x80\xa8" "1");
    EXPECT_EQ(unicode.weekdays().allowedValues(), std::set<int>{1});

    EXPECT_EQ(schedule("0  9 * * *").localizedDescription(), "Cron: 0  9 * * *");
}

// Schedules that run at the same moments can still be unequal: 0 and 7 both mean Sunday but stay
// different values. Outer whitespace plays no part because parsing trims it.
TEST(CronScheduleParsing, EqualityComparesTextAndSets) {
    EXPECT_EQ(schedule("0 9 * * 0"), schedule(" 0 9 * * 0 "));
    EXPECT_NE(schedule("0 9 * * 0"), schedule("0 9 * * 7"));
    EXPECT_NE(schedule("0 9 * * 0"), schedule("0 9 * * 0,7"));
    EXPECT_NE(schedule("0 9 * * *"), schedule("0 09 * * *"));  // same sets, other text
}

TEST(CronScheduleDescription, NamesThreeSchedulesAndQuotesTheRest) {
    // The friendly names depend on the trimmed text, not on the sets: 1-5 and 1,2,3,4,5 allow the
    // same weekdays, yet the list form falls through to the quoted expression.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0 8 * * *", "Daily at 08:00"},
        {" 0 9 * * * ", "Daily at 09:00"},
        {"0 18 * * 1-5", "Weekdays at 18:00"},
        {"0 18 * * 1,2,3,4,5", "Cron: 0 18 * * 1,2,3,4,5"},
        {"*/15 * * * *", "Cron: */15 * * * *"},
    };
    for (const auto& [expression, description] : cases)
        EXPECT_EQ(schedule(expression).localizedDescription(), description) << expression;
}

TEST(CronScheduleMatching, SundayIsZeroOrSevenAndDayFieldsCombineWithAnd) {
    ScopedTimeZone zone("UTC0");
    const TimePoint sunday = utc(2026, 12, 13, 9, 0, 42);  // a Sunday, seconds ignored
    for (const char* expression : {"0 9 * * 7", "0 9 * * 0", "0 9 * * 0,7", "0 9 * * 5-7"})
        EXPECT_TRUE(schedule(expression).matches(sunday)) << expression;
    EXPECT_FALSE(schedule("0 9 * * 1-6").matches(sunday));
    EXPECT_FALSE(schedule("0 9 * * 7").matches(utc(2026, 12, 13, 9, 1)));

    // With both day fields restricted, a day has to satisfy both. Classic Unix cron accepts
    // either, and under that rule the two later dates would match as well: one is the 15th, the
    // other a Monday.
    const auto mondayThe15th = schedule("0 9 15 * 1");
    EXPECT_TRUE(mondayThe15th.matches(utc(2025, 12, 15, 9, 0)));    // Monday 15 December 2025
    EXPECT_FALSE(mondayThe15th.matches(utc(2026, 12, 15, 9, 0)));   // a Tuesday
    EXPECT_FALSE(mondayThe15th.matches(utc(2026, 12, 14, 9, 0)));   // a Monday, the 14th
}

TEST(CronScheduleMatching, ReadsTheMinuteOnTheLocalClock) {
    // POSIX zone strings count the offset westwards, so -5:30 is a clock ahead of UTC: 03:30 UTC
    // is 09:00 local, and 09:00 UTC is 14:30.
    ScopedTimeZone zone("<+0530>-5:30");
    EXPECT_TRUE(schedule("0 9 * * *").matches(utc(2026, 6, 1, 3, 30)));
    EXPECT_FALSE(schedule("0 9 * * *").matches(utc(2026, 6, 1, 9, 0)));
}

// The search begins at the next full minute, so a matching minute that holds the given time is not
// returned, even at its very start. Without this, feeding a result back in would return the same
// run again.
TEST(CronScheduleNextRun, StartsAfterTheMinuteContainingTheDate) {
    ScopedTimeZone zone("Europe/Berlin");
    const auto everyMinute = schedule("* * * * *");
    EXPECT_EQ(everyMinute.nextRun(local(2026, 5, 4, 10, 0, 30)), local(2026, 5, 4, 10, 1));
    EXPECT_EQ(everyMinute.nextRun(local(2026, 5, 4, 10, 1, 0)), local(2026, 5, 4, 10, 2));
    EXPECT_EQ(everyMinute.nextRun(local(2026, 5, 4, 10, 1, 0) + 999ms), local(2026, 5, 4, 10, 2));
    EXPECT_EQ(schedule("0 8 * * *").nextRun(local(2026, 12, 31, 8, 0)), local(2027, 1, 1, 8, 0));
}

TEST(CronScheduleNextRun, SearchesAtMost366Days) {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(schedule("0 0 31 2 *").nextRun(utc(2026, 1, 1)), std::nullopt);
    EXPECT_EQ(schedule("0 0 30 2 *").nextRunBySteppingMinutes(utc(2026, 1, 1)), std::nullopt);

    // The window is 366 days from the first candidate minute, limit included. After 23:59 on 27
    // February 2027 the first candidate is midnight on the 28th, and 366 days later is midnight on
    // 29 February 2028. Starting a minute earlier moves the end to 23:59 on the 28th, just short
    // of the match.
    const auto leapDay = schedule("0 0 29 2 *");
    EXPECT_EQ(leapDay.nextRun(utc(2027, 3, 1)), utc(2028, 2, 29));
    EXPECT_EQ(leapDay.nextRun(utc(2027, 2, 27, 23, 59)), utc(2028, 2, 29));  // exactly at the limit
    EXPECT_EQ(leapDay.nextRun(utc(2027, 2, 27, 23, 58, 59)), std::nullopt);  // a minute beyond it
    EXPECT_EQ(leapDay.nextRunBySteppingMinutes(utc(2027, 2, 27, 23, 59)), utc(2028, 2, 29));
    EXPECT_EQ(leapDay.nextRunBySteppingMinutes(utc(2027, 2, 27, 23, 58, 59)), std::nullopt);
    EXPECT_EQ(leapDay.nextRun(utc(2028, 2, 29)), std::nullopt);  // the next one is four years on
}

TEST(CronScheduleNextRun, FollowsClockChanges) {
    struct Case {
        const char* zone;
        const char* expression;
        TimePoint after;
        TimePoint expected;
    };
    // A run whose local time is skipped is dropped for that day, not moved, and one whose local
    // time repeats runs twice. For Lord Howe, 14:50 UTC is 01:50 at +11:00; at 15:00 UTC the clock
    // goes from 02:00 back to 01:30, so 01:45 comes round again at 15:15 UTC.
    const std::vector<Case> cases = {
        // Berlin: 2026-03-29 02:00 CET jumps to 03:00 CEST, so 02:30 does not exist that night.
        {"Europe/Berlin", "30 2 * * *", utc(2026, 3, 29, 0, 0), utc(2026, 3, 30, 0, 30)},
        {"Europe/Berlin", "0 3 * * *", utc(2026, 3, 29, 0, 30), utc(2026, 3, 29, 1, 0)},
        // Berlin: 2026-10-25 03:00 CEST falls back to 02:00 CET, so 02:30 happens twice.
        {"Europe/Berlin", "30 2 * * *", utc(2026, 10, 25, 0, 0), utc(2026, 10, 25, 0, 30)},
        {"Europe/Berlin", "30 2 * * *", utc(2026, 10, 25, 0, 40), utc(2026, 10, 25, 1, 30)},
        {"Europe/Berlin", "30 2 * * *", utc(2026, 10, 25, 1, 30), utc(2026, 10, 26, 1, 30)},
        // New York: 2026-03-08 02:00 EST jumps to 03:00 EDT; 2026-11-01 02:00 EDT falls back to 01:00 EST.
        {"America/New_York", "15 2 8 3 *", utc(2026, 3, 8, 6, 0), utc(2027, 3, 8, 7, 15)},
        {"America/New_York", "59 1 1 11 *", utc(2026, 11, 1, 5, 59), utc(2026, 11, 1, 6, 59)},
        // Lord Howe moves its clock by half an hour.
        {"Australia/Lord_Howe", "15 1 * * *", utc(2026, 4, 4, 14, 0), utc(2026, 4, 4, 14, 15)},
        {"Australia/Lord_Howe", "45 1 * * *", utc(2026, 4, 4, 14, 50), utc(2026, 4, 4, 15, 15)},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        const auto parsed = schedule(c.expression);
        SCOPED_TRACE(std::string(c.zone) + " " + c.expression + " after " + describe(c.after));
        EXPECT_EQ(describe(parsed.nextRun(c.after)), describe(c.expected));
        EXPECT_EQ(describe(parsed.nextRunBySteppingMinutes(c.after)), describe(c.expected));
    }
}

namespace {

// A random but valid field: a star, a value, a range, a step or a short list of those.
std::string randomField(std::mt19937& random, int lower, int upper) {
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    auto item = [&] {
        switch (pick(0, 4)) {
        case 0: return std::string("*");
        case 1: return std::to_string(pick(lower, upper));
        case 2: {
            const int a = pick(lower, upper);
            // The end is drawn from a upwards because parse rejects a reversed range such as 5-1.
            return std::to_string(a) + "-" + std::to_string(pick(a, upper));
        }
        case 3: return "*/" + std::to_string(pick(1, upper - lower + 1));
        default: {
            const int a = pick(lower, upper);
            return std::to_string(a) + "-" + std::to_string(pick(a, upper)) + "/" + std::to_string(pick(1, 9));
        }
        }
    };
    std::string field = item();
    if (pick(0, 3) == 0) field += "," + item();
    // Most expressions leave the day and month fields open, as real schedules do.
    if (lower >= 0 && upper != 59 && upper != 23) return pick(0, 2) == 0 ? field : "*";
    return field;
}

}  // namespace

// The field-by-field search must give exactly what testing every minute gives, clock changes included.
TEST(CronScheduleNextRun, AgreesWithTheMinuteByMinuteSearch) {
    std::vector<std::string> expressions = {
        "* * * * *",    "*/7 * * * *",   "30 2 * * *",    "0 3 * * *",     "59 1 * * *",    "0 0 * * *",
        "0 0 1 * *",    "0 0 31 * *",    "0 0 29 2 *",    "0 9 13 * 5",    "0 18 * * 1-5",  "*/20 1-3 * * 0",
        "0 2 * 3,10 0", "30 1 * 4,10 *", "0,30 0-4 * * *", "45 23 31 12 *", "0 0 31 2 *",    "15 2 8 3 *",
    };
    // The fixed seed repeats the same number sequence on each run. The distribution's algorithm
    // and the evaluation order of the + operands are left open by the language, so another
    // toolchain can produce other expressions; the trace below shows the one in use.
    std::mt19937 random(20261214);
    for (int i = 0; i < 30; ++i)
        expressions.push_back(randomField(random, 0, 59) + " " + randomField(random, 0, 23) + " " +
                              randomField(random, 1, 31) + " " + randomField(random, 1, 12) + " " +
                              randomField(random, 0, 7));

    // Start times near and away from the clock changes of each zone (given in UTC).
    const std::vector<std::pair<const char*, std::vector<TimePoint>>> zones = {
        {"Europe/Berlin", {utc(2026, 3, 29, 0, 45, 10), utc(2026, 10, 25, 0, 59)}},
        {"America/New_York", {utc(2026, 11, 1, 5, 30)}},
        {"Australia/Lord_Howe", {utc(2026, 4, 4, 14, 40)}},
        {"<+0545>-5:45", {utc(2027, 2, 27, 23, 0, 1)}},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", {utc(2026, 3, 29, 0, 59)}},
    };
    // The last zone has rule times before midnight: -2 on Sunday 29 March 2026 means 22:00 on
    // Saturday, which is 01:00 UTC, one minute after its start time.
    for (const auto& [zoneName, starts] : zones) {
        ScopedTimeZone zone(zoneName);
        for (const auto& expression : expressions) {
            const auto parsed = schedule(expression);
            for (const TimePoint start : starts) {
                SCOPED_TRACE(std::string(zoneName) + " \"" + expression + "\" after " + describe(start));
                // ASSERT ends the test at the first difference, so one mistake in the search does
                // not print up to 288 failures.
                ASSERT_EQ(describe(parsed.nextRun(start)), describe(parsed.nextRunBySteppingMinutes(start)));
            }
        }
    }
}
