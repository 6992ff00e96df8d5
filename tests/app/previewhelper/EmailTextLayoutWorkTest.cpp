#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QString>
#include <QTextDocument>

#include "app/previewhelper/EmailHTMLDocument.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "app/previewhelper/EmailTextLayoutWork.h"
#include "preview/MailBodies.h"
#include "previewhelper/ProcessorTime.h"

namespace vantrel {
namespace {

using testing::repeated;

constexpr char16_t kZeroWidthSpace = 0x200B;

std::string flatten(const QString& body, bool* cut = nullptr) {
    const QByteArray bytes = body.toUtf8();
    return flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), {}, cut);
}

// The text the layout reads from a body.
QString plainTextOf(const std::string& html) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    return document.toPlainText();
}

QString withoutWordBreaks(QString text) { return text.remove(QChar(kZeroWidthSpace)); }

std::string withoutWordBreaks(std::string html) {
    for (std::size_t at = html.find(kEmailWordBreak); at != std::string::npos; at = html.find(kEmailWordBreak, at))
        html.erase(at, kEmailWordBreak.size());
    return html;
}

// The characters (code points) of the longest run of `text` with no white space and no zero-width
// space.
long longestWord(const QString& text) {
    long longest = 0;
    long run = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate()) continue;
        run = c.isSpace() || c == QChar(kZeroWidthSpace) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// No writing puts more combining marks on one character than this.
constexpr int kMostMarksOnACharacter = 30;

// The combining marks in a row just before `at`.
int marksBefore(const QString& text, qsizetype at) {
    int marks = 0;
    while (at - marks > 0 && text.at(at - marks - 1).isMark()) ++marks;
    return marks;
}

QString inNestedTables(const QString& inner, int depth) {
    return repeated("<table><tr><td>", depth) + inner + repeated("</td></tr></table>", depth);
}

// Ordinary words, `characters` of them with their spaces.
QString words(int characters) { return QString("abcdefg ").repeated(characters / 8); }

TEST(EmailTextLayoutWork, ALongWordGetsAPlaceToBreakEveryFewThousandCharactersAndReadsAsBefore) {
    const long maxWord = EmailHTMLNestingLimits{}.maxWordLength;
    const std::pair<const char*, QString> cases[] = {
        {"512 KB of one letter", "<p>" + QString(512 * 1024, 'a')},
        {"ampersands", "<p>" + QString(300000, '&')},
        {"less-than signs", "<p>" + QString(100000, '<')},
        {"line separators left as text", "<p>" + repeated("&#x2028&#59;", 20000)},
        {"no-break spaces", "<p>" + repeated("ab&nbsp;", 30000)},
        {"a word across inline markup", "<p>" + repeated("<b>abc</b><i>d&amp;</i><span style=\"color:red\">e</span>", 5000)},
        {"a word in a table cell", "<table><tr><td>" + QString(100000, 'x') + "</td><td>y</td></tr></table>"},
        {"letters with combining marks", "<p>" + repeated(QString::fromUtf8("e\u0301"), 30000)},
        {"emoji joined into one", "<p>" + repeated(QString::fromUtf8("\U0001F469\u200D\U0001F4BB"), 10000)},
        {"a run of combining marks on one letter", "<p>e" + QString(100000, QChar(0x0301))},
    };
    for (const auto& [name, body] : cases) {
        const std::string once = flatten(body);
        const QString text = plainTextOf(once);
        EXPECT_LE(longestWord(text), maxWord + 2) << name;
        // The spaces put in part no reference: the text is what it is without them.
        EXPECT_EQ(withoutWordBreaks(text).toStdString(), plainTextOf(withoutWordBreaks(once)).toStdString()) << name;
        EXPECT_EQ(flattenEmailHTMLNesting(once), once) << name;
        // Nothing that shows as one character is parted.
        for (qsizetype at = text.indexOf(QChar(kZeroWidthSpace)); at >= 0 && at + 1 < text.size();
             at = text.indexOf(QChar(kZeroWidthSpace), at + 1)) {
            const QChar next = text.at(at + 1);
            // Past the most marks any writing puts on one character, a run of them is parted.
            if (next.isMark() && marksBefore(text, at) >= kMostMarksOnACharacter) continue;
            ASSERT_FALSE(next.isMark() || next.isLowSurrogate() || next == QChar(0x200D)) << name << " at " << at;
            ASSERT_NE(text.at(at - 1), QChar(0x200D)) << name << " at " << at;
        }
    }

    // Words up to the length are written as they were.
    const QString longest = "<p>" + QString(maxWord, 'a') + " " + QString(maxWord, 'b') + "<br>" + QString(maxWord, 'c');
    EXPECT_EQ(flatten(longest), longest.toStdString());
    const std::string longer = flatten("<p>" + QString(maxWord + 1, 'a'));
    EXPECT_EQ(longer, "<p>" + std::string(maxWord, 'a') + std::string(kEmailWordBreak) + "a");
}

// The longest run of combining marks and format characters that the layout joins to one
// character: zero-width spaces, which the rewrite puts in and reads past, go on a run.
long longestJoinedRun(const QString& text) {
    long longest = 0;
    long run = 0;
    for (const QChar c : text) {
        if (c == QChar(kZeroWidthSpace)) continue;
        run = c.isMark() || c.category() == QChar::Other_Format ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

QString rawTextOf(const std::string& html) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    return document.toRawText();
}

// A run of combining marks on one character costs the layout the square of its length, and so
// does one through zero-width spaces and other format characters.
TEST(EmailTextLayoutWork, ARunOfMoreMarksThanACharacterTakesGoesOnFromANoBreakSpace) {
    const QChar acute(0x0301);
    const QString thirty(30, acute);
    const std::pair<const char*, QString> cases[] = {
        {"marks on one letter", "<p>e" + QString(100000, acute)},
        {"marks as references", "<p>e" + repeated("&#x301;", 20000)},
        {"marks as references in every form the layout reads", "<p>e" + repeated("&#+769;&#x0x301;&#X+301;", 7000)},
        {"marks after a space", "<p>a " + QString(5000, acute)},
        {"marks parted by zero-width spaces", "<p>e" + repeated(thirty + QChar(kZeroWidthSpace), 3000)},
        {"marks parted by word joiners", "<p>e" + repeated(thirty + QChar(0x2060), 3000)},
        {"soft hyphens", "<p>a" + QString(5000, QChar(0x00AD))},
        {"marks in a long word", "<p>" + repeated("ab" + thirty, 3000)},
    };
    for (const auto& [name, body] : cases) {
        const std::string once = flatten(body);
        const QString text = rawTextOf(once);
        EXPECT_LE(longestJoinedRun(text), 30) << name;
        // Only the no-break spaces are put in (and places to break a long word).
        EXPECT_TRUE(withoutWordBreaks(text).remove(QChar(0x00A0)) == withoutWordBreaks(rawTextOf(body.toStdString()))) << name;
        EXPECT_TRUE(flattenEmailHTMLNesting(once) == once) << name;
    }

    // Thirty marks on a letter, joiners and the runs of format characters ordinary mails hold are
    // written as they were.
    const QString ordinary = "<p>e" + thirty + " a" + QString(29, QChar(0x00AD)) + " " +
                             QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 ") +
                             repeated(QString::fromUtf8("\u200C\u00A0"), 200);
    EXPECT_EQ(flatten(ordinary), ordinary.toStdString());
}

// Tables lay out the text in them twice, and a table in a table twice each time: the text of a
// deep table is bounded by that, as a mail of the same text at the top is by its size.
TEST(EmailTextLayoutWork, TextIsBoundedByTheTimesTheLayoutLaysItOut) {
    const long long maxPasses = EmailHTMLNestingLimits{}.maxCharacterPasses;
    struct Case {
        const char* name;
        QString body;
        bool cut;
        long long passesEach;
    };
    const Case cases[] = {
        {"a line of 575,000 characters in four tables",
         inNestedTables("<pre>" + repeated("&#10&#59;", 115000) + "</pre>", 4), true, 16},
        {"a megabyte of words in four tables", inNestedTables(words(1 << 20), 4), true, 16},
        {"a megabyte of words", words(1 << 20), false, 1},
        {"a megabyte of words in a table", inNestedTables(words((1 << 20) - 64), 1), false, 2},
        {"half a megabyte of words in two tables", inNestedTables(words((1 << 19) - 64), 2), false, 4},
    };
    for (const Case& c : cases) {
        bool cut = false;
        const std::string once = flatten(c.body, &cut);
        EXPECT_EQ(cut, c.cut) << c.name;
        // The layout's text holds a line break for each block and cell too.
        const qsizetype characters = withoutWordBreaks(plainTextOf(once)).size();
        EXPECT_LE(characters, maxPasses / c.passesEach + 16) << c.name;
        if (c.cut) {
            EXPECT_GE(characters, maxPasses / c.passesEach - 16) << c.name;
        }
        EXPECT_EQ(flattenEmailHTMLNesting(once), once) << c.name;
    }
}

// The processor time the layout of a body (rewritten first) takes, as the preview's renderer lays
// it out: what a busy machine does not change.
std::int64_t layOutProcessorTime(const QString& html) {
    const QString page = emailPreviewLayoutText(html);
    EmailHTMLDocument document;
    return testing::processorMillisecondsOf([&] {
        document.setHtml(page);
        document.setTextWidth(600);
        (void)document.size();
    });
}

TEST(EmailTextLayoutWork, ALongWordLaysOutAtTheCostOfOrdinaryWordsOfItsLength) {
    const auto paragraph = [](const QString& text) { return "<p>" + text; };
    const auto cell = [](const QString& text) { return "<table><tr><td>" + text + "</td><td>y</td></tr></table>"; };
    struct Case {
        const char* name;
        QString word;
        int characters;
        QString (*around)(const QString&);
    };
    // Each took seconds, growing with the square of the word.
    const Case cases[] = {
        {"a word of 512 KB", QString(512 * 1024, 'a'), 512 * 1024, paragraph},
        {"ampersands", QString(256 * 1024, '&'), 256 * 1024, paragraph},
        {"less-than signs", QString(256 * 1024, '<'), 256 * 1024, paragraph},
        {"line separators left as text", repeated("&#x2028&#59;", 32 * 1024), 8 * 32 * 1024, paragraph},
        {"a word in a table cell", QString(512 * 1024, 'x'), 512 * 1024, cell},
        {"combining marks on one letter", "e" + QString(256 * 1024, QChar(0x0301)), 256 * 1024 + 1, paragraph},
    };
    for (const Case& c : cases) {
        const std::int64_t ordinary = layOutProcessorTime(c.around(words(c.characters)));
        const std::int64_t word = layOutProcessorTime(c.around(c.word));
        // Generous: about as long, where the old layout took 5 to 10 times as long.
        EXPECT_LT(word, 3 * std::max<std::int64_t>(ordinary, 20)) << c.name << ": " << word << " ms, ordinary words " << ordinary << " ms";
    }
}

}  // namespace
}  // namespace vantrel
