#include <gtest/gtest.h>

#include <string>

#include <QString>

#include "app/previewhelper/EmailHTMLDocument.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailHTMLStyle.h"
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
        {"<td style=\"PADDING-TOP\\3a 1000000000px\">", "<td style=\"PADDING-TOP: 128px\">"},
        {"<td style=\"padding&#+58;1000000000px\">", "<td style=\"padding:128px\">"},
        {"<td style=\"padding&#x0x3a;1000000000px\">", "<td style=\"padding:128px\">"},
        // An escape that ends a declaration, and comments in values.
        {"<td style=\"color:red\\3b padding:1000000000px\">", "<td style=\"color:red; padding:128px\">"},
        {"<div style=\"margin:/**/1000000000px/**/auto; color: red; /* brand */ padding: 0\">",
         "<div style=\"margin:128px auto; color: red;  padding: 0\">"},
        // Every style attribute of an element applies, in order.
        {"<div style=\"color:red\" title=t style=\"padding:1000000000px\">", "<div style=\"color:red;padding:128px\" title=\"t\">"},
        // What the layout reads as a length, though CSS would not.
        {"<td style=\"padding:'1000000000px'\">", "<td style=\"\">"},
        {"<td style=\"padding:url(1000000000px); margin-top:infpx\">", "<td style=\" margin-top:128px\">"},
        // The layout starts a comment at "/*" in a URL, though not in a string.
        {"<p style=\"font-family:'/*'; background:url('/*'); background:url(a/*b); color:red\">",
         "<p style=\"font-family:'/*'; background:url('/*')\">"},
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
        {"<style>td{color:red\\7d td{padding:1000000000px}</style>", "<style>td{color:red} td{padding:128px}</style>"},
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
        EXPECT_LT(layOutTimed("<p>Receipt</p>" + repeated(image, times), document), 10000) << image;
        EXPECT_TRUE(document.toPlainText().contains("Receipt")) << image;
        EXPECT_TRUE(cutOff(repeated(image, times))) << image;
    }
}

}  // namespace
}  // namespace vantrel
