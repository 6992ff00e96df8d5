#include "app/previewhelper/EmailHTMLStyle.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace vantrel {

namespace {

using Bounds = EmailHTMLLengthBounds;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isIdentifierCharacter(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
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

void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A number at `at`: sign, digits, fraction and exponent, as far as they go. Its end, or `at` when
// there is none.
std::size_t numberEnd(std::string_view text, std::size_t at) {
    std::size_t i = at;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digitsAt = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    bool digits = i > digitsAt;
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        digits = true;
    }
    if (!digits) return at;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

double parsedNumber(std::string_view text) {
    // strtod reads what from_chars refuses: a leading '+'.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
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

std::size_t stringEnd(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == quote) return i + 1;
    }
    return text.size();
}

std::size_t commentEnd(std::string_view text, std::size_t at) {
    const std::size_t end = text.find("*/", at + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
}

bool startsComment(std::string_view text, std::size_t at) { return text.substr(at, 2) == "/*"; }

// `value` with each of its numbers outside strings, functions, colours and names brought within
// `bound`.
std::string boundValue(std::string_view value, const LengthBound& bound) {
    std::string out;
    out.reserve(value.size());
    int parentheses = 0;
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = stringEnd(value, i);
            out.append(value.substr(i, end - i));
            i = end;
        } else if (startsComment(value, i)) {
            const std::size_t end = commentEnd(value, i);
            out.append(value.substr(i, end - i));
            i = end;
        } else if (c == '(' || c == ')') {
            parentheses = std::max(0, parentheses + (c == '(' ? 1 : -1));
            out += c;
            ++i;
        } else if (c == '#' || isAlpha(c) || c == '_' || (c == '-' && i + 1 < value.size() && !isDigit(value[i + 1]) && value[i + 1] != '.')) {
            // A colour, a name or a keyword: its digits are no length.
            std::size_t end = i + 1;
            while (end < value.size() && isIdentifierCharacter(value[end])) ++end;
            out.append(value.substr(i, end - i));
            i = end;
        } else if (const std::size_t end = numberEnd(value, i); end != i && parentheses == 0) {
            std::size_t unitEnd = end;
            if (unitEnd < value.size() && value[unitEnd] == '%') ++unitEnd;
            else
                while (unitEnd < value.size() && isAlpha(value[unitEnd])) ++unitEnd;
            appendBounded(out, value.substr(i, end - i), value.substr(end, unitEnd - end), bound);
            i = unitEnd;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Calls `visit(property, value)` for each declaration, in order; the text between them goes to
// `between`.
template <typename Visit, typename Between>
void forEachDeclaration(std::string_view declarations, Visit visit, Between between) {
    std::size_t i = 0;
    while (i < declarations.size()) {
        // One declaration runs to the next ';' outside strings, comments and parentheses.
        std::size_t end = i;
        int parentheses = 0;
        while (end < declarations.size() && !(declarations[end] == ';' && parentheses == 0)) {
            const char c = declarations[end];
            if (c == '"' || c == '\'') end = stringEnd(declarations, end);
            else if (startsComment(declarations, end)) end = commentEnd(declarations, end);
            else {
                if (c == '(') ++parentheses;
                else if (c == ')' && parentheses > 0) --parentheses;
                ++end;
            }
        }
        const std::string_view declaration = declarations.substr(i, end - i);
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) between(declaration);
        else visit(declaration.substr(0, colon + 1), declaration.substr(colon + 1));
        if (end < declarations.size()) between(declarations.substr(end, 1));
        i = end + 1;
    }
}

std::string propertyName(std::string_view nameWithColon) {
    return lowered(trimmed(nameWithColon.substr(0, nameWithColon.size() - 1)));
}

int declarationCount(std::string_view declarations) {
    int count = 0;
    forEachDeclaration(declarations, [&](std::string_view, std::string_view) { ++count; }, [](std::string_view) {});
    return count;
}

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
    const auto identifier = [&] {
        const std::size_t at = i;
        while (i < compound.size() && (isIdentifierCharacter(compound[i]) || compound[i] == '\\')) ++i;
        return compound.substr(at, i - at);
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

// Calls `rule(prelude, block)` for each rule of `css` outside at-rules, and of @media blocks.
template <typename Rule>
void forEachRule(std::string_view css, Rule rule, int depth = 0) {
    std::size_t i = 0;
    while (i < css.size()) {
        if (isSpace(css[i]) || css[i] == '}' || css[i] == ';') {
            ++i;
            continue;
        }
        if (startsComment(css, i)) {
            i = commentEnd(css, i);
            continue;
        }
        const std::size_t open = findOutside(css, i, css[i] == '@' ? "{;" : "{");
        if (open == std::string_view::npos) return;
        if (css[open] == ';') {
            i = open + 1;
            continue;
        }
        const std::size_t end = blockEnd(css, open);
        const std::string_view prelude = css.substr(i, open - i);
        const std::string_view inner = css.substr(open + 1, std::max(end - 1, open + 1) - open - 1);
        if (prelude.starts_with('@')) {
            if (depth == 0 && equalsIgnoringCase(prelude.substr(0, std::min<std::size_t>(6, prelude.size())), "@media"))
                forEachRule(inner, rule, depth + 1);
        } else {
            rule(prelude, inner);
        }
        i = end;
    }
}

}  // namespace

std::string boundStyleDeclarations(std::string_view declarations) {
    std::string out;
    out.reserve(declarations.size());
    forEachDeclaration(
        declarations,
        [&](std::string_view name, std::string_view value) {
            out.append(name);
            const auto bound = cssBoundOf(propertyName(name));
            if (bound) out.append(boundValue(value, *bound));
            else out.append(value);
        },
        [&](std::string_view between) { out.append(between); });
    return out;
}

bool declaresPreformattedText(std::string_view declarations) {
    bool preformatted = false;
    forEachDeclaration(
        declarations,
        [&](std::string_view name, std::string_view value) {
            if (propertyName(name) == "white-space") preformatted = lowered(trimmed(value)).starts_with("pre");
        },
        [](std::string_view) {});
    return preformatted;
}

std::string boundLengthAttribute(std::string_view element, std::string_view name, std::string_view value) {
    std::optional<LengthBound> bound;
    const bool image = element == "img";
    if (name == "width") bound = LengthBound{image ? Bounds::kImageSide : Bounds::kWidth, 100, 0};
    else if (name == "height") bound = LengthBound{image ? Bounds::kImageSide : Bounds::kHeight, 100, 0};
    else if (name == "cellpadding" || name == "cellspacing" || name == "border" || name == "hspace" || name == "vspace" ||
             name == "marginwidth" || name == "marginheight" || name == "leftmargin" || name == "topmargin" ||
             name == "rightmargin" || name == "bottommargin" || (name == "size" && element == "hr"))
        bound = LengthBound{Bounds::kBox, 25, 0};
    else if (name == "colspan" || name == "rowspan" || name == "span") bound = LengthBound{Bounds::kSpan, Bounds::kSpan, 0};
    else if (name == "size" && element == "font") bound = LengthBound{7, 7, 0};
    if (!bound) return std::string(value);

    // The layout reads the number at the start, as a decimal with an exponent; what follows is a
    // unit. A value it could read as infinite or not a number is no length.
    const std::string_view text = trimmed(value);
    const std::size_t end = numberEnd(text, 0);
    if (end == 0) {
        // Read as a number, "inf" and "nan" would be one.
        const std::string word = lowered(text.substr(text.starts_with('+') || text.starts_with('-') ? 1 : 0, 3));
        return word == "inf" || word == "nan" ? std::string() : std::string(value);
    }
    const std::string_view unit = trimmed(text.substr(end));
    const bool percent = unit.starts_with('%');
    const double number = parsedNumber(text.substr(0, end));
    const double limit = percent ? bound->percent : bound->pixels;
    if (std::isfinite(number) && std::abs(number) <= limit) return std::string(value);
    std::string out;
    appendNumber(out, std::signbit(number) ? -limit : limit);
    if (percent) out += '%';
    return out;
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

bool EmailPreformattedSubjects::matches(std::string_view elementName, std::string_view classAttribute,
                                        std::string_view idAttribute) const {
    if (everything) return true;
    return std::any_of(subjects.begin(), subjects.end(),
                       [&](const EmailStyleSubject& subject) { return subject.matches(elementName, classAttribute, idAttribute); });
}

void EmailPreformattedSubjects::addFrom(std::string_view css) {
    forEachRule(css, [this](std::string_view prelude, std::string_view block) {
        if (everything || !declaresPreformattedText(block)) return;
        for (const std::string_view selector : selectorsOf(prelude)) {
            // The part after the last combinator.
            std::size_t at = 0;
            for (std::size_t stop = findOutside(selector, 0, " \t\n\r\f>+~"); stop != std::string_view::npos;
                 stop = findOutside(selector, stop + 1, " \t\n\r\f>+~"))
                at = stop + 1;
            const std::string_view subject = selector.substr(at);
            subjects.push_back(subjectOf(subject));
            if (subjects.size() > EmailStyleSheets::kMaxPreformattedSubjects) {
                everything = true;
                subjects.clear();
                return;
            }
        }
    });
}

EmailStyleSheets::EmailStyleSheets(long elements)
    : unitsLeft_(std::min(kMaxUnits, kMaxMatching / std::max(elements, 1L))) {}

std::string EmailStyleSheets::bound(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    boundRules(css, out, 0);
    return out;
}

void EmailStyleSheets::boundRules(std::string_view css, std::string& out, int depth) {
    std::size_t i = 0;
    // Nothing more fits once the budget is spent.
    while (i < css.size() && unitsLeft_ > 0) {
        if (isSpace(css[i])) {
            out += css[i++];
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
        if (open == std::string_view::npos) return;
        if (css[open] == ';') {
            i = open + 1;
            continue;
        }
        const std::size_t end = blockEnd(css, open);
        const std::string_view prelude = css.substr(i, open - i);
        const std::string_view inner = css.substr(open + 1, std::max(end - 1, open + 1) - open - 1);
        i = end;
        if (prelude.starts_with('@')) {
            if (depth == 0 && equalsIgnoringCase(prelude.substr(0, std::min<std::size_t>(6, prelude.size())), "@media")) {
                out.append(prelude);
                out += '{';
                boundRules(inner, out, depth + 1);
                out += '}';
            }
            continue;
        }
        std::vector<std::string_view> kept;
        const std::vector<std::string_view> selectors = selectorsOf(prelude);
        for (const std::string_view selector : selectors) {
            bool siblings = false;
            const auto parts = compoundsOf(selector, &siblings);
            if (!siblings && !parts.empty() && static_cast<int>(parts.size()) <= kMaxSelectorParts) kept.push_back(selector);
        }
        const long cost = static_cast<long>(kept.size()) + declarationCount(inner);
        if (kept.empty() || cost > unitsLeft_) continue;
        unitsLeft_ -= cost;
        if (kept.size() == selectors.size()) {
            out.append(prelude);
        } else {
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (k > 0) out += ", ";
                out.append(kept[k]);
            }
            out += ' ';
        }
        out += '{';
        out.append(boundStyleDeclarations(inner));
        out += '}';
    }
}

}  // namespace vantrel
