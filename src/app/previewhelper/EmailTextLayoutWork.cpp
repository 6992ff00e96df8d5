#include "app/previewhelper/EmailTextLayoutWork.h"

#include <algorithm>
#include <array>
#include <optional>

#include <QChar>

namespace vantrel {

namespace {

// White space the layout breaks a line at. A carriage return is not: preformatted text drops it.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Elements whose tags end a word: each starts a block, a cell or a line of its own.
bool endsWord(std::string_view name) {
    static constexpr std::array<std::string_view, 31> names = {
        "p",  "div", "li", "tr", "td", "th", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol",
        "dl", "dt",  "dd", "table", "center", "address", "caption", "listing", "xmp", "br", "hr", "thead", "tbody",
        "tfoot", "body"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Past the character reference at `at` (a '&'), or `at` when the layout reads the '&' as itself:
// a reference is a name of letters, digits, '#' and '+' that a ';' ends within nine characters.
std::size_t referenceEnd(std::string_view text, std::size_t at) {
    static constexpr std::size_t kWindow = 9;
    for (std::size_t j = at + 1; j < text.size() && j - at <= kWindow; ++j) {
        const char c = text[j];
        if (c == ';') return j == at + 1 ? at : j + 1;
        if (!isAsciiAlpha(c) && !isDigit(c) && c != '#' && c != '+') return at;
    }
    return at;
}

// The code point a numeric reference's name (what comes between "&#" and ';') stands for, or 0.
char32_t referencedCodePoint(std::string_view name) {
    const bool hex = !name.empty() && (name[0] == 'x' || name[0] == 'X');
    if (hex) name.remove_prefix(1);
    char32_t value = 0;
    for (const char c : name) {
        const char lower = static_cast<char>(c | 0x20);
        const int digit = isDigit(c) ? c - '0' : hex && lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
        if (digit < 0) return 0;
        value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
    }
    return value;
}

// One character of text: its length in the markup and its code point (0 for a named reference).
struct Character {
    std::size_t length;
    char32_t codePoint;
};

Character characterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead == '&') {
        const std::size_t end = referenceEnd(text, at);
        if (end == at) return {1, '&'};
        const bool numeric = text[at + 1] == '#';
        return {end - at, numeric ? referencedCodePoint(text.substr(at + 2, end - at - 3)) : 0};
    }
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 1 || at + length > text.size()) return {1, lead < 0x80 ? lead : char32_t{0xFFFD}};
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return {1, 0xFFFD};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return {length, codePoint};
}

// Whether text may be parted between `previous` and `next` without parting what shows as one
// character: a combining mark, a joiner or a modifier, and what it joins.
bool mayPartBefore(char32_t previous, char32_t next) {
    constexpr char32_t kZeroWidthNonJoiner = 0x200C, kZeroWidthJoiner = 0x200D;
    const bool joins = QChar::isMark(next) || next == kZeroWidthNonJoiner || next == kZeroWidthJoiner ||
                       (next >= 0x1F3FB && next <= 0x1F3FF)      // skin tones
                       || (next >= 0xE0020 && next <= 0xE007F);  // emoji tags
    return !joins && previous != kZeroWidthJoiner;
}

class TextLayoutWork {
public:
    TextLayoutWork(std::string_view html, EmailTextLayoutBounds bounds) : html_(html), bounds_(bounds) {}

    // The markup bounded, or nothing when it has nothing to change.
    std::optional<std::string> run() {
        while (at_ < html_.size() && !cut_) {
            if (html_[at_] == '<') tag();
            else text();
        }
        if (copied_ == 0 && !cut_) return std::nullopt;
        if (!cut_) out_.append(html_.substr(copied_));
        return std::move(out_);
    }

    bool cut() const { return cut_; }

private:
    // At a tag as the rewrite writes it: no '>' in its quoted values, and a style sheet after its
    // start tag holds no '<' up to its end tag.
    void tag() {
        const bool closing = at_ + 1 < html_.size() && html_[at_ + 1] == '/';
        const std::size_t nameBegin = at_ + (closing ? 2 : 1);
        std::size_t nameEnd = nameBegin;
        while (nameEnd < html_.size() && (isAsciiAlpha(html_[nameEnd]) || isDigit(html_[nameEnd]))) ++nameEnd;
        const std::string_view name = html_.substr(nameBegin, nameEnd - nameBegin);
        const std::size_t gt = html_.find('>', nameEnd);
        at_ = gt == std::string_view::npos ? html_.size() : gt + 1;
        if (name == "style" && !closing) at_ = std::min(html_.find('<', at_), html_.size());
        if (name == "table") tables_ = std::max(0, tables_ + (closing ? -1 : 1));
        if (endsWord(name)) word_ = 0;
    }

    void text() {
        const char c = html_[at_];
        const bool wordBreak = html_.substr(at_, kEmailWordBreak.size()) == kEmailWordBreak;
        if (isWhiteSpace(c) || wordBreak) {
            word_ = 0;
            previous_ = ' ';
            // The zero-width spaces put in are not counted, so that they count for nothing when
            // this is read again.
            if (!wordBreak) countPasses();
            at_ += wordBreak ? kEmailWordBreak.size() : 1;
            return;
        }
        const Character character = characterAt(html_, at_);
        const bool mayPart = mayPartBefore(previous_, character.codePoint);
        if (passes_ >= bounds_.maxCharacterPasses && mayPart) {
            out_.append(html_.substr(copied_, at_ - copied_));
            copied_ = at_;
            cut_ = true;
            return;
        }
        if (word_ >= bounds_.maxWordLength && mayPart) {
            out_.append(html_.substr(copied_, at_ - copied_));
            out_.append(kEmailWordBreak);
            copied_ = at_;
            word_ = 0;
        }
        ++word_;
        countPasses();
        previous_ = character.codePoint;
        at_ += character.length;
    }

    void countPasses() { passes_ += 1LL << std::min(tables_, 16); }

    std::string_view html_;
    EmailTextLayoutBounds bounds_;
    std::size_t at_ = 0;
    std::string out_;
    // How much of html_ is in out_.
    std::size_t copied_ = 0;
    int tables_ = 0;
    long long word_ = 0;
    long long passes_ = 0;
    char32_t previous_ = 0;
    bool cut_ = false;
};

}  // namespace

std::string boundTextLayoutWork(std::string html, EmailTextLayoutBounds bounds, bool* cut) {
    TextLayoutWork work(html, bounds);
    std::optional<std::string> bounded = work.run();
    if (cut) *cut = work.cut();
    return bounded ? std::move(*bounded) : std::move(html);
}

}  // namespace vantrel
