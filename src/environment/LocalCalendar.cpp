#include "environment/LocalCalendar.h"

#include <charconv>
#include <ctime>
#include <limits>

namespace vantrel {

namespace {

std::chrono::sys_seconds wholeSeconds(TimePoint moment) {
    return std::chrono::floor<std::chrono::seconds>(moment);
}

// Appends a number with leading zeros up to `width` digits; a minus sign comes first.
void appendPadded(std::string& out, int value, std::size_t width) {
    char digits[16];
    const long magnitude = value < 0 ? -static_cast<long>(value) : value;
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    const std::size_t length = static_cast<std::size_t>(end - digits);
    if (value < 0) out += '-';
    if (length < width) out.append(width - length, '0');
    out.append(digits, length);
}

}  // namespace

std::optional<LocalDateTime> LocalCalendar::components(TimePoint moment) const {
    const auto seconds = wholeSeconds(moment).time_since_epoch().count();
    if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return std::nullopt;
    LocalDateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.weekday = local.tm_wday;
    result.utcOffsetSeconds = local.tm_gmtoff;
    return result;
}

std::optional<TimePoint> LocalCalendar::startOfMinute(TimePoint moment) const {
    const auto parts = components(moment);
    if (!parts) return std::nullopt;
    return wholeSeconds(moment) - std::chrono::seconds(parts->second);
}

std::optional<TimePoint> LocalCalendar::date(int year, int month, int day, int hour, int minute,
                                             int second) const {
    // Years this far out have no instant on the system clock; they would also overflow tm_year.
    if (year < -100000 || year > 100000) return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    // mktime returns -1 both for failure and for the second before the epoch; tm_wday tells them apart.
    local.tm_wday = -1;
    const std::time_t time = mktime(&local);
    if (time == static_cast<std::time_t>(-1) && local.tm_wday == -1) return std::nullopt;
    // The system clock counts in nanoseconds: about 292 years either side of 1970 fit.
    using Seconds = std::chrono::seconds;
    constexpr auto limit = std::chrono::duration_cast<Seconds>(TimePoint::duration::max()).count();
    if (time > limit || time < -limit) return std::nullopt;
    return TimePoint(Seconds(time));
}

std::optional<std::string> LocalCalendar::minuteKey(TimePoint moment) const {
    const auto parts = components(moment);
    if (!parts) return std::nullopt;
    std::string key;
    appendPadded(key, parts->year, 4);
    key += '-';
    appendPadded(key, parts->month, 2);
    key += '-';
    appendPadded(key, parts->day, 2);
    key += ' ';
    appendPadded(key, parts->hour, 2);
    key += ':';
    appendPadded(key, parts->minute, 2);
    return key;
}

}  // namespace vantrel
