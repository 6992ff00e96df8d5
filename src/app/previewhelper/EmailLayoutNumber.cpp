/*
 * Settles whether a whole text is a number before converting it: layoutNumber trims it and narrows
 * it to ASCII, isDecimal checks its form, and decimalNumber computes the value.
 */
#include "app/previewhelper/EmailLayoutNumber.h"

#include <cmath>
#include <limits>

#include <locale.h>
#include <stdlib.h>

#include "app/previewhelper/EmailCSSLexing.h"

namespace vantrel {

namespace {

using emailcss::equalsIgnoringCase;
using emailcss::isDigit;

// Past the digits at `at`.
std::size_t digitsEnd(std::string_view text, std::size_t at) {
    while (at < text.size() && isDigit(text[at])) ++at;
    return at;
}

// Whether all of `text` (ASCII, its sign taken off) is digits with a fraction and an exponent as
// the layout reads them.
bool isDecimal(std::string_view text) {
    std::size_t i = digitsEnd(text, 0);
    bool digits = i > 0;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = digitsEnd(text, i + 1);
        // For ".5", i is 0 and fraction 2, past i + 1, so digits turns true; for "." fraction is 1
        // and it stays false.
        digits = digits || fraction > i + 1;
        i = fraction;
    }
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent = digitsEnd(text, i);
        // An exponent without digits, as in "1e+", rejects the whole text, where strtod_l would
        // stop early and return 1.
        if (exponent == i) return false;
        i = exponent;
    }
    return i == text.size();
}

}  // namespace

bool isLayoutSpace(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<double> layoutNumber(std::u32string_view text) {
    while (!text.empty() && isLayoutSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isLayoutSpace(text.back())) text.remove_suffix(1);
    std::string ascii;
    ascii.reserve(text.size());
    for (const char32_t c : text) {
        if (c == 0x2212) ascii += '-';
        else if (c > 0 && c < 0x80) ascii += static_cast<char>(c);
        else return std::nullopt;
    }
    const bool hasSign = !ascii.empty() && (ascii[0] == '+' || ascii[0] == '-');
    const std::string_view magnitude = std::string_view(ascii).substr(hasSign ? 1 : 0);
    // A match means ascii is not empty, so ascii[0] can be read.
    if (equalsIgnoringCase(magnitude, "inf")) return ascii[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    if (!hasSign && equalsIgnoringCase(magnitude, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // strtod_l also takes hexadecimal and ignores what trails a number, so the form has to be
    // checked first.
    if (!isDecimal(magnitude)) return std::nullopt;
    return decimalNumber(ascii);
}

double decimalNumber(std::string_view text) {
    // The process's locale may read ',' for the point: read in the C locale's.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // A view need not end in a null character, which strtod_l relies on to stop.
    const std::string copy(text);
    // With no end pointer, text that starts with no number gives 0, indistinguishable from a real
    // zero.
    return strtod_l(copy.c_str(), nullptr, c);
}

}  // namespace vantrel
