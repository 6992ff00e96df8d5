#include "app/previewhelper/EmailCSSDeclarations.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/previewhelper/EmailCSSLexing.h"
#include "app/previewhelper/EmailCSSText.h"
#include "app/previewhelper/EmailCSSTokens.h"
#include "app/previewhelper/EmailHTMLStyle.h"
#include "app/previewhelper/EmailLayoutNumber.h"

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

using LengthBound = EmailCSSLengthBound;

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

// The number `value` with its `unit` brought within `bound`, or nothing when it is within already.
std::optional<std::string> bounded(double value, std::string_view unit, const LengthBound& bound) {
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
    if (std::isfinite(value) && std::abs(value) * scale <= limit) return std::nullopt;
    // The sign, where there is one, is a token of its own.
    std::string out;
    appendNumber(out, limit);
    out.append(written);
    return out;
}

// Whether the layout reads the name `identifier` as a length that is not finite: it takes the
// number of a length from its text, units "px", "em" and "ex" off, and reads "inf" as one.
bool readsAsInfinite(std::string_view identifier) {
    std::string name = lowered(identifier);
    if (name.size() > 2 && (name.ends_with("px") || name.ends_with("em") || name.ends_with("ex"))) name.resize(name.size() - 2);
    if (!name.empty() && (name[0] == '-' || name[0] == '+')) name.erase(0, 1);
    return name == "inf" || name == "infinity" || name == "nan";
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

// The functions whose arguments are understood: colours, from numbers and percentages alone.
bool isColourFunction(std::string_view name) {
    static constexpr std::string_view names[] = {"rgb(", "rgba(", "hsl(", "hsla("};
    return std::any_of(std::begin(names), std::end(names), [&](std::string_view known) { return equalsIgnoringCase(name, known); });
}

// A value read as terms: each a token, or a sign and the number it stands before.
struct Term {
    std::size_t first;  // index of its first token
    std::size_t count;  // 1, or 2 with a sign
    // Outside a function's parentheses: the layout may read it as a length.
    bool topLevel;
};

// Whether the identifier `token`, where the layout may take it for a length, reads within `bound`.
// The layout takes the number of such a length from the text of the name, "px", "em" or "ex" at
// its end taken off (see layoutNumber): it passes over Unicode white space at either end
// ("\u3000" "1e9px" is 1e9 pixels) and reads U+2212 as a minus sign. A name past ASCII is kept
// only where it reads so as a number within the bound ("\u3000" "4px"); an ASCII name reads as
// no number, but for the infinite ones (readsAsInfinite), which are bounded.
bool nameReadsWithinBound(const EmailCSSText& css, const Token& token, const LengthBound& bound) {
    const std::string_view read = std::string_view(css.text()).substr(token.begin, token.end - token.begin);
    if (std::none_of(read.begin(), read.end(), isPastAscii)) return true;
    std::u32string name;
    if (!css.appendCharacters(name, token.begin, token.end)) return false;
    std::string unit;
    if (name.size() > 2 && name[name.size() - 2] < 0x80 && name.back() < 0x80) {
        unit = {lower(static_cast<char>(name[name.size() - 2])), lower(static_cast<char>(name.back()))};
        if (unit == "px" || unit == "em" || unit == "ex") name.resize(name.size() - 2);
        else unit.clear();
    }
    const std::optional<double> number = layoutNumber(name);
    return number && !bounded(*number, unit, bound);
}

// The terms of `tokens` when every one of them is understood here and read alike by the layout and
// by anyone who takes "1e+3" for one number: a numeric token whose number, exponent and sign
// included, runs past the token, or whose unit holds more than letters, is not; nor, where a
// property takes only lengths (`lengthsOnly`, with its `bound`), is a name that the layout may
// read as a length past the bound. In the font shorthand the layout reads a size only from a
// number with its unit, never from a name, and a family name past ASCII is kept whatever it holds.
std::optional<std::vector<Term>> termsOf(const EmailCSSText& css, const std::vector<Token>& tokens,
                                         const std::optional<LengthBound>& bound, bool lengthsOnly) {
    const std::string& text = css.text();
    std::vector<Term> terms;
    bool inFunction = false;
    bool important = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == TokenKind::Space) continue;
        if (important) return std::nullopt;
        const std::string_view read = std::string_view(text).substr(token.begin, token.end - token.begin);
        switch (token.kind) {
        case TokenKind::Plus:
        case TokenKind::Minus:
            if (i + 1 >= tokens.size() || !isNumeric(tokens[i + 1].kind)) return std::nullopt;
            continue;
        case TokenKind::Number:
        case TokenKind::Percentage:
        case TokenKind::Dimension: {
            const std::size_t number = numberEnd(std::string_view(text).substr(0, token.end), token.begin);
            const std::string_view unit = read.substr(number - token.begin);
            const bool letters = std::all_of(unit.begin(), unit.end(), isAlpha);
            if (numberEnd(text, token.begin) != number || !(letters || (token.kind == TokenKind::Percentage && unit == "%")))
                return std::nullopt;
            if (inFunction && token.kind == TokenKind::Dimension) return std::nullopt;
            const bool hasSign = i > 0 && (tokens[i - 1].kind == TokenKind::Plus || tokens[i - 1].kind == TokenKind::Minus);
            terms.push_back(Term{hasSign ? i - 1 : i, hasSign ? std::size_t{2} : std::size_t{1}, !inFunction});
            continue;
        }
        case TokenKind::Comma:
        case TokenKind::Slash:
            terms.push_back(Term{i, 1, !inFunction});
            continue;
        case TokenKind::Identifier:
            if (inFunction || (lengthsOnly && !nameReadsWithinBound(css, token, *bound))) return std::nullopt;
            break;
        case TokenKind::Hash:
            if (inFunction) return std::nullopt;
            break;
        case TokenKind::String:
            // The layout reads the length inside a string; and no string here holds what could
            // read as a function anywhere.
            if (inFunction || lengthsOnly || read.find_first_of("()") != std::string_view::npos) return std::nullopt;
            break;
        case TokenKind::Function:
            if (inFunction || !isColourFunction(read)) return std::nullopt;
            inFunction = true;
            break;
        case TokenKind::Close:
            if (!inFunction) return std::nullopt;
            inFunction = false;
            break;
        case TokenKind::Important:
            if (inFunction || terms.empty()) return std::nullopt;
            important = true;
            break;
        case TokenKind::Space:
        case TokenKind::Other:
            return std::nullopt;
        }
        terms.push_back(Term{i, 1, !inFunction || token.kind == TokenKind::Function});
    }
    if (inFunction || terms.empty()) return std::nullopt;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        // Nothing in the text as read that cannot be written back.
        for (std::size_t c = tokens[k].begin; c < tokens[k].end; ++c)
            if (css.isUnreadable(c)) return std::nullopt;
    }
    return terms;
}

// Writes out a value term by term, each as it reads (or as bounded), with a space between two
// that would otherwise run together, and keeps what the written text must read back as.
class ValueWriter {
public:
    ValueWriter(const EmailCSSText& css, std::string& out) : css_(css), out_(out), start_(out.size()) {}

    // White space and comments between terms: the white space as it is, a comment alone between
    // two terms as the space it reads as.
    void space(const Token& token, bool last) {
        const std::size_t before = out_.size();
        appendSpaces(css_.text(), token.begin, token.end, out_);
        if (out_.size() == before && out_.size() > start_ && !last) out_ += ' ';
        read_.append(out_, before);
        if (out_.size() > before) adjacent_ = false;
    }

    // A token written as it reads.
    bool token(const Token& token) {
        append(token.kind, readOf(token));
        return css_.appendRead(out_, token.begin, token.end);
    }

    // A token written otherwise than it reads (see rewrittenTerm).
    void replaced(std::string_view written) {
        append(tokenAt(written, 0, written.size()).kind, written);
        out_.append(written);
    }

    // Whether what was written reads back, as the layout reads it, as the tokens written.
    bool readsBack() const {
        if (EmailCSSText(std::string_view(out_).substr(start_)).text() != read_) return false;
        std::size_t next = 0;
        for (const Token& token : tokensOf(read_, 0, read_.size())) {
            if (token.kind == TokenKind::Space) continue;
            if (next >= written_.size() || written_[next] != Written{token.kind, token.begin, token.end}) return false;
            ++next;
        }
        return next == written_.size();
    }

private:
    struct Written {
        TokenKind kind;
        std::size_t begin;  // in read_
        std::size_t end;
        bool operator==(const Written&) const = default;
    };

    std::string_view readOf(const Token& token) const {
        return std::string_view(css_.text()).substr(token.begin, token.end - token.begin);
    }

    void append(TokenKind kind, std::string_view read) {
        if (adjacent_ && !written_.empty()) {
            const Written& previous = written_.back();
            if (!staysApart(std::string_view(read_).substr(previous.begin, previous.end - previous.begin), read)) {
                out_ += ' ';
                read_ += ' ';
            }
        }
        written_.push_back(Written{kind, read_.size(), read_.size() + read.size()});
        read_.append(read);
        adjacent_ = true;
    }

    const EmailCSSText& css_;
    std::string& out_;
    std::size_t start_;
    // The written text as it reads, and the tokens written into it.
    std::string read_;
    std::vector<Written> written_;
    // Nothing written since the last token.
    bool adjacent_ = false;
};

// The term `term` written otherwise than it reads: brought within `bound`, or "!important" with
// no comment in it; nothing when it is written as it reads.
std::optional<std::string> rewrittenTerm(std::string_view text, const std::vector<Token>& tokens, const Term& term,
                                         const std::optional<LengthBound>& bound) {
    const Token& last = tokens[term.first + term.count - 1];
    const std::string_view read = text.substr(last.begin, last.end - last.begin);
    if (last.kind == TokenKind::Important) {
        static constexpr std::size_t word = std::string_view("important").size();
        if (read.find("/*") == std::string_view::npos) return std::nullopt;
        return "!" + std::string(read.substr(read.size() - word));
    }
    if (!bound || !term.topLevel) return std::nullopt;
    if (isNumeric(last.kind)) {
        const std::size_t number = numberEnd(read, 0);
        return bounded(parsedNumber(read.substr(0, number)), read.substr(number), *bound);
    }
    if (last.kind != TokenKind::Identifier || !readsAsInfinite(read)) return std::nullopt;
    std::string replacement;
    appendNumber(replacement, bound->pixels);
    return replacement + "px";
}

// Appends the value [begin, end) term by term, each length of a term outside functions brought
// within `bound`; false when it is not understood or would not read back as written. `changed`
// is set when the value written would differ from the text, and only then is it written.
bool appendValue(const EmailCSSText& css, std::size_t begin, std::size_t end, const std::optional<LengthBound>& bound,
                 bool lengthsOnly, std::string& out, bool* changed) {
    const std::string& text = css.text();
    const std::vector<Token> tokens = tokensOf(text, begin, end);
    const std::optional<std::vector<Term>> terms = termsOf(css, tokens, bound, lengthsOnly);
    if (!terms) return false;
    std::vector<std::optional<std::string>> replacements;
    replacements.reserve(terms->size());
    for (const Term& term : *terms) {
        replacements.push_back(rewrittenTerm(text, tokens, term, bound));
        *changed = *changed || replacements.back();
    }
    for (const Token& token : tokens) {
        const std::string_view read = std::string_view(text).substr(token.begin, token.end - token.begin);
        *changed = *changed || (token.kind == TokenKind::Space && read.find("/*") != std::string_view::npos);
    }
    // The mail's own spelling is written then.
    if (!*changed) return true;

    const std::size_t written = out.size();
    ValueWriter writer(css, out);
    std::size_t next = 0;
    bool ok = true;
    for (std::size_t k = 0; k < terms->size(); ++k) {
        const Term& term = (*terms)[k];
        for (; next < term.first; ++next) writer.space(tokens[next], false);
        if (term.count == 2) ok = writer.token(tokens[term.first]) && ok;
        if (replacements[k]) writer.replaced(*replacements[k]);
        else ok = writer.token(tokens[term.first + term.count - 1]) && ok;
        next = term.first + term.count;
    }
    for (; next < tokens.size(); ++next) writer.space(tokens[next], true);
    if (ok && writer.readsBack()) return true;
    out.resize(written);
    return false;
}

// Appends `declaration` as the mail spelled it when nothing in it changes, and else as it reads;
// false when it is not understood or cannot be written.
bool appendDeclaration(const EmailCSSText& css, const Declaration& declaration, std::string& out) {
    const std::string& text = css.text();
    const auto bound = cssBoundOf(declaration.property);
    // The layout reads a length inside a string too: where the property takes only lengths, a
    // string is not understood.
    const bool lengthsOnly = bound && declaration.property != "font";
    std::string value;
    bool changed = declaration.comment || css.hasEscapes(declaration.begin, declaration.end);
    if (!appendValue(css, declaration.colon + 1, declaration.end, bound, lengthsOnly, value, &changed)) return false;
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

// The value [begin, end) as it reads, each comment as a space.
std::string valueAsRead(std::string_view text, std::size_t begin, std::size_t end) {
    std::string value;
    for (std::size_t i = begin; i < end;) {
        if (startsComment(text, i)) {
            value += ' ';
            i = std::min(commentEnd(text.substr(0, end), i), end);
        } else {
            value += text[i++];
        }
    }
    return value;
}

}  // namespace

int appendBoundedDeclarations(const EmailCSSText& css, std::size_t begin, std::size_t end, std::string& out, bool* endsOpen) {
    int written = 0;
    bool first = true;
    bool open = false;
    forEachPiece(css.text(), begin, end, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
        Declaration declaration = readDeclaration(css, pieceBegin, pieceEnd);
        std::string piece;
        if (declaration.blank) {
            appendSpaces(css.text(), pieceBegin, pieceEnd, piece);
        } else {
            if (!declaration.named || !isKnownProperty(declaration.property) || !appendDeclaration(css, declaration, piece)) return;
            ++written;
        }
        if (!first) out += ';';
        out += piece;
        first = false;
        open = !declaration.blank;
    });
    if (endsOpen) *endsOpen = open;
    return written;
}

bool declaresPreformattedText(const EmailCSSText& css, std::size_t begin, std::size_t end) {
    bool preformatted = false;
    forEachPiece(css.text(), begin, end, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
        const Declaration declaration = readDeclaration(css, pieceBegin, pieceEnd);
        if (preformatted || !declaration.named || declaration.property != "white-space") return;
        preformatted = lowered(trimmed(valueAsRead(css.text(), declaration.colon + 1, pieceEnd))).starts_with("pre");
    });
    return preformatted;
}

bool declaresNegativeMargin(const EmailCSSText& css, std::size_t begin, std::size_t end) {
    bool negative = false;
    forEachPiece(css.text(), begin, end, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
        const Declaration declaration = readDeclaration(css, pieceBegin, pieceEnd);
        if (negative || !declaration.named || !declaration.property.starts_with("margin")) return;
        negative = valueAsRead(css.text(), declaration.colon + 1, pieceEnd).find('-') != std::string::npos;
    });
    return negative;
}

bool declaresFloat(const EmailCSSText& css, std::size_t begin, std::size_t end) {
    bool floats = false;
    forEachPiece(css.text(), begin, end, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
        const Declaration declaration = readDeclaration(css, pieceBegin, pieceEnd);
        if (floats || !declaration.named || declaration.property != "float") return;
        const std::string value = lowered(trimmed(valueAsRead(css.text(), declaration.colon + 1, pieceEnd)));
        floats = value.starts_with("left") || value.starts_with("right");
    });
    return floats;
}

namespace {

// CSS pixels per unit of the units that measure alike whatever the font.
std::optional<double> absolutePixelsPer(std::string_view unit) {
    if (equalsIgnoringCase(unit, "em") || equalsIgnoringCase(unit, "rem") || equalsIgnoringCase(unit, "ex") ||
        equalsIgnoringCase(unit, "ch"))
        return std::nullopt;
    return pixelsPer(unit);
}

// The font sizes the layout names, each taken as the largest.
bool isFontSizeName(std::string_view name) {
    static constexpr std::string_view names[] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large",
                                                 "smaller", "larger"};
    return std::any_of(std::begin(names), std::end(names), [&](std::string_view known) { return equalsIgnoringCase(name, known); });
}

// The number and unit of a numeric token as read.
std::pair<double, std::string_view> numberAndUnit(std::string_view text, const Token& token) {
    const std::string_view read = text.substr(token.begin, token.end - token.begin);
    const std::size_t number = numberEnd(read, 0);
    return {parsedNumber(read.substr(0, number)), read.substr(number)};
}

// Reads the line height `token` sets into `sizes`: pixels, or a factor of the font's own line
// from a percentage or a bare number; an em the layout reads as nothing.
void readLineHeight(std::string_view text, const Token& token, EmailTextSizes& sizes) {
    const auto [number, unit] = numberAndUnit(text, token);
    if (std::isnan(number) || number < 0) return;
    const LengthBound bound = *cssBoundOf("line-height");
    if (token.kind == TokenKind::Percentage) sizes.lineHeightFactor = std::min(number, bound.percent) / 100;
    else if (token.kind == TokenKind::Number) sizes.lineHeightFactor = std::min(number, bound.number);
    else if (const std::optional<double> scale = absolutePixelsPer(unit)) sizes.lineHeight = std::min(number * *scale, bound.pixels);
}

}  // namespace

EmailTextSizes declaredTextSizes(const EmailCSSText& css, std::size_t begin, std::size_t end) {
    const std::string& text = css.text();
    EmailTextSizes sizes;
    forEachPiece(text, begin, end, [&](std::size_t pieceBegin, std::size_t pieceEnd) {
        const Declaration declaration = readDeclaration(css, pieceBegin, pieceEnd);
        if (!declaration.named) return;
        const std::string_view property = declaration.property;
        const bool font = property == "font";
        if (!font && property != "font-size" && property != "letter-spacing" && property != "word-spacing" &&
            property != "line-height")
            return;
        sizes.fontShorthand = sizes.fontShorthand || font;
        const std::vector<Token> tokens = tokensOf(text, declaration.colon + 1, pieceEnd);
        bool afterSlash = false;
        for (const Token& token : tokens) {
            if (token.kind == TokenKind::Slash) afterSlash = true;
            if (token.kind == TokenKind::Identifier && (font || property == "font-size") &&
                isFontSizeName(std::string_view(text).substr(token.begin, token.end - token.begin))) {
                sizes.fontSize = EmailTextSizes::kLargestNamedFontSize;
                sizes.fontSizeNamed = true;
            }
            if (!isNumeric(token.kind)) continue;
            if (property == "line-height" || (font && afterSlash)) {
                readLineHeight(text, token, sizes);
                break;
            }
            const auto [number, unit] = numberAndUnit(text, token);
            if (std::isnan(number) || token.kind != TokenKind::Dimension) continue;
            // Read from the mail's own style sheets too: each at most as the rewrite bounds it.
            const LengthBound bound = *cssBoundOf(font ? "font-size" : property);
            const std::optional<double> scale = absolutePixelsPer(unit);
            if (property == "letter-spacing" && !scale && (equalsIgnoringCase(unit, "em") || equalsIgnoringCase(unit, "rem")))
                sizes.letterSpacingEms = std::clamp(number, 0.0, bound.pixels / *pixelsPer(unit));
            if (!scale) continue;
            const double pixels = std::clamp(number * *scale, 0.0, bound.pixels);
            if (property == "letter-spacing") sizes.letterSpacing = pixels;
            else if (property == "word-spacing") sizes.wordSpacing = pixels;
            else {
                sizes.fontSize = pixels;
                sizes.fontSizeNamed = false;
            }
            // The font shorthand's size is its first length; a line height may follow its '/'.
            if (!font) break;
        }
    });
    return sizes;
}

bool isKnownEmailCSSProperty(std::string_view property) { return isKnownProperty(property); }

std::optional<EmailCSSLengthBound> emailCSSLengthBound(std::string_view property) { return cssBoundOf(property); }

}  // namespace vantrel
