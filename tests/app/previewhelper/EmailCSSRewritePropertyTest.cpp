// The CSS rewrite held to itself over generated style attributes, style sheets and mails: what it
// writes out, rewritten again, stays as it is; every declaration written has a property the
// rewrite knows, with every length within its bound; and nothing in it is url() or expression().
//
// The suite runs one fixed seed, so that a red run names a fault and not a new input. To explore:
//   VANTREL_CSS_REWRITE_SEED=<seed>|random   VANTREL_CSS_REWRITE_COUNT=<inputs in all>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/previewhelper/EmailCSSDeclarations.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailHTMLStyle.h"

namespace vantrel {
namespace {

constexpr std::uint32_t kDefaultSeed = 64;
// Inputs in all: half of them style attributes, three in ten style sheets, and the rest mails,
// which cost the most.
constexpr int kDefaultCount = 20000;

std::uint32_t seedFromEnvironment() {
    const char* text = std::getenv("VANTREL_CSS_REWRITE_SEED");
    if (!text || !*text) return kDefaultSeed;
    if (std::string_view(text) == "random") return std::random_device{}();
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

int countFromEnvironment() {
    if (const char* text = std::getenv("VANTREL_CSS_REWRITE_COUNT")) return std::max(1, std::atoi(text));
    return kDefaultCount;
}

// ---- Generated input ---------------------------------------------------------------------------

class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, std::size_t N>
    const T& oneOf(const T (&items)[N]) {
        return items[below(static_cast<int>(N))];
    }

    // A style attribute's text.
    std::string declarations() {
        std::string out;
        const int count = 1 + below(4);
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += oneOf({";", ";", "; ", " ;", "\\3b ", "\\3b", "&#59;", ";;", "/**/;"});
            out += declaration();
        }
        if (chance(20)) out += ";";
        return out;
    }

    // A style sheet.
    std::string sheet() {
        std::string out;
        const int count = 1 + below(4);
        for (int i = 0; i < count; ++i) {
            out += oneOf({"", " ", "\n", "/* note */", "}", ";"});
            switch (below(8)) {
            case 0: out += atRule(); break;
            default: out += selectors() + oneOf({"{", " {", "{ "}) + declarations() + oneOf({"}", " }", "\\7d ", ""}); break;
            }
        }
        return out;
    }

    // A mail body: elements with style attributes and sheets, text and line feeds.
    std::string mail() {
        std::string out;
        const int count = 1 + below(8);
        for (int i = 0; i < count; ++i) {
            switch (below(6)) {
            case 0: out += "<style>" + sheet() + "</style>"; break;
            case 1: out += oneOf({"</div>", "</td>", "</table>", "</p>", "<br>", "x\ny\n"}); break;
            default: {
                const std::string name = oneOf({"div", "p", "td", "table", "span", "pre", "img", "b", "tr"});
                out += "<" + name;
                const int styles = below(3);
                for (int k = 0; k < styles; ++k) out += " style=\"" + attributeEscaped(declarations()) + "\"";
                if (chance(30)) out += oneOf({" class=c", " id=x", " width=1e9", " class=\"a c\""});
                out += ">" + std::string(oneOf({"text", "Total: 42 EUR", "a\nb\nc", "", "&#58;"}));
            }
            }
        }
        return out;
    }

private:
    // A quote inside a quoted attribute, spelled as a reference.
    std::string attributeEscaped(const std::string& css) {
        std::string out;
        for (const char c : css) {
            if (c == '"') out += oneOf({"&quot;", "&#34;", "&#x22;"});
            else out += c;
        }
        return out;
    }

    std::string declaration() {
        if (chance(5)) return oneOf({"", " ", "/**/", "color", ":red", "}", "@media x"});
        std::string out = obscured(propertyName());
        out += oneOf({":", ":", ": ", " : ", "/**/:", "\\3a ", "\\3a", "&#58;", "&#x3a;"});
        out += value();
        if (chance(8)) out += oneOf({" !important", "!important", "! important", "!/**/IMPORTANT", "!x"});
        return out;
    }

    std::string propertyName() {
        return oneOf({"padding", "padding-top", "margin", "margin-left", "line-height", "font-size", "font", "width",
                      "height", "min-height", "top", "border", "border-width", "outline", "text-indent",
                      "letter-spacing", "word-spacing", "-qt-block-indent", "white-space", "color", "background",
                      "background-image", "list-style-image", "cursor", "behavior", "font-family", "z-index",
                      "mso-line-height-alt", "-webkit-text-size-adjust", "display", "border-spacing", "content",
                      "--x", "x", "PADDING", "Line-Height"});
    }

    std::string value() {
        std::string out;
        if (chance(60)) out += oneOf({"", " ", "  ", "/**/", " /* c */ "});
        const int count = 1 + below(4);
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += oneOf({" ", "", "", "/**/", ",", "/", "+", "-", " + ", ", "});
            out += term();
        }
        if (chance(30)) out += oneOf({" ", "/**/", "\n"});
        return out;
    }

    std::string term() {
        switch (below(20)) {
        case 0: return obscured(identifier());
        case 1: return oneOf({"#fff", "#1e9", "#", "#-x", "#FF0000"});
        case 2:
            return oneOf({"'Segoe UI'", "\"a;b\"", "'1000000000px'", "'x\\'", "'open", "'/*'", "'url(x)'", "\"a}b\"",
                          "&quot;F&quot;"});
        case 3: return function();
        case 4: return url();
        case 5:
            return oneOf({"\\", "{", "}", "[", "]", "@", "<", ">", "&", "`", "&bogus;", "&#0;", "\\0 ", ".", "*", "=", "(", ")",
                          "%"});
        case 6:
        case 7:
        case 8: return obscured(withSign(number())) + unit();
        default: return obscured(withSign(number() + unit()));
        }
    }

    std::string withSign(std::string text) {
        if (chance(25)) return std::string(oneOf({"-", "+", "- ", "--"})) + text;
        return text;
    }

    std::string number() {
        switch (below(6)) {
        case 0: return oneOf({"1e9", "1e+3", "08E+9", "1e-9", "1e999", "1e-999", "1E3", "9e99", "1.5e9", "1e", "1e+"});
        case 1: return oneOf({"0", "1", "9", "16", "72", "128", "144", "1024", "4096", "400", "401"});
        case 2: return oneOf({".5", "5.", "1.5.5", "0.8", "00", "1000000000", "2147483647", "99999999999999999999"});
        default: {
            std::string digits = std::to_string(below(100000));
            if (chance(30)) digits += "." + std::to_string(below(100));
            if (chance(30)) digits += std::string(oneOf({"e", "E", "e+", "e-"})) + std::to_string(below(400));
            return digits;
        }
        }
    }

    std::string unit() {
        return oneOf({"", "", "px", "px", "PX", "em", "ex", "pt", "pc", "in", "cm", "mm", "q", "rem", "ch", "vw", "vh",
                      "vmin", "vmax", "%", "e", "E9", "deg", "xx", "px1e9", "-a", "e9px"});
    }

    std::string identifier() {
        return oneOf({"auto", "solid", "red", "inherit", "pre", "pre-wrap", "normal", "bold", "Arial", "sans-serif",
                      "inf", "infpx", "-infpx", "INFEM", "nan", "NaN", "nanex", "infinity", "-infinity", "e9px",
                      "-apple-system", "none", "transparent", "x1e9", "_a", "é"});
    }

    std::string function() {
        return oneOf({"rgb(136,136,136)", "rgba(0, 0, 0, .5)", "RGB(1e9,0,0)", "hsl(120deg, 50%, 50%)", "rgb(1px,2,3)",
                      "calc(1e9px + 1px)", "min(1e9px, 1px)", "max(1px,1e9px)", "clamp(1px, 1e9px, 2px)", "var(--x)",
                      "attr(x)", "expression(alert(1))", "EXPRESSION(x)", "expr\\65 ssion(x)", "rgb(", "rgb(1,2,3",
                      "linear-gradient(red, blue)", "image-set(url(x) 1x)", "local(x)", "rgb(1,(2),3)"});
    }

    std::string url() {
        return oneOf({"url(x.png)", "URL(x)", "uRl(x)", "url('x')", "url(\"x\")", "url( x )", "url(file:///etc/passwd)",
                      "url(http://127.0.0.1/c.cur)", "u\\72l(x)", "u\\72 l(x)", "\\75 rl(x)", "\\000075rl(x)",
                      "&#117;rl(x)", "u&#x72;l(x)", "url(a/*b)", "url('/*')", "url(", "url(x", "url (x)",
                      "url(data:image/png;base64,AA)",
                      "url(x) 1e9px", "u/**/rl(x)"});
    }

    // The text with some of its characters escaped, spelled as references, or split by comments.
    std::string obscured(const std::string& text) {
        if (!chance(25)) return text;
        std::string out;
        for (const char c : text) {
            const int how = below(12);
            const auto code = static_cast<unsigned char>(c);
            char hex[16];
            if (how == 0) {
                std::snprintf(hex, sizeof hex, "\\%x ", code);
                out += hex;
            } else if (how == 1) {
                std::snprintf(hex, sizeof hex, "\\%06x", code);
                out += hex;
            } else if (how == 2) {
                std::snprintf(hex, sizeof hex, "\\%x", code);
                out += hex;
            } else if (how == 3) {
                std::snprintf(hex, sizeof hex, "&#%d;", code);
                out += hex;
            } else if (how == 4 && c != '-') {
                out += "/**/";
                out += c;
            } else {
                out += c;
            }
        }
        return out;
    }

    std::string atRule() {
        const std::string inner = selectors() + "{" + declarations() + "}";
        switch (below(9)) {
        case 0: return "@media screen{" + inner + "}";
        case 1: return "@mediaX screen{" + inner + "}";
        case 2: return "@media-x{" + inner + "}";
        case 3: return "@MEDIA/**/print{" + inner + "}";
        case 4: return "@media(max-width:600px){" + inner + "}";
        case 5: return "@media url(x){" + inner + "}";
        case 6: return "@import url(x.css);";
        case 7: return "@font-face{src:url(f)}";
        default: return "@m\\65 dia screen{" + inner + "}";
        }
    }

    std::string selectors() {
        std::string out = selector();
        if (chance(30)) out += oneOf({", ", ","}) + selector();
        return out;
    }

    std::string selector() {
        return oneOf({"p", "td", ".c", "#x", "div p", "a[title='x']", "a[title='url(x)']", "p:hover", "p:not(.x)",
                      "url(x)", "expression(x)", ".a\\:b", ".x\\3a y", "*", "p > b", "p + p", "a b c d e f g", "body p#NOTE",
                      "t\\64 ", "&#112;"});
    }

    std::mt19937 random_;
};

// ---- What the rewrite must hold to --------------------------------------------------------------

bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// CSS from markup with its character references read, as the layout reads them before the CSS.
std::string withReferences(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t semicolon = text.find(';', i);
            if (semicolon != std::string_view::npos && semicolon - i <= 10) {
                const std::string name(text.substr(i + 1, semicolon - i - 1));
                const std::string lower = lowered(name);
                char read = 0;
                if (lower == "quot") read = '"';
                else if (lower == "amp") read = '&';
                else if (lower == "lt") read = '<';
                else if (lower == "gt") read = '>';
                else if (lower == "apos") read = '\'';
                else if (name.starts_with('#')) {
                    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
                    const long code = std::strtol(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
                    // Any other character is one of a name's.
                    read = code > 0 && code < 0x80 ? static_cast<char>(code) : '\x80';
                }
                if (read) {
                    out += read;
                    i = semicolon;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// CSS pixels per unit, for the check; viewport units count as percentages.
std::optional<double> pixelsPer(const std::string& unit) {
    if (unit.empty()) return std::nullopt;
    if (unit == "pt") return 4.0 / 3;
    if (unit == "pc") return 16;
    if (unit == "in") return 96;
    if (unit == "cm") return 96 / 2.54;
    if (unit == "mm") return 96 / 25.4;
    if (unit == "q") return 96 / 101.6;
    if (unit == "em" || unit == "rem") return 16;
    if (unit == "ex" || unit == "ch") return 8;
    return 1;
}

// What one piece of CSS breaks of the rewrite's promises; empty when nothing.
class Checker {
public:
    std::vector<std::string> faults;

    // Functions whose lengths the rewrite cannot bound, and URLs: in no spelling anywhere. Nor is
    // there an escape, or a comment outside a string.
    void nothingHidden(std::string_view css) {
        const std::string lower = lowered(css);
        for (const char* name : {"url(", "expression(", "calc(", "min(", "max(", "clamp(", "var(", "attr("})
            if (lower.find(name) != std::string::npos) faults.push_back(std::string("holds ") + name);
        if (css.find('\\') != std::string_view::npos) faults.emplace_back("holds an escape");
        for (std::size_t i = 0; i < css.size(); ++i) {
            if (css[i] == '"' || css[i] == '\'') {
                const std::size_t close = css.find(css[i], i + 1);
                if (close == std::string_view::npos) break;
                i = close;
            } else if (css.substr(i, 2) == "/*") {
                faults.emplace_back("holds a comment");
                break;
            }
        }
    }

    // A style attribute's declarations, or a rule's block.
    void declarations(std::string_view css) {
        nothingHidden(css);
        for (const std::string_view piece : pieces(css)) declaration(piece);
    }

    // A style sheet: rules and @media blocks.
    void sheet(std::string_view css, int depth = 0) {
        nothingHidden(css);
        std::size_t i = 0;
        while (i < css.size()) {
            if (std::isspace(static_cast<unsigned char>(css[i]))) {
                ++i;
                continue;
            }
            const std::size_t open = outside(css, i, '{');
            if (open == std::string_view::npos) {
                faults.push_back("text outside a rule: " + std::string(css.substr(i)));
                return;
            }
            const std::size_t close = closing(css, open);
            const std::string_view prelude = css.substr(i, open - i);
            const std::string_view block = css.substr(open + 1, close - open - 1);
            if (prelude.starts_with('@')) {
                const std::string keyword = lowered(prelude.substr(0, std::min<std::size_t>(7, prelude.size())));
                const bool media = keyword.starts_with("@media") && (keyword.size() == 6 || !isNameCharacter(keyword[6]));
                if (!media || depth > 0) faults.push_back("an at-rule other than @media: " + std::string(prelude));
                sheet(block, depth + 1);
            } else {
                declarations(block);
            }
            i = close + 1;
        }
    }

private:
    static std::size_t outside(std::string_view css, std::size_t at, char wanted) {
        for (std::size_t i = at; i < css.size(); ++i) {
            if (css[i] == '"' || css[i] == '\'') {
                const std::size_t close = css.find(css[i], i + 1);
                if (close == std::string_view::npos) return std::string_view::npos;
                i = close;
            } else if (css[i] == wanted) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    static std::size_t closing(std::string_view css, std::size_t open) {
        int depth = 0;
        for (std::size_t i = open; i < css.size(); ++i) {
            if (css[i] == '"' || css[i] == '\'') {
                const std::size_t close = css.find(css[i], i + 1);
                if (close == std::string_view::npos) return css.size();
                i = close;
            } else if (css[i] == '{') {
                ++depth;
            } else if (css[i] == '}' && --depth == 0) {
                return i;
            }
        }
        return css.size();
    }

    static std::vector<std::string_view> pieces(std::string_view css) {
        std::vector<std::string_view> out;
        std::size_t begin = 0;
        int parentheses = 0;
        for (std::size_t i = 0; i <= css.size(); ++i) {
            if (i < css.size() && (css[i] == '"' || css[i] == '\'')) {
                const std::size_t close = css.find(css[i], i + 1);
                i = close == std::string_view::npos ? css.size() - 1 : close;
                continue;
            }
            if (i < css.size() && css[i] == '(') ++parentheses;
            if (i < css.size() && css[i] == ')') --parentheses;
            if (i == css.size() || (css[i] == ';' && parentheses == 0)) {
                out.push_back(css.substr(begin, i - begin));
                begin = i + 1;
            }
        }
        return out;
    }

    void declaration(std::string_view piece) {
        const std::size_t first = piece.find_first_not_of(" \t\n\r\f");
        if (first == std::string_view::npos) return;
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) {
            faults.push_back("no property: " + std::string(piece));
            return;
        }
        std::string_view name = piece.substr(first, colon - first);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
        const std::string property = lowered(name);
        if (!isKnownEmailCSSProperty(property) || !std::all_of(name.begin(), name.end(), isNameCharacter)) {
            faults.push_back("an unknown property: " + std::string(piece));
            return;
        }
        if (const std::optional<EmailCSSLengthBound> bound = emailCSSLengthBound(property))
            lengths(piece.substr(colon + 1), *bound, piece);
    }

    // Every number outside strings and parentheses, read as far as any reader might take it: a
    // sign, digits, a fraction and an exponent, then its unit.
    void lengths(std::string_view value, const EmailCSSLengthBound& bound, std::string_view piece) {
        int parentheses = 0;
        std::size_t i = 0;
        while (i < value.size()) {
            const char c = value[i];
            if (c == '"' || c == '\'') {
                const std::size_t close = value.find(c, i + 1);
                i = close == std::string_view::npos ? value.size() : close + 1;
            } else if (c == '(' || c == ')') {
                parentheses += c == '(' ? 1 : -1;
                ++i;
            } else if (c == '#' || std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80 ||
                       (c == '-' && i + 1 < value.size() && !std::isdigit(static_cast<unsigned char>(value[i + 1])) &&
                        value[i + 1] != '.' && value[i + 1] != '+')) {
                std::size_t end = i + 1;
                while (end < value.size() && isNameCharacter(value[end])) ++end;
                std::string name = lowered(value.substr(i, end - i));
                for (const char* unit : {"px", "em", "ex"})
                    if (name.size() > 2 && name.ends_with(unit)) name.resize(name.size() - 2);
                if (!name.empty() && (name[0] == '-' || name[0] == '+')) name.erase(0, 1);
                if (parentheses == 0 && (name == "inf" || name == "infinity" || name == "nan"))
                    faults.push_back("a length the layout reads as not finite: " + std::string(piece));
                i = end;
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-') {
                char* stop = nullptr;
                const std::string rest(value.substr(i));
                const double number = std::strtod(rest.c_str(), &stop);
                std::size_t end = i + static_cast<std::size_t>(stop - rest.c_str());
                if (end == i) {
                    ++i;
                    continue;
                }
                std::size_t unitEnd = end;
                if (unitEnd < value.size() && value[unitEnd] == '%') ++unitEnd;
                else
                    while (unitEnd < value.size() && std::isalpha(static_cast<unsigned char>(value[unitEnd]))) ++unitEnd;
                const std::string unit = lowered(value.substr(end, unitEnd - end));
                double limit = bound.number;
                double magnitude = std::abs(number);
                if (unit == "%" || unit == "vw" || unit == "vh" || unit == "vmin" || unit == "vmax") {
                    limit = bound.percent;
                } else if (const std::optional<double> scale = pixelsPer(unit)) {
                    limit = bound.pixels;
                    magnitude *= *scale;
                }
                if (parentheses == 0 && !(magnitude <= limit * (1 + 1e-9)))
                    faults.push_back("a length past its bound: " + std::string(piece));
                i = unitEnd;
            } else {
                ++i;
            }
        }
    }
};

// The style attributes and style sheets of a rewritten mail, their references read.
void checkMail(const std::string& flat, Checker& checker) {
    for (std::size_t at = flat.find(" style=\""); at != std::string::npos; at = flat.find(" style=\"", at + 1)) {
        const std::size_t end = flat.find('"', at + 8);
        checker.declarations(withReferences(std::string_view(flat).substr(at + 8, end - at - 8)));
    }
    for (std::size_t at = flat.find("<style"); at != std::string::npos; at = flat.find("<style", at + 1)) {
        const std::size_t open = flat.find('>', at);
        const std::size_t end = flat.find("</style>", open);
        checker.sheet(withReferences(std::string_view(flat).substr(open + 1, end - open - 1)));
    }
}

struct Faults {
    int count = 0;
    void report(const char* kind, const std::string& input, const std::string& once, const std::string& twice,
                const std::vector<std::string>& broken) {
        if (++count > 5) return;
        ADD_FAILURE() << kind << ": " << input << "\n  rewritten: " << once << "\n  again:     " << twice
                      << (broken.empty() ? std::string() : "\n  " + broken.front());
    }
};

TEST(EmailCSSRewrite, HoldsToItselfOverGeneratedInput) {
    const std::uint32_t seed = seedFromEnvironment();
    const int count = countFromEnvironment();
    std::cout << "CSS rewrite seed: " << seed << " (replay with VANTREL_CSS_REWRITE_SEED=" << seed << "), " << count
              << " inputs" << std::endl;
    const int attributes = count / 2;
    const int sheets = count * 3 / 10;
    const int mails = std::max(1, count - attributes - sheets);
    Generator generate(seed);
    Faults faults;
    int kept = 0;

    for (int i = 0; i < attributes; ++i) {
        const std::string input = generate.declarations();
        const std::string once = boundStyleDeclarations(input);
        const std::string twice = boundStyleDeclarations(once);
        Checker checker;
        checker.declarations(withReferences(once));
        if (once != twice || !checker.faults.empty()) faults.report("style attribute", input, once, twice, checker.faults);
        kept += once.find(':') != std::string::npos ? 1 : 0;
    }
    // A corpus the rewrite left out whole would hold it to nothing.
    EXPECT_GT(kept, attributes / 10) << "style attributes with a declaration kept";
    for (int i = 0; i < sheets; ++i) {
        const std::string input = generate.sheet();
        const std::string once = EmailStyleSheets(1).bound(input);
        const std::string twice = EmailStyleSheets(1).bound(once);
        Checker checker;
        checker.sheet(withReferences(once));
        if (once != twice || !checker.faults.empty()) faults.report("style sheet", input, once, twice, checker.faults);
    }
    for (int i = 0; i < mails; ++i) {
        const std::string input = generate.mail();
        const std::string once = flattenEmailHTMLNesting(input);
        const std::string twice = flattenEmailHTMLNesting(once);
        Checker checker;
        checkMail(once, checker);
        if (once != twice || !checker.faults.empty()) faults.report("mail", input, once, twice, checker.faults);
    }
    EXPECT_EQ(faults.count, 0) << "of " << count << " inputs (seed " << seed << ")";
}

}  // namespace
}  // namespace vantrel
