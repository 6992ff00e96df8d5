#include "app/previewhelper/EmailTextLayoutWork.h"

#include "app/previewhelper/EmailHTMLReferences.h"
#include "app/previewhelper/EmailHTMLStyle.h"
#include "app/previewhelper/EmailLeastLayoutHeight.h"
#include "app/previewhelper/EmailWrittenTag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

namespace vantrel {

namespace {

using writtentag::attributeOf;
using writtentag::containsIgnoringCase;
using writtentag::equalsIgnoringCase;
using writtentag::forEachAttribute;
using writtentag::isOneOf;

// White space the layout breaks a line at. A carriage return is not: preformatted text drops it.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Start tags after which the layout starts a new line, even for an element with nothing in it and
// whatever follows. Not those of tbody, thead, tfoot, address, listing, xmp and plaintext, which
// the layout shows as it shows a span, nor an empty table; nor tr, ul or ol, whose line an element
// before the next text (an empty one too) takes back. No end tag: after any, the line goes on
// where an element comes before the next text.
bool startTagEndsWord(std::string_view name) {
    static constexpr std::array<std::string_view, 21> names = {
        "p",  "div", "li", "td", "th", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "dl", "dt", "dd",
        "center", "caption", "br", "hr", "body"};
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

// Elements whose text the layout sets larger than the text around it (see
// EmailTextSizes::kLargestNamedFontSize).
bool enlargesText(std::string_view name) {
    static constexpr std::array<std::string_view, 8> names = {"h1", "h2", "h3", "h4", "h5", "h6", "big", "font"};
    return isOneOf(name, names);
}

// Whether an image may float beside the text: aligned left or right by any of its align
// attributes (the layout reads each in turn, and one that does not float leaves an earlier float
// alone), with a float in its style (any, as the style's reading is not looked into), or floated
// by a rule of the style sheets.
bool floats(std::string_view tag, const EmailStyleSheetReach& sheets) {
    bool aligned = false;
    forEachAttribute(tag, "align", [&](std::string_view align) {
        while (!align.empty() && isWhiteSpace(align.front())) align.remove_prefix(1);
        while (!align.empty() && isWhiteSpace(align.back())) align.remove_suffix(1);
        aligned = aligned || equalsIgnoringCase(align, "left") || equalsIgnoringCase(align, "right");
    });
    return aligned || containsIgnoringCase(attributeOf(tag, "style"), "float") ||
           sheets.floating.matches("img", attributeOf(tag, "class"), attributeOf(tag, "id"));
}

// The width and the height the layout may give an image, in pixels: its own, or the side it is
// held to where it declares none (see emailImageArea).
std::pair<double, double> imageSides(std::string_view tag) {
    std::string_view width;
    std::string_view height;
    forEachAttribute(tag, "width", [&](std::string_view value) { width = value; });
    forEachAttribute(tag, "height", [&](std::string_view value) { height = value; });
    const bool picture = mayGivePicture(attributeOf(tag, "src"));
    return {static_cast<double>(emailImageArea(picture, width, "1")), static_cast<double>(emailImageArea(picture, "1", height))};
}

// One character of text: its length in the markup and its code point (0 for a named reference).
struct Character {
    std::size_t length;
    char32_t codePoint;
};

// A reference still open where the text ends short is one character, and may go on past it to
// stand for a mark on the character before it: it is taken for one.
Character characterAt(std::string_view text, std::size_t at, bool endsShort) {
    constexpr char32_t kCombiningGraphemeJoiner = 0x34F;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead == '&') {
        const Ampersand ampersand = readAmpersand(text, at);
        if (ampersand.reading == AmpersandReading::Open && endsShort)
            return {text.size() - at, kCombiningGraphemeJoiner};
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

// Whether `c` is of the East Asian scripts and symbols that fonts draw a full font size wide.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The width of `c`, in font sizes, at most as the fonts mail is set in draw it: the East Asian
// scripts and emoji a full size, other scripts three quarters, ASCII by the shape of the letter.
double widthInFontSizes(char32_t c) {
    if (c < 0x80) {
        if (c == ' ') return 0.32;
        if (std::string_view("iljI.,:;'|!`").find(static_cast<char>(c)) != std::string_view::npos) return 0.3;
        if (std::string_view("ftr()[]{}-\"").find(static_cast<char>(c)) != std::string_view::npos) return 0.4;
        if (std::string_view("mwMW@%").find(static_cast<char>(c)) != std::string_view::npos) return 1;
        return c >= 'A' && c <= 'Z' ? 0.75 : 0.62;
    }
    if (extendsRun(c)) return 0;
    return isWide(c) ? 1 : 0.75;
}

// The code points of `text` that end and start at `at`.
char32_t codePointBefore(const QString& text, qsizetype at) {
    if (at >= 2 && text.at(at - 1).isLowSurrogate() && text.at(at - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(at - 2), text.at(at - 1));
    return text.at(at - 1).unicode();
}
char32_t codePointAt(const QString& text, qsizetype at) {
    if (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return text.at(at).unicode();
}

// The sizes an element's text is set in, as far as they widen and heighten it: those of the
// element around it, then its own, each at the largest its style and the style sheets' rules set.
struct TextMetrics {
    double fontSize = EmailLayoutExtent::kFontSize;
    double letterSpacing = 0;
    double letterSpacingEms = 0;
    double wordSpacing = 0;
    double lineHeight = 0;
    double lineHeightFactor = 1;

    void apply(const EmailTextSizes& sizes) {
        fontSize = sizes.fontSize.value_or(fontSize);
        letterSpacing = sizes.letterSpacing.value_or(letterSpacing);
        letterSpacingEms = sizes.letterSpacingEms.value_or(letterSpacingEms);
        wordSpacing = sizes.wordSpacing.value_or(wordSpacing);
        lineHeight = sizes.lineHeight.value_or(lineHeight);
        lineHeightFactor = sizes.lineHeightFactor.value_or(lineHeightFactor);
    }
    double lineHeightPixels() const {
        return std::max(lineHeight, EmailLayoutExtent::kLineSpacing * fontSize * std::max(1.0, lineHeightFactor));
    }
    double advance(char32_t c) const {
        const double glyph = fontSize * widthInFontSizes(c);
        return glyph * (1 + letterSpacingEms) + (glyph > 0 ? letterSpacing : 0) + (c == ' ' ? wordSpacing : 0);
    }
};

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

// The run of script and direction the layout lays `c` out in, given whether the last character
// with a direction of its own ran right to left: a script's, or numbers' in right-to-left text,
// whose digits the layout places apart; for a character of no script with a direction of its own
// (a direction mark) against that direction, a run of that direction, which the next character
// of a script leaves again; none (-1) for a character that takes the run around it.
int runOf(char32_t c, bool rightToLeft) {
    constexpr int kNumbers = QChar::ScriptCount;
    constexpr int kLeftToRight = QChar::ScriptCount + 1;
    constexpr int kRightToLeft = QChar::ScriptCount + 2;
    const QChar::Direction direction = QChar::direction(c);
    if (direction == QChar::DirEN || direction == QChar::DirAN) return rightToLeft ? kNumbers : -1;
    const QChar::Script script = QChar::script(c);
    if (script == QChar::Script_Common || script == QChar::Script_Inherited || script == QChar::Script_Unknown) {
        if (direction == QChar::DirL && rightToLeft) return kLeftToRight;
        if ((direction == QChar::DirR || direction == QChar::DirAL) && !rightToLeft) return kRightToLeft;
        return -1;
    }
    return script;
}

// Whether `c` is an explicit embedding, override or isolate, or the end of one: the layout
// raises or lowers the level of the text after it, which starts a run of its own.
bool isBidiControl(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// Text handed to QTextBoundaryFinder in pieces of about this many UTF-16 units: enough that asking
// costs little, few enough that the work counted lags little behind the text read.
constexpr qsizetype kLinePiece = 1024;
// The grapheme clusters of a line are looked for over the characters from a known boundary on:
// past this many, the text before the last boundary is let go.
constexpr qsizetype kClusterContext = 128;
// The elements the characters of one grapheme cluster may stand apart in, one inside another.
constexpr int kMostElementsInACluster = 8;

struct OpenElement {
    std::string_view name;
    bool preformatted;
    TextMetrics metrics;
    EmailLeastTextSizes least;
};

// The widths of a table's text laid out unbroken: the widest row so far, the row so far (its
// cells side by side) and the cell so far (its widest line).
struct TableExtent {
    double widest = 0;
    double row = 0;
    double cell = 0;

    void endCell() {
        row += cell;
        cell = 0;
    }
    void endRow() {
        endCell();
        widest = std::max(widest, row);
        row = 0;
    }
};

class TextLayoutWork {
public:
    TextLayoutWork(std::string_view html, EmailTextLayoutBounds bounds, const EmailStyleSheetReach& sheets)
        : html_(html), bounds_(bounds), sheets_(sheets) {}

    // The markup bounded, or nothing when it has nothing to change.
    std::optional<std::string> run() {
        while (at_ < html_.size() && !cut_) {
            if (html_[at_] == '<') tag();
            else text();
        }
        if (bounds_.endsShort && !cut_) endBeforeLastCluster();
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
        const std::string_view tag = html_.substr(begin, end - begin);
        const bool table = name == "table";
        const bool endsWord = !closing && startTagEndsWord(name);
        // What the text so far costs is counted at the tables it is in.
        if (endsWord || table) countLineBreaks();
        if (!closing) {
            const bool image = name == "img";
            // Past the bounds the body ends before the first element that a grapheme cluster of
            // its text cannot run on through: one that starts a line, an image that starts a
            // cluster of its own, or one of more elements than a cluster's characters stand in.
            if (overBounds() && (endsWord || table || cluster_.isEmpty() || (image && startsCluster(kObjectReplacement)) ||
                                 elementsPending_ >= kMostElementsInACluster)) {
                cutAt(pendingCut_.value_or(begin));
                return;
            }
            if (overBounds()) {
                if (!pendingCut_) pendingCut_ = begin;
                ++elementsPending_;
            }
            work_ += EmailLayoutWork::kElement + EmailLayoutWork::kElementEachPass * passes();
            if (endsWord) {
                height_ += metrics().lineHeightPixels();
                endLine();
                if (EmailLeastLayoutHeight* least = shownLeast()) {
                    if (name == "br") least->breakLine(leastSizes());
                    else if (name == "hr") least->addRule(tag, sheets_);
                    else least->endLine();
                }
            }
            // The layout shows nothing after a link element up to the end of the element around it.
            if (name == "link") leastSizesHere().hidden = true;
            if (image) this->image(tag);
        }
        at_ = end;
        if (name == "style" && !closing) at_ = std::min(html_.find('<', at_), html_.size());
        if (table) {
            endLine();
            if (closing) closeTable();
            else openTable(tag);
        }
        if (name == "td" || name == "th") {
            endLine();
            if (!tables_.empty()) tables_.back().endCell();
            if (EmailLeastLayoutHeight* least = shownLeast()) {
                if (closing) least->endCell();
                else least->startCell(tag);
            }
        } else if (name == "tr") {
            endLine();
            if (!tables_.empty()) tables_.back().endRow();
            if (EmailLeastLayoutHeight* least = shownLeast()) {
                if (closing) least->endRow();
                else least->startRow();
            }
        } else if (closing && dropsWhiteSpaceAfter(name, true)) {
            endLine();
        }
        if (endsWord) {
            endWord();
            // The layout lays out each line on its own: a run of joining characters ends with it,
            // and so do a grapheme cluster and a run of script.
            joined_ = 0;
            cluster_.clear();
            clusterOutput_.clear();
            run_ = -1;
            rightToLeft_ = false;
        }
        if (dropsWhiteSpaceAfter(name, closing)) lineStart_ = true;
        if (closing) close(name);
        else if (!isVoid(name) && name != "style") open(name, tag);
    }

    // An image is a character of text to the layout: white space after it is kept, and it stands
    // between the clusters on either side.
    void image(std::string_view tag) {
        const bool floating = floats(tag, sheets_);
        work_ += floating ? EmailLayoutWork::kFloatingImage + EmailLayoutWork::kFloatingImageEachPass * passes()
                          : EmailLayoutWork::kImage + EmailLayoutWork::kImageEachPass * passes();
        const auto [width, height] = imageSides(tag);
        lineWidth_ += width;
        height_ += height;
        // A floating image stands beside the lines, which it makes no higher.
        if (EmailLeastLayoutHeight* least = floating ? nullptr : shownLeast()) least->addImage(tag, bounds_.pageWidth, leastSizes());
        lineStart_ = false;
        inWhiteSpace_ = false;
        clearPendingCut();
        appendToWord(kObjectReplacement);
        appendToLine(kObjectReplacement, 0);
    }

    void open(std::string_view name, std::string_view tag) {
        const bool outer = !open_.empty() && open_.back().preformatted;
        const std::string_view style = attributeOf(tag, "style");
        const std::string_view classes = attributeOf(tag, "class");
        const std::string_view id = attributeOf(tag, "id");
        const bool preformatted = outer || isPreformatted(name) || (!style.empty() && declaresPreformattedText(style)) ||
                                  sheets_.preformatted.matches(name, classes, id);
        TextMetrics metrics = this->metrics();
        if (enlargesText(name)) metrics.fontSize = std::max(metrics.fontSize, EmailTextSizes::kLargestNamedFontSize);
        EmailTextSizes sizes = sheets_.sizesOf(name, classes, id);
        if (mayDeclareTextSizes(style)) sizes.raiseTo(declaredTextSizes(style));
        metrics.apply(sizes);
        // Read only where the bound holds the least height: it costs a second look at the sheets.
        const EmailLeastTextSizes least = countsLeastHeight() ? leastSizes().inside(name, tag, sheets_) : EmailLeastTextSizes();
        open_.push_back({name, preformatted, metrics, least});
    }

    static bool mayDeclareTextSizes(std::string_view style) {
        return containsIgnoringCase(style, "font") || containsIgnoringCase(style, "spacing") ||
               containsIgnoringCase(style, "line-height");
    }

    // The rewrite ends its elements innermost first; an end tag of none open ends nothing.
    void close(std::string_view name) {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (it->name != name) continue;
            const auto closed = std::next(it).base();
            if (countsLeastHeight() && closed != open_.begin()) {
                EmailLeastTextSizes& around = std::prev(closed)->least;
                for (auto inner = closed; inner != open_.end(); ++inner) around = around.after(inner->name);
            }
            open_.erase(closed, open_.end());
            return;
        }
    }

    bool preformatted() const { return !open_.empty() && open_.back().preformatted; }
    const TextMetrics& metrics() const {
        static const TextMetrics body;
        return open_.empty() ? body : open_.back().metrics;
    }
    const EmailLeastTextSizes& leastSizes() const { return open_.empty() ? bodyLeast_ : open_.back().least; }
    EmailLeastTextSizes& leastSizesHere() { return open_.empty() ? bodyLeast_ : open_.back().least; }
    bool countsLeastHeight() const { return bounds_.height == EmailLayoutHeight::Least; }
    // The least height, where the bound holds it and the layout shows what comes here: the markup
    // of what it hides adds no line, and no table.
    EmailLeastLayoutHeight* shownLeast() { return countsLeastHeight() && !leastSizes().hidden ? &least_ : nullptr; }

    void text() {
        const char c = html_[at_];
        if (html_.substr(at_, kEmailWordBreak.size()) == kEmailWordBreak) {
            // A zero-width space stands between two grapheme clusters.
            if (overBounds()) {
                cutAt(pendingCut_.value_or(at_));
                return;
            }
            // The zero-width spaces put in count for nothing but the place to break they are, so
            // that they count the same when this is read again; a run of joining characters goes
            // on through them.
            endWord();
            appendToWord(kZeroWidthSpace);
            appendToLine(kZeroWidthSpace, 0);
            previous_ = ' ';
            at_ += kEmailWordBreak.size();
            return;
        }
        if (isWhiteSpace(c)) {
            whiteSpace(c);
            return;
        }
        const Character character = characterAt(html_, at_, bounds_.endsShort);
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
        if (!kept) {
            ++at_;
            return;
        }
        const char32_t laidOut = preformatted() ? static_cast<char32_t>(c) : U' ';
        if (overBounds() && startsCluster(laidOut)) {
            cutAt(pendingCut_.value_or(at_));
            return;
        }
        clearPendingCut();
        endWord();
        joined_ = 0;
        previous_ = ' ';
        work_ += EmailLayoutWork::kCharacter;
        appendToWord(laidOut);
        appendToLine(laidOut, metrics().advance(U' '));
        // A line feed kept ends the line (and is a place to break, which counts its height).
        if (laidOut == '\n' || laidOut == '\f') {
            endLine();
            if (EmailLeastLayoutHeight* least = shownLeast()) least->endLine();
        }
        ++at_;
    }

    // Counts the character `c` that comes at at_: false when the text ends before it, having put in
    // a place to break before it where its word is long.
    bool place(char32_t c) {
        const bool joins = joinsPrevious(c);
        const bool mayPart = !joins && previous_ != kZeroWidthJoiner;
        // A cluster longer than any writing makes is parted all the same.
        const bool endlessCluster = word_ >= bounds_.maxWordLength + kMostJoined && mayPart;
        if (overBounds() && (startsCluster(c) || endlessCluster)) {
            cutAt(pendingCut_.value_or(at_));
            return false;
        }
        clearPendingCut();
        const bool clusterStarted = appendToWord(c);
        if (word_ >= bounds_.maxWordLength && mayPart && (clusterStarted || endlessCluster)) {
            copyUpTo(at_);
            out_.append(kEmailWordBreak);
            cluster_.chop(QChar::requiresSurrogates(c) ? 2 : 1);
            clusterOutput_.resize(static_cast<std::size_t>(cluster_.size()));
            appendToWord(kZeroWidthSpace);
            appendToLine(kZeroWidthSpace, 0);
            endWord();
            appendToWord(c);
        }
        ++word_;
        work_ += EmailLayoutWork::kCharacter;
        if (QChar::isMark(c)) work_ += markEachPass(c) * passes();
        countRun(c);
        appendToLine(c, metrics().advance(c));
        if (EmailLeastLayoutHeight* least = shownLeast()) least->addText(leastSizes());
        joined_ = extendsRun(c) ? joined_ + 1 : 0;
        previous_ = c;
        lineStart_ = false;
        inWhiteSpace_ = false;
        return true;
    }

    // What the mark `c`, laid out next, costs each pass (see EmailLayoutWork).
    long long markEachPass(char32_t c) const {
        if (QChar::isMark(previous_)) return EmailLayoutWork::kStackedMarkEachPass;
        return QChar::script(c) == QChar::Script_Inherited ? EmailLayoutWork::kInheritedMarkEachPass : 0;
    }

    // Counts a change of the run of script and direction that `c` makes. Between two characters
    // of the scripts that break anywhere, it is where a line may break already. A bidi control
    // starts or ends a run wherever it stands.
    void countRun(char32_t c) {
        if (isBidiControl(c)) {
            work_ += EmailLayoutWork::kBidiControl + EmailLayoutWork::kBidiControlEachPass * passes();
            return;
        }
        const QChar::Direction direction = QChar::direction(c);
        const int run = runOf(c, rightToLeft_);
        if (direction == QChar::DirL) rightToLeft_ = false;
        else if (direction == QChar::DirR || direction == QChar::DirAL) rightToLeft_ = true;
        if (run < 0 || run == run_) return;
        if (run_ >= 0)
            work_ += (isWide(previous_) && isWide(c) ? 0 : EmailLayoutWork::kRun) + EmailLayoutWork::kRunEachPass * passes();
        run_ = run;
    }

    // Adds `c` to the line's clusters: whether a grapheme cluster starts with it, asked only where
    // the line may be parted after a long word.
    bool appendToWord(char32_t c) {
        trimClusterContext();
        const qsizetype at = cluster_.size();
        appendCodePoint(cluster_, c);
        clusterOutput_.resize(static_cast<std::size_t>(cluster_.size()), outputSize());
        if (at == 0) return true;
        if (word_ < bounds_.maxWordLength) return false;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cluster_);
        finder.setPosition(at);
        return finder.isAtBoundary();
    }

    // Whether `c`, laid out next on the line, starts a grapheme cluster.
    bool startsCluster(char32_t c) {
        trimClusterContext();
        if (cluster_.isEmpty()) return true;
        QString next = cluster_;
        appendCodePoint(next, c);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, next);
        finder.setPosition(cluster_.size());
        return finder.isAtBoundary();
    }

    void trimClusterContext() {
        if (cluster_.size() <= kClusterContext) return;
        // Only the text from a boundary on tells where the next clusters start (flags are regional
        // indicators in pairs from the first): what comes before the last is let go.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cluster_);
        finder.setPosition(cluster_.size() - 1);
        qsizetype boundary = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        if (boundary <= 0) {
            boundary = cluster_.size() - kClusterContext / 2;
            if (cluster_.at(boundary).isLowSurrogate()) ++boundary;
        }
        cluster_.remove(0, boundary);
        clusterOutput_.erase(clusterOutput_.begin(), clusterOutput_.begin() + boundary);
    }

    // The body ends short: it ends before the grapheme cluster its line's text ends with, which
    // may go on past it, and the markup after that. A line that ended since (the cluster with it)
    // leaves nothing of its text to go on.
    void endBeforeLastCluster() {
        if (cluster_.isEmpty()) return;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cluster_);
        finder.toEnd();
        const qsizetype last = std::max<qsizetype>(0, finder.toPreviousBoundary());
        const std::size_t end = clusterOutput_[static_cast<std::size_t>(last)];
        if (end < out_.size()) out_.resize(end);
        else copyUpTo(copied_ + (end - out_.size()));
        cut_ = true;
    }

    // How long the output is with html_ copied up to at_.
    std::size_t outputSize() const { return out_.size() + (at_ - copied_); }

    void endWord() { word_ = 0; }

    void appendToLine(char32_t c, double advance) {
        const qsizetype before = line_.size();
        appendCodePoint(line_, c);
        advances_.resize(line_.size(), 0);
        advances_[before] = static_cast<float>(advance);
        lineWidth_ += advance;
        pieceLineHeight_ = std::max(pieceLineHeight_, metrics().lineHeightPixels());
        if (line_.size() >= kLinePiece) countLineBreaks();
    }

    // Counts the places to break a line in the text since it last did, and the characters of long
    // words in it, at the tables it is in; and the lines they may start, as in the narrowest
    // column, each as high as the highest text among them.
    void countLineBreaks() {
        if (line_.isEmpty()) return;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line_);
        // The work of the places to break, each pass.
        long long breaks = 0;
        long long inLongWords = 0;
        double lines = 0;
        qsizetype previous = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            if (at < line_.size())
                breaks += isWide(codePointBefore(line_, at)) && isWide(codePointAt(line_, at))
                              ? EmailLayoutWork::kWideLineBreakEachPass
                              : EmailLayoutWork::kLineBreakEachPass;
            inLongWords += std::max<long long>(0, at - previous - EmailLayoutWork::kShortWord);
            double width = 0;
            for (qsizetype k = previous; k < at; ++k) width += advances_[static_cast<std::size_t>(k)];
            lines += 1 + std::floor(width / EmailLayoutExtent::kNarrowColumn);
            previous = at;
        }
        work_ += (breaks + inLongWords * EmailLayoutWork::kLongWordCharacterEachPass) * passes();
        height_ += lines * pieceLineHeight_;
        line_.clear();
        advances_.clear();
        pieceLineHeight_ = 0;
    }

    // A line of text ends: its width is its cell's where it is the widest there.
    void endLine() {
        if (!tables_.empty()) tables_.back().cell = std::max(tables_.back().cell, lineWidth_);
        lineWidth_ = 0;
    }

    void openTable(std::string_view tag) {
        tables_.push_back({});
        if (EmailLeastLayoutHeight* least = shownLeast()) least->openTable(tag, sheets_);
    }

    // A table ends: it is a line of the cell around it, as wide as its widest row.
    void closeTable() {
        if (EmailLeastLayoutHeight* least = shownLeast()) least->closeTable();
        if (tables_.empty()) return;
        tables_.back().endRow();
        const double width = tables_.back().widest;
        tables_.pop_back();
        lineWidth_ = width;
        endLine();
    }

    // Whether a table inside a table may be wider, laid out unbroken, than the layout measures.
    bool tooWide() const {
        double inside = lineWidth_;
        for (std::size_t k = tables_.size(); k-- > 1;) {
            const TableExtent& table = tables_[k];
            inside = std::max(table.widest, table.row + std::max(table.cell, inside));
            if (inside > bounds_.maxLayoutExtent) return true;
        }
        return false;
    }

    bool overBounds() const {
        const double height = countsLeastHeight() ? least_.height() : height_;
        return work_ >= bounds_.maxLayoutWork || height > bounds_.maxLayoutExtent || (tables_.size() > 1 && tooWide());
    }

    void clearPendingCut() {
        pendingCut_.reset();
        elementsPending_ = 0;
    }

    // Ends the body at `end`: what the rewrite wrote up to there is kept.
    void cutAt(std::size_t end) {
        copyUpTo(end);
        cut_ = true;
    }

    void copyUpTo(std::size_t end) {
        out_.append(html_.substr(copied_, end - copied_));
        copied_ = end;
    }

    long long passes() const { return 1LL << std::min<std::size_t>(tables_.size(), 16); }

    std::string_view html_;
    EmailTextLayoutBounds bounds_;
    const EmailStyleSheetReach& sheets_;
    std::size_t at_ = 0;
    std::string out_;
    // How much of html_ is in out_.
    std::size_t copied_ = 0;
    std::vector<OpenElement> open_;
    // The tables open, from the outermost.
    std::vector<TableExtent> tables_;
    long long word_ = 0;
    // The line's characters from a grapheme boundary on, and the text whose places to break are
    // still to be counted, with the width of each of its UTF-16 units.
    QString cluster_;
    // Where in the output each UTF-16 unit of cluster_ starts: the body ends there without it.
    std::vector<std::size_t> clusterOutput_;
    QString line_;
    std::vector<float> advances_;
    double pieceLineHeight_ = 0;
    // The width of the line so far laid out unbroken, and the height of the body so far: as
    // estimated, and the least.
    double lineWidth_ = 0;
    double height_ = 0;
    EmailLeastLayoutHeight least_;
    EmailLeastTextSizes bodyLeast_;
    // The run of script and direction the line is in (see runOf).
    int run_ = -1;
    bool rightToLeft_ = false;
    // Joining characters in a row just before at_.
    long long joined_ = 0;
    long long work_ = 0;
    char32_t previous_ = 0;
    // Past the bounds: where the body ends should the next character start a grapheme cluster,
    // before the elements that come between it and the last character, and how many they are.
    std::optional<std::size_t> pendingCut_;
    int elementsPending_ = 0;
    // Whether white space here would be dropped, or joins the run before it.
    bool lineStart_ = true;
    bool inWhiteSpace_ = false;
    bool cut_ = false;
};

}  // namespace

std::string boundTextLayoutWork(std::string html, EmailTextLayoutBounds bounds, const EmailStyleSheetReach& sheets, bool* cut) {
    TextLayoutWork work(html, bounds, sheets);
    std::optional<std::string> bounded = work.run();
    if (cut) *cut = work.cut();
    return bounded ? std::move(*bounded) : std::move(html);
}

}  // namespace vantrel
