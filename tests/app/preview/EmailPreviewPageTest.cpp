#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <QVariant>

#include "app/preview/AttachmentPreview.h"
#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailPreviewPage.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"

namespace vantrel {
namespace {

std::vector<std::size_t> lineLengths(std::string_view text) {
    std::vector<std::size_t> lengths;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) lengths.push_back(line.size());
    return lengths;
}

TEST(EmailPreviewPage, TheHeadIsTenFixedLinesWithoutATrailingLineFeed) {
    EXPECT_EQ(kEmailPreviewPageHead.size(), 342u);
    EXPECT_EQ(lineLengths(kEmailPreviewPageHead), (std::vector<std::size_t>{6, 6, 24, 72, 9, 73, 120, 10, 7, 6}));
    EXPECT_TRUE(kEmailPreviewPageHead.starts_with("<html>\n<head>\n  <meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(kEmailPreviewPageHead.ends_with("  </style>\n</head>\n<body>"));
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
    const std::optional<std::string> none;
    struct Case {
        std::optional<std::string> html, text;
        Kind kind;
    };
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
    const QVariant absent;
    const QVariant null = QVariant::fromValue(nullptr);
    EXPECT_EQ(preview.emailSection(QString("<p>Hi</p>"), QString("Hi")), "html");
    EXPECT_EQ(preview.emailSection(QString("  "), QString("Hi")), "text");
    EXPECT_EQ(preview.emailSection(absent, QString("Hi")), "text");
    EXPECT_EQ(preview.emailSection(null, null), "");
    EXPECT_EQ(preview.emailSection(absent, QString(" ")), "");

    EXPECT_TRUE(preview.showsPdf(QString("/tmp/a.pdf")));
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
    ASSERT_TRUE(laidOut.startsWith(head));
    ASSERT_TRUE(laidOut.endsWith(tail));
    // The places to break a word that long, put in by the rewrite, are not the mail's.
    const QString body = laidOut.mid(head.size(), laidOut.size() - head.size() - tail.size()).remove(QChar(0x200B));
    EXPECT_EQ(body.toUtf8().size(), 1 + (EmailHTMLPreview::kMaxHTMLBytes - 1) / 3 * 3);
    EXPECT_EQ(body, html.left(body.size()));

    const QString small = QStringLiteral("<p>short</p>");
    EXPECT_EQ(emailPreviewLayoutText(small), head + small + tail);
}

}  // namespace
}  // namespace vantrel
