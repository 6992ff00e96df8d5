/*
 * Cuts the text of a CSS value into tokens that follow one another without gaps. tokenAt chooses
 * by the first character and leaves white space, strings and '!' to helpers; tokensOf calls it
 * again from each token's end, and staysApart uses it to test a join. `end` is a hard limit for
 * each helper, and a token takes at least one byte even when it is Other, so the loop in tokensOf
 * ends.
 */
#include "app/previewhelper/EmailCSSTokens.h"

#include <algorithm>
#include <string>

#include "app/previewhelper/EmailCSSLexing.h"

namespace vantrel::emailcss {

namespace {

bool isNameStart(char c) { return isAlpha(c) || c == '_' || isPastAscii(c); }

// Past the identifier at `at`, or `at` when none starts there.
std::size_t identifierEnd(std::string_view text, std::size_t at, std::size_t end) {
    std::size_t i = at;
    if (i < end && text[i] == '-') ++i;
    // A '-' counts only before a name's first character: "-5" gives none, and "--x" is cut into
    // Minus and then "-x".
    if (i >= end || !isNameStart(text[i])) return at;
    while (i < end && isIdentifierCharacter(text[i])) ++i;
    return i;
}

// Past the number at `at` as the scanner reads one: digits, or digits, '.' and digits. `at` when
// none starts there.
std::size_t scannedNumberEnd(std::string_view text, std::size_t at, std::size_t end) {
    std::size_t i = at;
    while (i < end && isDigit(text[i])) ++i;
    // A '.' needs a digit after it: "1." ends before the '.', while ".5" passes here with no
    // digits read yet.
    if (i + 1 < end && text[i] == '.' && isDigit(text[i + 1])) {
        i += 2;
        while (i < end && isDigit(text[i])) ++i;
    }
    return i;
}

// Past the closed comment at `at`, or npos when it runs to the end: the scanner does not read an
// open one as a comment.
std::size_t closedCommentEnd(std::string_view text, std::size_t at, std::size_t end) {
    const std::size_t close = text.substr(0, end).find("*/", at + 2);
    return close == std::string_view::npos ? std::string_view::npos : close + 2;
}

Token spaceAt(std::string_view text, std::size_t at, std::size_t end) {
    std::size_t i = at;
    while (i < end) {
        if (isSpace(text[i])) {
            ++i;
        } else if (startsComment(text.substr(0, end), i)) {
            const std::size_t close = closedCommentEnd(text, i, end);
            if (close == std::string_view::npos) {
                // An open comment at the start takes all the rest as Other. After some white space
                // it only ends the Space token, and the next call meets it at its start.
                if (i == at) return {TokenKind::Other, at, end};
                break;
            }
            i = close;
        } else {
            break;
        }
    }
    return {TokenKind::Space, at, i};
}

Token stringAt(std::string_view text, std::size_t at, std::size_t end) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < end; ++i) {
        const char c = text[i];
        if (c == quote) return {TokenKind::String, at, i + 1};
        // Read on by the scanner as an escape or a string left open; not followed here.
        if (c == '\\' || c == '\n' || c == '\r' || c == '\f' || c == '\0') return {TokenKind::Other, at, i};
    }
    return {TokenKind::Other, at, end};
}

Token importantAt(std::string_view text, std::size_t at, std::size_t end) {
    static constexpr std::string_view word = "important";
    std::size_t i = at + 1;
    while (i < end && (isSpace(text[i]) || startsComment(text.substr(0, end), i))) {
        if (!isSpace(text[i])) {
            i = closedCommentEnd(text, i, end);
            if (i == std::string_view::npos) return {TokenKind::Other, at, at + 1};
        } else {
            ++i;
        }
    }
    // The name must end exactly with the word: "importantly" fails, and then only the '!' is
    // taken, as Other.
    if (identifierEnd(text, i, end) == i + word.size() && equalsIgnoringCase(text.substr(i, word.size()), word))
        return {TokenKind::Important, at, i + word.size()};
    return {TokenKind::Other, at, at + 1};
}

}  // namespace

Token tokenAt(std::string_view text, std::size_t at, std::size_t end) {
    const char c = text[at];
    if (isSpace(c) || startsComment(text.substr(0, end), at)) return spaceAt(text, at, end);
    if (c == '"' || c == '\'') return stringAt(text, at, end);
    // A sign is not part of the number: "-5px" is Minus, then the Dimension "5px".
    if (isDigit(c) || (c == '.' && at + 1 < end && isDigit(text[at + 1]))) {
        const std::size_t number = scannedNumberEnd(text, at, end);
        // "5-a" is one Dimension, but "5-3" is Number, Minus, Number, as no name starts at "-3".
        if (const std::size_t unit = identifierEnd(text, number, end); unit > number) return {TokenKind::Dimension, at, unit};
        if (number < end && text[number] == '%') return {TokenKind::Percentage, at, number + 1};
        return {TokenKind::Number, at, number};
    }
    // Tried before the switch, or the '-' of "-x" would be cut off as Minus.
    if (const std::size_t name = identifierEnd(text, at, end); name > at) {
        if (name < end && text[name] == '(') return {TokenKind::Function, at, name + 1};
        return {TokenKind::Identifier, at, name};
    }
    switch (c) {
    case '#': {
        std::size_t i = at + 1;
        while (i < end && isIdentifierCharacter(text[i])) ++i;
        return {i > at + 1 ? TokenKind::Hash : TokenKind::Other, at, std::max(i, at + 1)};
    }
    case '!': return importantAt(text, at, end);
    case ',': return {TokenKind::Comma, at, at + 1};
    case '/': return {TokenKind::Slash, at, at + 1};
    case '+': return {TokenKind::Plus, at, at + 1};
    case '-': return {TokenKind::Minus, at, at + 1};
    case ')': return {TokenKind::Close, at, at + 1};
    default: return {TokenKind::Other, at, at + 1};
    }
}

std::vector<Token> tokensOf(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<Token> tokens;
    for (std::size_t at = begin; at < end;) {
        tokens.push_back(tokenAt(text, at, end));
        at = tokens.back().end;
    }
    return tokens;
}

bool staysApart(std::string_view left, std::string_view right) {
    if (left.empty() || right.empty()) return true;
    std::string both(left);
    both.append(right);
    // "1" before "e3" fails, since "1e3" is one Dimension ending at 3, not 1; "1" before " e3"
    // passes.
    if (tokenAt(both, 0, both.size()).end != left.size()) return false;
    return tokenAt(both, left.size(), both.size()).end == left.size() + tokenAt(right, 0, right.size()).end;
}

}  // namespace vantrel::emailcss
