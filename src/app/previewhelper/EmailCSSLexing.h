#pragma once

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "app/previewhelper/EmailLayoutNumber.h"

// The characters, strings, comments and numbers of CSS as the mail preview reads them, on text
// whose references and escapes are read already (see EmailCSSText).
namespace vantrel::emailcss {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A byte of a character past ASCII (in UTF-8).
inline bool isPastAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
inline bool isIdentifierCharacter(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || isPastAscii(c); }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Past the string that starts at `at` (a quote), or the end.
inline std::size_t stringEnd(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == quote) return i + 1;
    }
    return text.size();
}

inline bool startsComment(std::string_view text, std::size_t at) { return text.substr(at, 2) == "/*"; }

// Past the comment that starts at `at`, or the end.
inline std::size_t commentEnd(std::string_view text, std::size_t at) {
    const std::size_t end = text.find("*/", at + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
}

// A number at `at`: sign, digits, fraction and exponent, as far as they go. Its end, or `at` when
// there is none. The layout reads "1e9px" as a number and a unit "e9px", but takes the length of
// "1e9" from the text: the exponent counts.
inline std::size_t numberEnd(std::string_view text, std::size_t at) {
    std::size_t i = at;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digitsAt = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    bool digits = i > digitsAt;
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        digits = true;
    }
    if (!digits) return at;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

inline double parsedNumber(std::string_view text) { return decimalNumber(text); }

inline void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace vantrel::emailcss
