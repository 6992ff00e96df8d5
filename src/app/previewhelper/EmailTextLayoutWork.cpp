#include "app/previewhelper/EmailTextLayoutWork.h"

#include "app/previewhelper/EmailHTMLReferences.h"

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

// One character of text: its length in the markup and its code point (0 for a named reference).
struct Character {
    std::size_t length;
    char32_t codePoint;
};

Character characterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead == '&') {
        const Ampersand ampersand = readAmpersand(text, at);
        if (ampersand.reading != AmpersandReading::Reference) return {1, '&'};
        const std::size_t end = ampersand.semicolon + 1;
        const bool numeric = text[at + 1] == '#';
        return {end - at, numeric ? static_cast<char32_t>(referenceNumber(text.substr(at + 2, end - at - 3))) : 0};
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

constexpr char32_t kZeroWidthJoiner = 0x200D;

// Whether `c` joins the character before it: a combining mark, a joiner or a modifier.
bool joinsPrevious(char32_t c) {
    constexpr char32_t kZeroWidthNonJoiner = 0x200C;
    return QChar::isMark(c) || c == kZeroWidthNonJoiner || c == kZeroWidthJoiner ||
           (c >= 0x1F3FB && c <= 0x1F3FF)      // skin tones
           || (c >= 0xE0020 && c <= 0xE007F);  // emoji tags
}

// Whether `c` goes on the run of joining characters before it. The layout lays out a format
// character (a zero-width space, a soft hyphen, a direction mark …) as part of the character
// before it, as it does a combining mark.
bool extendsRun(char32_t c) { return joinsPrevious(c) || QChar::category(c) == QChar::Other_Format; }

// Joining characters in a row that one character takes. No writing joins more than 30 to one
// (Unicode's stream-safe bound); the layout takes the square of a longer run's length, which no
// place to break shortens: after each 30 the run goes on from a no-break space.
constexpr long long kMostJoined = 30;
constexpr char32_t kEmailMarkBaseCodePoint = 0xA0;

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
            // this is read again; a run of joining characters goes on through them.
            if (!wordBreak) {
                joined_ = 0;
                countPasses();
            }
            at_ += wordBreak ? kEmailWordBreak.size() : 1;
            return;
        }
        const Character character = characterAt(html_, at_);
        if (extendsRun(character.codePoint) && joined_ >= kMostJoined) {
            // The run goes on from a character of its own, as if the mail held one there.
            if (!place(kEmailMarkBaseCodePoint)) return;
            copyUpTo(at_);
            out_.append(kEmailMarkBase);
        }
        if (place(character.codePoint)) at_ += character.length;
    }

    // Counts the character `c` that comes at at_: false when the text ends before it, having put in
    // a place to break before it where its word is long.
    bool place(char32_t c) {
        const bool joins = joinsPrevious(c);
        const bool mayPart = !joins && previous_ != kZeroWidthJoiner;
        if (passes_ >= bounds_.maxCharacterPasses && mayPart) {
            copyUpTo(at_);
            cut_ = true;
            return false;
        }
        if (word_ >= bounds_.maxWordLength && mayPart) {
            copyUpTo(at_);
            out_.append(kEmailWordBreak);
            word_ = 0;
        }
        ++word_;
        countPasses();
        joined_ = extendsRun(c) ? joined_ + 1 : 0;
        previous_ = c;
        return true;
    }

    void copyUpTo(std::size_t end) {
        out_.append(html_.substr(copied_, end - copied_));
        copied_ = end;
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
    // Joining characters in a row just before at_.
    long long joined_ = 0;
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
