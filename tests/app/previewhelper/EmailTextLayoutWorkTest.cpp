#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>

#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "app/previewhelper/EmailTextLayoutWork.h"
#include "preview/HostileMailShapes.h"
#include "preview/MailBodies.h"

namespace vantrel {
namespace {

using testing::inNestedTables;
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

std::string flattenWithin(const QString& body, long long maxLayoutWork, bool* cut = nullptr) {
    EmailHTMLNestingLimits limits;
    limits.maxLayoutWork = maxLayoutWork;
    const QByteArray bytes = body.toUtf8();
    return flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), limits, cut);
}

// The body rewritten with no bound on the layout's work or extent.
std::string flattenUnbounded(const QString& body) {
    EmailHTMLNestingLimits limits;
    limits.maxLayoutWork = std::numeric_limits<long long>::max();
    limits.maxLayoutExtent = std::numeric_limits<double>::infinity();
    const QByteArray bytes = body.toUtf8();
    return flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), limits);
}

// Newsletters as builders write them lay out in well under a second: none is cut, and each reads
// exactly as it does with no bound at all.
TEST(EmailTextLayoutWork, OrdinaryNewslettersAreShownWhole) {
    struct Case {
        const char* name;
        QString body;
    };
    const Case cases[] = {
        {"400 KB, cards six tables deep", testing::builderNewsletter(60, 6)},
        {"460 KB, cards ten tables deep", testing::builderNewsletter(42, 10)},
        {"430 KB of Japanese, cards eight tables deep", testing::builderNewsletter(50, 8, true)},
        {"690 KB of Japanese, cards eight tables deep", testing::builderNewsletter(80, 8, true)},
    };
    for (const Case& c : cases) {
        bool cut = true;
        const std::string once = flatten(c.body, &cut);
        EXPECT_FALSE(cut) << c.name << " (" << c.body.toUtf8().size() << " bytes)";
        EXPECT_TRUE(once == flattenUnbounded(c.body)) << c.name;
        EXPECT_NE(once.find("Unsubscribe"), std::string::npos) << c.name;
    }
}

// Long mails in every direction and many scripts, quoted deep and set in large type: their
// height and widths, as estimated, are far within what the layout can place, and none is cut.
TEST(EmailTextLayoutWork, LongMailsOfEveryShapeAreShownWhole) {
    const QString latin = "On Monday someone wrote: our roasters spent the winter visiting the farms that grow the beans. ";
    const QString arabic = QString::fromUtf8(
        "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0646\u0634\u0631\u062A\u0646\u0627 2024 ");
    const QString thai = QString::fromUtf8("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A \u0E19\u0E35\u0E48\u0E04\u0E37\u0E2D ");
    const auto quoted = [&](int messages, int depth) {
        QString out;
        for (int m = 0; m < messages; ++m)
            out += "<p><b>From " + QString::number(m) + "</b></p>" + repeated("<blockquote><p>" + latin + "</p>", depth) +
                   repeated("</blockquote>", depth);
        return out;
    };
    struct Case {
        const char* name;
        QString body;
    };
    const Case cases[] = {
        {"a digest of 120 messages quoted 8 deep", quoted(120, 8)},
        {"an Arabic digest of 150 messages", repeated("<div dir=\"rtl\"><p>" + repeated(arabic, 8) + "</p></div>", 150)},
        {"plain text of 200 messages as lines", "<div>" + repeated(latin + "<br>", 2400) + "</div>"},
        {"a Thai newsletter of 160 products in tables",
         inNestedTables(repeated("<table width=\"100%\"><tr><td><h2>" + thai + "</h2><p>" + repeated(thai, 4) + "</p></td></tr></table>", 160), 3)},
        {"500 articles under large headings",
         repeated("<h1 style=\"font-size:48px;line-height:60px;letter-spacing:2px\">Article</h1><p>" + repeated(latin, 3) + "</p>", 500)},
    };
    for (const Case& c : cases) {
        bool cut = true;
        const std::string once = flatten(c.body, &cut);
        EXPECT_FALSE(cut) << c.name << " (" << c.body.toUtf8().size() << " bytes)";
        EXPECT_TRUE(once == flattenUnbounded(c.body)) << c.name;
    }
}

// White space the layout drops counts nothing, and a run of it counts as the one space it lays
// out: indenting the markup moves no cut.
TEST(EmailTextLayoutWork, IndentationAndRunsOfWhiteSpaceCountNothingMore) {
    const auto body = [](const QString& space, const QString& indent) {
        QString text;
        for (int i = 0; i < 3000; ++i) text += "word" + QString::number(i) + space;
        QString out;
        for (int table = 0; table < 4; ++table) out += "<table>" + indent + "<tbody>" + indent + "<tr>" + indent + "<td>" + indent;
        out += "<p>" + indent + text + "</p>" + indent;
        for (int table = 0; table < 4; ++table) out += "</td>" + indent + "</tr>" + indent + "</tbody>" + indent + "</table>" + indent;
        return out;
    };
    const QString plain = body(" ", "");
    const QString indented = body(" \n\t  ", "\n" + QString(24, ' '));
    for (const long long bound : {40'000LL, 150'000LL, 400'000LL}) {
        bool plainCut = false;
        bool indentedCut = false;
        const std::string once = flattenWithin(plain, bound, &plainCut);
        const std::string indentedOnce = flattenWithin(indented, bound, &indentedCut);
        EXPECT_TRUE(plainCut) << bound;
        EXPECT_TRUE(indentedCut) << bound;
        EXPECT_EQ(plainTextOf(indentedOnce).toStdString(), plainTextOf(once).toStdString()) << bound;
        EXPECT_TRUE(flattenWithin(QString::fromStdString(indentedOnce), bound) == indentedOnce) << bound;
    }
}

// A mail whose layout would spend the helper's budget is cut, and shown: text at every depth of
// tables, in scripts that break between any two characters too, elements that change the format
// at every character and floating images, which the layout places against each other.
TEST(EmailTextLayoutWork, LayoutWorkPastTheBudgetIsCut) {
    const QString japanese = QString::fromUtf8("\u4ECA\u5E74\u306E\u6625\u306E\u53CE\u7A6B\u306F\u4F8B\u5E74");
    struct Case {
        const char* name;
        QString body;
        bool cut;
    };
    const Case cases[] = {
        {"a megabyte of words", words(1 << 20), false},
        {"a megabyte of words in a table", inNestedTables(words((1 << 20) - 64), 1), false},
        {"half a megabyte of words in two tables", inNestedTables(words((1 << 19) - 64), 2), false},
        {"1,500 images", repeated("<img width=20 height=20>text ", 1500), false},
        {"a megabyte of words in four tables", inNestedTables(words(1 << 20), 4), true},
        {"a line of 1,150,000 characters in four tables",
         inNestedTables("<pre>" + repeated("&#10&#59;", 230000) + "</pre>", 4), true},
        {"300,000 Japanese characters in two tables", inNestedTables(repeated(japanese, 30000), 2), true},
        {"1,000 floating images with text in four tables",
         inNestedTables(repeated("<img align=left width=20 height=20>text ", 1000), 4), true},
        {"2,000 floating images with text in two tables",
         inNestedTables(repeated("<img style=\"float:left\" width=20 height=20>text ", 2000), 2), true},
        {"42,000 bold and italic letters in turn", repeated("<b>a</b><i>b</i>", 42000), true},
        {"100,000 empty elements after a letter", "x" + repeated("<span></span>", 100000), true},
    };
    for (const Case& c : cases) {
        bool cut = !c.cut;
        const std::string once = flatten(c.body, &cut);
        EXPECT_EQ(cut, c.cut) << c.name;
        EXPECT_TRUE(flattenEmailHTMLNesting(once) == once) << c.name;
    }
}

// Grapheme clusters of several characters, as writing makes them.
struct Cluster {
    const char* name;
    std::u32string_view codePoints;
};
constexpr Cluster kClusters[] = {
    {"a flag", U"\U0001F1E9\U0001F1EA"},
    {"a Hangul syllable of jamo", U"\u1100\u1161\u11A8"},
    {"a conjunct after a virama", U"\u0915\u094D\u0937"},
    {"Thai SARA AM", U"\u0E01\u0E33"},
    {"Lao AM", U"\u0E9A\u0EB3"},
    {"a keycap", U"1\uFE0F\u20E3"},
    {"a prepended Arabic number sign", U"\u0600\u0661\u0662"},
    {"a family joined into one", U"\U0001F469\u200D\U0001F469\u200D\U0001F467"},
};

QString clusterText(std::u32string_view codePoints) {
    return QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
}

// A body cut short keeps text that ends where a grapheme cluster of the whole body's text ends,
// wherever the bound is passed: inside a flag, Hangul jamo, a conjunct after a virama, Thai SARA
// AM or after a prepended Arabic mark, and where the cluster's characters stand in elements of
// their own, which the layout runs on through.
TEST(EmailTextLayoutWork, ACutFallsOnlyBetweenGraphemeClusters) {
    for (const Cluster& c : kClusters) {
        QString inElements;
        for (const char32_t codePoint : c.codePoints) inElements += "<span>" + clusterText({&codePoint, 1}) + "</span>";
        for (const QString& written : {clusterText(c.codePoints), inElements}) {
            const QString body = "<p>ab " + repeated(written, 20) + "</p><p>end";
            const QString whole = plainTextOf(body.toStdString());
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
            // Bounds that the text passes at each of its first characters.
            std::vector<qsizetype> inside;
            for (long long bound = 100; bound < 400; ++bound) {
                bool cut = false;
                const QString kept = withoutWordBreaks(plainTextOf(flattenWithin(body, bound, &cut)));
                if (!cut) continue;
                ASSERT_TRUE(whole.startsWith(kept)) << c.name << ", bound " << bound;
                finder.setPosition(kept.size());
                if (!finder.isAtBoundary()) inside.push_back(kept.size());
            }
            EXPECT_TRUE(inside.empty()) << c.name << (written == inElements ? " in elements" : "") << ": " << inside.size()
                                        << " cuts inside a cluster, the first after " << (inside.empty() ? 0 : inside.front())
                                        << " characters";
        }
    }
}

// Mails aimed at what the count did not see took the layout from 5 s to more than a minute, or
// never ended: the grid a staircase of rowspans builds, images floated by a style sheet or by the
// last of two aligns, a word split by elements the layout runs on through, runs of script and
// direction a letter long (also where bidi controls or direction marks make them), letters
// carrying many combining marks, and text so large, spaced or narrow that its lines pass what the
// layout can place. Each is sized to pass the budget once its shape is counted: the count sees it
// and cuts it (the split word is given its places to break), and what is kept reads the same
// rewritten again. What the kept part costs the layout against an ordinary newsletter is measured
// in bench/EmailPreviewBench.cpp (BM_HostileMail).
TEST(EmailTextLayoutWork, HostileShapesAreCutWithinTheirBudget) {
    const long maxWord = EmailHTMLNestingLimits{}.maxWordLength;
    for (const auto& [name, body] : testing::hostileMails()) {
        bool cut = false;
        const std::string once = flatten(body, &cut);
        EXPECT_TRUE(flattenEmailHTMLNesting(once) == once) << name.toStdString();
        if (name.contains("plaintext")) EXPECT_LE(longestWord(plainTextOf(once)), maxWord + 2) << name.toStdString();
        else EXPECT_TRUE(cut) << name.toStdString();
    }
}

// Whether the layout floats the first image of `body`: it places a floating image in a frame of
// its own beside the text.
bool layoutFloatsImage(const std::string& body) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(body));
    const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
    return std::any_of(frames.begin(), frames.end(),
                       [](const QTextFrame* frame) { return frame->frameFormat().position() != QTextFrameFormat::InFlow; });
}

// An image counts as floating wherever the layout floats it, however its align attributes, its
// style or the style sheets' rules say so, and only there.
TEST(EmailTextLayoutWork, AnImageCountsAsFloatingWhereverTheLayoutFloatsIt) {
    struct Case {
        const char* sheet;
        const char* attributes;
    };
    const Case cases[] = {
        {"", "align=left"},
        {"", "align=center align=left"},
        {"", "align=left align=middle"},
        {"", "align=right align=left"},
        {"", "align=center"},
        {"", "style=\"float:right\""},
        {"img{float:left}", ""},
        {"IMG { FLOAT: Right !important }", ""},
        {"@media screen { img.thumb { float: left } }", "class=\"small thumb\""},
        {".thumb{float:left}", "class=\"thumb\" class=\"other\""},
        {".thumb{float:left}", "class=\"other\" class=\"thumb\""},
        {"#first{float:left}", "id=first"},
        {"img{float:none}", ""},
        {"p{float:left}", ""},
    };
    for (const Case& c : cases) {
        const QString sheet = *c.sheet ? "<style>" + QString::fromLatin1(c.sheet) + "</style>" : QString();
        const QString image = "<img " + QString::fromLatin1(c.attributes) + " width=20 height=20>";
        const bool floating = layoutFloatsImage(flatten(sheet + image + "text"));
        // Floating images cost the count several times what others do: fewer are kept.
        const std::string once = flattenWithin(sheet + repeated(image + "text ", 1000), 100'000);
        const long kept = static_cast<long>(std::count(once.begin(), once.end(), '<')) - (sheet.isEmpty() ? 0 : 2);
        EXPECT_EQ(kept < 40, floating) << c.sheet << " " << c.attributes << ": " << kept << " images kept";
    }
}

// Only a line the layout can break ends a word: an element that shows nothing, or that the layout
// shows inline, does not.
TEST(EmailTextLayoutWork, AWordEndsOnlyWhereTheLayoutCanBreakTheLine) {
    const long maxWord = EmailHTMLNestingLimits{}.maxWordLength;
    const QString letters(1000, 'a');
    const std::string split = flatten("<p>" + repeated(letters + "<tbody></tbody>", 512));
    EXPECT_LE(longestWord(plainTextOf(split)), maxWord + 2);
    EXPECT_EQ(flattenEmailHTMLNesting(split), split);

    // Every element the rewrite keeps, empty, opened or ended within a word.
    static constexpr const char* kept[] = {
        "p",     "div",  "li",  "tr",       "td",      "th",      "pre",     "h1",    "h6",  "blockquote", "ul",
        "ol",    "dl",   "dt",  "dd",       "table",   "center",  "address", "caption", "listing", "xmp", "br",
        "hr",    "thead", "tbody", "tfoot", "span",    "b",       "a",       "font",  "img", "colgroup",   "col",
        "section", "article", "form", "header", "nav", "sub", "sup", "code", "small", "label", "wbr"};
    const QString piece(700, 'x');
    for (const char* name : kept) {
        const QString element = QString::fromLatin1(name);
        for (const QString& markup : {"<" + element + "></" + element + ">", "<" + element + ">", "</" + element + ">"}) {
            const std::string once = flatten("<p>" + repeated(piece + markup, 5));
            EXPECT_LE(longestWord(plainTextOf(once)), maxWord + 2) << markup.toStdString();
            EXPECT_EQ(flattenEmailHTMLNesting(once), once) << markup.toStdString();
        }
    }

    // Words the layout ends get no place to break put in.
    const QString word(1500, 'w');
    for (const char* breaking : {"<br>", "<p>", "<div>", "<td>", "</p><p>", "</li><li>", "<hr>", "</td><td>"}) {
        const QString body = "<table><tr><td>" + repeated(word + QLatin1String(breaking), 4) + "</td></tr></table>";
        const std::string once = flatten(body);
        EXPECT_EQ(once.find(kEmailWordBreak), std::string::npos) << breaking;
    }
}

// The zero-width spaces in `text` that part a grapheme cluster of the text without them.
int wordBreaksInsideClusters(const QString& text) {
    QString without;
    std::vector<qsizetype> breaks;
    for (const QChar c : text) {
        if (c == QChar(kZeroWidthSpace)) breaks.push_back(without.size());
        else without += c;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, without);
    int inside = 0;
    for (const qsizetype at : breaks) {
        finder.setPosition(at);
        inside += finder.isAtBoundary() ? 0 : 1;
    }
    return inside;
}

// A long word is given its places to break only between grapheme clusters: at every place in a
// cluster where the word would otherwise be parted, and in words of nothing but such clusters.
TEST(EmailTextLayoutWork, ZeroWidthSpacesGoOnlyBetweenGraphemeClusters) {
    const long maxWord = EmailHTMLNestingLimits{}.maxWordLength;
    for (const Cluster& c : kClusters) {
        const QString one = clusterText(c.codePoints);
        // The word would be parted after each of the cluster's characters but its last.
        for (std::size_t before = 1; before < c.codePoints.size(); ++before) {
            const QString body = "<p>" + QString(maxWord - static_cast<long>(before), 'a') + one + "bcd";
            const std::string once = flatten(body);
            const QString text = plainTextOf(once);
            EXPECT_EQ(wordBreaksInsideClusters(text), 0) << c.name << ", parted after " << before;
            EXPECT_LE(longestWord(text), maxWord + 8) << c.name;
            EXPECT_EQ(withoutWordBreaks(text).toStdString(), plainTextOf(body.toStdString()).toStdString()) << c.name;
            EXPECT_EQ(flattenEmailHTMLNesting(once), once) << c.name;
        }
        // A word of nothing but the cluster, from an odd place on.
        const std::string once = flatten("<p>a" + repeated(one, 3 * maxWord / static_cast<int>(c.codePoints.size())));
        const QString text = plainTextOf(once);
        EXPECT_EQ(wordBreaksInsideClusters(text), 0) << c.name << " repeated";
        EXPECT_LE(longestWord(text), maxWord + 8) << c.name << " repeated";
        EXPECT_EQ(flattenEmailHTMLNesting(once), once) << c.name << " repeated";
    }

    // A cluster longer than any writing makes (jamo that join without end) is parted all the same.
    const std::string endless = flatten("<p>a" + QString(5 * maxWord, QChar(0x1100)));
    EXPECT_LE(longestWord(plainTextOf(endless)), maxWord + 32);
    EXPECT_EQ(flattenEmailHTMLNesting(endless), endless);
}

// The characters (code points) of the longest run of `text` with no place to break a line, as the
// layout finds them.
long longestUnbrokenRun(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    long longest = 0;
    long run = 0;
    qsizetype at = 0;
    for (qsizetype boundary = finder.toNextBoundary(); boundary > 0; boundary = finder.toNextBoundary()) {
        for (; at < boundary; ++at) run += text.at(at).isLowSurrogate() ? 0 : 1;
        longest = std::max(longest, run);
        run = 0;
    }
    return longest;
}

// The layout looks along the rest of a word too wide for its line for a place to break it, line
// after line, so a long word cost it the square of its length, and so did a run of marks on one
// letter: each took seconds. As the preview lays them out, the word has a place to break every few
// thousand characters, and no letter carries more marks than writing puts on one.
TEST(EmailTextLayoutWork, ALongWordReachesTheLayoutWithPlacesToBreakIt) {
    const long maxWord = EmailHTMLNestingLimits{}.maxWordLength;
    const auto paragraph = [](const QString& text) { return "<p>" + text; };
    const auto cell = [](const QString& text) { return "<table><tr><td>" + text + "</td><td>y</td></tr></table>"; };
    const std::pair<const char*, QString> cases[] = {
        {"a word of 512 KB", paragraph(QString(512 * 1024, 'a'))},
        {"ampersands", paragraph(QString(256 * 1024, '&'))},
        {"less-than signs", paragraph(QString(256 * 1024, '<'))},
        {"line separators left as text", paragraph(repeated("&#x2028&#59;", 32 * 1024))},
        {"a word in a table cell", cell(QString(512 * 1024, 'x'))},
        {"combining marks on one letter", paragraph("e" + QString(256 * 1024, QChar(0x0301)))},
    };
    for (const auto& [name, body] : cases) {
        const QString text = rawTextOf(emailPreviewLayoutText(body).toStdString());
        // A place to break once a word reaches the bound, where the next grapheme cluster starts.
        EXPECT_LE(longestUnbrokenRun(text), maxWord + kMostMarksOnACharacter + 2) << name;
        EXPECT_LE(longestJoinedRun(text), kMostMarksOnACharacter) << name;
    }
}

}  // namespace
}  // namespace vantrel
