#include "app/previewhelper/EmailCSSText.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vantrel {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isAsciiAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Named references the layout knows: those for ASCII characters, and those for the characters it
// may read in a number (white space, the minus sign). It knows more, all of them for characters
// past ASCII; 0 for those.
char32_t knownEntity(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, char32_t>, 14> entities = {{
        {"quot", '"'}, {"QUOT", '"'}, {"amp", '&'}, {"AMP", '&'}, {"lt", '<'}, {"LT", '<'}, {"gt", '>'}, {"GT", '>'},
        {"apos", '\''}, {"nbsp", 0xA0}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"minus", 0x2212}}};
    for (const auto& [entity, character] : entities)
        if (entity == name) return character;
    return 0;
}

// The character of a numeric reference's number as the layout reads it: from 128 to 159 those of
// Windows-1252.
char32_t referenceCharacter(long long number) {
    static constexpr char16_t windows1252[32] = {
        0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,  0x2039, 0x152, 0x8D,
        0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A,
        0x153,  0x9D,   0x17E,  0x178};
    if (number >= 0x80 && number < 0xA0) return windows1252[number - 0x80];
    if (number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
    return static_cast<char32_t>(number);
}

// The number of a numeric reference's digits as the layout reads it (an unsigned 32-bit number,
// with an optional '+', and in hexadecimal an optional "0x"), or -1.
long long referenceNumber(std::string_view digits, int base) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (base == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    if (digits.empty()) return -1;
    long long value = 0;
    for (const char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0 || digit >= base) return -1;
        value = value * base + digit;
        if (value > std::numeric_limits<std::uint32_t>::max()) return -1;
    }
    return value;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

EmailCSSText::EmailCSSText(std::string_view spelled) : spelled_(spelled) {
    if (spelled.find('&') == std::string_view::npos && spelled.find('\\') == std::string_view::npos) {
        text_ = spelled;
        return;
    }
    text_.reserve(spelled.size());
    spelledAt_.reserve(spelled.size() + 1);
    kinds_.reserve(spelled.size());
    decodeEscapes(decodeReferences(spelled));
    spelledAt_.push_back(static_cast<std::uint32_t>(spelled.size()));
}

// As the layout reads "&" in markup: a reference ends at a ';' within nine characters, with no
// white space before it; anything else leaves the '&' as it is.
std::vector<EmailCSSText::Character> EmailCSSText::decodeReferences(std::string_view spelled) {
    std::vector<Character> characters;
    characters.reserve(spelled.size());
    std::size_t i = 0;
    while (i < spelled.size()) {
        const char c = spelled[i];
        std::size_t semicolon = std::string_view::npos;
        if (c == '&') {
            for (std::size_t j = i + 1; j < spelled.size() && j <= i + 9; ++j) {
                if (isAsciiSpace(spelled[j]) || static_cast<unsigned char>(spelled[j]) >= 0x80) break;
                if (spelled[j] == ';') {
                    semicolon = j;
                    break;
                }
            }
        }
        const auto at = static_cast<std::uint32_t>(i);
        if (semicolon == std::string_view::npos || semicolon == i + 1) {
            characters.push_back(Character{c, Kind::Plain, at, at + 1});
            ++i;
            continue;
        }
        const std::string_view name = spelled.substr(i + 1, semicolon - i - 1);
        const auto end = static_cast<std::uint32_t>(semicolon + 1);
        Character character{0, Kind::Reference, at, end};
        if (const char32_t known = knownEntity(name)) {
            if (known < 0x80) character.byte = static_cast<char>(known);
            else character = Character{static_cast<char>(0x80), Kind::Opaque, at, end};
        } else if (name.starts_with('#')) {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const long long number = referenceNumber(name.substr(hex ? 2 : 1), hex ? 16 : 10);
            if (number < 0) {
                characters.push_back(Character{c, Kind::Plain, at, at + 1});
                ++i;
                continue;
            }
            if (number == 0) character.kind = Kind::Unreadable;
            else if (number < 0x80) character.byte = static_cast<char>(number);
            else character = Character{static_cast<char>(0x80), Kind::Opaque, at, end};
        } else if (std::all_of(name.begin(), name.end(), isAsciiAlphanumeric)) {
            // Maybe one of the layout's many names, maybe not: what it reads is not known here.
            character.kind = Kind::Unreadable;
        } else {
            characters.push_back(Character{c, Kind::Plain, at, at + 1});
            ++i;
            continue;
        }
        characters.push_back(character);
        i = semicolon + 1;
    }
    return characters;
}

// As the layout reads '\' in CSS, before anything else: up to six of the hexadecimal digits that
// follow (it looks at seven) become the character of that number when it fits in 16 bits; the
// digits after a number that does not fit are read as they are; a '\' before anything else stays.
// One white space after the digits ends the escape here (see the class).
void EmailCSSText::decodeEscapes(const std::vector<Character>& characters) {
    const auto isHex = [&](std::size_t at) {
        return at < characters.size() && characters[at].kind != Kind::Unreadable && hexDigit(characters[at].byte) >= 0;
    };
    const auto pushCharacter = [this](const Character& character) {
        push(std::string_view(&character.byte, 1), character.kind, character.spelledBegin, character.spelledEnd);
    };
    std::size_t i = 0;
    while (i < characters.size()) {
        const Character& character = characters[i];
        if (character.byte != '\\' || character.kind == Kind::Unreadable) {
            pushCharacter(character);
            ++i;
            continue;
        }
        const std::size_t hexStart = i + 1;
        std::size_t count = 0;
        while (count < 7 && isHex(hexStart + count)) ++count;
        const std::size_t used = std::min<std::size_t>(count, 6);
        unsigned long code = 0;
        for (std::size_t k = 0; k < used; ++k) code = code * 16 + hexDigit(characters[hexStart + k].byte);
        if (used == 0 || code > 0xFFFF) {
            pushCharacter(character);
            i = hexStart;
            continue;
        }
        std::size_t after = hexStart + used;
        if (after < characters.size() && characters[after].kind != Kind::Unreadable) {
            const char next = characters[after].byte;
            if (next == '\r' && after + 1 < characters.size() && characters[after + 1].byte == '\n' &&
                characters[after + 1].kind != Kind::Unreadable)
                after += 2;
            else if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f')
                ++after;
        }
        const std::size_t spelledEnd = characters[after - 1].spelledEnd;
        if (code == 0) {
            push(std::string_view("\0", 1), Kind::Unreadable, character.spelledBegin, spelledEnd);
        } else {
            std::string bytes;
            appendUtf8(bytes, static_cast<char32_t>(code));
            push(bytes, Kind::Escaped, character.spelledBegin, spelledEnd);
        }
        i = after;
    }
}

// A character of several bytes is spelled at its first; the others have no spelling of their own.
void EmailCSSText::push(std::string_view bytes, Kind kind, std::size_t spelledBegin, std::size_t spelledEnd) {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        text_ += bytes[k];
        spelledAt_.push_back(static_cast<std::uint32_t>(k == 0 ? spelledBegin : spelledEnd));
        kinds_.push_back(static_cast<std::uint8_t>(kind));
    }
}

bool EmailCSSText::hasEscapes(std::size_t begin, std::size_t end) const {
    if (kinds_.empty()) return false;
    for (std::size_t i = begin; i < end; ++i)
        if (kindAt(i) == Kind::Escaped) return true;
    return false;
}

// Read again from its spelling: a numeric reference, or a known name.
char32_t EmailCSSText::opaqueCharacter(std::size_t at) const {
    const std::size_t from = spelledAt(at);
    // Past the '&', before the ';'.
    const std::string_view name = spelled_.substr(from + 1, spelledAt(at + 1) - from - 2);
    if (!name.starts_with('#')) return knownEntity(name);
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    return referenceCharacter(referenceNumber(name.substr(hex ? 2 : 1), hex ? 16 : 10));
}

bool EmailCSSText::appendCharacters(std::u32string& out, std::size_t begin, std::size_t end) const {
    const std::size_t written = out.size();
    const auto continues = [&](std::size_t at) {
        return at < end && kindAt(at) != Kind::Opaque && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80;
    };
    for (std::size_t i = begin; i < end;) {
        if (isUnreadable(i)) {
            out.resize(written);
            return false;
        }
        const auto byte = static_cast<unsigned char>(text_[i]);
        if (kindAt(i) == Kind::Opaque) {
            out += opaqueCharacter(i++);
            continue;
        }
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        std::size_t k = 1;
        while (k < length && continues(i + k)) ++k;
        if (length == 0 || k < length) {
            out += U'\uFFFD';
            i += k;
            continue;
        }
        char32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text_[i + k]) & 0x3F);
        out += code;
        i += length;
    }
    return true;
}

void EmailCSSText::appendSpelled(std::string& out, std::size_t begin, std::size_t end) const {
    const std::size_t from = spelledAt(begin);
    out.append(spelled_.substr(from, spelledAt(end) - from));
}

bool EmailCSSText::appendRead(std::string& out, std::size_t begin, std::size_t end) const {
    const std::size_t written = out.size();
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text_[i];
        if (isUnreadable(i)) {
            out.resize(written);
            return false;
        }
        switch (kindAt(i)) {
        case Kind::Unreadable:
        case Kind::Reference:
        case Kind::Opaque:
            appendSpelled(out, i, i + 1);
            break;
        case Kind::Plain:
        case Kind::Escaped:
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else out += c;
            break;
        }
    }
    return true;
}

}  // namespace vantrel
