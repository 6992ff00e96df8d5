/*
 * Turns five-field cron text into bit masks and searches for the next local minute that satisfies
 * them. Parsing trims the text, cuts it at white space and gives each piece to Field::parse with
 * its own range, so a schedule object exists only when all five fields were valid. The search maps
 * wall-clock readings to plain minute numbers, jumps over months, days and hours that cannot
 * match, and turns the result back into an instant. That step holds only while the UTC offset
 * stays the same, so nextRun looks for an offset change on the way and starts again from it. Time
 * zone knowledge comes solely from the LocalCalendar passed in.
 */
#include "environment/CronSchedule.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantrel {

namespace {

using Minutes = std::chrono::minutes;
using Seconds = std::chrono::seconds;

// Counted from the first candidate minute, so a rare date can fall outside it: "0 0 29 2 *" asked
// in March 2025 finds nothing, because the next 29 February is in 2028.
constexpr Seconds kSearchWindow{31'622'400};  // 366 days
constexpr std::int64_t kMinutesPerDay = 1440;

// Clock changes are found by reading the UTC offset at this spacing and narrowing down between two
// readings that differ. Zones change their offset at most a few times a year and never twice within
// a few hours, so one change per interval is all there can be.
constexpr Minutes kOffsetProbeSpacing{6 * 60};

// A half-open byte range [begin, end), so callers can cut the text without splitting a multi-byte
// character.
struct CodePointSpan {
    std::size_t begin;
    std::size_t end;
    bool isWhitespace;
};

// Code points of UTF-8 text with their byte spans; an ill-formed byte counts as one non-space unit.
std::vector<CodePointSpan> codePoints(std::string_view text) {
    std::vector<CodePointSpan> spans;
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        const std::int32_t begin = index;
        UChar32 codePoint = 0;
        // U8_NEXT moves index past the bytes it read and yields a negative code point for
        // ill-formed input, which is why the sign is tested before the white space lookup.
        U8_NEXT(text.data(), index, length, codePoint);
        spans.push_back({static_cast<std::size_t>(begin), static_cast<std::size_t>(index),
                         codePoint >= 0 && u_isUWhiteSpace(codePoint)});
    }
    return spans;
}

// The pieces of the text between runs of Unicode white space (line breaks included).
std::vector<std::string_view> splitAtWhitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::optional<std::size_t> pieceBegin;
    for (const auto& span : codePoints(text)) {
        if (span.isWhitespace) {
            // A piece is stored only if one is open, so several spaces in a row give no empty
            // pieces. The views point into the caller's text and must not outlive it.
            if (pieceBegin) pieces.push_back(text.substr(*pieceBegin, span.begin - *pieceBegin));
            pieceBegin.reset();
        } else if (!pieceBegin) {
            pieceBegin = span.begin;
        }
    }
    if (pieceBegin) pieces.push_back(text.substr(*pieceBegin));
    return pieces;
}

std::string_view trimWhitespace(std::string_view text) {
    const auto spans = codePoints(text);
    std::size_t first = 0;
    while (first < spans.size() && spans[first].isWhitespace) ++first;
    std::size_t last = spans.size();
    while (last > first && spans[last - 1].isWhitespace) --last;
    // Text that is empty or all white space leaves no span to index, so it has to return before
    // the next line.
    if (first == last) return {};
    return text.substr(spans[first].begin, spans[last - 1].end - spans[first].begin);
}

// Empty pieces are kept and there is at least one piece even for empty text: "1,,2" gives "1", ""
// and "2". Callers rely on this when they read the first piece unasked and check the count.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (true) {
        const auto at = text.find(separator, begin);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(begin));
            return pieces;
        }
        pieces.push_back(text.substr(begin, at - begin));
        begin = at + 1;
    }
}

// A decimal integer with an optional leading sign and ASCII digits only.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    // The sign is already gone, so the value read is not negative and negating it cannot overflow.
    // Digits too large for 64 bits come back as an error and give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    // C++ division rounds toward zero, but minutes before 1970 need rounding down: -1 / 1440 is 0
    // with a remainder, so the result becomes -1, the day before the epoch.
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Minutes since 1970-01-01 00:00 of a wall-clock reading, as if that clock never changed.
std::int64_t localMinuteIndex(const LocalDateTime& local) {
    using namespace std::chrono;
    const auto day = sys_days(year_month_day(year(local.year), month(static_cast<unsigned>(local.month)),
                                             std::chrono::day(static_cast<unsigned>(local.day))));
    // For example, 1970-01-02 01:05 gives 1 * 1440 + 60 + 5 = 1505. The UTC offset is left out on
    // purpose, so differences equal real time only while the offset holds.
    return static_cast<std::int64_t>(day.time_since_epoch().count()) * kMinutesPerDay + local.hour * 60 +
           local.minute;
}

std::int64_t firstMinuteOfMonth(int year, int month) {
    using namespace std::chrono;
    const auto day = sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) / 1);
    return static_cast<std::int64_t>(day.time_since_epoch().count()) * kMinutesPerDay;
}

// The first instant of the minute grid in (from, until] whose UTC offset differs from `offset`,
// or none when the offset holds throughout. An unreadable instant counts as a change.
std::optional<TimePoint> firstOffsetChange(const LocalCalendar& calendar, TimePoint from, TimePoint until,
                                           long offset) {
    const auto differs = [&](TimePoint moment) {
        const auto local = calendar.components(moment);
        return !local || local->utcOffsetSeconds != offset;
    };
    // The offset at `from` is taken as given and not tested. Both ends must lie a whole number of
    // minutes apart; with a gap between one and two minutes, half would round to zero and the
    // narrowing loop would not move.
    TimePoint unchanged = from;
    while (unchanged < until) {
        const TimePoint probe = std::min(unchanged + kOffsetProbeSpacing, until);
        if (!differs(probe)) {
            unchanged = probe;
            continue;
        }
        TimePoint changed = probe;
        // Throughout the loop `unchanged` still has the old offset and `changed` does not. A full
        // six-hour interval of 360 minutes shrinks to one minute in at most nine halvings.
        while (changed - unchanged > Minutes(1)) {
            const auto half = std::chrono::duration_cast<Minutes>(changed - unchanged) / 2;
            const TimePoint middle = unchanged + half;
            (differs(middle) ? changed : unchanged) = middle;
        }
        return changed;
    }
    return std::nullopt;
}

}  // namespace

// MARK: Field

std::optional<std::uint64_t> CronSchedule::Field::values(std::string_view item, int lower, int upper) {
    // An item is a base with an optional step. The step also applies to a single number, where it
    // has no effect: "5/10" allows only 5.
    const auto stepParts = split(item, '/');
    if (stepParts.size() > 2) return std::nullopt;
    std::int64_t step = 1;
    if (stepParts.size() == 2) {
        const auto parsed = parseInteger(stepParts[1]);
        if (!parsed || *parsed < 1) return std::nullopt;
        step = *parsed;
    }

    const std::string_view base = stepParts[0];
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (base == "*") {
        start = lower;
        end = upper;
    } else if (base.find('-') != std::string_view::npos) {
        const auto bounds = split(base, '-');
        if (bounds.size() != 2) return std::nullopt;
        const auto a = parseInteger(bounds[0]);
        const auto b = parseInteger(bounds[1]);
        if (!a || !b || *a < lower || *a > *b || *b > upper) return std::nullopt;
        start = *a;
        end = *b;
    } else {
        const auto n = parseInteger(base);
        if (!n || *n < lower || *n > upper) return std::nullopt;
        start = end = *n;
    }

    std::uint64_t mask = 0;
    for (std::int64_t value = start; value <= end; value += step) {
        // The shift is defined because the ranges CronSchedule::parse passes lie within 0 to 59,
        // below the 64 bits of the mask. "10-50/15" sets bits 10, 25 and 40, then stops because 15
        // is more than the 10 left.
        mask |= std::uint64_t{1} << value;
        if (step > end - value) break;  // the next value would pass the end (and could overflow)
    }
    return mask;
}

std::optional<CronSchedule::Field> CronSchedule::Field::parse(std::string_view text, int lower, int upper) {
    std::uint64_t mask = 0;
    for (const auto item : split(text, ',')) {
        // Empty list items are skipped, so "1,,2" equals "1,2". A text of commas alone leaves the
        // mask at zero and is rejected below, which keeps the rule that a field is never empty.
        if (item.empty()) continue;
        const auto itemMask = values(item, lower, upper);
        if (!itemMask) return std::nullopt;
        mask |= *itemMask;
    }
    if (mask == 0) return std::nullopt;
    return Field(mask);
}

bool CronSchedule::Field::contains(int value) const {
    // The range check comes first because shifting a 64-bit value by a negative count or by 64 and
    // more is undefined.
    return value >= 0 && value < 64 && (mask_ >> value & 1U) != 0;
}

std::optional<int> CronSchedule::Field::firstAllowedAtLeast(int value) const {
    if (value < 0) value = 0;
    if (value >= 64) return std::nullopt;
    // Shifting drops the values below `value`, and the trailing zeros are then the distance to the
    // next allowed one. With 0 and 30 allowed and value 10, bit 30 moves to bit 20, giving 10 + 20
    // = 30.
    const std::uint64_t rest = mask_ >> value;
    if (rest == 0) return std::nullopt;
    return value + std::countr_zero(rest);
}

std::set<int> CronSchedule::Field::allowedValues() const {
    std::set<int> result;
    for (int value = 0; value < 64; ++value)
        if (contains(value)) result.insert(value);
    return result;
}

// MARK: Parsing

CronSchedule::CronSchedule(std::string expression, Field minutes, Field hours, Field daysOfMonth, Field months,
                           Field weekdays)
    : expression_(std::move(expression)),
      minutes_(minutes),
      hours_(hours),
      daysOfMonth_(daysOfMonth),
      months_(months),
      weekdays_(weekdays) {}

std::optional<CronSchedule> CronSchedule::parse(std::string_view text) {
    const std::string_view expression = trimWhitespace(text);
    const auto pieces = splitAtWhitespace(expression);
    if (pieces.size() != 5) return std::nullopt;
    const auto minutes = Field::parse(pieces[0], 0, 59);
    if (!minutes) return std::nullopt;
    const auto hours = Field::parse(pieces[1], 0, 23);
    if (!hours) return std::nullopt;
    const auto days = Field::parse(pieces[2], 1, 31);
    if (!days) return std::nullopt;
    const auto months = Field::parse(pieces[3], 1, 12);
    if (!months) return std::nullopt;
    const auto weekdays = Field::parse(pieces[4], 0, 7);
    if (!weekdays) return std::nullopt;
    // The trimmed text is stored with its inner spacing unchanged. As equality includes this text,
    // two schedules with the same fields but different spelling are not equal.
    return CronSchedule(std::string(expression), *minutes, *hours, *days, *months, *weekdays);
}

// MARK: Matching

bool CronSchedule::matchesDay(int day, int weekday) const {
    // Calendar weekdays run from 0 to 6, while the mask keeps 7 as its own bit. With "5-7" bit 0
    // is not set, so Sunday matches only through the second test.
    return daysOfMonth_.contains(day) && (weekdays_.contains(weekday) || (weekday == 0 && weekdays_.contains(7)));
}

bool CronSchedule::matchesFields(int minute, int hour, int day, int month, int weekday) const {
    return minutes_.contains(minute) && hours_.contains(hour) && months_.contains(month) && matchesDay(day, weekday);
}

bool CronSchedule::matches(TimePoint moment, const LocalCalendar& calendar) const {
    const auto local = calendar.components(moment);
    if (!local) return false;
    return matchesFields(local->minute, local->hour, local->day, local->month, local->weekday);
}

std::optional<TimePoint> CronSchedule::nextRunBySteppingMinutes(TimePoint after, const LocalCalendar& calendar) const {
    const auto start = calendar.startOfMinute(after);
    if (!start) return std::nullopt;
    TimePoint candidate = *start + Minutes(1);
    const TimePoint limit = candidate + kSearchWindow;
    for (; candidate <= limit; candidate += Minutes(1))
        if (matches(candidate, calendar)) return candidate;
    return std::nullopt;
}

// The first minute index in [from, last] whose wall-clock reading matches, skipping whole months,
// days and hours that cannot match.
std::optional<std::int64_t> CronSchedule::firstMatchingLocalMinute(std::int64_t from, std::int64_t last) const {
    using namespace std::chrono;
    // Each branch moves the index forward to the start of a later month, day, hour or minute, and
    // the loop then tests from the month again. For "30 9 * 3 *" from 10 January 12:00 it goes to
    // 1 March 00:00, then 09:00, then 09:30.
    std::int64_t index = from;
    while (index <= last) {
        const std::int64_t dayIndex = floorDivide(index, kMinutesPerDay);
        const int minuteOfDay = static_cast<int>(index - dayIndex * kMinutesPerDay);
        const sys_days day{days(dayIndex)};
        const year_month_day date(day);
        const int yearNumber = static_cast<int>(date.year());
        const int monthNumber = static_cast<int>(static_cast<unsigned>(date.month()));
        const int hour = minuteOfDay / 60;
        const int minute = minuteOfDay % 60;
        const std::int64_t startOfDay = dayIndex * kMinutesPerDay;

        if (!months_.contains(monthNumber)) {
            const auto laterMonth = months_.firstAllowedAtLeast(monthNumber + 1);
            // With no later month left this year, the search goes on in the next year's first
            // allowed month. That lookup has a value because a parsed month field holds at least
            // one number from 1 to 12.
            index = laterMonth ? firstMinuteOfMonth(yearNumber, *laterMonth)
                               : firstMinuteOfMonth(yearNumber + 1, *months_.firstAllowedAtLeast(1));
            continue;
        }
        if (!matchesDay(static_cast<int>(static_cast<unsigned>(date.day())),
                        static_cast<int>(weekday(day).c_encoding()))) {
            index = startOfDay + kMinutesPerDay;
            continue;
        }
        if (!hours_.contains(hour)) {
            const auto laterHour = hours_.firstAllowedAtLeast(hour + 1);
            index = laterHour && *laterHour <= 23 ? startOfDay + *laterHour * 60 : startOfDay + kMinutesPerDay;
            continue;
        }
        if (!minutes_.contains(minute)) {
            const auto laterMinute = minutes_.firstAllowedAtLeast(minute + 1);
            // When the hour has no allowed minute left, the next full hour is tried. After hour 23
            // this is 24 * 60 = 1440, which is midnight of the following day.
            index = laterMinute && *laterMinute <= 59 ? startOfDay + hour * 60 + *laterMinute
                                                      : startOfDay + (hour + 1) * 60;
            continue;
        }
        return index;
    }
    return std::nullopt;
}

// Between two clock changes the wall clock runs evenly, so the first matching reading can be found
// field by field and turned back into an instant. A clock change before that instant restarts the
// search there with the new offset, which also covers the wall-clock minutes a change repeats.
std::optional<TimePoint> CronSchedule::nextRun(TimePoint after, const LocalCalendar& calendar) const {
    const auto start = calendar.startOfMinute(after);
    if (!start) return std::nullopt;
    TimePoint candidate = *start + Minutes(1);
    // The limit is fixed once, so restarts at clock changes do not lengthen the search.
    const TimePoint limit = candidate + kSearchWindow;
    while (candidate <= limit) {
        const auto local = calendar.components(candidate);
        if (!local) return std::nullopt;
        const std::int64_t from = localMinuteIndex(*local);
        const std::int64_t last = from + std::chrono::duration_cast<Minutes>(limit - candidate).count();
        const auto match = firstMatchingLocalMinute(from, last);
        // This instant is right only if the offset read at the candidate holds until then. Without
        // a match the whole rest of the window is still checked, since a change could bring a
        // matching reading into it.
        const TimePoint end = match ? candidate + Minutes(*match - from) : limit;
        const auto change = firstOffsetChange(calendar, candidate, end, local->utcOffsetSeconds);
        if (!change) {
            if (match) return end;
            return std::nullopt;
        }
        // Say "30 2 * * *" is searched from 00:00 and the clock jumps from 02:00 to 03:00. The
        // match seems 150 minutes away, but the change is found at 120, and the restart reads
        // 03:00 and moves on to 02:30 the next day. The change lies after the old candidate, so
        // the loop advances.
        candidate = *change;
    }
    return std::nullopt;
}

// MARK: Description

std::string CronSchedule::localizedDescription() const {
    // The comparison is by exact text, not by meaning: "00 8 * * *" runs at the same times but is
    // shown as "Cron: 00 8 * * *".
    if (expression_ == "0 8 * * *") return "Daily at 08:00";
    if (expression_ == "0 9 * * *") return "Daily at 09:00";
    if (expression_ == "0 18 * * 1-5") return "Weekdays at 18:00";
    return "Cron: " + expression_;
}

}  // namespace vantrel
