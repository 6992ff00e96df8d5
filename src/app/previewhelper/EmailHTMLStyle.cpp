#include "app/previewhelper/EmailHTMLStyle.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/previewhelper/EmailCSSDeclarations.h"
#include "app/previewhelper/EmailCSSLexing.h"
#include "app/previewhelper/EmailCSSText.h"
#include "app/previewhelper/EmailLayoutNumber.h"

namespace vantrel {

using namespace emailcss;

namespace {

using Bounds = EmailHTMLLengthBounds;

// The largest magnitudes an attribute takes: in pixels, and in percent.
struct AttributeBound {
    double pixels;
    double percent;
};

// Past the '}' that closes the block opened at `open` (a '{'), or the end.
std::size_t blockEnd(std::string_view css, std::size_t open) {
    int depth = 0;
    std::size_t i = open;
    while (i < css.size()) {
        const char c = css[i];
        if (c == '"' || c == '\'') {
            i = stringEnd(css, i);
            continue;
        }
        if (startsComment(css, i)) {
            i = commentEnd(css, i);
            continue;
        }
        if (c == '{') ++depth;
        else if (c == '}' && --depth == 0) return i + 1;
        ++i;
    }
    return css.size();
}

// The first of `stops` at `at` or later outside strings, comments, brackets and parentheses.
std::size_t findOutside(std::string_view text, std::size_t at, std::string_view stops) {
    int nesting = 0;
    std::size_t i = at;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = stringEnd(text, i);
            continue;
        }
        if (startsComment(text, i)) {
            i = commentEnd(text, i);
            continue;
        }
        if (nesting == 0 && stops.find(c) != std::string_view::npos) return i;
        if (c == '(' || c == '[') ++nesting;
        else if ((c == ')' || c == ']') && nesting > 0) --nesting;
        ++i;
    }
    return std::string_view::npos;
}

std::vector<std::string_view> selectorsOf(std::string_view prelude) {
    std::vector<std::string_view> selectors;
    std::size_t at = 0;
    while (at <= prelude.size()) {
        const std::size_t comma = findOutside(prelude, at, ",");
        const std::size_t end = comma == std::string_view::npos ? prelude.size() : comma;
        selectors.push_back(trimmed(prelude.substr(at, end - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return selectors;
}

// The compound parts of a selector, or none when it uses a sibling combinator.
std::vector<std::string_view> compoundsOf(std::string_view selector, bool* siblings) {
    std::vector<std::string_view> parts;
    *siblings = false;
    std::size_t at = 0;
    while (at < selector.size()) {
        while (at < selector.size() && (isSpace(selector[at]) || selector[at] == '>')) ++at;
        if (at >= selector.size()) break;
        if (selector[at] == '+' || selector[at] == '~') {
            *siblings = true;
            return {};
        }
        const std::size_t end = std::min(findOutside(selector, at, " \t\n\r\f>+~"), selector.size());
        parts.push_back(selector.substr(at, end - at));
        at = end;
    }
    return parts;
}

EmailStyleSubject subjectOf(std::string_view compound) {
    EmailStyleSubject subject;
    std::size_t i = 0;
    // The layout reads a '\\' in a name as its next character, whatever it is.
    const auto identifier = [&] {
        std::string name;
        while (i < compound.size() && (isIdentifierCharacter(compound[i]) || compound[i] == '\\')) {
            if (compound[i] == '\\' && i + 1 < compound.size()) ++i;
            name += compound[i++];
        }
        return name;
    };
    if (i < compound.size() && compound[i] == '*') ++i;
    else subject.name = lowered(identifier());
    while (i < compound.size()) {
        const char c = compound[i++];
        if (c == '.') subject.classes.push_back(lowered(identifier()));
        else if (c == '#') subject.id = lowered(identifier());
        else if (c == '[' || c == '(') {
            // Attribute conditions and pseudo-class arguments pick out no fewer: not looked at.
            const std::size_t end = findOutside(compound, i, c == '[' ? "]" : ")");
            i = end == std::string_view::npos ? compound.size() : end + 1;
        }
    }
    return subject;
}

// Where one rule lies in a style sheet's text: its prelude is [preludeBegin, open), the inside of its
// block [open + 1, innerEnd).
struct RuleSpan {
    std::size_t preludeBegin = 0;
    std::size_t open = 0;
    std::size_t innerEnd = 0;
};

// The next rule of `css` from `i` on, past stray '}' and ';', comments and at-rules without a
// block, with `i` moved past it; nothing when no block follows. White space between rules goes to
// `space`.
template <typename Space>
std::optional<RuleSpan> nextRule(std::string_view css, std::size_t& i, Space space) {
    while (i < css.size()) {
        if (isSpace(css[i])) {
            space(css[i++]);
            continue;
        }
        if (css[i] == '}' || css[i] == ';') {
            ++i;
            continue;
        }
        if (startsComment(css, i)) {
            i = commentEnd(css, i);
            continue;
        }
        const std::size_t open = findOutside(css, i, css[i] == '@' ? "{;" : "{");
        if (open == std::string_view::npos) {
            i = css.size();
            return std::nullopt;
        }
        if (css[open] == ';') {
            i = open + 1;
            continue;
        }
        const std::size_t blockStop = blockEnd(css, open);
        const RuleSpan rule{i, open, std::max(blockStop - 1, open + 1)};
        i = blockStop;
        return rule;
    }
    return std::nullopt;
}

// Past the at-keyword that starts `prelude` ('@' and a name), or 0 when it does not start with one.
std::size_t atKeywordEnd(std::string_view prelude) {
    if (!prelude.starts_with('@')) return 0;
    std::size_t i = 1;
    while (i < prelude.size() && isIdentifierCharacter(prelude[i])) ++i;
    return i;
}

// Whether `prelude` opens a @media block: its at-keyword is "media" whole, not "@mediaX".
bool isMediaPrelude(std::string_view prelude) {
    const std::size_t end = atKeywordEnd(prelude);
    return end > 0 && equalsIgnoringCase(prelude.substr(1, end - 1), "media");
}

// Calls `rule(prelude, block)` for each rule of `css` outside at-rules, and of @media blocks.
template <typename Rule>
void forEachRule(std::string_view css, Rule rule, int depth = 0) {
    std::size_t i = 0;
    while (const std::optional<RuleSpan> span = nextRule(css, i, [](char) {})) {
        const std::string_view prelude = css.substr(span->preludeBegin, span->open - span->preludeBegin);
        const std::string_view inner = css.substr(span->open + 1, span->innerEnd - span->open - 1);
        if (prelude.starts_with('@')) {
            if (depth == 0 && isMediaPrelude(prelude)) forEachRule(inner, rule, depth + 1);
        } else {
            rule(prelude, inner);
        }
    }
}

// The prelude [begin, end) of a rule as the layout reads it, comments as the spaces they read as;
// nothing when it holds a character that could not be written back as read.
std::optional<std::string> readPrelude(const EmailCSSText& css, std::size_t begin, std::size_t end) {
    const std::string& text = css.text();
    std::string read;
    read.reserve(end - begin);
    for (std::size_t i = begin; i < end;) {
        if (css.isUnreadable(i) || css.isOpaque(i)) return std::nullopt;
        if (startsComment(text, i)) {
            read += ' ';
            i = std::min(commentEnd(std::string_view(text).substr(0, end), i), end);
        } else {
            read += text[i++];
        }
    }
    return read;
}

// Whether a selector, or the media list of @media, reads the same here and to the layout: no
// escape the layout reads as part of a name, no character that ends or starts something else, and
// quoted values closed on their line. Nothing in it is a function (url(), a pseudo-class's
// arguments), or could read as one: a '(' follows no name, and no quoted value holds one.
bool preludeUnderstood(std::string_view prelude) {
    for (std::size_t i = 0; i < prelude.size(); ++i) {
        const char c = prelude[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = prelude.find(c, i + 1);
            if (close == std::string_view::npos) return false;
            const std::string_view quoted = prelude.substr(i + 1, close - i - 1);
            if (quoted.find_first_of("\n\r\f\\()") != std::string_view::npos) return false;
            i = close;
        } else if (c == '(' && i > 0 && isIdentifierCharacter(prelude[i - 1])) {
            return false;
        } else if (std::string_view("{};@&<\\/`").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ||
                   c == 0x7f) {
            if (!isSpace(c)) return false;
        }
    }
    return true;
}

// An attribute's value without the ASCII white space the layout passes over at either end: a
// vertical tab too.
std::string_view attributeTrimmed(std::string_view value) {
    const auto isTrimmed = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!value.empty() && isTrimmed(value.front())) value.remove_prefix(1);
    while (!value.empty() && isTrimmed(value.back())) value.remove_suffix(1);
    return value;
}

// A length as the layout reads it from an attribute.
struct AttributeLength {
    double number;
    bool percent;
};

// Whether the byte `c` of an attribute value is, or is part of, a reference once the rewrite has
// written the value out: it writes '"', '<' and '>' as references, so a value holding one is judged
// as spelled with references, as the rewrite will read it the next time.
bool writtenAsReference(char c) {
    return c == '&' || c == '"' || c == '<' || c == '>' || isPastAscii(c);
}

// What the layout reads from the length attribute `value` (as the rewrite holds it: references to
// characters past ASCII still spelled): the whole value as a number (see layoutNumber), "1.e9",
// " 4", "\u3000" "4" and "&nbsp;4" alike; or, for a width or a height, a number and a '%' after it
// ("50 %"), taken so for any attribute here. Nothing when it reads none, or when the value holds
// a reference whose character is not known here.
std::optional<AttributeLength> attributeLength(std::string_view value) {
    // No number holds a backslash, which would read here as an escape.
    if (value.find('\\') != std::string_view::npos) return std::nullopt;
    const EmailCSSText read(value);
    std::u32string characters;
    if (!read.appendCharacters(characters, 0, read.size())) return std::nullopt;
    if (const std::optional<double> number = layoutNumber(characters)) return AttributeLength{*number, false};
    std::u32string_view share = characters;
    while (!share.empty() && isLayoutSpace(share.front())) share.remove_prefix(1);
    while (!share.empty() && isLayoutSpace(share.back())) share.remove_suffix(1);
    if (!share.ends_with(U'%')) return std::nullopt;
    share.remove_suffix(1);
    if (const std::optional<double> number = layoutNumber(share)) return AttributeLength{*number, true};
    return std::nullopt;
}

// The length attribute `value` with a length past `bound` brought down to it, and left out (empty)
// when it would read as infinite or not a number. What the layout reads as no length stays as it
// is. A value spelled with references or characters past ASCII is written only as spelled: kept
// where it reads as a length within the bound ("&nbsp;4"), and else left out.
std::string boundLength(std::string_view value, const AttributeBound& bound) {
    const bool plain = std::none_of(value.begin(), value.end(), writtenAsReference);
    const std::optional<AttributeLength> length = attributeLength(value);
    if (!length) return plain ? std::string(value) : std::string();
    const double limit = length->percent ? bound.percent : bound.pixels;
    if (std::abs(length->number) <= limit) return std::string(value);
    if (!plain || !std::isfinite(length->number)) return std::string();
    std::string out;
    appendNumber(out, std::signbit(length->number) ? -limit : limit);
    if (length->percent) out += '%';
    return out;
}

// The count attribute `value` (a span, a font size) with a number past `bound` brought down to it.
// The layout reads a count as a whole number; here the number at the start is read, as a decimal
// with an exponent, and what follows is a unit. A value it could read as infinite or not a number
// is no count. It passes over white space at either end, Unicode white space and references to it
// ("&nbsp;", "&#12288;") included, and reads some signs past ASCII: a value holding a reference
// left unread here or a character past ASCII is not followed, and left out.
std::string boundCount(std::string_view value, const AttributeBound& bound) {
    const std::string_view text = attributeTrimmed(value);
    if (std::any_of(text.begin(), text.end(), writtenAsReference)) return std::string();
    const std::size_t end = numberEnd(text, 0);
    if (end == 0) {
        // Read as a number, "inf" and "nan" would be one.
        const std::string word = lowered(text.substr(text.starts_with('+') || text.starts_with('-') ? 1 : 0, 3));
        return word == "inf" || word == "nan" ? std::string() : std::string(value);
    }
    const std::string_view unit = attributeTrimmed(text.substr(end));
    const bool percent = unit.starts_with('%');
    const double number = parsedNumber(text.substr(0, end));
    const double limit = percent ? bound.percent : bound.pixels;
    if (std::isfinite(number) && std::abs(number) <= limit) return std::string(value);
    std::string out;
    appendNumber(out, std::signbit(number) ? -limit : limit);
    if (percent) out += '%';
    return out;
}

// Appends text read from a style sheet so that the layout reads it as it is.
void appendAsRead(std::string& out, std::string_view read) {
    for (const char c : read) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
}

}  // namespace

std::string boundStyleDeclarations(std::string_view declarations) {
    const EmailCSSText css(declarations);
    std::string out;
    out.reserve(declarations.size());
    appendBoundedDeclarations(css, 0, css.size(), out);
    return out;
}

void EmailStyleAttributes::append(std::string_view declarations) {
    const EmailCSSText css(declarations);
    std::string bounded;
    bounded.reserve(declarations.size());
    bool open = false;
    appendBoundedDeclarations(css, 0, css.size(), bounded, &open);
    // Known from what was written, not from its last character: "&quot;" ends in no ';'.
    const bool blank = trimmed(bounded).empty();
    if (open_ && !blank) text_ += ';';
    text_ += bounded;
    if (!blank) open_ = open;
}

bool declaresNegativeMargin(std::string_view declarations) {
    const EmailCSSText css(declarations);
    return declaresNegativeMargin(css, 0, css.size());
}

bool declaresPreformattedText(std::string_view declarations) {
    const EmailCSSText css(declarations);
    return declaresPreformattedText(css, 0, css.size());
}

std::string boundLengthAttribute(std::string_view element, std::string_view name, std::string_view value) {
    const bool image = element == "img";
    if (name == "width") return boundLength(value, {image ? Bounds::kImageSide : Bounds::kWidth, 100});
    if (name == "height") return boundLength(value, {image ? Bounds::kImageSide : Bounds::kHeight, 100});
    if (name == "cellpadding" || name == "cellspacing" || name == "border" || name == "hspace" || name == "vspace" ||
        name == "marginwidth" || name == "marginheight" || name == "leftmargin" || name == "topmargin" ||
        name == "rightmargin" || name == "bottommargin" || (name == "size" && element == "hr"))
        return boundLength(value, {Bounds::kBox, 25});
    if (name == "colspan" || name == "rowspan" || name == "span")
        return boundCount(value, {Bounds::kSpan, Bounds::kSpan});
    if (name == "size" && element == "font") return boundCount(value, {7, 7});
    return std::string(value);
}

bool mayGivePicture(std::string_view source) {
    // The layout's URLs pass over white space; the scheme is read in any case.
    std::string scheme;
    for (std::size_t i = 0; i < source.size() && scheme.size() < 5; ++i)
        if (!isSpace(source[i])) scheme += lower(source[i]);
    return scheme == "data:";
}

long long emailImageArea(bool picture, std::string_view width, std::string_view height) {
    const double most = picture ? Bounds::kImageSide : Bounds::kImagePlaceholderSide;
    const auto side = [&](std::string_view name, std::string_view declared) {
        // A side that does not read as a number is the picture's own.
        const std::optional<AttributeLength> length = attributeLength(boundLengthAttribute("img", name, declared));
        if (!length || length->percent) return most;
        return std::clamp(std::ceil(length->number), 0.0, most);
    };
    return static_cast<long long>(side("width", width) * side("height", height));
}

bool EmailStyleSubject::matches(std::string_view elementName, std::string_view classAttribute, std::string_view idAttribute) const {
    if (!name.empty() && name != elementName) return false;
    if (!id.empty() && !equalsIgnoringCase(id, trimmed(idAttribute))) return false;
    for (const std::string& wanted : classes) {
        bool found = false;
        std::size_t at = 0;
        while (!found && at < classAttribute.size()) {
            while (at < classAttribute.size() && isSpace(classAttribute[at])) ++at;
            std::size_t end = at;
            while (end < classAttribute.size() && !isSpace(classAttribute[end])) ++end;
            found = end > at && equalsIgnoringCase(wanted, classAttribute.substr(at, end - at));
            at = end;
        }
        if (!found) return false;
    }
    return true;
}

bool EmailStyleSubjects::matches(std::string_view elementName, std::string_view classAttribute,
                                 std::string_view idAttribute) const {
    if (everything) return true;
    return std::any_of(subjects.begin(), subjects.end(),
                       [&](const EmailStyleSubject& subject) { return subject.matches(elementName, classAttribute, idAttribute); });
}

void EmailStyleSubjects::add(EmailStyleSubject subject) {
    if (everything) return;
    subjects.push_back(std::move(subject));
    if (subjects.size() <= kMaxSubjects) return;
    everything = true;
    subjects.clear();
}

void EmailTextSizes::raiseTo(const EmailTextSizes& other) {
    const auto raise = [](std::optional<double>& size, const std::optional<double>& to) {
        if (to && (!size || *to > *size)) size = to;
    };
    raise(fontSize, other.fontSize);
    fontSizeNamed = fontSizeNamed || other.fontSizeNamed;
    fontShorthand = fontShorthand || other.fontShorthand;
    raise(letterSpacing, other.letterSpacing);
    raise(letterSpacingEms, other.letterSpacingEms);
    raise(wordSpacing, other.wordSpacing);
    raise(lineHeight, other.lineHeight);
    raise(lineHeightFactor, other.lineHeightFactor);
}

bool EmailTextSizes::empty() const {
    return !fontSize && !letterSpacing && !letterSpacingEms && !wordSpacing && !lineHeight && !lineHeightFactor;
}

EmailTextSizes declaredTextSizes(std::string_view declarations) {
    const EmailCSSText css(declarations);
    return declaredTextSizes(css, 0, css.size());
}

EmailTextSizes EmailStyleSheetReach::sizesOf(std::string_view elementName, std::string_view classAttribute,
                                             std::string_view idAttribute) const {
    if (everythingSized) return largest;
    EmailTextSizes sizes;
    for (const auto& [subject, set] : sized)
        if (subject.matches(elementName, classAttribute, idAttribute)) sizes.raiseTo(set);
    return sizes;
}

void EmailStyleSheetReach::addFrom(std::string_view spelled) {
    const EmailCSSText css(spelled);
    const std::string_view text = css.text();
    // Property names are read in any case; most sheets declare none of these.
    static constexpr std::string_view properties[] = {"white-space", "float", "font", "spacing", "line-height", "margin"};
    if (std::none_of(std::begin(properties), std::end(properties), [&](std::string_view property) {
            return std::search(text.begin(), text.end(), property.begin(), property.end(),
                               [](char a, char b) { return lower(a) == b; }) != text.end();
        }))
        return;
    forEachRule(text, [&](std::string_view prelude, std::string_view block) {
        const auto at = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - text.data()); };
        const std::size_t begin = at(block);
        const std::size_t end = begin + block.size();
        const bool keepsLineFeeds = declaresPreformattedText(css, begin, end);
        const bool floats = declaresFloat(css, begin, end);
        const bool negativeMargin = declaresNegativeMargin(css, begin, end);
        const EmailTextSizes sizes = declaredTextSizes(css, begin, end);
        if (!keepsLineFeeds && !floats && !negativeMargin && sizes.empty()) return;
        // A prelude that cannot be read picks out nothing the layout sees: it is not written out.
        const std::optional<std::string> read = readPrelude(css, at(prelude), at(prelude) + prelude.size());
        if (!read) return;
        for (const std::string_view selector : selectorsOf(*read)) {
            // The part after the last combinator.
            std::size_t start = 0;
            for (std::size_t stop = findOutside(selector, 0, " \t\n\r\f>+~"); stop != std::string_view::npos;
                 stop = findOutside(selector, stop + 1, " \t\n\r\f>+~"))
                start = stop + 1;
            const EmailStyleSubject subject = subjectOf(selector.substr(start));
            if (keepsLineFeeds) preformatted.add(subject);
            if (floats) floating.add(subject);
            if (negativeMargin) negativeMargins.add(subject);
            if (sizes.empty()) continue;
            largest.raiseTo(sizes);
            if (everythingSized) continue;
            sized.emplace_back(subject, sizes);
            if (sized.size() > EmailStyleSubjects::kMaxSubjects) {
                everythingSized = true;
                sized.clear();
            }
        }
    });
}

EmailStyleSheets::EmailStyleSheets(long elements)
    : unitsLeft_(std::min(kMaxUnits, kMaxMatching / std::max(elements, 1L))) {}

std::string EmailStyleSheets::bound(std::string_view spelled) {
    const EmailCSSText css(spelled);
    std::string out;
    out.reserve(spelled.size());
    boundRules(css, 0, css.size(), out, 0);
    return out;
}

void EmailStyleSheets::boundRules(const EmailCSSText& css, std::size_t begin, std::size_t end, std::string& out, int depth) {
    // Every position is in the text as read; nothing past `end` is looked at.
    const std::string_view text = std::string_view(css.text()).substr(0, end);
    std::size_t i = begin;
    // Nothing more fits once the budget is spent.
    while (unitsLeft_ > 0) {
        const std::optional<RuleSpan> span = nextRule(text, i, [&](char c) { out += c; });
        if (!span) return;
        const std::size_t preludeBegin = span->preludeBegin, open = span->open, innerEnd = span->innerEnd;
        const std::optional<std::string> prelude = readPrelude(css, preludeBegin, open);
        if (!prelude) continue;
        // As spelled when nothing in it reads otherwise.
        const bool spelled = *prelude == text.substr(preludeBegin, open - preludeBegin) && !css.hasEscapes(preludeBegin, open);
        if (prelude->starts_with('@')) {
            if (depth == 0 && isMediaPrelude(*prelude) && preludeUnderstood(prelude->substr(atKeywordEnd(*prelude)))) {
                if (spelled) css.appendSpelled(out, preludeBegin, open);
                else appendAsRead(out, *prelude);
                out += '{';
                boundRules(css, open + 1, innerEnd, out, depth + 1);
                out += '}';
            }
            continue;
        }
        std::vector<std::string_view> kept;
        const std::vector<std::string_view> selectors = selectorsOf(*prelude);
        for (const std::string_view selector : selectors) {
            bool siblings = false;
            const auto parts = compoundsOf(selector, &siblings);
            if (!siblings && !parts.empty() && static_cast<int>(parts.size()) <= kMaxSelectorParts && preludeUnderstood(selector))
                kept.push_back(selector);
        }
        std::string declarations;
        const long cost = static_cast<long>(kept.size()) + appendBoundedDeclarations(css, open + 1, innerEnd, declarations);
        if (kept.empty() || cost > unitsLeft_) continue;
        unitsLeft_ -= cost;
        if (kept.size() == selectors.size() && spelled) {
            css.appendSpelled(out, preludeBegin, open);
        } else if (kept.size() == selectors.size()) {
            appendAsRead(out, *prelude);
        } else {
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (k > 0) out += ", ";
                appendAsRead(out, kept[k]);
            }
            out += ' ';
        }
        out += '{';
        out += declarations;
        out += '}';
    }
}

}  // namespace vantrel
