/*
 * Writes numbers as fixed-point text through std::to_chars, which takes no notice of the locale,
 * with one helper behind the money, seconds and hours texts.
 */
#include "dashboard/presentation/DisplayFormat.h"

#include <array>
#include <charconv>
#include <system_error>

namespace vantrel::DisplayFormat {

namespace {

std::string fixed(double value, int precision) {
    // Enough for the largest finite double in fixed notation (309 digits) and its fraction.
    std::array<char, 400> buffer{};
    // Infinities and NaN are not errors here: they are written as words. The error case is a text
    // that does not fit the buffer.
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    if (error != std::errc{}) return "?";
    return std::string(buffer.data(), end);
}

}  // namespace

std::string dollars(double amount) {
    std::string text = "$";
    text += fixed(amount, 2);
    return text;
}

std::string seconds(double duration) { return fixed(duration, 1) + "s"; }

// The conversion comes before the division to keep the fraction; dividing 90 by 60 as integers
// would give 1.
std::string hours(std::int64_t minutes) { return fixed(static_cast<double>(minutes) / 60.0, 1) + " h"; }

}  // namespace vantrel::DisplayFormat
