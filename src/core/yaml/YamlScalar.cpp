/*
 * Decides what the text of a plain scalar means as null, boolean, integer or double. The node
 * functions at the end check how the scalar was written and hand its text to the text functions,
 * which answer with an empty optional when the text is not of the kind asked for. Integers are
 * read as an unsigned magnitude under a limit chosen by the sign, and the sign is applied last, so
 * the whole signed 64-bit range is reachable without overflow.
 */
#include "core/yaml/YamlScalar.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <locale.h>

namespace vantrel::YamlScalar {

namespace {

// Unsigned, so that adding 1 gives 2^63, the magnitude of the smallest int64, without overflow.
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::string withoutUnderscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '_') out.push_back(c);
    return out;
}

// Letters count from 10 in either case. 99 is above the bases used here, so magnitude() rejects
// the character as a foreign digit.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The magnitude of `digits` in `base`, or nothing when a digit is foreign or it passes `limit`.
std::optional<std::uint64_t> magnitude(std::string_view digits, unsigned base, std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned digit = static_cast<unsigned>(digitValue(c));
        if (digit >= base) return std::nullopt;
        // Tests before multiplying, so the value cannot wrap. With limit 127, base 10 and value
        // 12, digit 7 passes because (127 - 7) / 10 is 12, while digit 8 fails because 119 / 10 is
        // 11.
        if (value > (limit - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// Expects a magnitude already bounded for its sign: up to 2^63 when negative, up to 2^63 - 1
// otherwise.
std::optional<std::int64_t> signedValue(std::optional<std::uint64_t> value, bool negative) {
    if (!value) return std::nullopt;
    if (negative) {
        // 2^63 has no positive int64 to negate, so the minimum is returned directly.
        if (*value == kInt64Max + 1) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(*value);
    }
    return static_cast<std::int64_t>(*value);
}

bool isDecimalDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Colon-separated groups of decimal digits, the first the most significant; every group after
// the first is one base-60 digit (0 to 59).
template <typename Number>
std::optional<Number> sexagesimal(std::string_view text, Number limit) {
    Number value = 0;
    bool first = true;
    for (;;) {
        auto colon = text.find(':');
        std::string_view group = text.substr(0, colon);
        // Empty groups, as in "1:" or ":30", are refused. Eighteen digits always fit in 64 bits,
        // so stoull cannot throw, and the subtraction from the limit below cannot go negative.
        if (!isDecimalDigits(group) || group.size() > 18) return std::nullopt;
        Number digit = static_cast<Number>(std::stoull(std::string(group)));
        // "90:00" is valid and gives 5400, but "1:90" is not.
        if (!first && digit >= 60) return std::nullopt;
        if (value > (limit - digit) / 60) return std::nullopt;
        // "1:02:03" goes 1, then 62, then 3723.
        value = value * 60 + digit;
        first = false;
        if (colon == std::string_view::npos) return value;
        text.remove_prefix(colon + 1);
    }
}

// optional sign, then digits with an optional point and fraction (or a point and a fraction),
// then an optional exponent: the decimal forms the C library reads, without hex or words.
bool isDecimalNumber(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // "1." and ".5" pass, a lone "." does not.
    if (whole == 0 && fraction == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over, such as a second point or a letter, makes the text no number.
    return i == text.size();
}

// Call it only with text that isDecimalNumber() accepted: the end pointer is not asked for, so
// trailing characters would go unnoticed. A number too large for a double comes back as infinity.
double parseCLocaleDouble(const std::string& text) {
    // The process locale may use a decimal comma (the screens set it), so parse in "C".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

// Only these spellings count; "nUll" stays text.
bool isNullText(std::string_view text) noexcept {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> boolFromText(std::string_view text) noexcept {
    // The accepted words run from "no" to "false", and the upper bound also keeps the copy inside
    // the five-byte buffer.
    if (text.size() < 2 || text.size() > 5) return std::nullopt;
    char lower[5];
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Folds ASCII letters by hand, independent of the locale, so "tRuE" is accepted too.
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view folded(lower, text.size());
    if (folded == "true" || folded == "yes" || folded == "on") return true;
    if (folded == "false" || folded == "no" || folded == "off") return false;
    return std::nullopt;
}

// Most scalars are words: turn them away before any copying.
static bool mayBeNumber(std::string_view text, bool allowPoint) {
    if (text.empty()) return false;
    char c = text.front();
    // An underscore may come first because underscores are dropped later: "_5" reads as 5.
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_' || (allowPoint && c == '.');
}

std::optional<std::int64_t> intFromText(std::string_view raw) {
    if (!mayBeNumber(raw, false)) return std::nullopt;
    std::string text = withoutUnderscores(raw);
    // Handled before the prefixes, since the prefix "0" would leave no digits to read.
    if (text == "0") return 0;
    std::string_view rest(text);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const std::uint64_t limit = negative ? kInt64Max + 1 : kInt64Max;
    // Two levels of optional: the outer one is empty when the prefix is absent and the next form
    // should be tried; the inner one is empty when the prefix matched but the digits are bad,
    // which settles that the text is no integer.
    auto prefixed = [&](std::string_view prefix, unsigned base) -> std::optional<std::optional<std::int64_t>> {
        if (rest.substr(0, prefix.size()) != prefix) return std::nullopt;
        return signedValue(magnitude(rest.substr(prefix.size()), base, limit), negative);
    };
    if (auto value = prefixed("0x", 16)) return *value;
    if (auto value = prefixed("0b", 2)) return *value;
    if (auto value = prefixed("0o", 8)) return *value;
    // Must come after the longer prefixes, which also start with 0. "010" gives 8, and "08" is no
    // integer because 8 is not an octal digit.
    if (auto value = prefixed("0", 8)) return *value;
    if (rest.find(':') != std::string_view::npos)
        return signedValue(sexagesimal<std::uint64_t>(rest, limit), negative);
    return signedValue(magnitude(rest, 10, limit), negative);
}

std::optional<double> doubleFromText(std::string_view raw) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Compared with the raw text, so an underscore inside these words is not ignored.
    if (raw == ".inf" || raw == ".Inf" || raw == ".INF" || raw == "+.inf" || raw == "+.Inf" || raw == "+.INF")
        return infinity;
    if (raw == "-.inf" || raw == "-.Inf" || raw == "-.INF") return -infinity;
    if (raw == ".nan" || raw == ".NaN" || raw == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    if (!mayBeNumber(raw, true)) return std::nullopt;
    std::string text = withoutUnderscores(raw);
    if (text.find(':') != std::string::npos) {
        std::string_view rest(text);
        bool negative = false;
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
            negative = rest.front() == '-';
            rest.remove_prefix(1);
        }
        // The groups are whole numbers here as well, so "1:30.5" is refused while "-1:30" gives
        // -90.
        auto value = sexagesimal<double>(rest, std::numeric_limits<double>::max());
        if (!value) return std::nullopt;
        return negative ? -*value : *value;
    }
    // The integer base prefixes do not apply: "0x1F" is refused, and "010" reads as 10 here
    // although intFromText() gives 8.
    if (!isDecimalNumber(text)) return std::nullopt;
    return parseCLocaleDouble(text);
}

bool isNull(const YamlNode& node) noexcept { return node.isPlain() && isNullText(node.text()); }

std::optional<bool> toBool(const YamlNode& node) noexcept {
    // The tag is consulted only here; the other node functions go by style alone.
    if (!node.isPlain() || node.tag() == kYamlStringTag) return std::nullopt;
    return boolFromText(node.text());
}

// Not noexcept, unlike toBool(), because removing underscores builds a string and can run out of
// memory.
std::optional<std::int64_t> toInt(const YamlNode& node) {
    if (!node.isPlain()) return std::nullopt;
    return intFromText(node.text());
}

std::optional<double> toDouble(const YamlNode& node) {
    if (!node.isPlain()) return std::nullopt;
    return doubleFromText(node.text());
}

}  // namespace vantrel::YamlScalar
