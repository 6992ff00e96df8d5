#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The tokens of a declaration's value as the layout's scanner cuts them, on text whose references
// and escapes are read already (see EmailCSSText). The rewrite reads a value only through these,
// and writes it back only where the written text cuts into the same tokens: a number brought within
// its bound must not run into the token after it.
namespace vantrel::emailcss {

enum class TokenKind : std::uint8_t {
    Space,        // white space and comments
    Identifier,   // "-"? a name's first character, then name characters
    Function,     // an identifier and its '('
    Hash,         // '#' and name characters
    Number,       // digits, with a fraction; the layout's numbers have no exponent and no sign
    Percentage,   // a number and '%'
    Dimension,    // a number and an identifier: "1e9px" is 1 and "e9px" to the scanner
    String,       // quoted, closed on its line, with no escape left in it
    Comma,
    Slash,
    Plus,
    Minus,
    Important,    // '!', white space or comments, "important"
    Close,        // ')'
    Other,        // anything else: a character the rewrite does not follow
};

struct Token {
    TokenKind kind;
    std::size_t begin;
    std::size_t end;
};

// The token that starts at `at` (< `end`) of `text`, read no further than `end`.
Token tokenAt(std::string_view text, std::size_t at, std::size_t end);

// The tokens of [begin, end) of `text`.
std::vector<Token> tokensOf(std::string_view text, std::size_t begin, std::size_t end);

// Whether the text `left`, one token, and `right` written right after it still read as `left`
// then what `right` starts with.
bool staysApart(std::string_view left, std::string_view right);

inline bool isNumeric(TokenKind kind) {
    return kind == TokenKind::Number || kind == TokenKind::Percentage || kind == TokenKind::Dimension;
}

}  // namespace vantrel::emailcss
