#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// CSS from a mail body (a style attribute's value or a style sheet, as the rewrite holds it) read
// as the layout reads it. The layout first decodes character references ("&quot;", "&#x+3a;"), then
// every CSS escape in the text ("\3b ", "\000061"), strings and comments included, and only then
// reads the CSS, with comments as white space: an escape may stand for a ';', a '}' or a quote.
// One white space after an escape's digits is read as its end, as CSS has it ("p\72 e" is "pre"),
// though the layout would keep it: nothing written out holds an escape for the layout to read.
// `text()` is the CSS so decoded, comments still in it. Each of its characters remembers how the
// mail spelled it, so that a part with nothing escaped is written back exactly as the mail wrote
// it, and any other part as it reads.
class EmailCSSText {
public:
    // `spelled` must outlive the reader.
    explicit EmailCSSText(std::string_view spelled);

    const std::string& text() const { return text_; }
    std::size_t size() const { return text_.size(); }

    // Whether the layout reads something at `at` that no CSS written here can stand for: a NUL,
    // or a named reference this reader does not know.
    bool isUnreadable(std::size_t at) const { return text_[at] == '\0' || kindAt(at) == Kind::Unreadable; }
    // Whether the character at `at` is a non-ASCII one spelled as a reference, read here as 0x80
    // (a character of a name) and written back only as spelled.
    bool isOpaque(std::size_t at) const { return kindAt(at) == Kind::Opaque; }
    // Whether [begin, end) holds a character that came from a CSS escape.
    bool hasEscapes(std::size_t begin, std::size_t end) const;

    // Appends the characters of [begin, end) as the layout reads them, those spelled as references
    // past ASCII included. False, with nothing appended, when the range holds something unreadable.
    bool appendCharacters(std::u32string& out, std::size_t begin, std::size_t end) const;

    // Appends [begin, end) as the mail spelled it.
    void appendSpelled(std::string& out, std::size_t begin, std::size_t end) const;
    // Appends [begin, end) so that it reads as it does here, with no escape: characters spelled
    // as references keep their spelling, an escaped character is written as itself, and a '&' or
    // '<' that could start markup or a reference is written as a reference. False, with nothing
    // appended, when the range holds something unreadable.
    bool appendRead(std::string& out, std::size_t begin, std::size_t end) const;

private:
    enum class Kind : std::uint8_t {
        Plain,       // itself
        Reference,   // an ASCII character spelled as a character reference
        Opaque,      // a non-ASCII character spelled as a reference; read as 0x80
        Escaped,     // (a byte of) a character spelled as a CSS escape
        Unreadable,  // read as NUL
    };
    // One character with its character references read: a byte.
    struct Character {
        char byte;
        Kind kind;
        std::uint32_t spelledBegin;
        std::uint32_t spelledEnd;
    };

    Kind kindAt(std::size_t at) const { return kinds_.empty() ? Kind::Plain : static_cast<Kind>(kinds_[at]); }
    std::size_t spelledAt(std::size_t at) const { return spelledAt_.empty() ? at : spelledAt_[at]; }
    char32_t opaqueCharacter(std::size_t at) const;
    static std::vector<Character> decodeReferences(std::string_view spelled);
    void decodeEscapes(const std::vector<Character>& characters);
    void push(std::string_view bytes, Kind kind, std::size_t spelledBegin, std::size_t spelledEnd);

    std::string_view spelled_;
    std::string text_;
    // Where each byte of text_ starts in the spelling (one more entry for the end), and how it
    // came about; both empty when the spelling holds no reference and no escape.
    std::vector<std::uint32_t> spelledAt_;
    std::vector<std::uint8_t> kinds_;
};

}  // namespace vantrel
