#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::Text {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool isValidUTF8(std::string_view text);

// NFC form of UTF-8 text. Ill-formed input is returned unchanged.
std::string nfc(std::string_view text);

// Equality under canonical equivalence: a byte compare first, then NFC.
bool canonicallyEqual(std::string_view lhs, std::string_view rhs);

// Code-point order after NFC: negative, zero or positive like strcmp.
int compare(std::string_view lhs, std::string_view rhs);
inline bool less(std::string_view lhs, std::string_view rhs) { return compare(lhs, rhs) < 0; }

// ---- Text keys: canonically equivalent spellings are one key.

// Orders keys by code point after NFC, so a map or set using it finds a key under any
// canonically equivalent spelling. Transparent: lookups take views without a copy.
struct CanonicalLess {
    using is_transparent = void;
    bool operator()(std::string_view lhs, std::string_view rhs) const { return less(lhs, rhs); }
};

// A map from text keys in which canonically equivalent spellings are one key. A key keeps the
// spelling it was first inserted with, which is the spelling written back. Two maps are equal
// when they hold the same keys (as text) with equal values; text values compare as text too.
template <typename Value>
class CanonicalMap : public std::map<std::string, Value, CanonicalLess> {
    using Base = std::map<std::string, Value, CanonicalLess>;

public:
    using Base::Base;
    CanonicalMap() = default;
    // From a map keyed byte for byte; spellings of one key collapse into the first in byte order.
    // Implicit, so code that builds a plain std::map keeps working.
    CanonicalMap(const std::map<std::string, Value>& entries)
        : Base(entries.begin(), entries.end()) {}

    friend bool operator==(const CanonicalMap& lhs, const CanonicalMap& rhs) {
        if (lhs.size() != rhs.size()) return false;
        // Both maps order their keys the same way, so equal maps pair up entry by entry.
        auto other = rhs.begin();
        for (const auto& [key, value] : lhs) {
            if (!canonicallyEqual(key, other->first) || !valuesEqual(value, other->second)) return false;
            ++other;
        }
        return true;
    }

private:
    static bool valuesEqual(const Value& lhs, const Value& rhs) {
        if constexpr (std::is_same_v<Value, std::string>) {
            return canonicallyEqual(lhs, rhs);
        } else {
            return lhs == rhs;
        }
    }
};

// ---- White space, by code point (not by character): trimming removes whole code points.

// Unicode space separators (general category Zs) and the tab: "horizontal" white space.
bool isWhitespace(char32_t c) noexcept;
// The above plus line breaks: U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(char32_t c) noexcept;

// The text without leading and trailing white space (spaces, tabs, other space separators).
std::string_view trimWhitespace(std::string_view text) noexcept;
// The text without leading and trailing white space and line breaks; the usual trim.
std::string_view trimWhitespaceAndNewlines(std::string_view text) noexcept;
inline std::string_view trim(std::string_view text) noexcept { return trimWhitespaceAndNewlines(text); }
// True when nothing is left after trimming white space and line breaks.
inline bool isBlank(std::string_view text) noexcept { return trimWhitespaceAndNewlines(text).empty(); }
// The trimmed text, or none when nothing is left: for settings where a blank text means "not set".
inline std::optional<std::string> trimmedNonEmpty(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// ---- Characters: user-perceived characters (extended grapheme clusters).

// The characters of the text, as views into it, in order. Ill-formed bytes count as characters
// of their own.
std::vector<std::string_view> graphemeClusters(std::string_view text);
std::size_t characterCount(std::string_view text);

// The first code point of the text, or U+FFFD when it starts ill-formed, or 0 when it is empty.
char32_t firstScalar(std::string_view text) noexcept;
// A character is a letter when its first code point is Alphabetic (any script).
bool isLetter(std::string_view character) noexcept;
// A character is a number when its first code point has a numeric type: digits of any script,
// fractions, Roman numerals.
bool isNumber(std::string_view character) noexcept;

// ---- Case-insensitive matching, the same in every locale.

// Unicode full case folding (locale-independent, so a Turkish or Azeri user locale changes
// nothing), then NFC. "Straße" folds to "strasse". Ill-formed input is returned unchanged.
std::string caseFolded(std::string_view text);

// Equality and containment of the folded forms: what "case-insensitive" means in this app.
bool caseInsensitiveEqual(std::string_view lhs, std::string_view rhs);
bool caseInsensitiveContains(std::string_view text, std::string_view part);

// Full Unicode lower and upper case ("ß" upper-cases to "SS"), by the root locale's rules so that
// no user locale changes the result. Ill-formed input is returned unchanged.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// ---- Quoting outside text (an answer body, a script's output) in messages and the audit log.

// What a message quotes of a peer's answer at most: enough to see what went wrong.
inline constexpr std::size_t kQuotedAnswerLimit = 4 * 1024;

// "n bytes", or "n KiB" / "n MiB" when it is a whole number of them.
std::string byteCount(std::size_t bytes);

// The text as it is when it has at most `limit` bytes; else its first bytes up to `limit`, cut at
// the start of a code point, and a line saying that it was cut and how long it was.
std::string quotedExcerpt(std::string text, std::size_t limit = kQuotedAnswerLimit);

}  // namespace vantrel::Text
