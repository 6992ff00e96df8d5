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
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include "app/previewhelper/EmailCSSDeclarations.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailHTMLStyle.h"
#include "preview/HostileMailShapes.h"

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
                if (chance(30)) out += lengthAttribute();
                out += ">" + text();
            }
            }
        }
        return out;
    }

    // Generated mail with long words and rows past the limit of columns in it, preformatted lines
    // up to and past the limit of lines, and shapes aimed at the layout's cost: what the rewrite
    // breaks, joins and cuts must stay as it is when rewritten again.
    std::string mailWithLongWordsAndWideRows() {
        std::string out = mail();
        const int count = 1 + below(3);
        for (int i = 0; i < count; ++i) {
            switch (below(7)) {
            case 0: out += linesNearTheLimit(); break;
            case 1:
            case 2: out += wideRow(); break;
            case 3: out += builderMarkup(); break;
            case 4: out += hostileShape(); break;
            default: out += longWord(); break;
            }
            out += mail();
        }
        return out;
    }

    // A mail aimed at the layout's cost (see HostileMailShapes.h), mostly small, now and then
    // about as large as the bounds let through.
    std::string hostileShape() {
        const bool large = chance(10);
        const auto size = [&](int small, int big) { return large ? big / 2 + below(big) : 1 + below(small); };
        const int depth = below(5);
        QString shape;
        const auto letters = [&] { return chance(50) ? QString("ab") : QString::fromUtf8("\u05D0\u05D1"); };
        switch (below(13)) {
        case 0: shape = testing::rowspanStaircase(size(30, 60), 1 + below(100), 1 + below(3)); break;
        case 1: shape = testing::imagesFloatedByAStyleSheet(size(40, 1500), depth); break;
        case 2: shape = testing::imagesWithARepeatedAlign(size(40, 1500), depth); break;
        case 3: shape = testing::wordSplitByPlaintext(size(3, 12), chance(50)); break;
        case 4: shape = testing::latinAndHebrewInTurn(size(2000, 20000), depth); break;
        case 5: shape = testing::scriptsInTurn(size(2000, 30000), depth); break;
        case 6: shape = testing::largeWordsInOneParagraph(size(300, 30000), std::min(depth, 2)); break;
        case 7: shape = testing::spacedWordsInOneParagraph(size(300, 20000), std::min(depth, 2), chance(50)); break;
        case 8: shape = testing::tallSpacedLinesInOneParagraph(size(300, 20000)); break;
        case 9: {
            const char16_t control = oneOf({u'\u202A', u'\u202B', u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068'});
            shape = testing::lettersInBidiControls(letters(), control, size(2000, 60000), depth);
            break;
        }
        case 10: {
            const char16_t mark = oneOf({u'\u200E', u'\u200F', u'\u061C'});
            shape = testing::lettersPartedByDirectionMarks(letters(), mark, size(2000, 60000), depth);
            break;
        }
        case 11: shape = testing::wordsOfLettersCarryingMarks(1 + below(4), 1 + below(100), size(300, 10000), depth); break;
        default: shape = testing::wordsInAColumnQuotedToNothing(size(300, 40000)); break;
        }
        return shape.toStdString();
    }

    // A word of thousands of characters, some of them references, runs of combining marks and
    // format characters, joined emoji, grapheme clusters of several characters, inline markup or
    // any element the rewrite keeps, in a block, a cell or preformatted text.
    std::string longWord() {
        // Some words are split by one element only, and some are mostly one kind of cluster (of
        // three bytes a character and more: longer, for as many characters).
        const bool mostlyOneCluster = chance(30);
        const std::size_t length = (mostlyOneCluster ? 7000 : 1000) + static_cast<std::size_t>(below(6000));
        std::string out = oneOf({"<p>", "<pre>", "<td>", "", "<div style=\"white-space:pre-wrap\">", "<b>"});
        const std::string splitter = keptElement();
        const std::string cluster = oneOf(kClusters);
        while (out.size() < length) {
            if (chance(3)) {
                out += splitter;
                continue;
            }
            if (mostlyOneCluster ? chance(80) : chance(8)) {
                out += mostlyOneCluster ? cluster : std::string(oneOf(kClusters));
                continue;
            }
            out += oneOf({"a", "a", "aaaaaaaaaaaaaaaa", "&", "&&&&", "&#", "&amp;", "&lt;", "<", "&#x2028&#59;", "&#10&#59;",
                          "&nbsp;", "e\xCC\x81", "&#769;", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xE2\x80\x8B",
                          "&#8203;", "<b>", "</b>", "<span style=\"color:red\">", "</span>", "<!---->", "\xE3\x81\x82",
                          "\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81", "&#x301;&#x34F;", "\xC2\xAD",
                          "\xE2\x81\xA0"});
        }
        return out;
    }

    // Grapheme clusters of several characters (and parts of them): a flag, Hangul jamo, a conjunct
    // after a virama, Thai and Lao AM, a keycap, a prepended Arabic number sign.
    static constexpr const char* kClusters[] = {
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xA9", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xE1\x84\x80",
        "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", "\xE0\xB8\x81\xE0\xB8\xB3", "\xE0\xBA\x9A\xE0\xBA\xB3",
        "1\xEF\xB8\x8F\xE2\x83\xA3", "\xD8\x80\xD9\xA1\xD9\xA2", "&#x1F1E9;", "&#1536;"};

    // An element the rewrite keeps, empty, opened or ended.
    std::string keptElement() {
        const std::string name = oneOf({"p", "div", "li", "tr", "td", "th", "pre", "h1", "blockquote", "ul", "ol", "dl", "dt",
                                        "dd", "table", "center", "address", "caption", "listing", "xmp", "br", "hr", "thead",
                                        "tbody", "tfoot", "span", "b", "a", "font", "img", "col", "colgroup", "section", "wbr"});
        switch (below(3)) {
        case 0: return "<" + name + "></" + name + ">";
        case 1: return "<" + name + ">";
        default: return "</" + name + ">";
        }
    }

    // Markup as e-mail builders write it: every tag on a line of its own, indented, in layout
    // tables nested several deep, with paragraphs of words or a long word in the innermost cell.
    std::string builderMarkup() {
        const int depth = 5 + below(4);
        std::string out;
        std::string indent = "\n";
        for (int table = 0; table < depth; ++table) {
            out += indent + "<table role=\"presentation\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">";
            out += indent + "  <tr>" + indent + "    <td align=\"center\" style=\"padding: 8px 12px;\">";
            indent += "      ";
        }
        const int paragraphs = 1 + below(4);
        for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
            out += indent + "<p class=\"copy\">" + indent + "  ";
            out += chance(30) ? longWord() : text() + " and the words of an article, " + text();
            out += indent + "</p>";
        }
        for (int table = 0; table < depth; ++table) {
            indent.resize(indent.size() - 6);
            out += indent + "    </td>" + indent + "  </tr>" + indent + "</table>";
        }
        return out;
    }

    // A row of cells, some of them spanning columns, past the limit of its columns.
    std::string wideRow() {
        std::string out = chance(80) ? "<table><tr>" : "<tr>";
        const int columns = 95 + below(40);
        for (int column = 0; column < columns;) {
            const int span = chance(15) ? 1 + below(120) : 1;
            out += oneOf({"<td", "<td", "<th"});
            if (span > 1) out += " colspan=" + std::to_string(span);
            out += ">" + text();
            if (chance(70)) out += oneOf({"</td>", "</th>", " ", "</td> "});
            column += span;
        }
        if (chance(50)) out += "</tr>";
        if (chance(50)) out += "</table>";
        return out;
    }

    // Preformatted lines near the limit of lines, ending in any line break.
    std::string linesNearTheLimit() {
        const std::string line = oneOf({"x\r\n", "x\r", "x\n", "\r\n\r", "x\xE2\x80\xA8", "x&#10;", "x\r&#10;"});
        return std::string(oneOf({"<pre>", "<xmp>", "<div style=\"white-space:pre\">"})) + repeated(line, 2950 + below(100));
    }

private:
    static std::string repeated(const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    }

    // A character the layout reads as white space where it reads a number, past ASCII: every space
    // separator, the line and paragraph separators and the next-line control, as the character
    // itself or as a reference.
    std::string unicodeSpace() {
        static constexpr char32_t spaces[] = {0x20,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                              0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000, 0x2028,
                                              0x2029, 0x85};
        const char32_t space = oneOf(spaces);
        char spelled[16];
        switch (below(4)) {
        case 0: std::snprintf(spelled, sizeof spelled, "&#%u;", static_cast<unsigned>(space)); return spelled;
        case 1: std::snprintf(spelled, sizeof spelled, "&#x%X;", static_cast<unsigned>(space)); return spelled;
        case 2:
            if (space == 0xA0) return "&nbsp;";
            if (space == 0x2002) return "&ensp;";
            if (space == 0x2003) return "&emsp;";
            if (space == 0x2009) return "&thinsp;";
            [[fallthrough]];
        default: return QString::fromUcs4(&space, 1).toStdString();
        }
    }

    // A reference the layout leaves as text beside one it reads, and the like across markup.
    std::string undecodedReference() {
        return oneOf({"&#10&#59;", "&#7&#59;", "&#1&#x3b;", "&#49&#59;", "&nbsp&#59;", "&#x2028&#59;", "&#1<!---->0;",
                      "&#10<?x?>;", "&amp&#59;", "&#0000049;", "&#00000049;", "&#10", "&#38;#10;", "a&b&#59;"});
    }

    std::string text() {
        if (chance(20)) return undecodedReference();
        return oneOf({"text", "Total: 42 EUR", "a\nb\nc", "", "&#58;"});
    }

    // A number the layout reads with a point: a fraction without digits, an exponent after the
    // point, the point spelled as a reference.
    std::string numberWithAPoint() {
        std::string digits = oneOf({"1", "4", "0", "12", ""});
        const std::string point = chance(80) ? "." : oneOf({"&#46;", "&#x2e;", "&#x0x2E;"});
        const std::string fraction = chance(60) ? "" : std::to_string(below(100));
        if (digits.empty() && fraction.empty()) digits = "1";
        std::string exponent;
        if (chance(75)) exponent = std::string(oneOf({"e", "E", "e+", "E+", "e-"})) + oneOf({"9", "2", "09", "999"});
        const std::string sign = oneOf({"", "", "", "-", "+"});
        return sign + digits + point + fraction + exponent + (chance(15) ? "%" : "");
    }

    // A length in an attribute, white space around it.
    std::string lengthAttribute() {
        std::string value = std::string(oneOf({"1e9", "5", "4096", "1e9%", "50%", "inf", "2147483647", "-1e9"}));
        if (chance(30)) value = numberWithAPoint();
        if (chance(50)) value = unicodeSpace() + value;
        if (chance(30)) value += chance(50) ? unicodeSpace() : std::string(oneOf({"&#11;", "\v", " "}));
        return std::string(oneOf({" cellpadding=\"", " cellspacing=\"", " width=\"", " height=\"", " border=\""})) + value +
               "\"";
    }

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
        std::string plain = plainTerm();
        if (!chance(12)) return plain;
        switch (below(3)) {
        case 0: return unicodeSpace() + plain;
        case 1: return plain + unicodeSpace();
        default: return plain.insert(static_cast<std::size_t>(below(static_cast<int>(plain.size()) + 1)), unicodeSpace());
        }
    }

    std::string plainTerm() {
        switch (below(21)) {
        case 20: return undecodedReference();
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
        case 0:
            return oneOf({"1e9", "1e+3", "08E+9", "1e-9", "1e999", "1e-999", "1E3", "9e99", "1.5e9", "1e", "1e+",
                          "1.e9", "4.E+1"});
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
                      "-apple-system", "none", "transparent", "x1e9", "_a", "é", "ＭＳ", "微软雅黑", "\\5b8b\\4f53",
                      "Тахома"});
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

// Markup text with its character references read as the layout reads them: a ';' within nine
// characters of the '&' with no white space before it ends one; a numeric reference is the
// character of that number (from 128 to 159 those of Windows-1252, as the layout reads them), and
// the named ones are those the generated input holds.
std::string withReferences(std::string_view text) {
    static constexpr std::pair<std::string_view, char32_t> names[] = {
        {"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''},
        {"nbsp", 0xA0}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"minus", 0x2212}};
    static constexpr char16_t windows1252[32] = {
        0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160, 0x2039, 0x152, 0x8D, 0x17D, 0x8F,
        0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        std::size_t semicolon = std::string_view::npos;
        for (std::size_t j = i + 1; j < text.size() && j - i <= 9; ++j) {
            if (std::isspace(static_cast<unsigned char>(text[j])) || static_cast<unsigned char>(text[j]) >= 0x80) break;
            if (text[j] == ';') {
                semicolon = j;
                break;
            }
        }
        std::optional<char32_t> read;
        if (semicolon != std::string_view::npos && semicolon > i + 1) {
            const std::string name(text.substr(i + 1, semicolon - i - 1));
            for (const auto& [known, character] : names)
                if (name == known) read = character;
            if (name.size() > 1 && name[0] == '#' && name[1] != '-') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const char* digits = name.c_str() + (hex ? 2 : 1);
                char* end = nullptr;
                const unsigned long code = std::strtoul(digits, &end, hex ? 16 : 10);
                if (*digits && !std::isspace(static_cast<unsigned char>(*digits)) && end == name.c_str() + name.size() &&
                    code < 0x110000)
                    read = code >= 0x80 && code < 0xA0 ? windows1252[code - 0x80] : code == 0 ? 0xFFFD : code;
            }
        }
        if (!read) {
            out += '&';
            continue;
        }
        const char32_t character = *read;
        out += QString::fromUcs4(&character, 1).toStdString();
        i = semicolon;
    }
    return out;
}

// The length in pixels the layout reads from a name: "px", "em" or "ex" at its end taken off, and
// the rest read as a number, white space at either end passed over; nothing when it reads none.
std::optional<double> layoutLengthOfName(std::string_view name) {
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    double scale = 1;
    for (const auto& [unit, pixels] : {std::pair{"px", 1.0}, std::pair{"em", 16.0}, std::pair{"ex", 8.0}}) {
        if (text.endsWith(QLatin1String(unit), Qt::CaseInsensitive)) {
            text.chop(2);
            scale = pixels;
            break;
        }
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok || std::isinf(number)) return number * scale;
    return std::nullopt;
}

// The length the layout reads from an attribute's value (its references read): a number, white
// space at either end passed over, or one in percent; nothing when it reads none.
std::optional<std::pair<double, bool>> layoutLengthOfAttribute(const std::string& value) {
    const QString text = QString::fromStdString(value);
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok || std::isinf(number)) return std::pair{number, false};
    QString percent = text.trimmed();
    if (!percent.endsWith(u'%')) return std::nullopt;
    percent.chop(1);
    const double share = percent.toDouble(&ok);
    if (ok || std::isinf(share)) return std::pair{share, true};
    return std::nullopt;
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
        // In the font shorthand the layout reads a size only from a number and its unit, never
        // from a name.
        if (const std::optional<EmailCSSLengthBound> bound = emailCSSLengthBound(property))
            lengths(piece.substr(colon + 1), *bound, piece, property != "font");
    }

    // Every number outside strings and parentheses, read as far as any reader might take it: a
    // sign, digits, a fraction and an exponent, then its unit.
    void lengths(std::string_view value, const EmailCSSLengthBound& bound, std::string_view piece,
                 bool namesAreLengths) {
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
                if (const std::optional<double> length = layoutLengthOfName(value.substr(i, end - i));
                    namesAreLengths && parentheses == 0 && length && !(std::abs(*length) <= bound.pixels))
                    faults.push_back("a name the layout reads as a length past its bound: " + std::string(piece));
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

// The lengths in attributes of a rewritten mail, their references read, each within its bound.
void checkLengthAttributes(const std::string& flat, Checker& checker) {
    struct Bound {
        const char* attribute;
        double pixels;
        double percent;
    };
    // The attributes the generated mails hold, their tables' and cells' bounds (an image's are
    // larger: it is held to those).
    static constexpr Bound bounds[] = {{" cellpadding=\"", 128, 25}, {" cellspacing=\"", 128, 25}, {" border=\"", 128, 25},
                                       {" width=\"", 4096, 100}, {" height=\"", 4096, 100}};
    for (const Bound& bound : bounds) {
        const std::string_view name(bound.attribute);
        for (std::size_t at = flat.find(name); at != std::string::npos; at = flat.find(name, at + 1)) {
            const std::size_t begin = at + name.size();
            const std::string value = withReferences(std::string_view(flat).substr(begin, flat.find('"', begin) - begin));
            const auto length = layoutLengthOfAttribute(value);
            if (length && !(std::abs(length->first) <= (length->second ? bound.percent : bound.pixels)))
                checker.faults.push_back("an attribute the layout reads past its bound:" + std::string(name) + value);
        }
    }
}

// The style attributes and style sheets of a rewritten mail, their references read.
void checkMail(const std::string& flat, Checker& checker) {
    checkLengthAttributes(flat, checker);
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

// Every short value of a length attribute over the characters of numbers, as written and as the
// rewrite writes it, read by Qt's own number reading: a value it reads as a length within the bound
// is kept as written, as is one spelled in ASCII that it reads as no length, and nothing written
// reads past the bound.
TEST(EmailCSSRewrite, ReadsEveryShortLengthAttributeAsTheLayoutDoes) {
    static constexpr std::string_view pieces[] = {"1", "0", ".", "e", "E", "+", "-", " ", "\v", "%", "i", "n", "f",
                                                  "x", "&nbsp;", "&#12288;", "&minus;", "&#8211;", "\xE3\x80\x80"};
    // Those of cellpadding.
    constexpr double pixels = 128;
    constexpr double percent = 25;
    const auto within = [&](const std::pair<double, bool>& length) {
        return std::abs(length.first) <= (length.second ? percent : pixels);
    };
    std::vector<std::string> values = {""};
    for (std::size_t from = 0, length = 1; length <= 4; ++length) {
        const std::size_t to = values.size();
        for (std::size_t i = from; i < to; ++i)
            for (const std::string_view piece : pieces) values.push_back(values[i] + std::string(piece));
        from = to;
    }
    int faults = 0;
    for (const std::string& value : values) {
        const std::string written = boundLengthAttribute("table", "cellpadding", value);
        const auto read = layoutLengthOfAttribute(withReferences(value));
        const auto readWritten = layoutLengthOfAttribute(withReferences(written));
        const bool ascii = std::none_of(value.begin(), value.end(),
                                        [](char c) { return c == '&' || static_cast<unsigned char>(c) >= 0x80; });
        const bool kept = (read && within(*read)) || (!read && ascii);
        if ((readWritten && !within(*readWritten)) || (kept && written != value)) {
            if (++faults <= 5)
                ADD_FAILURE() << "\"" << value << "\" is written as \"" << written << "\""
                              << (read ? " (the layout reads a length)" : "");
        }
    }
    EXPECT_EQ(faults, 0) << "of " << values.size() << " values";
}

// The characters (code points) of the longest run of text in rewritten markup with no white space
// and no zero-width space in it, as the layout reads it.
struct Runs {
    long word = 0;
    // Combining marks and format characters that the layout joins to one character.
    long joined = 0;
};

Runs longestRunsOf(const std::string& flat) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(flat));
    Runs longest;
    Runs run;
    for (const QChar c : document.toPlainText()) {
        if (c.isLowSurrogate()) continue;
        run.word = c.isSpace() || c == QChar(0x200B) ? 0 : run.word + 1;
        if (c != QChar(0x200B)) run.joined = c.isMark() || c.category() == QChar::Other_Format ? run.joined + 1 : 0;
        longest.word = std::max(longest.word, run.word);
        longest.joined = std::max(longest.joined, run.joined);
    }
    return longest;
}

// The text the layout reads from markup.
QString plainTextOfMarkup(const std::string& html) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    return document.toPlainText();
}

// Where the markup `once`, with places to break put in, ends in `whole`, the same markup with
// none: npos when it is not `whole` up to there but for them.
std::size_t endWithout(const std::string& once, const std::string& whole) {
    constexpr std::string_view kBreak = "\xE2\x80\x8B";
    std::size_t at = 0;
    for (std::size_t k = 0; k < once.size();) {
        if (std::string_view(once).substr(k, 3) == kBreak && std::string_view(whole).substr(at, 3) != kBreak) {
            k += 3;
        } else if (at < whole.size() && once[k] == whole[at]) {
            ++k;
            ++at;
        } else {
            return std::string::npos;
        }
    }
    return at;
}

// Past the first character of text at or after `at` in the rewritten markup `html`, the tags
// before it passed over: a character reference whole.
std::size_t pastNextCharacter(const std::string& html, std::size_t at) {
    while (at < html.size() && html[at] == '<') at = std::min(html.find('>', at), html.size() - 1) + 1;
    if (at >= html.size()) return at;
    if (html[at] == '&') {
        const std::size_t semicolon = html.find(';', at);
        if (semicolon != std::string::npos && semicolon - at <= 10) return semicolon + 1;
    }
    const auto lead = static_cast<unsigned char>(html[at]);
    return std::min(html.size(), at + (lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4));
}

// What is wrong with the places to break that the rewrite put in `once` (rewritten from `input`),
// and with where its bound on the layout's work cut `once`, against the body rewritten with no
// place to break put in and no such bound (`whole`): `once` is `whole` up to where it ends but for
// those places, no place to break stands inside a grapheme cluster of the text the layout reads
// from `whole` up there, and the cut ends that text where a cluster ends: the character after the
// cut, laid out after it on its line, starts one. The mail's own zero-width spaces are left as
// they are, and the clusters are those around them.
std::optional<std::string> breaksAndCutFault(const std::string& input, const std::string& once) {
    EmailHTMLNestingLimits unbroken;
    unbroken.maxWordLength = 1LL << 40;
    unbroken.maxLayoutWork = std::numeric_limits<long long>::max();
    unbroken.maxLayoutExtent = std::numeric_limits<double>::infinity();
    const std::string whole = flattenEmailHTMLNesting(input, unbroken);
    const std::size_t end = endWithout(once, whole);
    if (end == std::string::npos) return "markup other than places to break put in";
    const QString broken = plainTextOfMarkup(once);
    const QString text = plainTextOfMarkup(whole.substr(0, end));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    long inside = 0;
    qsizetype at = 0;
    for (const QChar c : broken) {
        if (at < text.size() && c == text.at(at)) {
            ++at;
            continue;
        }
        if (c != QChar(0x200B)) return "text other than places to break put in";
        finder.setPosition(at);
        inside += finder.isAtBoundary() ? 0 : 1;
    }
    if (inside > 0) return std::to_string(inside) + " places to break inside a grapheme cluster";
    if (end == whole.size() || text.isEmpty()) return std::nullopt;
    const QString further = plainTextOfMarkup(whole.substr(0, pastNextCharacter(whole, end)));
    if (!further.startsWith(text) || further.mid(text.size()).contains('\n')) return std::nullopt;
    QTextBoundaryFinder next(QTextBoundaryFinder::Grapheme, further);
    next.setPosition(text.size());
    if (!next.isAtBoundary()) return "cut inside a grapheme cluster, after " + std::to_string(text.size()) + " characters";
    return std::nullopt;
}

// Mail with long words, rows past the limit of columns, lines past the limit of lines, markup
// indented in tables nested as builders nest them and shapes aimed at the layout's cost:
// rewritten again it stays as it is, each of its words has a place to break every few thousand
// characters, none inside a grapheme cluster, a cut (under a bound of work that cuts it
// anywhere, now and then) falls only between clusters, and no character takes more combining
// marks than any writing puts on one.
TEST(EmailCSSRewrite, LongWordsAndWideRowsHoldToItself) {
    const std::uint32_t seed = seedFromEnvironment();
    const int mails = std::max(1, countFromEnvironment() / 40);
    std::cout << "Long words and wide rows seed: " << seed << ", " << mails << " mails" << std::endl;
    Generator generate(seed);
    Faults faults;
    // An image or a cell's edge in a word is a place to break that the rewrite does not count.
    const long longestWord = EmailHTMLNestingLimits{}.maxWordLength + 16;
    for (int i = 0; i < mails; ++i) {
        const std::string input = generate.mailWithLongWordsAndWideRows();
        // A bound on the layout's work that cuts most mails somewhere in their text.
        EmailHTMLNestingLimits limits;
        if (generate.chance(30)) limits.maxLayoutWork = 1000 + generate.below(300'000);
        const std::string once = flattenEmailHTMLNesting(input, limits);
        const std::string twice = flattenEmailHTMLNesting(once, limits);
        Checker checker;
        checkMail(once, checker);
        const Runs runs = longestRunsOf(once);
        if (runs.word > longestWord)
            checker.faults.push_back("a word of " + std::to_string(runs.word) + " characters with no place to break");
        if (runs.joined > 30)
            checker.faults.push_back(std::to_string(runs.joined) + " combining marks and format characters in a row");
        if (const std::optional<std::string> fault = breaksAndCutFault(input, once)) checker.faults.push_back(*fault);
        if (once != twice || !checker.faults.empty()) faults.report("mail", input, once, twice, checker.faults);
    }
    EXPECT_EQ(faults.count, 0) << "of " << mails << " mails (seed " << seed << ")";
}

}  // namespace
}  // namespace vantrel
