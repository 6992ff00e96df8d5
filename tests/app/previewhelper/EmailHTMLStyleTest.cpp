#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "app/previewhelper/EmailHTMLDocument.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailHTMLStyle.h"
#include "app/previewhelper/EmailTextLayoutWork.h"
#include "preview/MailBodies.h"
#include "previewhelper/ProcessorTime.h"

namespace vantrel {
namespace {

std::string repeated(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * times);
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string fixture(const std::string& name) {
    const QByteArray body = testing::mailFixture(QString::fromStdString(name));
    EXPECT_FALSE(body.isEmpty()) << name;
    return body.toStdString();
}

bool cutOff(const std::string& body) {
    bool cut = false;
    flattenEmailHTMLNesting(body, {}, &cut);
    return cut;
}

// Lays a body out as the preview does, and says how much processor time that took.
std::int64_t layOutTimed(const std::string& body, EmailHTMLDocument& document) {
    return testing::processorMillisecondsOf([&] {
        document.setDocumentMargin(0);
        document.setHtml(QString::fromStdString(flattenEmailHTMLNesting(body)));
        document.setTextWidth(600);
        (void)document.size();
    });
}

std::string dataUrl(int width, int height) { return testing::dataUrl(testing::png(width, height)).toStdString(); }

// The bodies were written out this way before comments, escapes and images were read as the
// layout reads them; nothing in them changes.
TEST(EmailHTMLStyle, OrdinaryMailsAreRewrittenAsBefore) {
    for (const std::string name : {"newsletter", "receipt", "plain-text", "quoted-reply"}) {
        bool cut = true;
        EXPECT_EQ(flattenEmailHTMLNesting(fixture(name + ".html"), {}, &cut), fixture(name + ".rewritten.html")) << name;
        EXPECT_FALSE(cut) << name;
    }
}

TEST(EmailHTMLStyle, DeclarationsAreWrittenOutFromWhatTheyReadAs) {
    const std::pair<std::string, std::string> cases[] = {
        // A comment or an escape before the property's name.
        {"<table><tr><td style=\"/**/padding:1000000000px\">Total: 42 EUR</td></tr></table>",
         "<table><tr><td style=\"padding:128px\">Total: 42 EUR</td></tr></table>"},
        {"<td style=\"p\\000061dding:1000000000px\">", "<td style=\"padding:128px\">"},
        {"<td style=\"PADDING-TOP\\3a 1000000000px\">", "<td style=\"PADDING-TOP:128px\">"},
        {"<td style=\"padding&#+58;1000000000px\">", "<td style=\"padding:128px\">"},
        {"<td style=\"padding&#x0x3a;1000000000px\">", "<td style=\"padding:128px\">"},
        // An escape that ends a declaration, and comments in values.
        {"<td style=\"color:red\\3b padding:1000000000px\">", "<td style=\"color:red;padding:128px\">"},
        {"<div style=\"margin:/**/1000000000px/**/auto; color: red; /* brand */ padding: 0\">",
         "<div style=\"margin:128px auto; color: red;  padding: 0\">"},
        // Every style attribute of an element applies, in order.
        {"<div style=\"color:red\" title=t style=\"padding:1000000000px\">", "<div style=\"color:red;padding:128px\" title=\"t\">"},
        // What the layout reads as a length, though CSS would not.
        {"<td style=\"padding:'1000000000px'\">", "<td style=\"\">"},
        {"<td style=\"padding:url(1000000000px); margin-top:infpx\">", "<td style=\" margin-top:128px\">"},
        // The layout starts a comment at "/*" in a URL, though not in a string.
        {"<p style=\"font-family:'/*'; background:url(a/*b); color:red\">", "<p style=\"font-family:'/*'\">"},
        // Not understood, or unknown: left out.
        {"<p style=\"behavior:url(x.htc); color:red; margin-t\\op:1000000000px; font-family:'Segoe UI; x:y\">",
         "<p style=\" color:red\">"},
        {"<p style=\"color:red&bogus;margin-top:1000000000px\">", "<p style=\"\">"},
        // References keep their spelling; an escaped '&' or '<' cannot start markup.
        {"<p style=\"font-family:&quot;Segoe UI&quot;, &#39;SF Pro&#39;, sans-serif; color:#595959\">",
         "<p style=\"font-family:&quot;Segoe UI&quot;, &#39;SF Pro&#39;, sans-serif; color:#595959\">"},
        {"<p style=\"font-family:'a\\26quot;b\\3c/p\\3e'; margin:1e9px\">",
         "<p style=\"font-family:'a&amp;quot;b&lt;/p&gt;'; margin:128px\">"},
        // Style sheets.
        {"<style>td{color:red;/**/padding:1000000000px}</style>", "<style>td{color:red;padding:128px}</style>"},
        {"<style>td{p\\000061dding:1000000000px}</style>", "<style>td{padding:128px}</style>"},
        {"<style>td{color:red\\7d td{padding:1000000000px}</style>", "<style>td{color:red}td{padding:128px}</style>"},
        {"<style>.x\\3ay{color:red} p, .a\\:b, q{margin:0}</style>", "<style>.x:y{color:red} p, q {margin:0}</style>"},
        {"<style>@media/**/screen{p{margin:1000000000px}}</style>", "<style>@media screen{p{margin:128px}}</style>"},
    };
    for (const auto& [body, expected] : cases) {
        const std::string flat = flattenEmailHTMLNesting(body);
        EXPECT_EQ(flat, expected) << body;
        EXPECT_EQ(flat.find('\\'), std::string::npos) << body;
    }
}

TEST(EmailHTMLStyle, WhiteSpaceBehindACommentAnEscapeOrASecondStyleStillCountsItsLines) {
    const std::string lines = repeated("x\n", 5000);
    const std::string cases[] = {
        "<div style=\"white-space:/**/pre\">" + lines,
        "<div style=\"/**/white-space:pre\">" + lines,
        "<div style=\"white-spac\\65:pre\">" + lines,
        "<div style=\"white-space&#+58;pr\\65-wrap\">" + lines,
        "<div style=\"color:red\" style=\"white-space:pre\">" + lines,
        "<div style=\"font-family:'a\" style=\"white-space:pre\">" + lines,
        "<style>.c{/**/white-space:pre}</style><div class=\"c\">" + lines,
        "<style>.\\63{white-space:pre}</style><div class=\"c\">" + lines,
        "<style>.c{color:red\\3bwhite-space:pre}</style><div class=\"c\">" + lines,
        "<style>.c{WHITE-SPACE:PRE}</style><div class=\"c\">" + lines,
    };
    for (const std::string& body : cases) EXPECT_TRUE(cutOff(body)) << body.substr(0, 60);
}

// Rewritten again, what the rewrite wrote stays as it is.
void expectRewrittenAs(const std::string& body, const std::string& expected) {
    const std::string flat = flattenEmailHTMLNesting(body);
    EXPECT_EQ(flat, expected) << body;
    EXPECT_EQ(flattenEmailHTMLNesting(flat), flat) << body;
}

TEST(EmailHTMLStyle, ABoundedNumberNeverRunsIntoTheTokenAfterIt) {
    const std::pair<std::string, std::string> cases[] = {
        // Three lengths, each brought to its bound on its own: not one length of 128128128 px.
        {"<td style=padding:1e9+1e9+1e9px>x", "<td style=\"padding:128+128+128px\">x"},
        {"<td style=padding:9+1e9+1e9px>x", "<td style=\"padding:9+128+128px\">x"},
        {"<td style=\"padding:-1e9px -1e9px; margin:1e9.5px\">x", "<td style=\"padding:-128px -128px; margin:128 .5px\">x"},
        // The layout reads "1e" and "+3": read otherwise by anyone who takes "1e+3" for a number,
        // so left out, as is a unit that is more than letters.
        {"<p style=line-height:1e+3+08E+9px>x", "<p style=\"\">x"},
        {"<p style=\"line-height:1e+3; margin:0; padding:5px1e9\">x", "<p style=\" margin:0\">x"},
        {"<style>td{padding:1e9+1e9+1e9px}</style>", "<style>td{padding:128+128+128px}</style>"},
    };
    ASSERT_EQ(cases[0].first.size(), 33u);
    for (const auto& [body, expected] : cases) expectRewrittenAs(body, expected);
}

TEST(EmailHTMLStyle, AnEscapeEndsWithTheWhiteSpaceAfterIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"<div style=\"white-space:p\\72 e\">", "<div style=\"white-space:pre\">"},
        {"<p style=\"color:\\72 ed\">", "<p style=\"color:red\">"},
        {"<p style=\"color:\\000072 ed; margin:\\31\te9px\">", "<p style=\"color:red; margin:128px\">"},
        {"<p style=\"color:\\72\r\ned\">", "<p style=\"color:red\">"},
        // Only one: the next is white space of its own.
        {"<p style=\"margin:\\31  1px\">", "<p style=\"margin:1 1px\">"},
        {"<style>.c{white-space:p\\72 e}</style>", "<style>.c{white-space:pre}</style>"},
    };
    for (const auto& [body, expected] : cases) expectRewrittenAs(body, expected);
    EXPECT_TRUE(cutOff("<div style=\"white-space:p\\72 e\">" + repeated("x\n", 5000)));
    EXPECT_TRUE(cutOff("<style>.c{white-space:p\\72 e-wrap}</style><p class=c>" + repeated("x\n", 5000)));
}

TEST(EmailHTMLStyle, OnlyWhatTheRewriteUnderstandsIsKept) {
    const std::pair<std::string, std::string> cases[] = {
        // url() in any property and any spelling.
        {"<p style=\"background:url(file:///etc/passwd); color:red\">", "<p style=\" color:red\">"},
        {"<p style=\"cursor:url(http://127.0.0.1/c.cur), auto\">", "<p style=\"\">"},
        {"<p style=\"background-image:URL(x);list-style-image:uRl( 'x' );background:#fff url(data:image/png;base64,AA)\">",
         "<p style=\"\">"},
        {"<p style=\"background:u\\72l(x);background:\\75 rl(x);background:&#117;rl(x);background:u/**/rl(x)\">", "<p style=\"\">"},
        // Functions whose lengths are not bounded, and script.
        {"<p style=\"width:expression(alert(1));width:calc(1e9px + 1px);width:min(1e9px,1px);width:max(1px,1e9px)\">",
         "<p style=\"\">"},
        {"<p style=\"width:clamp(1px,1e9px,2px);width:var(--w);width:attr(w);font-family:'url(x)'\">", "<p style=\"\">"},
        // Colours are understood, and "!important".
        {"<p style=\"color:rgb(136,136,136); border-left:1px solid rgba(0, 0, 0, .5) !important\">",
         "<p style=\"color:rgb(136,136,136); border-left:1px solid rgba(0, 0, 0, .5) !important\">"},
        {"<p style=\"color:red!/**/IMPORTANT; margin:0 ! important\">", "<p style=\"color:red!IMPORTANT; margin:0 ! important\">"},
        // Only @media is an at-rule kept, read whole; selectors and media lists hold no function.
        {"<style>@mediaX screen{p{margin:0}}@media-x{p{margin:0}}@MEDIA print{p{margin:0}}</style>",
         "<style>@MEDIA print{p{margin:0}}</style>"},
        {"<style>@media(max-width:600px){p{margin:0}}@media url(x){p{margin:0}}</style>",
         "<style>@media(max-width:600px){p{margin:0}}</style>"},
        {"<style>p:not(.x), q, a[title='url(x)']{color:red}p{background:url(x);color:red}</style>",
         "<style>q {color:red}p{color:red}</style>"},
    };
    for (const auto& [body, expected] : cases) expectRewrittenAs(body, expected);
}

// Lays a body out as the preview does, and gives the document's height.
qreal laidOutHeight(const std::string& body) {
    EmailHTMLDocument document;
    layOutTimed(body, document);
    return document.size().height();
}

TEST(EmailHTMLStyle, RewrittenValuesLayOutAsTheyRead) {
    // Four preformatted lines are four lines high.
    const std::string lines = "a\nb\nc\nd</div>";
    const qreal preformatted = laidOutHeight("<div style=\"white-space:pre\">" + lines);
    EXPECT_GT(preformatted, 3 * laidOutHeight("<div>a</div>"));
    EXPECT_EQ(laidOutHeight("<div style=\"white-space:p\\72 e\">" + lines), preformatted);

    // Numbers that ran together are laid out at once, each at its bound.
    for (const std::string body : {"<td style=padding:1e9+1e9+1e9px>x", "<td style=padding:9+1e9+1e9px>x",
                                   "<p style=line-height:1e+3+08E+9px>x"}) {
        // A rewrite that reads its own output otherwise may have left a length past every bound,
        // which this process would lay out for many minutes: stop before laying it out.
        const std::string flat = flattenEmailHTMLNesting(body);
        ASSERT_EQ(flattenEmailHTMLNesting(flat), flat) << body;
        EmailHTMLDocument document;
        // Generous: a busy machine takes a fraction of it.
        EXPECT_LT(layOutTimed(body, document), 10000) << body;
        EXPECT_GT(document.size().height(), 0) << body;
        EXPECT_LE(document.size().height(), 2 * EmailHTMLLengthBounds::kBox + 100) << body;
    }
}

TEST(EmailHTMLStyle, HostileDeclarationsLayOutAtOnce) {
    // Each kept the layout busy for minutes.
    const std::string cases[] = {
        "<table><tr><td style=\"/**/padding:1000000000px\">Total: 42 EUR</td></tr></table>",
        "<style>td{color:red;/**/padding:1000000000px}</style><table><tr><td>Total: 42 EUR</td></tr></table>",
        "<table><tr><td style=\"p\\000061dding:1000000000px\">Total: 42 EUR</td></tr></table>",
        "<style>td{padding:'1000000000px'}</style><table><tr><td>Total: 42 EUR</td></tr></table>",
    };
    ASSERT_EQ(cases[0].size(), 79u);
    for (const std::string& body : cases) {
        EmailHTMLDocument document;
        // Generous: a busy machine takes a fraction of it.
        EXPECT_LT(layOutTimed(body, document), 10000) << body;
        EXPECT_TRUE(document.toPlainText().contains("Total: 42 EUR")) << body;
    }
}

// White space the layout passes over where it reads a length, as the mail may spell it: Unicode
// white space as a character or a reference, before or after the number.
TEST(EmailHTMLStyle, WhiteSpaceTheLayoutPassesOverHidesNoLength) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    const std::string ideographicSpace = "\xE3\x80\x80";
    const Case cases[] = {
        {"ideographic space", "<td style=\"padding:" + ideographicSpace + "1e9px\">x", "<td style=\"\">x"},
        {"line separator", "<td style=\"padding:\xE2\x80\xA8" "1e9px\">x", "<td style=\"\">x"},
        {"paragraph separator", "<td style=\"padding:\xE2\x80\xA9" "1e9px\">x", "<td style=\"\">x"},
        {"em space", "<td style=\"padding:\xE2\x80\x83" "1e9px\">x", "<td style=\"\">x"},
        {"next line", "<td style=\"padding:\xC2\x85" "1e9px\">x", "<td style=\"\">x"},
        {"no-break space", "<td style=\"padding:\xC2\xA0" "1e9px\">x", "<td style=\"\">x"},
        {"ideographic space as a reference", "<td style=\"padding:&#12288;1e9px\">x", "<td style=\"\">x"},
        {"line separator as a reference", "<td style=\"padding:&#x2028;1e9px\">x", "<td style=\"\">x"},
        {"white space after the length", "<td style=\"padding:1e9" + ideographicSpace + "px\">x", "<td style=\"\">x"},
        {"infinity after a line separator", "<td style=\"padding:\xE2\x80\xA8inf\">x", "<td style=\"\">x"},
        {"infinity before an ideographic space", "<td style=\"margin:infpx" + ideographicSpace + "\">x", "<td style=\"\">x"},
        {"a minus sign past ASCII", "<td style=\"margin:\xE2\x88\x92" "1e9px\">x", "<td style=\"\">x"},
        {"beside other declarations", "<td style=\"color:red; padding:" + ideographicSpace + "1e9px; margin:0\">x",
         "<td style=\"color:red; margin:0\">x"},
        {"in a style sheet", "<style>td{padding:" + ideographicSpace + "1e9px}</style><table><tr><td>x</td></tr></table>",
         "<style>td{}</style><table><tr><td>x</td></tr></table>"},
        {"in a style sheet, as a reference", "<style>td{color:red;padding:&#x2028;1e9px}</style><table><tr><td>x</td></tr></table>",
         "<style>td{color:red}</style><table><tr><td>x</td></tr></table>"},
        {"cell padding", "<table cellpadding=\"" + ideographicSpace + "1e9\"><tr><td>x</td></tr></table>",
         "<table cellpadding=\"\"><tr><td>x</td></tr></table>"},
        {"cell padding after a no-break space", "<table cellpadding=\"&nbsp;1e9\"><tr><td>x</td></tr></table>",
         "<table cellpadding=\"\"><tr><td>x</td></tr></table>"},
        {"cell spacing", "<table cellspacing=\"&#x2028;1e9\"><tr><td>x</td></tr></table>",
         "<table cellspacing=\"\"><tr><td>x</td></tr></table>"},
        {"cell spacing after a vertical tab", "<table cellspacing=\"&#11;1e9\"><tr><td>x</td></tr></table>",
         "<table cellspacing=\"128\"><tr><td>x</td></tr></table>"},
        {"a width in percent after a vertical tab", "<table width=\"&#11;1e9%\"><tr><td>x</td></tr></table>",
         "<table width=\"100%\"><tr><td>x</td></tr></table>"},
        {"a cell's height", "<table><tr><td height=\"&#12288;1e9\">x</td></tr></table>", "<table><tr><td height=\"\">x</td></tr></table>"},
        // Names past ASCII where no length is read, and lengths without them, stay as written.
        {"a font family", "<p style=\"font-family:\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA; margin:4px\">x",
         "<p style=\"font-family:\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA; margin:4px\">x"},
        {"ordinary lengths", "<table cellpadding=\" 4 \" width=\"600\"><tr><td style=\"padding: 8px\">x</td></tr></table>",
         "<table cellpadding=\" 4 \" width=\"600\"><tr><td style=\"padding: 8px\">x</td></tr></table>"},
    };
    ASSERT_EQ(cases[0].body.size(), 30u);
    for (const Case& c : cases) {
        const std::string flat = flattenEmailHTMLNesting(c.body);
        EXPECT_EQ(flat, c.expected) << c.name;
        EXPECT_EQ(flattenEmailHTMLNesting(flat), flat) << c.name;
        // A length the rewrite left past its bound would be laid out for minutes: only what it
        // wrote as expected is laid out.
        if (flat != c.expected) continue;
        EmailHTMLDocument document;
        // Generous: a busy machine takes a fraction of it.
        EXPECT_LT(layOutTimed(c.body, document), 10000) << c.name;
        EXPECT_LE(document.size().height(), 2 * (EmailHTMLLengthBounds::kBox + EmailHTMLLengthBounds::kBox) + 100) << c.name;
    }
}

// The font sizes of a body laid out as it stands, fragment by fragment, and its height.
struct LaidOutFonts {
    // Pixel size and point size of each fragment.
    std::vector<std::pair<int, qreal>> sizes;
    qreal height = 0;
};

LaidOutFonts laidOutFonts(const std::string& html) {
    EmailHTMLDocument document;
    document.setDocumentMargin(0);
    document.setHtml(QString::fromStdString(html));
    document.setTextWidth(600);
    LaidOutFonts fonts;
    fonts.height = document.size().height();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QFont font = it.fragment().charFormat().font();
            fonts.sizes.emplace_back(font.pixelSize(), font.pointSizeF());
        }
    }
    return fonts;
}

// Family names past ASCII, as mails in Japanese, Chinese, Korean, Russian and Arabic write them:
// the layout reads the same sizes from the rewritten mail as from the mail itself.
TEST(EmailHTMLStyle, FamilyNamesPastAsciiKeepTheirFontSizes) {
    struct Case {
        const char* name;
        std::string body;
        // The pixel size the layout reads for the first text (-1: none).
        int pixels;
    };
    const Case cases[] = {
        {"an unquoted name in the shorthand", "<p style=\"font:14px/1.6 ＭＳ Ｐゴシック, sans-serif\">お知らせ</p><p>x</p>", 14},
        {"a common sheet",
         "<style>p{font:14px/1.8 \"PingFang SC\",\"Microsoft YaHei\",微软雅黑,sans-serif}</style><p>您好</p><p>再见</p>", 14},
        {"an escaped name", R"(<p style="font:14px \5b8b\4f53">宋体</p>)", 14},
        {"an escaped name in a sheet", R"(<style>.t{font:bold 18px \5FAE\8F6F\96C5\9ED1,Arial}</style><div class="t">标题</div>)", 18},
        {"Korean names in a sheet",
         "<style>.title{font:bold 20px/28px 'Malgun Gothic',맑은 고딕,돋움,sans-serif}</style><div class=title>안녕하세요</div>", 20},
        {"a Russian newsletter",
         "<table><tr><td style=\"font:16px/24px Arial,Тахома,sans-serif\">Здравствуйте</td></tr>"
         "<tr><td style=\"font:italic 13px Verdana,Вердана\">Подписка</td></tr></table>",
         16},
        {"an Arabic one", "<p dir=\"rtl\" style=\"font:15px/1.7 Tahoma,تاهوما,'Traditional Arabic'\">مرحبا بكم</p>", 15},
        {"a Japanese newsletter",
         "<style>.head{font:bold 22px/1.4 \"ヒラギノ角ゴ ProN\",メイリオ,sans-serif}.lead{font:14px/1.8 ＭＳ Ｐゴシック,Osaka}</style>"
         "<div class=\"head\">新商品のお知らせ</div><p class=\"lead\">いつもご利用いただきありがとうございます。</p>"
         "<table cellpadding=\"&nbsp;4\"><tr><td style=\"font:12px ＭＳ 明朝\">詳細</td></tr></table>",
         22},
        {"quoted and unquoted names in font-family",
         "<p style=\"font-family:'ヒラギノ角ゴ Pro W3',メイリオ,Meiryo,sans-serif;font-size:13px\">こんにちは</p>", 13},
        {"an escaped name in font-family", R"(<p style="font-family:&quot;\5FAE\8F6F\96C5\9ED1&quot;;font-size:18px">中文</p>)", 18},
        // A name in the shorthand never reads as a size, whatever it holds.
        {"white space past ASCII where the size would be", "<p style=\"font:　99999px serif\">x</p>", -1},
        {"white space past ASCII after the size", "<p style=\"font:12px 　9999px\">x</p>", 12},
        {"cell padding after a no-break space", "<table cellpadding=\"&nbsp;4\"><tr><td style=\"font:13px 宋体\">x</td></tr></table>",
         13},
        // The layout reads no declaration of a style that holds a character from U+0080 to U+00FF:
        // kept, the style reads as it did.
        {"padding after a no-break space",
         "<table><tr><td style=\"font-size:15px;padding:&nbsp;4px\">x</td></tr></table>", -1},
    };
    for (const Case& c : cases) {
        const std::string flat = flattenEmailHTMLNesting(c.body);
        EXPECT_EQ(flattenEmailHTMLNesting(flat), flat) << c.name;
        const LaidOutFonts mail = laidOutFonts(c.body);
        const LaidOutFonts rewritten = laidOutFonts(flat);
        ASSERT_FALSE(mail.sizes.empty()) << c.name;
        EXPECT_EQ(mail.sizes.front().first, c.pixels) << c.name;
        EXPECT_EQ(rewritten.sizes, mail.sizes) << c.name << "\n  rewritten: " << flat;
        EXPECT_EQ(rewritten.height, mail.height) << c.name << "\n  rewritten: " << flat;
    }
}

// The sizes a style attribute sets that widen and heighten text are read as the layout reads
// them, each at least as large: the font size (in the font shorthand too; a name of a size as the
// largest a name gives, an em as none), letter spacing (in pixels, or in ems as widths of the
// character), word spacing and line height (fixed, or a factor of the font's own line), a value
// past its bound (as in the mail's own style sheets) at its bound.
TEST(EmailHTMLStyle, TextSizesAreReadAsTheLayoutReadsThem) {
    const char* cases[] = {
        "font-size:72px",
        "font-size:54pt",
        "font-size:1e9px",
        "font-size:4.5em",
        "font-size:xx-large",
        "font: bold 60px/100px Arial",
        "font: 12pt/3 serif",
        "letter-spacing:64px",
        "letter-spacing:4em",
        "letter-spacing:1000px",
        "letter-spacing:400%",
        "word-spacing:3pc",
        "word-spacing:4em",
        "line-height:144px",
        "line-height:400%",
        "line-height:4",
        "line-height:4em",
        "font-size:40px;letter-spacing:2em;word-spacing:20px;line-height:300%",
    };
    for (const char* style : cases) {
        // As the layout gets it: rewritten.
        QTextDocument document;
        document.setHtml(QString::fromStdString(flattenEmailHTMLNesting("<p style=\"" + std::string(style) + "\">x y</p>")));
        const QTextBlock block = document.firstBlock();
        const QTextCharFormat format = block.begin().fragment().charFormat();
        const QFont font = format.font();
        const EmailTextSizes sizes = declaredTextSizes(style);
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
        EXPECT_GE(sizes.fontSize.value_or(EmailLayoutExtent::kFontSize), pixels) << style;
        if (format.fontLetterSpacingType() == QFont::AbsoluteSpacing) {
            EXPECT_GE(sizes.letterSpacing.value_or(0), format.fontLetterSpacing()) << style;
        } else if (format.fontLetterSpacing() > 100) {
            EXPECT_GE(sizes.letterSpacingEms.value_or(0), format.fontLetterSpacing() / 100 - 1) << style;
        }
        EXPECT_GE(sizes.wordSpacing.value_or(0), format.fontWordSpacing()) << style;
        const QTextBlockFormat blockFormat = block.blockFormat();
        if (blockFormat.lineHeightType() == QTextBlockFormat::FixedHeight) {
            EXPECT_GE(sizes.lineHeight.value_or(0), blockFormat.lineHeight()) << style;
        } else if (blockFormat.lineHeightType() == QTextBlockFormat::ProportionalHeight) {
            EXPECT_GE(sizes.lineHeightFactor.value_or(1), blockFormat.lineHeight() / 100) << style;
        }
        // Never past the bounds the rewrite holds the mail's own style sheets to.
        EXPECT_LE(sizes.fontSize.value_or(0), EmailHTMLLengthBounds::kFontSize) << style;
        EXPECT_LE(sizes.letterSpacing.value_or(0), EmailHTMLLengthBounds::kSpacing) << style;
        EXPECT_LE(sizes.lineHeight.value_or(0), EmailHTMLLengthBounds::kLineHeight) << style;
        EXPECT_LE(sizes.lineHeightFactor.value_or(0), 4) << style;
    }
}

// A length attribute is read as the layout reads it: a fraction without digits and an exponent
// after the point, a reference to the point, white space past ASCII.
TEST(EmailHTMLStyle, ALengthAttributeReadsItsNumberAsTheLayoutDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {"<table cellpadding=1.e9><tr><td>x", "<table cellpadding=\"128\"><tr><td>x"},
        {"<table cellspacing=1.e9><tr><td>x", "<table cellspacing=\"128\"><tr><td>x"},
        {"<table cellpadding=\"1.E+9\" cellspacing=\"-1.e9\" border=\"1&#46;e9\"><tr><td>x",
         "<table cellpadding=\"128\" cellspacing=\"-128\" border=\"128\"><tr><td>x"},
        {"<table width=\"1.e9\" height=\"1.e9\"><tr><td width=\"1.e9%\">x",
         "<table width=\"4096\" height=\"1024\"><tr><td width=\"100%\">x"},
        {"<img width=\"1.e9\" height=\" 1.E9 \">", "<img width=\"4096\" height=\"4096\">"},
        // Spelled with a reference or a character past ASCII: kept only as written.
        {"<table cellpadding=\"&nbsp;1.e9\" cellspacing=\"&minus;1.e9\"><tr><td>x",
         "<table cellpadding=\"\" cellspacing=\"\"><tr><td>x"},
        {"<table cellpadding=\"&nbsp;4\" cellspacing=\"\xE3\x80\x80" "2.\" border=\"&minus;1\"><tr><td>x",
         "<table cellpadding=\"&nbsp;4\" cellspacing=\"\xE3\x80\x80" "2.\" border=\"&minus;1\"><tr><td>x"},
        // Within the bound, or no number to the layout: as written.
        {"<table cellpadding=\"4.\" cellspacing=\".5e1\" width=\"1e9px\"><tr><td>x",
         "<table cellpadding=\"4.\" cellspacing=\".5e1\" width=\"1e9px\"><tr><td>x"},
        // A quote or an angle bracket is written as a reference, and so judged as one at once:
        // the value written is the one a second rewrite keeps.
        {"<table width=a\"b height='4\"' cellpadding=1<><tr><td colspan=2\" width=\"50%>\">x",
         "<table width=\"\" height=\"\" cellpadding=\"\"><tr><td colspan=\"\" width=\"\">x"},
        {"<font size=3\">x", "<font size=\"\">x"},
    };
    ASSERT_EQ(cases[0].first.size(), 33u);
    for (const auto& [body, expected] : cases) {
        const std::string flat = flattenEmailHTMLNesting(body);
        EXPECT_EQ(flat, expected) << body;
        EXPECT_EQ(flattenEmailHTMLNesting(flat), flat) << body;
        // A length the rewrite left past its bound would be laid out for seconds: only what it
        // wrote as expected is laid out.
        if (flat != expected) continue;
        EmailHTMLDocument document;
        // Generous: a busy machine takes a fraction of it.
        EXPECT_LT(layOutTimed(body, document), 10000) << body;
        EXPECT_LE(document.size().height(), EmailHTMLLengthBounds::kHeight + 4 * EmailHTMLLengthBounds::kBox + 100)
            << body;
    }
}

TEST(EmailHTMLImages, AnImageWithNoPictureTakesASmallPlaceholder) {
    const qreal placeholder = EmailHTMLDocument::kPlaceholderSide;
    EmailHTMLDocument missing;
    layOutTimed("<img width=400 height=4096><img src=\"cid:logo\" width=4096 height=4096>"
                "<img src=\"https://example.com/hero.png\" width=600 height=200>",
                missing);
    EXPECT_LE(missing.size().height(), placeholder + 8);
    EXPECT_LE(missing.idealWidth(), 3 * placeholder + 8);

    // A small declared size is kept, and an image with a picture keeps its size.
    EmailHTMLDocument spacer;
    layOutTimed("<img width=1 height=20>", spacer);
    EXPECT_GE(spacer.size().height(), 20);
    EmailHTMLDocument picture;
    layOutTimed("<img src=\"" + dataUrl(8, 8) + "\" width=300 height=200>", picture);
    EXPECT_GE(picture.size().height(), 200);
}

TEST(EmailHTMLImages, ImagesCountTowardTheLimits) {
    const EmailHTMLNestingLimits limits;
    const std::string picture = dataUrl(8, 8);
    // The room an image with a picture may take, whether declared or not.
    const int fullSize = static_cast<int>(limits.maxImageArea / (4096LL * 4096));
    struct Case {
        const char* name;
        std::string image;
        int fits;
    };
    const Case cases[] = {
        {"images with no picture", "<img>", limits.maxImages},
        {"remote images declared large", "<img src=\"https://example.com/a.png\" width=4096 height=4096>", limits.maxImages},
        {"pictures declared at the largest side", "<img src=\"" + picture + "\" width=4096 height=4096>", fullSize},
        {"pictures of no declared size", "<IMG SRC=\" DATA:" + picture.substr(5) + "\">", fullSize},
        {"pictures declared larger than they may be", "<img src=\"" + picture + "\" width=1e9 height=1e9>", fullSize},
    };
    for (const Case& c : cases) {
        bool cut = true;
        const std::string kept = flattenEmailHTMLNesting(repeated(c.image, c.fits) + "end", {}, &cut);
        EXPECT_FALSE(cut) << c.name;
        EXPECT_NE(kept.find("end"), std::string::npos) << c.name;
        const std::string past = flattenEmailHTMLNesting(repeated(c.image, c.fits + 1) + "end", {}, &cut);
        EXPECT_TRUE(cut) << c.name;
        EXPECT_EQ(past.find("end"), std::string::npos) << c.name;
    }
}

TEST(EmailHTMLImages, HostileImageBodiesLayOutAtOnce) {
    // Each kept the layout busy for minutes.
    const std::pair<std::string, int> cases[] = {
        {"<img width=400 height=4096>", 35000},
        {"<img width=4096 height=4096>", 30000},
    };
    for (const auto& [image, times] : cases) {
        EmailHTMLDocument document;
        // Generous: processor time too grows on a loaded machine, and the fault is minutes.
        EXPECT_LT(layOutTimed("<p>Receipt</p>" + repeated(image, times), document), 60000) << image;
        EXPECT_TRUE(document.toPlainText().contains("Receipt")) << image;
        EXPECT_TRUE(cutOff(repeated(image, times))) << image;
    }
}

}  // namespace
}  // namespace vantrel
