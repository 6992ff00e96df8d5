#include "app/previewhelper/EmailCSSDeclarations.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <optional>
#include <string_view>

#include "app/previewhelper/EmailCSSLexing.h"
#include "app/previewhelper/EmailCSSText.h"
#include "app/previewhelper/EmailHTMLStyle.h"

namespace vantrel {

using namespace emailcss;

namespace {

using Bounds = EmailHTMLLengthBounds;

// The properties written out: those the layout reads (its own "-qt-" ones only where they are
// harmless), and those mail commonly carries that the layout passes over. Vendor properties
// ("mso-", "-webkit-", "-moz-", "-ms-") are all passed over by the layout.
bool isKnownProperty(std::string_view property) {
    static constexpr std::string_view properties[] = {
        "-qt-block-indent", "-qt-list-indent", "-qt-paragraph-type",
        "background", "background-attachment", "background-clip", "background-color", "background-image",
        "background-origin", "background-position", "background-repeat", "background-size",
        "border", "border-bottom", "border-bottom-color", "border-bottom-left-radius", "border-bottom-right-radius",
        "border-bottom-style", "border-bottom-width", "border-collapse", "border-color", "border-left",
        "border-left-color", "border-left-style", "border-left-width", "border-radius", "border-right",
        "border-right-color", "border-right-style", "border-right-width", "border-spacing", "border-style",
        "border-top", "border-top-color", "border-top-left-radius", "border-top-right-radius", "border-top-style",
        "border-top-width", "border-width",
        "bottom", "box-shadow", "box-sizing", "caption-side", "clear", "color", "cursor", "direction", "display",
        "empty-cells", "float",
        "font", "font-family", "font-feature-settings", "font-kerning", "font-size", "font-stretch", "font-style",
        "font-variant", "font-variant-ligatures", "font-variant-numeric", "font-weight",
        "height", "hyphens", "left", "letter-spacing", "line-height", "list-style", "list-style-image",
        "list-style-position", "list-style-type",
        "margin", "margin-bottom", "margin-left", "margin-right", "margin-top",
        "max-height", "max-width", "min-height", "min-width", "object-fit", "opacity",
        "outline", "outline-color", "outline-offset", "outline-style", "outline-width",
        "overflow", "overflow-wrap", "overflow-x", "overflow-y",
        "padding", "padding-bottom", "padding-left", "padding-right", "padding-top",
        "page-break-after", "page-break-before", "position", "right", "table-layout",
        "text-align", "text-decoration", "text-decoration-color", "text-decoration-line", "text-decoration-style",
        "text-indent", "text-overflow", "text-rendering", "text-shadow", "text-size-adjust", "text-transform",
        "top", "unicode-bidi", "vertical-align", "visibility", "white-space", "width", "word-break",
        "word-spacing", "word-wrap", "z-index"};
    static constexpr std::string_view vendors[] = {"mso-", "-webkit-", "-moz-", "-ms-"};
    return std::find(std::begin(properties), std::end(properties), property) != std::end(properties) ||
           std::any_of(std::begin(vendors), std::end(vendors), [&](std::string_view vendor) { return property.starts_with(vendor); });
}

// The largest magnitudes one property takes: in CSS pixels, in percent, and as a bare number.
struct LengthBound {
    double pixels;
    double percent;
    double number;
};

std::optional<LengthBound> cssBoundOf(std::string_view property) {
    const auto startsWith = [&](std::string_view prefix) { return property.starts_with(prefix); };
    if (property == "font-size") return LengthBound{Bounds::kFontSize, 400, Bounds::kFontSize};
    // The shorthand's bare numbers are weights.
    if (property == "font") return LengthBound{Bounds::kFontSize, 400, 1000};
    if (property == "line-height") return LengthBound{Bounds::kLineHeight, 400, 4};
    if (property == "width" || property == "min-width" || property == "max-width" || property == "left" || property == "right")
        return LengthBound{Bounds::kWidth, 100, Bounds::kWidth};
    if (property == "height" || property == "min-height" || property == "max-height" || property == "top" || property == "bottom")
        return LengthBound{Bounds::kHeight, 100, Bounds::kHeight};
    if (startsWith("margin") || startsWith("padding") || startsWith("border") || startsWith("outline"))
        return LengthBound{Bounds::kBox, 25, Bounds::kBox};
    if (property == "text-indent") return LengthBound{Bounds::kTextIndent, 100, Bounds::kTextIndent};
    if (property == "letter-spacing" || property == "word-spacing") return LengthBound{Bounds::kSpacing, 400, Bounds::kSpacing};
    if (property == "-qt-block-indent" || property == "-qt-list-indent")
        return LengthBound{Bounds::kIndentSteps, Bounds::kIndentSteps, Bounds::kIndentSteps};
    return std::nullopt;
}

// CSS pixels per unit; viewport units count as percentages.
std::optional<double> pixelsPer(std::string_view unit) {
    static constexpr std::pair<std::string_view, double> units[] = {
        {"px", 1}, {"pt", 4.0 / 3}, {"pc", 16}, {"in", 96}, {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"q", 96 / 101.6},
        {"em", 16}, {"rem", 16}, {"ex", 8}, {"ch", 8}};
    for (const auto& [name, factor] : units)
        if (equalsIgnoringCase(unit, name)) return factor;
    return std::nullopt;
}

// Writes the number `text` with its `unit`, brought within `bound`.
void appendBounded(std::string& out, std::string_view text, std::string_view unit, const LengthBound& bound) {
    const double value = parsedNumber(text);
    double limit = bound.number;
    double scale = 1;
    std::string_view written = unit;
    if (unit == "%" || equalsIgnoringCase(unit, "vw") || equalsIgnoringCase(unit, "vh") || equalsIgnoringCase(unit, "vmin") ||
        equalsIgnoringCase(unit, "vmax")) {
        limit = bound.percent;
    } else if (!unit.empty()) {
        // An unknown unit is taken as pixels: bounded whatever it means.
        scale = pixelsPer(unit).value_or(1);
        limit = bound.pixels;
        written = "px";
    }
    if (std::isfinite(value) && std::abs(value) * scale <= limit) {
        out.append(text);
        out.append(unit);
        return;
    }
    appendNumber(out, std::signbit(value) ? -limit : limit);
    out.append(written);
}

// Whether the layout reads the name `identifier` as a length that is not finite: it takes the
// number of a length from its text, units "px", "em" and "ex" off, and reads "inf" as one.
bool readsAsInfinite(std::string_view identifier) {
    std::string name = lowered(identifier);
    if (name.size() > 2 && (name.ends_with("px") || name.ends_with("em") || name.ends_with("ex"))) name.resize(name.size() - 2);
    if (!name.empty() && (name[0] == '-' || name[0] == '+')) name.erase(0, 1);
    return name == "inf" || name == "infinity" || name == "nan";
}

// Past the ')' of the URL token whose '(' is at `open`, or npos when it is not one the layout and
// this reader read alike: a quoted string, or characters with no quote, parenthesis, escape, space
// or "/*" among them (the layout starts a comment there), then the ')'.
std::size_t urlTokenEnd(const EmailCSSText& css, std::size_t open, std::size_t end) {
    const std::string& text = css.text();
    std::size_t i = open + 1;
    while (i < end && isSpace(text[i])) ++i;
    if (i < end && (text[i] == '"' || text[i] == '\'')) {
        const char quote = text[i];
        for (++i; i < end && text[i] != quote; ++i)
            if (text[i] == '\n' || text[i] == '\r' || text[i] == '\f' || text[i] == '\\' || css.isUnreadable(i)) return std::string_view::npos;
        if (i >= end) return std::string_view::npos;
        ++i;
    } else {
        for (; i < end && !isSpace(text[i]) && text[i] != ')'; ++i) {
            const char c = text[i];
            if (c == '"' || c == '\'' || c == '(' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
                css.isUnreadable(i) || startsComment(text, i))
                return std::string_view::npos;
        }
    }
    while (i < end && isSpace(text[i])) ++i;
    return i < end && text[i] == ')' ? i + 1 : std::string_view::npos;
}

// Whether the function whose '(' is at `open` is url().
bool isUrlFunction(std::string_view text, std::size_t begin, std::size_t open) {
    std::size_t name = open;
    while (name > begin && isIdentifierCharacter(text[name - 1])) --name;
    return equalsIgnoringCase(text.substr(name, open - name), "url");
}

// Calls `piece(begin, end)` for each declaration of [begin, end): they run to the next ';' outside
// strings, comments and parentheses.
template <typename Piece>
void forEachPiece(std::string_view text, std::size_t begin, std::size_t end, Piece piece) {
    std::size_t i = begin;
    while (true) {
        std::size_t stop = i;
        int parentheses = 0;
        while (stop < end && !(text[stop] == ';' && parentheses == 0)) {
            const char c = text[stop];
            if (c == '"' || c == '\'') stop = std::min(stringEnd(text.substr(0, end), stop), end);
            else if (startsComment(text, stop)) stop = std::min(commentEnd(text.substr(0, end), stop), end);
            else {
                if (c == '(') ++parentheses;
                else if (c == ')' && parentheses > 0) --parentheses;
                ++stop;
            }
        }
        piece(i, stop);
        if (stop >= end) return;
        i = stop + 1;
    }
}

// Past the white space and comments from `at`; `comment` is set when there was one.
std::size_t spaceEnd(std::string_view text, std::size_t at, std::size_t end, bool* comment) {
    while (at < end) {
        if (isSpace(text[at])) {
            ++at;
        } else if (startsComment(text, at)) {
            *comment = true;
            at = std::min(commentEnd(text.substr(0, end), at), end);
        } else {
            break;
        }
    }
    return at;
}

// The white space of [begin, end), its comments left out.
void appendSpaces(std::string_view text, std::size_t begin, std::size_t end, std::string& out) {
    for (std::size_t i = begin; i < end;) {
        if (startsComment(text, i)) {
            i = std::min(commentEnd(text.substr(0, end), i), end);
        } else {
            if (isSpace(text[i])) out += text[i];
            ++i;
        }
    }
}

// One declaration as read.
struct Declaration {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t nameBegin = 0;
    std::size_t nameEnd = 0;
    std::size_t colon = 0;
    std::string property;  // lower case
    // Only white space and comments.
    bool blank = false;
    // A property name and a ':'.
    bool named = false;
    bool comment = false;
};

Declaration readDeclaration(const EmailCSSText& css, std::size_t begin, std::size_t end) {
    const std::string& text = css.text();
    Declaration declaration;
    declaration.begin = begin;
    declaration.end = end;
    declaration.nameBegin = spaceEnd(text, begin, end, &declaration.comment);
    if (declaration.nameBegin == end) {
        declaration.blank = true;
        return declaration;
    }
    std::size_t i = declaration.nameBegin;
    while (i < end && isIdentifierCharacter(text[i])) ++i;
    declaration.nameEnd = i;
    declaration.colon = spaceEnd(text, i, end, &declaration.comment);
    declaration.named = declaration.nameEnd > declaration.nameBegin && declaration.colon < end && text[declaration.colon] == ':';
    declaration.property = lowered(std::string_view(text).substr(declaration.nameBegin, declaration.nameEnd - declaration.nameBegin));
    return declaration;
}

// Whether the value [begin, end) reads the same here and to the layout, and holds nothing this
// reader does not follow. Where the property takes only lengths, a quoted value or a URL is not
// understood: the layout reads the length inside it.
bool valueUnderstood(const EmailCSSText& css, std::size_t begin, std::size_t end, bool lengthsOnly, bool* comment) {
    const std::string& text = css.text();
    int parentheses = 0;
    bool any = false;
    std::size_t i = begin;
    while (i < end) {
        const char c = text[i];
        if (css.isUnreadable(i)) return false;
        if (isSpace(c) || startsComment(text, i)) {
            i = spaceEnd(text, i, end, comment);
            continue;
        }
        any = true;
        if (c == '"' || c == '\'') {
            if (lengthsOnly) return false;
            std::size_t j = i + 1;
            for (; j < end && text[j] != c; ++j)
                if (text[j] == '\n' || text[j] == '\r' || text[j] == '\f' || text[j] == '\\' || css.isUnreadable(j)) return false;
            if (j >= end) return false;
            i = j + 1;
        } else if (c == '(') {
            // Only the parenthesis of a function.
            if (i == begin || !isIdentifierCharacter(text[i - 1])) return false;
            if (isUrlFunction(text, begin, i)) {
                const std::size_t close = urlTokenEnd(css, i, end);
                if (lengthsOnly || close == std::string_view::npos) return false;
                i = close;
            } else {
                ++parentheses;
                ++i;
            }
        } else if (c == ')') {
            if (parentheses == 0) return false;
            --parentheses;
            ++i;
        } else if (std::string_view("{}[];\\@<>&`").find(c) != std::string_view::npos ||
                   static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        } else {
            ++i;
        }
    }
    return any && parentheses == 0;
}

// Appends the value [begin, end) as it reads, comments left out (one that stands between two
// words as the space it reads as), and with `bound` each length outside strings and functions
// brought within it. `changed` is set when that made it differ from the text; false when it holds
// something that cannot be written.
bool appendValue(const EmailCSSText& css, std::size_t begin, std::size_t end, const LengthBound* bound, std::string& out,
                 bool* changed) {
    const std::string& text = css.text();
    const std::size_t written = out.size();
    int parentheses = 0;
    std::size_t i = begin;
    bool ok = true;
    while (ok && i < end) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const std::size_t stop = std::min(stringEnd(text.substr(0, end), i), end);
            ok = css.appendRead(out, i, stop);
            i = stop;
        } else if (startsComment(text, i)) {
            const std::size_t stop = std::min(commentEnd(text.substr(0, end), i), end);
            *changed = true;
            const bool between = out.size() > written && !isSpace(out.back()) && stop < end && !isSpace(text[stop]) &&
                                 !startsComment(text, stop);
            if (between) out += ' ';
            i = stop;
        } else if (c == '(' || c == ')') {
            parentheses = std::max(0, parentheses + (c == '(' ? 1 : -1));
            out += c;
            ++i;
        } else if (c == '#' || isAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80 ||
                   (c == '-' && i + 1 < end && !isDigit(text[i + 1]) && text[i + 1] != '.')) {
            // A colour, a name or a keyword: its digits are no length.
            std::size_t stop = i + 1;
            while (stop < end && isIdentifierCharacter(text[stop])) ++stop;
            if (stop < end && text[stop] == '(' && isUrlFunction(text, begin, stop)) {
                const std::size_t close = urlTokenEnd(css, stop, end);
                ok = close != std::string_view::npos && css.appendRead(out, i, close);
                i = close;
            } else if (bound && parentheses == 0 && readsAsInfinite(std::string_view(text).substr(i, stop - i))) {
                appendNumber(out, bound->pixels);
                out += "px";
                *changed = true;
                i = stop;
            } else {
                ok = css.appendRead(out, i, stop);
                i = stop;
            }
        } else if (const std::size_t stop = numberEnd(std::string_view(text).substr(0, end), i); stop != i && parentheses == 0) {
            std::size_t unitEnd = stop;
            if (unitEnd < end && text[unitEnd] == '%') ++unitEnd;
            else
                while (unitEnd < end && isAlpha(text[unitEnd])) ++unitEnd;
            const std::string_view number = std::string_view(text).substr(i, unitEnd - i);
            std::string bounded;
            if (bound) appendBounded(bounded, number.substr(0, stop - i), number.substr(stop - i), *bound);
            if (bound && bounded != number) {
                out += bounded;
                *changed = true;
            } else {
                ok = css.appendRead(out, i, unitEnd);
            }
            i = unitEnd;
        } else {
            ok = css.appendRead(out, i, i + 1);
            ++i;
        }
    }
    if (!ok) out.resize(written);
    return ok;
}

// Appends `declaration` as the mail spelled it when nothing in it changes, and else as it reads;
// false when it cannot be written.
bool appendDeclaration(const EmailCSSText& css, const Declaration& declaration, std::string& out) {
    const std::string& text = css.text();
    const auto bound = cssBoundOf(declaration.property);
    std::string value;
    bool changed = declaration.comment || css.hasEscapes(declaration.begin, declaration.end);
    if (!appendValue(css, declaration.colon + 1, declaration.end, bound ? &*bound : nullptr, value, &changed)) return false;
    if (!changed) {
        css.appendSpelled(out, declaration.begin, declaration.end);
        return true;
    }
    appendSpaces(text, declaration.begin, declaration.nameBegin, out);
    out.append(text, declaration.nameBegin, declaration.nameEnd - declaration.nameBegin);
    appendSpaces(text, declaration.nameEnd, declaration.colon, out);
    out += ':';
    out += value;
    return true;
}

}  // namespace

int appendBoundedDeclarations(const EmailCSSText& css, std::size_t begin, std::size_t end, std::string& out) {
    int written = 0;
    bool first = true;
    forEachPiece(css.text(), begin, end, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
        Declaration declaration = readDeclaration(css, pieceBegin, pieceEnd);
        std::string piece;
        if (declaration.blank) {
            appendSpaces(css.text(), pieceBegin, pieceEnd, piece);
        } else {
            const auto bound = cssBoundOf(declaration.property);
            const bool lengthsOnly = bound && declaration.property != "font";
            if (!declaration.named || !isKnownProperty(declaration.property) ||
                !valueUnderstood(css, declaration.colon + 1, pieceEnd, lengthsOnly, &declaration.comment) ||
                !appendDeclaration(css, declaration, piece))
                return;
            ++written;
        }
        if (!first) out += ';';
        out += piece;
        first = false;
    });
    return written;
}

bool declaresPreformattedText(const EmailCSSText& css, std::size_t begin, std::size_t end) {
    bool preformatted = false;
    forEachPiece(css.text(), begin, end, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
        const Declaration declaration = readDeclaration(css, pieceBegin, pieceEnd);
        if (preformatted || !declaration.named || declaration.property != "white-space") return;
        std::string value;
        bool changed = false;
        appendValue(css, declaration.colon + 1, pieceEnd, nullptr, value, &changed);
        preformatted = lowered(trimmed(value)).starts_with("pre");
    });
    return preformatted;
}

}  // namespace vantrel
