/*
 * Runs ICU regular expressions over UTF-8 text for callers that hold plain strings. A call
 * converts pattern and text to UTF-16, compiles its own matcher, steps through it with findNext
 * and converts the results back, so no state is shared between calls. The matcher refers to the
 * converted text instead of copying it, so `input` is declared before the matcher and destroyed
 * after it.
 */
#include "core/base/Regex.h"

#include <cstdint>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace vantrel::Regex {

namespace {

// ICU puts U+FFFD in place of ill-formed UTF-8, so a result can differ from such a text even
// outside the matches.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// A matcher over `input` (which must outlive it), or nothing when the pattern does not compile.
std::unique_ptr<icu::RegexMatcher> matcher(std::string_view pattern, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    auto compiled = std::make_unique<icu::RegexMatcher>(unicode(pattern), input, 0, status);
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

// The next match; a failure inside the engine (its backtracking stack is full) ends the search.
bool findNext(icu::RegexMatcher& regex) {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = regex.find(status);
    return found && U_SUCCESS(status);
}

}  // namespace

std::vector<std::string> matches(std::string_view pattern, std::string_view text) {
    const icu::UnicodeString input = unicode(text);
    std::vector<std::string> found;
    auto regex = matcher(pattern, input);
    if (!regex) return found;
    // An empty match is a result too; the engine moves on after one, so the loop still ends.
    while (findNext(*regex)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString match = regex->group(status);
        if (U_FAILURE(status)) break;
        found.push_back(utf8(match));
    }
    return found;
}

std::optional<std::string> firstMatch(std::string_view pattern, std::string_view text, int group) {
    const icu::UnicodeString input = unicode(text);
    auto regex = matcher(pattern, input);
    // findNext has to succeed before start or group may be asked. groupCount leaves out group 0,
    // so "(a)|(b)" allows 0 to 2.
    if (!regex || !findNext(*regex) || group < 0 || group > regex->groupCount()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // A group that took no part starts at -1: for "(a)|(b)" on "b", group 1 gives none and group 2
    // gives "b". Without this test it would look like an empty capture.
    if (regex->start(group, status) < 0 || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString match = regex->group(group, status);
    if (U_FAILURE(status)) return std::nullopt;
    return utf8(match);
}

std::string replaceAll(std::string_view pattern, std::string_view text, std::string_view replacement) {
    const icu::UnicodeString input = unicode(text);
    auto regex = matcher(pattern, input);
    if (!regex) return std::string(text);
    const icu::UnicodeString literal = unicode(replacement);
    icu::UnicodeString result;
    int32_t copiedUpTo = 0;
    // Offsets are UTF-16 units of `input`. With "[0-9]+" and "#", "a1b22" matches at 1-2 and 3-5,
    // which yields "a#" and then "b#".
    while (findNext(*regex)) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = regex->start(status);
        const int32_t end = regex->end(status);
        if (U_FAILURE(status)) break;
        result.append(input, copiedUpTo, start - copiedUpTo);
        result.append(literal);
        copiedUpTo = end;
    }
    // The tail is copied even when the search stopped early, so no unmatched text is lost.
    result.append(input, copiedUpTo, input.length() - copiedUpTo);
    return utf8(result);
}

}  // namespace vantrel::Regex
