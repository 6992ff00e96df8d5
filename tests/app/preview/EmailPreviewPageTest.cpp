/*
 * Pins down the page a mail body is wrapped in, the choice between its HTML, its text and nothing,
 * and the point where an oversized body is cut. The page tests compare exact strings built around
 * the fixed head, so the head's own test underpins the others. The cut tests run bodies longer
 * than the bound through the layout rewrite. One measures the bytes kept, the other loads the
 * result into a QTextDocument and compares the visible text with that of the same mail uncut.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QVariant>

#include "app/preview/AttachmentPreview.h"
#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailPreviewPage.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "preview/MailBodies.h"

namespace vantrel {
namespace {

std::vector<std::size_t> lineLengths(std::string_view text) {
    std::vector<std::size_t> lengths;
    std::istringstream lines{std::string(text)};
    // Lengths are in bytes, and getline yields no extra empty line for a final line feed, so this
    // list alone can't tell whether the text ends in one.
    for (std::string line; std::getline(lines, line);) lengths.push_back(line.size());
    return lengths;
}

TEST(EmailPreviewPage, TheHeadIsTenFixedLinesWithoutATrailingLineFeed) {
    // The ten lengths below add up to 333, and the nine line feeds between them make 342; a tenth
    // at the end would give 343.
    EXPECT_EQ(kEmailPreviewPageHead.size(), 342u);
    EXPECT_EQ(lineLengths(kEmailPreviewPageHead), (std::vector<std::size_t>{6, 6, 24, 72, 9, 73, 120, 10, 7, 6}));
    EXPECT_TRUE(kEmailPreviewPageHead.starts_with("<html>\n<head>\n  <meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(kEmailPreviewPageHead.ends_with("  </style>\n</head>\n<body>"));
    // Read as unsigned char because a plain char may be signed: a byte above 0x7F would then be
    // negative and pass the comparison.
    for (unsigned char c : kEmailPreviewPageHead) EXPECT_LT(c, 0x80);
}

TEST(EmailPreviewPage, TheBodyGoesInExactlyAsGiven) {
    const std::string head(kEmailPreviewPageHead);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<p>Hi</p>", head + "<p>Hi</p></body>\n</html>"},
        {"", head + "</body>\n</html>"},
        // its own document tags are neither removed nor merged
        {"<html><body bgcolor=red>Receipt</body></html>", head + "<html><body bgcolor=red>Receipt</body></html></body>\n</html>"},
        // no trimming, no escaping, bytes beyond ASCII untouched
        {"\n  <b>5 €</b> & <i>x</i>  \n", head + "\n  <b>5 €</b> & <i>x</i>  \n</body>\n</html>"},
    };
    for (const auto& [html, page] : cases) EXPECT_EQ(emailPreviewPageText(html), page) << html;
}

TEST(EmailPreviewPage, TheSectionShowsHTMLFirstThenTextAndNothingWhenBothAreBlank) {
    using Kind = EmailPreviewKind;
    // An absent field, kept distinct from the empty string, which is present but blank. The cases
    // expect both to fall through to the other field.
    const std::optional<std::string> none;
    struct Case {
        std::optional<std::string> html, text;
        Kind kind;
    };
    // Blank covers more than ASCII white space: a no-break space followed by a line separator
    // still counts as nothing to show. Blank HTML gives way to the text, while HTML with white
    // space around real content still wins.
    const std::vector<Case> cases = {
        {"<p>Hi</p>", "Hi", Kind::HTML},
        {"<p>Hi</p>", none, Kind::HTML},
        {" \n\t<p>Hi</p>\n", none, Kind::HTML},
        {" \n \r\n", "Plain", Kind::Text},
        {none, "\n\nPlain\n\n", Kind::Text},
        {"", "Plain", Kind::Text},
        {none, none, Kind::None},
        {"  \n", " \n ", Kind::None},
        {none, "  \n", Kind::None},
        {"\u00a0\u2028", none, Kind::None},
        {"", "", Kind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(emailPreviewKind(c.html, c.text), c.kind) << c.html.value_or("<none>") << " / " << c.text.value_or("<none>");
}

TEST(EmailPreviewPage, QMLSeesAnAbsentFieldAsAbsentAndAnEmptyOneAsPresent) {
    const AttachmentPreview preview;
    // An invalid QVariant stands for QML's undefined and one holding nullptr for its null; both
    // have to read as absent.
    const QVariant absent;
    const QVariant null = QVariant::fromValue(nullptr);
    EXPECT_EQ(preview.emailSection(QString("<p>Hi</p>"), QString("Hi")), "html");
    EXPECT_EQ(preview.emailSection(QString("  "), QString("Hi")), "text");
    EXPECT_EQ(preview.emailSection(absent, QString("Hi")), "text");
    EXPECT_EQ(preview.emailSection(null, null), "");
    EXPECT_EQ(preview.emailSection(absent, QString(" ")), "");

    EXPECT_TRUE(preview.showsPdf(QString("/tmp/a.pdf")));
    // Presence alone decides here, not content: an empty path still shows the PDF, unlike a blank
    // mail field.
    EXPECT_TRUE(preview.showsPdf(QString("")));
    EXPECT_FALSE(preview.showsPdf(absent));
    EXPECT_FALSE(preview.showsPdf(null));
}

TEST(EmailPreviewPage, ALongBodyIsLaidOutFromItsFirstMegabyteWithoutSplittingACharacter) {
    const QString head = QString::fromStdString(std::string(kEmailPreviewPageHead));
    const QString tail = QStringLiteral("</body>\n</html>");
    // 'a' then three-byte characters: the limit falls inside one of them.
    const QString html = QStringLiteral("a") + QString(EmailHTMLPreview::kMaxHTMLBytes, QChar(0x20AC));
    const QString laidOut = emailPreviewLayoutText(html);
    // These two are assertions because the slice below subtracts both lengths and means nothing
    // unless head and tail are really there.
    ASSERT_TRUE(laidOut.startsWith(head));
    ASSERT_TRUE(laidOut.endsWith(tail));
    // The places to break a word that long, put in by the rewrite, are not the mail's. The last
    // whole character goes too: in another mail a mark after the limit could join it.
    const QString body = laidOut.mid(head.size(), laidOut.size() - head.size() - tail.size()).remove(QChar(0x200B));
    // The integer division drops a character the bound would part, and the final 3 is the last
    // whole one. With a bound of 12, say, 11 / 3 * 3 is 9, so 1 + 9 - 3 leaves 7 bytes: the 'a'
    // and two characters.
    EXPECT_EQ(body.toUtf8().size(), 1 + (EmailHTMLPreview::kMaxHTMLBytes - 1) / 3 * 3 - 3);
    // The size alone would also fit altered text, so the content must match the start of the
    // original.
    EXPECT_EQ(body, html.left(body.size()));

    const QString small = QStringLiteral("<p>short</p>");
    // Below the bound the body passes through unchanged, with no break places added.
    EXPECT_EQ(emailPreviewLayoutText(small), head + small + tail);
}

// The text a body's layout shows, up to its last that is not white space (a table left open
// still ends its frame with a line of its own), and whether it was cut.
QString shownText(const QByteArray& body, bool* cut = nullptr) {
    QTextDocument document;
    document.setHtml(emailPreviewLayoutText(body, cut));
    // Plain text turns paragraph ends into line feeds and no-break spaces into ordinary ones. Both
    // sides of the comparison go through this, so they stay comparable.
    QString text = document.toPlainText();
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

TEST(EmailPreviewPage, TheSizeCutEndsBeforeATagAReferenceOrAGraphemeClusterItWouldPart) {
    struct Construct {
        const char* name;
        // Held as bytes so that its size counts UTF-8 bytes, the unit the bound is measured in; a
        // three-byte character thus gets cut points after its first and second byte.
        QByteArray markup;
    };
    const Construct constructs[] = {
        {"a numeric reference in hexadecimal", "&#x1F600;"},
        {"a numeric reference in decimal", "&#128512;"},
        {"a named reference", "&eacute;"},
        {"a reference to an ampersand", "&amp;"},
        {"a no-break space by name", "&nbsp;"},
        {"a mark written as a reference after its letter", "e&#x301;"},
        {"an end tag and a start tag", "</p><p>"},
        {"a line break", "<br>"},
        {"a bold word", "<b>bold</b>"},
        {"a link with a query", "<a href=\"https://shop.example/?a=1&amp;b=2\">link</a>"},
        {"a styled span", "<span style=\"color:#c00\">red</span>"},
        {"a picture", "<img src=\"" + testing::dataUrl(testing::png(2, 2)).toUtf8() + "\">"},
        {"a rule", "<hr>"},
        {"a table", "<table><tr><td>cell</td></tr></table>"},
        {"a comment", "<!-- a comment -->"},
        {"a lone less-than sign", " < "},
        {"a letter of two bytes", "\u00E9"},
        {"a character of three bytes", "\u20AC"},
        {"a character of four bytes", "\U0001F600"},
        {"a letter and a combining accent", "e\u0301"},
        {"a letter and two combining marks", "e\u0301\u0323"},
        {"a mark in a bold element after its letter", "e<b>\u0301</b>"},
        {"a flag of two regional indicators", "\U0001F1EB\U0001F1F7"},
        {"a family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"a thumb with a skin tone", "\U0001F44D\U0001F3FD"},
        {"a keycap", "1\uFE0F\u20E3"},
        {"a symbol with a variation selector", "\u263A\uFE0F"},
        {"a flag of tags", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
        {"a Hangul syllable of conjoining jamo", "\u1100\u1161\u11A8"},
        {"a Devanagari conjunct", "\u0915\u094D\u0937"},
        {"a Devanagari letter and vowel sign", "\u0928\u093F"},
        {"a Thai letter and vowel", "\u0E01\u0E33"},
        {"an Arabic letter and vowel mark", "\u0628\u064E"},
        {"a Hebrew letter and point", "\u05E9\u05C1"},
        {"a carriage return and line feed in preformatted text", "<pre>1\r\n2</pre>"},
    };
    const QByteArray before = "<p>ab";
    // Text follows directly and a second paragraph after it, so a cut at any point in the
    // construct leaves something out.
    const QByteArray after = "cd</p><p>The rest of the mail</p>";
    for (const Construct& construct : constructs) {
        SCOPED_TRACE(construct.name);
        // The reference: the same mail without the filler comment, short enough to stay uncut.
        const QString whole = shownText(before + construct.markup + after);
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, whole);
        // Starts at 1 and stops before the full size, so the bound always lands strictly within
        // the construct: for the four bytes of a line break tag, after 1, 2 and 3.
        for (qsizetype inside = 1; inside < construct.markup.size(); ++inside) {
            SCOPED_TRACE(inside);
            // The bound falls `inside` bytes into the construct: a comment that shows nothing fills
            // the megabyte before it.
            const QByteArray fill(EmailHTMLPreview::kMaxHTMLBytes - 7 - before.size() - inside, 'x');
            bool cut = false;
            // The comment's delimiters take 7 bytes and the opening 5, so with the fill and the
            // bytes inside, the sum is exactly the bound.
            const QString shown = shownText("<!--" + fill + "-->" + before + construct.markup + after, &cut);
            EXPECT_TRUE(cut);
            // Guards the checks below: an empty result is a prefix of anything and ends at a
            // boundary, so it would pass them both.
            EXPECT_TRUE(shown.startsWith(QLatin1String("a")));
            // Half a tag or reference shown as literal characters would differ from the whole text
            // here.
            EXPECT_TRUE(whole.startsWith(shown)) << shown.toStdString() << " of " << whole.toStdString();
            // Being a prefix isn't enough: "abe" is one of "abe" plus a combining accent, yet
            // position 3 falls inside the cluster, while "ab" ends at a boundary. Size and
            // position both count UTF-16 units.
            clusters.setPosition(shown.size());
            EXPECT_TRUE(clusters.isAtBoundary()) << shown.toStdString() << " of " << whole.toStdString();
        }
    }
}

}  // namespace
}  // namespace vantrel
