#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vantrel {

// The point-in-time type the environment works with: wall-clock time, any precision.
using TimePoint = std::chrono::system_clock::time_point;

// One moment as the local wall clock shows it, in the Gregorian calendar.
struct LocalDateTime {
    int year = 0;
    int month = 0;    // 1 ... 12
    int day = 0;      // 1 ... 31
    int hour = 0;     // 0 ... 23
    int minute = 0;   // 0 ... 59
    int second = 0;   // 0 ... 60
    int weekday = 0;  // 0 = Sunday ... 6 = Saturday
    long utcOffsetSeconds = 0;

    bool operator==(const LocalDateTime&) const = default;
};

// The Gregorian calendar in the process's local time zone (TZ, else the system's zone), read
// through the C library so the user's locale never changes digits, calendar or week start.
// Changing TZ at run time takes effect after tzset(). Any thread may use it.
class LocalCalendar {
public:
    // The local reading of a moment, or none when the C library cannot represent it.
    std::optional<LocalDateTime> components(TimePoint moment) const;

    // The first instant of the local minute that contains the moment (seconds and below dropped).
    std::optional<TimePoint> startOfMinute(TimePoint moment) const;

    // The instant at which the local clock reads the given minute. A minute that a clock change
    // repeats gives one of its two instants; one that it skips gives an instant nearby.
    std::optional<TimePoint> date(int year, int month, int day, int hour, int minute,
                                  int second = 0) const;

    // "yyyy-MM-dd HH:mm" in local time, ASCII digits.
    std::optional<std::string> minuteKey(TimePoint moment) const;
};

}  // namespace vantrel
