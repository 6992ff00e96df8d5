/*
 * Loads a text and its grouped form into two QTextDocuments and checks that they read back alike,
 * with the same character count, while the grouped one stays within a bound on its paragraphs. A
 * text no longer than GroupedLines::drawnWholeLength, or a line without breaks, must come back
 * unchanged. The inputs are generated lines joined by each kind of break.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QTextBlock>
#include <QTextDocument>

#include "app/design/GroupedLines.h"

namespace vantrel {
namespace {

QString linesOf(int count, const QString& lineBreak, int every = 1) {
    QString text;
    for (int line = 1; line <= count; ++line) {
        text += QStringLiteral("Line %1 of the log").arg(line);
        if (line % every == 0) text += QStringLiteral(" and a longer part that the text wraps in a narrow box");
        if (line < count) text += lineBreak;
    }
    return text;
}

// The document as a TextEdit holds a plain text.
struct Shown {
    explicit Shown(const QString& text) { document.setPlainText(text); }
    QTextDocument document;
};

// The grouped text reads back, positions and lays out line for line as the text as it comes; only
// its paragraphs are fewer.
TEST(GroupedLines, ALongTextReadsBackAndKeepsEveryPositionInAFewParagraphs) {
    struct Case {
        const char* name;
        QString text;
    };
    // The lone "\r" is followed by the "L" of the next part, so it stays a break of its own and
    // does not join a "\n" into one.
    const QString mixed = linesOf(300, QStringLiteral("\r\n")) + QStringLiteral("\r") + linesOf(300, QStringLiteral("\n")) +
                          QChar(QChar::ParagraphSeparator) + linesOf(300, QString(QChar(QChar::LineSeparator)), 3);
    const Case cases[] = {
        {"line feeds", linesOf(40'000, QStringLiteral("\n"), 7)},
        {"carriage returns and line feeds", linesOf(2'000, QStringLiteral("\r\n"))},
        {"carriage returns", linesOf(2'000, QStringLiteral("\r"))},
        {"every kind of break", mixed},
        {"empty lines", linesOf(2'000, QStringLiteral("\n\n\n"))},
        {"a break at either end", QStringLiteral("\n") + linesOf(2'000, QStringLiteral("\n")) + QStringLiteral("\n")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Up to this length grouped() may hand the text back as it is, and the comparisons below
        // would then pass without any grouping.
        ASSERT_GT(test.text.size(), GroupedLines::drawnWholeLength);
        const Shown asItComes(test.text);
        const Shown grouped(GroupedLines::grouped(test.text));
        EXPECT_EQ(grouped.document.toPlainText(), asItComes.document.toPlainText());
        EXPECT_EQ(grouped.document.characterCount(), asItComes.document.characterCount());
        // Holds when every paragraph but the last takes in at least paragraphLength characters of
        // the text: three and a half shares make at most 3 + 1 paragraphs.
        EXPECT_LE(grouped.document.blockCount(), test.text.size() / GroupedLines::paragraphLength + 1);
        // No paragraph runs on past a line once it holds its share.
        for (QTextBlock block = grouped.document.begin(); block.isValid(); block = block.next()) {
            const QString paragraph = block.text();
            const qsizetype lastLine = paragraph.lastIndexOf(QChar::LineSeparator);
            // The last separator marks where the last line starts, which must be before the share
            // was full. A paragraph of one line has no separator, and its -1 passes at any length.
            ASSERT_LT(lastLine, GroupedLines::paragraphLength) << block.blockNumber();
        }
    }
}

TEST(GroupedLines, AShortTextOrOneLongLineIsShownAsItComes) {
    const QString shortText = linesOf(100, QStringLiteral("\r\n"));
    ASSERT_LE(shortText.size(), GroupedLines::drawnWholeLength);
    EXPECT_EQ(GroupedLines::grouped(shortText), shortText);
    const QString oneLine = QString(50'000, QLatin1Char('a'));
    EXPECT_EQ(GroupedLines::grouped(oneLine), oneLine);
    // A null QString equals an empty one, so either passes.
    EXPECT_EQ(GroupedLines::grouped(QString()), QString());
}

}  // namespace
}  // namespace vantrel
