#include "app/previewhelper/EmailTextLayoutWork.h"

#include "app/previewhelper/EmailHTMLReferences.h"
#include "app/previewhelper/EmailHTMLStyle.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

namespace vantrel {

namespace {

// White space the layout breaks a line at. A carriage return is not: preformatted text drops it.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Start tags after which the layout starts a new line, even for an element with nothing in it and
// whatever follows. Not those of tbody, thead, tfoot, address, listing and xmp, which the layout
// shows as it shows a span, nor an empty table; nor tr, ul or ol, whose line an element before the
// next text (an empty one too) takes back. No end tag: after any, the line goes on where an
// element comes before the next text.
bool startTagEndsWord(std::string_view name) {
    static constexpr std::array<std::string_view, 22> names = {
        "p",  "div", "li", "td", "th", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "dl", "dt", "dd",
        "center", "caption", "br", "hr", "body", "plaintext"};
    return isOneOf(name, names);
}

// Tags after which the layout drops white space that no text comes before: those that end a word,
// the parts of tables and lists, and the end tags of blocks (but a div's, after which the line
// its last text is on goes on).
bool dropsWhiteSpaceAfter(std::string_view name, bool closing) {
    static constexpr std::array<std::string_view, 7> parts = {"table", "tbody", "thead", "tfoot", "tr", "ul", "ol"};
    if (isOneOf(name, parts)) return true;
    return closing ? name != "div" && startTagEndsWord(name) : startTagEndsWord(name);
}

bool isPreformatted(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names = {"pre", "xmp", "listing", "plaintext", "textarea"};
    return isOneOf(name, names);
}

bool isVoid(std::string_view name) {
    static constexpr std::array<std::string_view, 14> names = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
    return isOneOf(name, names);
}

// The value of the attribute `name` in a start tag as the rewrite writes it: ` name="value"`, with
// no '"' in a value.
std::string_view attributeOf(std::string_view tag, std::string_view name) {
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const std::size_t value = at + name.size() + 2;
        if (tag[at - 1] != ' ' || tag.substr(at + name.size(), 2) != "=\"") continue;
        return tag.substr(value, std::min(tag.find('"', value), tag.size()) - value);
    }
    return {};
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// Whether an image may float beside the text: aligned left or right, or with a float in its style
// (any, as the style's reading is not looked into).
bool floats(std::string_view tag) {
    std::string_view align = attributeOf(tag, "align");
    while (!align.empty() && isWhiteSpace(align.front())) align.remove_prefix(1);
    while (!align.empty() && isWhiteSpace(align.back())) align.remove_suffix(1);
    if (equalsIgnoringCase(align, "left") || equalsIgnoringCase(align, "right")) return true;
    const std::string_view style = attributeOf(tag, "style");
    for (std::size_t at = 0; at + 5 <= style.size(); ++at)
        if (equalsIgnoringCase(style.substr(at, 5), "float")) return true;
    return false;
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
constexpr char32_t kZeroWidthSpace = 0x200B;
// The character an image is in the layout's text.
constexpr char32_t kObjectReplacement = 0xFFFC;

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

void appendCodePoint(QString& text, char32_t c) {
    // A named reference, or a number that is no character, is one character all the same.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = QChar::ReplacementCharacter;
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(static_cast<char16_t>(c)));
    }
}

// Text handed to QTextBoundaryFinder in pieces of about this many UTF-16 units: enough that asking
// costs little, few enough that the work counted lags little behind the text read.
constexpr qsizetype kLinePiece = 1024;
// The grapheme clusters of a word are looked for over the characters from a known boundary on:
// past this many, the text before the last boundary is let go.
constexpr qsizetype kClusterContext = 128;

struct OpenElement {
    std::string_view name;
    bool preformatted;
};

class TextLayoutWork {
public:
    TextLayoutWork(std::string_view html, EmailTextLayoutBounds bounds, const EmailPreformattedSubjects& preformatted)
        : html_(html), bounds_(bounds), preformatted_(preformatted) {}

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
        const std::size_t begin = at_;
        const bool closing = at_ + 1 < html_.size() && html_[at_ + 1] == '/';
        const std::size_t nameBegin = at_ + (closing ? 2 : 1);
        std::size_t nameEnd = nameBegin;
        while (nameEnd < html_.size() && (isAsciiAlpha(html_[nameEnd]) || isDigit(html_[nameEnd]))) ++nameEnd;
        const std::string_view name = html_.substr(nameBegin, nameEnd - nameBegin);
        const std::size_t gt = html_.find('>', nameEnd);
        const std::size_t end = gt == std::string_view::npos ? html_.size() : gt + 1;
        const bool table = name == "table";
        const bool endsWord = !closing && startTagEndsWord(name);
        // What the text so far costs is counted at the tables it is in.
        if (endsWord || table) countLineBreaks();
        if (!closing) {
            if (work_ >= bounds_.maxLayoutWork) {
                copyUpTo(begin);
                cut_ = true;
                return;
            }
            work_ += EmailLayoutWork::kElement + EmailLayoutWork::kElementEachPass * passes();
            if (name == "img") {
                const bool floating = floats(html_.substr(begin, end - begin));
                work_ += floating ? EmailLayoutWork::kFloatingImage + EmailLayoutWork::kFloatingImageEachPass * passes()
                                  : EmailLayoutWork::kImage + EmailLayoutWork::kImageEachPass * passes();
                // An image is a character of text to the layout: white space after it is kept, and
                // it stands between the clusters on either side.
                lineStart_ = false;
                inWhiteSpace_ = false;
                appendToWord(kObjectReplacement);
                appendCodePoint(line_, kObjectReplacement);
            }
        }
        at_ = end;
        if (name == "style" && !closing) at_ = std::min(html_.find('<', at_), html_.size());
        if (table) tables_ = std::max(0, tables_ + (closing ? -1 : 1));
        if (endsWord) {
            endWord();
            // The layout lays out each line on its own: a run of joining characters ends with it.
            joined_ = 0;
        }
        if (dropsWhiteSpaceAfter(name, closing)) lineStart_ = true;
        if (closing) close(name);
        else if (!isVoid(name) && name != "style") open(name, html_.substr(begin, end - begin));
    }

    void open(std::string_view name, std::string_view tag) {
        const bool outer = !open_.empty() && open_.back().preformatted;
        const std::string_view style = attributeOf(tag, "style");
        const bool preformatted = outer || isPreformatted(name) || (!style.empty() && declaresPreformattedText(style)) ||
                                  preformatted_.matches(name, attributeOf(tag, "class"), attributeOf(tag, "id"));
        open_.push_back({name, preformatted});
    }

    // The rewrite ends its elements innermost first; an end tag of none open ends nothing.
    void close(std::string_view name) {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (it->name != name) continue;
            open_.erase(std::next(it).base(), open_.end());
            return;
        }
    }

    bool preformatted() const { return !open_.empty() && open_.back().preformatted; }

    void text() {
        const char c = html_[at_];
        if (html_.substr(at_, kEmailWordBreak.size()) == kEmailWordBreak) {
            // The zero-width spaces put in count for nothing but the place to break they are, so
            // that they count the same when this is read again; a run of joining characters goes
            // on through them.
            endWord();
            appendCodePoint(line_, kZeroWidthSpace);
            previous_ = ' ';
            at_ += kEmailWordBreak.size();
            return;
        }
        if (isWhiteSpace(c)) {
            whiteSpace(c);
            ++at_;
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

    // White space the layout collapses counts once for a run, and not at all where the layout
    // drops it: at the start of a block and between the parts of a table.
    void whiteSpace(char c) {
        const bool kept = preformatted() || (!lineStart_ && !inWhiteSpace_);
        inWhiteSpace_ = true;
        if (!kept) return;
        endWord();
        joined_ = 0;
        previous_ = ' ';
        work_ += EmailLayoutWork::kCharacter;
        line_.append(QChar(preformatted() ? c : ' '));
        if (line_.size() >= kLinePiece) countLineBreaks();
    }

    // Counts the character `c` that comes at at_: false when the text ends before it, having put in
    // a place to break before it where its word is long.
    bool place(char32_t c) {
        const bool joins = joinsPrevious(c);
        const bool mayPart = !joins && previous_ != kZeroWidthJoiner;
        if (work_ >= bounds_.maxLayoutWork && mayPart) {
            copyUpTo(at_);
            cut_ = true;
            return false;
        }
        const bool startsCluster = appendToWord(c);
        // A cluster longer than any writing makes is parted all the same.
        if (word_ >= bounds_.maxWordLength && mayPart && (startsCluster || word_ >= bounds_.maxWordLength + kMostJoined)) {
            copyUpTo(at_);
            out_.append(kEmailWordBreak);
            appendCodePoint(line_, kZeroWidthSpace);
            endWord();
            appendToWord(c);
        }
        ++word_;
        work_ += EmailLayoutWork::kCharacter;
        appendCodePoint(line_, c);
        if (line_.size() >= kLinePiece) countLineBreaks();
        joined_ = extendsRun(c) ? joined_ + 1 : 0;
        previous_ = c;
        lineStart_ = false;
        inWhiteSpace_ = false;
        return true;
    }

    // Adds `c` to the word's clusters: whether a grapheme cluster starts with it, asked only where
    // the word may be parted.
    bool appendToWord(char32_t c) {
        if (cluster_.size() > kClusterContext) {
            // Only the text from a boundary on tells where the next clusters start (flags are
            // regional indicators in pairs from the first): what comes before the last is let go.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cluster_);
            finder.setPosition(cluster_.size() - 1);
            qsizetype boundary = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
            if (boundary <= 0) {
                boundary = cluster_.size() - kClusterContext / 2;
                if (cluster_.at(boundary).isLowSurrogate()) ++boundary;
            }
            cluster_.remove(0, boundary);
        }
        const qsizetype at = cluster_.size();
        appendCodePoint(cluster_, c);
        if (at == 0) return true;
        if (word_ < bounds_.maxWordLength) return false;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cluster_);
        finder.setPosition(at);
        return finder.isAtBoundary();
    }

    void endWord() {
        word_ = 0;
        cluster_.clear();
    }

    // Counts the places to break a line in the text since it last did, and the characters of long
    // words in it, at the tables it is in.
    void countLineBreaks() {
        if (line_.isEmpty()) return;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line_);
        long long breaks = 0;
        long long inLongWords = 0;
        qsizetype previous = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            if (at < line_.size()) ++breaks;
            inLongWords += std::max<long long>(0, at - previous - EmailLayoutWork::kShortWord);
            previous = at;
        }
        work_ += (breaks * EmailLayoutWork::kLineBreakEachPass + inLongWords * EmailLayoutWork::kLongWordCharacterEachPass) *
                 passes();
        line_.clear();
    }

    void copyUpTo(std::size_t end) {
        out_.append(html_.substr(copied_, end - copied_));
        copied_ = end;
    }

    long long passes() const { return 1LL << std::min(tables_, 16); }

    std::string_view html_;
    EmailTextLayoutBounds bounds_;
    const EmailPreformattedSubjects& preformatted_;
    std::size_t at_ = 0;
    std::string out_;
    // How much of html_ is in out_.
    std::size_t copied_ = 0;
    std::vector<OpenElement> open_;
    int tables_ = 0;
    long long word_ = 0;
    // The word's characters from a grapheme boundary on, and the text whose places to break are
    // still to be counted.
    QString cluster_;
    QString line_;
    // Joining characters in a row just before at_.
    long long joined_ = 0;
    long long work_ = 0;
    char32_t previous_ = 0;
    // Whether white space here would be dropped, or joins the run before it.
    bool lineStart_ = true;
    bool inWhiteSpace_ = false;
    bool cut_ = false;
};

}  // namespace

std::string boundTextLayoutWork(std::string html, EmailTextLayoutBounds bounds, const EmailPreformattedSubjects& preformatted,
                                bool* cut) {
    TextLayoutWork work(html, bounds, preformatted);
    std::optional<std::string> bounded = work.run();
    if (cut) *cut = work.cut();
    return bounded ? std::move(*bounded) : std::move(html);
}

}  // namespace vantrel
