/*
 * Checks the conversions between instants and the local clock in both directions, with the zone
 * set before the calendar is used.
 */
#include <gtest/gtest.h>

#include "ScopedTimeZone.h"
#include "environment/LocalCalendar.h"

using vantrel::LocalCalendar;
using vantrel::LocalDateTime;
using vantrel::testing::ScopedTimeZone;
using vantrel::testing::utc;
using namespace std::chrono_literals;

TEST(LocalCalendar, ReadsTheLocalClockOfTheZone) {
    ScopedTimeZone zone("America/New_York");
    const LocalCalendar calendar;
    // The seventh value is the weekday, 6 for Saturday, and the eighth the offset from UTC in
    // seconds.
    EXPECT_EQ(calendar.components(utc(2026, 7, 4, 16, 5, 9)),
              (LocalDateTime{2026, 7, 4, 12, 5, 9, 6, -4 * 3600}));
    EXPECT_EQ(calendar.components(utc(2026, 1, 1, 4, 59)), (LocalDateTime{2025, 12, 31, 23, 59, 0, 3, -5 * 3600}));
    EXPECT_EQ(calendar.minuteKey(utc(2026, 1, 1, 4, 59, 59)), "2025-12-31 23:59");
    EXPECT_EQ(calendar.date(2026, 7, 4, 12, 5, 9), utc(2026, 7, 4, 16, 5, 9));
}

TEST(LocalCalendar, MinutesStartOnTheLocalClockEvenWithOddOffsets) {
    // Rounding has to happen on the local clock: cutting 11:41:29.5 UTC to the UTC minute would
    // give 11:41:00, which is 12:00:30 local.
    ScopedTimeZone zone("<+001930>-0:19:30");
    const LocalCalendar calendar;
    // Local 12:00:00 is 11:40:30 UTC.
    EXPECT_EQ(calendar.startOfMinute(utc(2026, 3, 1, 11, 41, 29) + 500ms), utc(2026, 3, 1, 11, 40, 30));
    EXPECT_EQ(calendar.minuteKey(utc(2026, 3, 1, 11, 40, 30)), "2026-03-01 12:00");
}

TEST(LocalCalendar, YearsBeyondTheSystemClockHaveNoInstant) {
    ScopedTimeZone zone("UTC");
    const LocalCalendar calendar;
    // A clock counting nanoseconds in 64 bits reaches only from September 1677 to April 2262, so
    // these dates have to give no value instead of an overflowed one.
    for (const int year : {1000, 1677, 2263, 9999, 2'000'000'000, -2'000'000'000}) {
        EXPECT_EQ(calendar.date(year, 1, 1, 0, 0), std::nullopt) << year;
    }
    EXPECT_EQ(calendar.date(2261, 12, 31, 23, 59), utc(2261, 12, 31, 23, 59));
    EXPECT_EQ(calendar.date(1678, 1, 1, 0, 0), utc(1678, 1, 1, 0, 0));
}
