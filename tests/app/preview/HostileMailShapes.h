#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "preview/MailBodies.h"

// Mail bodies aimed at the cost of the layout rather than at its bounds: each within the size the
// preview helper takes, each costing the layout far more than an ordinary mail of its size. Every
// shape takes its size as a parameter, so that tests and benchmarks can try it below, at and past
// the point where it costs the most.
namespace vantrel::testing {

// `inner` inside `depth` tables, one cell each.
inline QString inNestedTables(const QString& inner, int depth) {
    return repeated("<table><tr><td>", depth) + inner + repeated("</td></tr></table>", depth);
}

// A table of `rows` rows, each of `cellsPerRow` cells spanning `rowspan` rows: the cells of the
// rows above push each row's cells further right, so the grid the layout builds grows to about
// rows × rowspan × cellsPerRow columns while the markup holds only rows × cellsPerRow cells.
inline QString rowspanStaircase(int rows, int rowspan = 100, int cellsPerRow = 1) {
    const QString cell = "<td rowspan=" + QString::number(rowspan) + ">x";
    return "<table>" + repeated("<tr>" + repeated(cell, cellsPerRow), rows);
}

// `images` images with a line of text each, floated by a style sheet rather than by their own
// attributes, `depth` tables deep.
inline QString imagesFloatedByAStyleSheet(int images, int depth) {
    return "<style>img{float:left}</style>" + inNestedTables(repeated("<img width=20 height=20>text ", images), depth);
}

// `images` images whose first align centres them and whose last floats them, `depth` tables deep.
inline QString imagesWithARepeatedAlign(int images, int depth) {
    return inNestedTables(repeated("<img align=center align=left width=20 height=20>text ", images), depth);
}

// One word of `pieces` runs of a thousand letters, each run followed by an empty plaintext element
// or (`opened`) a start tag of one, neither of which the layout breaks a line at.
inline QString wordSplitByPlaintext(int pieces, bool opened) {
    return "<p>" + repeated(QString(1000, 'a') + (opened ? "<plaintext>" : "<plaintext></plaintext>"), pieces);
}

// Latin and Hebrew letters in turn with no space, `pairs` of them, `depth` tables deep: each letter
// a run of its own direction.
inline QString latinAndHebrewInTurn(int pairs, int depth) {
    return inNestedTables(repeated(QString::fromUtf8("a\u05D0"), pairs), depth);
}

// Letters of nine scripts in turn, one at a time with no space, `characters` of them, `depth`
// tables deep: each a run of its own script.
inline QString scriptsInTurn(int characters, int depth) {
    static const QString letters =
        QString::fromUtf8("a\u03B1\u0431\u05D0\u0628\u0E01\u0915\u3042\uAC00");  // Latin, Greek, Cyrillic, Hebrew, Arabic, Thai,
                                                                                // Devanagari, Japanese, Korean
    QString text;
    text.reserve(characters);
    for (int i = 0; i < characters; ++i) text += letters.at(i % letters.size());
    return inNestedTables(text, depth);
}

// `pairs` pairs of letters with no space, the second letter of each inside the explicit embedding,
// override or isolate `control` and its end, `depth` tables deep: each letter at a level of its
// own. `letters` holds the two letters, of the direction `control` is against.
inline QString lettersInBidiControls(const QString& letters, char16_t control, int pairs, int depth) {
    const bool isolate = control >= 0x2066 && control <= 0x2068;
    const QChar end(isolate ? char16_t{0x2069} : char16_t{0x202C});
    return inNestedTables(repeated(letters.left(1) + QChar(control) + letters.mid(1) + end, pairs), depth);
}

// `pairs` pairs of letters with no space, the direction mark `mark` between the two of each,
// `depth` tables deep: each mark a run of the other direction.
inline QString lettersPartedByDirectionMarks(const QString& letters, char16_t mark, int pairs, int depth) {
    return inNestedTables(repeated(letters.left(1) + QChar(mark) + letters.mid(1), pairs), depth);
}

// `words` words of `letters` letters, each letter carrying `marks` combining marks (the accents,
// rings and strokes that go over and under a Latin letter, in turn), `depth` tables deep.
inline QString wordsOfLettersCarryingMarks(int letters, int marks, int words, int depth) {
    QString word;
    for (int letter = 0; letter < letters; ++letter) {
        word += QChar(static_cast<char16_t>(u'a' + letter % 26));
        for (int mark = 0; mark < marks; ++mark) word += QChar(static_cast<char16_t>(0x0300 + mark % 0x70));
    }
    return inNestedTables(repeated(word + " ", words), depth);
}

// One paragraph of `words` short words at the largest font size kept, `depth` tables deep.
inline QString largeWordsInOneParagraph(int words, int depth) {
    return inNestedTables("<p style=\"font-size:72px\">" + repeated("abcdef ", words) + "</p>", depth);
}

// One paragraph of `words` short words, with letters (`letterSpacing`) or words spaced by the most
// kept, `depth` tables deep.
inline QString spacedWordsInOneParagraph(int words, int depth, bool letterSpacing) {
    const QString style = letterSpacing ? "letter-spacing:64px" : "word-spacing:64px";
    return inNestedTables("<p style=\"" + style + "\">" + repeated("abcdef ", words) + "</p>", depth);
}

// One paragraph of `words` short words at the largest font size, letter spacing and line height
// kept: a line for every few letters, of the tallest height.
inline QString tallSpacedLinesInOneParagraph(int words) {
    return "<p style=\"font-size:72px;letter-spacing:64px;line-height:144px\">" + repeated("abcdef ", words) + "</p>";
}

// `words` words of one letter in quotes nested until no width is left: a line for every word.
inline QString wordsInAColumnQuotedToNothing(int words) {
    return repeated("<blockquote>", 20) + "<p style=\"font-size:16px\">" + repeated("a ", words) + "</p>";
}

// Each shape at a size that passes the layout's budget uncut (or whose layout never ends), by name.
inline std::vector<std::pair<QString, QString>> hostileMails() {
    const QString hebrew = QString::fromUtf8("\u05D0\u05D1");
    return {
        {"a rowspan staircase of 2,990 rows", rowspanStaircase(2990)},
        {"a rowspan staircase of 1,990 rows of 2 cells", rowspanStaircase(1990, 100, 2)},
        {"a rowspan staircase of 40 rows of 100 cells", rowspanStaircase(40, 100, 100)},
        {"1,999 images floated by a style sheet, 3 tables deep", imagesFloatedByAStyleSheet(1999, 3)},
        {"1,999 images with a repeated align, 3 tables deep", imagesWithARepeatedAlign(1999, 3)},
        {"a word split by empty plaintext elements", wordSplitByPlaintext(512, false)},
        {"Latin and Hebrew in turn, 4 tables deep", latinAndHebrewInTurn(60000, 4)},
        {"Latin and Hebrew in turn, a megabyte in 2 tables", latinAndHebrewInTurn(170000, 2)},
        {"nine scripts in turn, 4 tables deep", scriptsInTurn(60000, 4)},
        // Some 34,500 with fonts whose letters are wider.
        {"45,000 words at 72 px, 2 tables deep", largeWordsInOneParagraph(45000, 2)},
        {"a megabyte of letter-spaced words, 2 tables deep", spacedWordsInOneParagraph(149000, 2, true)},
        {"a megabyte of word-spaced words, 2 tables deep", spacedWordsInOneParagraph(149000, 2, false)},
        {"tall letter-spaced lines of 30,000 words", tallSpacedLinesInOneParagraph(30000)},
        {"500,000 words in a column quoted to nothing", wordsInAColumnQuotedToNothing(500000)},
        {"Latin letters in right-to-left isolates, 4 tables deep", lettersInBidiControls("ab", 0x2067, 62500, 4)},
        {"Latin letters in right-to-left embeddings, 4 tables deep", lettersInBidiControls("ab", 0x202B, 62500, 4)},
        {"Hebrew letters in left-to-right embeddings, 4 tables deep", lettersInBidiControls(hebrew, 0x202A, 62500, 4)},
        {"Latin letters in right-to-left overrides, 4 tables deep", lettersInBidiControls("ab", 0x202E, 62500, 4)},
        {"Hebrew letters in left-to-right overrides, 4 tables deep", lettersInBidiControls(hebrew, 0x202D, 62500, 4)},
        {"Latin letters parted by right-to-left marks, 4 tables deep", lettersPartedByDirectionMarks("ab", 0x200F, 62500, 4)},
        {"Hebrew letters parted by left-to-right marks, 4 tables deep", lettersPartedByDirectionMarks(hebrew, 0x200E, 62500, 4)},
        {"words of letters carrying 2 marks each, 4 tables deep", wordsOfLettersCarryingMarks(4, 2, 37000, 4)},
        {"words of letters carrying 8 marks each, 4 tables deep", wordsOfLettersCarryingMarks(2, 8, 28000, 4)},
        {"letters carrying 30 marks each, 4 tables deep", wordsOfLettersCarryingMarks(1, 30, 16000, 4)},
        {"letters carrying 100 marks each, 4 tables deep", wordsOfLettersCarryingMarks(1, 100, 5000, 4)},
    };
}

// Mails aimed at the layout's height rather than at its cost, each at the one size that passes it.

// Paragraphs as tall as the rewrite lets a line be, some 100,000 pixels past the height shown.
inline QString pastTheHeightCap() {
    return "<style>p { font-size: 72px; line-height: 144px; margin: 0 }</style>" + repeated("<p>x", 117'000);
}

// Rows each as tall as the rewrite lets one be, so many that they run past where the layout's
// coordinates hold (some 33.5 million pixels).
inline QString pastTheLayoutsCoordinates() {
    return "<style>td { border: 128px solid red }</style>"
           "<table border=128 cellpadding=128 cellspacing=128 style=\"font-size:72px;line-height:144px\">" +
           repeated("<tr><td>x", 36'000) + "</table>";
}

}  // namespace vantrel::testing
