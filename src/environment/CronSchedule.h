#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "environment/LocalCalendar.h"

namespace vantrel {

// A parsed five-field cron expression: minute, hour, day of month, month, weekday. Numbers, `*`,
// lists, ranges and steps only. Day of month and weekday must both match (AND, not the classic OR);
// weekday 7 is Sunday like 0.
class CronSchedule {
public:
    // The allowed values of one field: a non-empty set of small non-negative integers.
    class Field {
    public:
        // The field's text (a comma list of items) within the inclusive range, or none when invalid.
        static std::optional<Field> parse(std::string_view text, int lower, int upper);
        bool contains(int value) const;
        std::set<int> allowedValues() const;
        // The smallest allowed value that is not below `value`, if any.
        std::optional<int> firstAllowedAtLeast(int value) const;
        bool operator==(const Field&) const = default;

    private:
        explicit Field(std::uint64_t mask) : mask_(mask) {}
        static std::optional<std::uint64_t> values(std::string_view item, int lower, int upper);
        std::uint64_t mask_ = 0;
    };

    // The schedule of the expression, or none when the expression is invalid in any way.
    static std::optional<CronSchedule> parse(std::string_view expression);

    // Whether the local minute containing the moment matches. Seconds are ignored.
    bool matches(TimePoint moment, const LocalCalendar& calendar = {}) const;

    // The first matching minute that starts after the minute containing the moment, searched
    // within 366 days; none when no minute in that window matches.
    std::optional<TimePoint> nextRun(TimePoint after, const LocalCalendar& calendar = {}) const;

    // The same answer as nextRun found by testing every minute of the window in turn. It is the
    // plain definition of the search, kept to check the fast one against and for measurements.
    std::optional<TimePoint> nextRunBySteppingMinutes(TimePoint after,
                                                      const LocalCalendar& calendar = {}) const;

    // A short text for the screens: a few well-known schedules in words, else "Cron: <expression>".
    std::string localizedDescription() const;

    const std::string& expression() const { return expression_; }
    const Field& minutes() const { return minutes_; }
    const Field& hours() const { return hours_; }
    const Field& daysOfMonth() const { return daysOfMonth_; }
    const Field& months() const { return months_; }
    const Field& weekdays() const { return weekdays_; }

    bool operator==(const CronSchedule&) const = default;

private:
    CronSchedule(std::string expression, Field minutes, Field hours, Field daysOfMonth, Field months,
                 Field weekdays);
    bool matchesFields(int minute, int hour, int day, int month, int weekday) const;
    bool matchesDay(int day, int weekday) const;
    std::optional<std::int64_t> firstMatchingLocalMinute(std::int64_t from, std::int64_t last) const;

    std::string expression_;
    Field minutes_;
    Field hours_;
    Field daysOfMonth_;
    Field months_;
    Field weekdays_;
};

}  // namespace vantrel
