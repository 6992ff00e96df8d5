/*
 * Sums the minutes and the text costs of recorded runs, parsing each cost on its own and rounding
 * only the finished sum.
 */
#include "dashboard/presentation/AuditTotals.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "dashboard/presentation/DisplayFormat.h"

namespace vantrel::AuditTotals {

std::int64_t totalMinutesSaved(const std::vector<AuditEntry>& entries) {
    std::int64_t total = 0;
    for (const auto& entry : entries) {
        // Addition can only overflow when both operands have the same sign, so the sign of the
        // entry alone tells which limit was passed.
        if (__builtin_add_overflow(total, entry.minutesSaved, &total)) {
            total = entry.minutesSaved < 0 ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max();
        }
    }
    return total;
}

std::string totalCost(const std::vector<AuditEntry>& entries) {
    double total = 0;
    for (const auto& entry : entries) {
        if (const auto amount = dollarAmount(entry.llmCost)) total += *amount;
    }
    return DisplayFormat::dollars(total);
}

std::optional<double> dollarAmount(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (const char character : text) {
        if (character != '$') digits.push_back(character);
    }
    double value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, std::chars_format::general);
    // std::from_chars stops at the first character it cannot use, so "0.25 USD" ends short of the
    // text's end and is refused instead of being read as 0.25.
    if (digits.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace vantrel::AuditTotals
