#pragma once

#include <string>
#include <string_view>

namespace vantrel {

struct EmailStyleSheetReach;

// The zero-width space that boundTextLayoutWork puts in a long word, in UTF-8.
inline constexpr std::string_view kEmailWordBreak = "\xE2\x80\x8B";
// The no-break space that it puts in a run of combining marks longer than one character takes.
inline constexpr std::string_view kEmailMarkBase = "\xC2\xA0";

// The work of laying out a mail body, in units of about what one character of text costs the
// layout (some 0.2 µs of processor time). Measured in a Release build (bench/EmailPreviewBench.cpp, BM_LayOutWork): a character
// costs the same wherever it is, but a table lays out what is in it once for each of its passes —
// measuring its narrowest columns, its widest and then filling them — and a table in a table does
// all of them each time, so what grows with the tables around it is counted once for each time
// the layout lays it out: 2 to the power of the tables around it.
struct EmailLayoutWork {
    // A character of text, white space as the layout keeps it (a run of it is one character, and
    // none at the start of a block or between the parts of a table).
    static constexpr long long kCharacter = 1;
    // A place the layout may break a line at: each is a line of its own when the narrowest column
    // is measured. One between two characters of the scripts that break anywhere (Chinese,
    // Japanese, Korean written without spaces) costs a quarter of one between words.
    static constexpr long long kLineBreakEachPass = 16;
    static constexpr long long kWideLineBreakEachPass = 4;
    // A character of a word (text between two places to break) past its first kShortWord: the
    // layout looks along such a word for a place to break it, each pass.
    static constexpr long long kShortWord = 64;
    static constexpr long long kLongWordCharacterEachPass = 2;
    // An element: read once, and a change of format that each pass lays out.
    static constexpr long long kElement = 128;
    static constexpr long long kElementEachPass = 32;
    // An image (on top of its element). The layout places a floating one against every other
    // floating in its frame, and so one costs more the more there are: counted as the most a
    // body within the bound may hold costs.
    static constexpr long long kImage = 1000;
    static constexpr long long kImageEachPass = 200;
    static constexpr long long kFloatingImage = 5000;
    static constexpr long long kFloatingImageEachPass = 800;
    // A change of script (or of direction, as numbers in right-to-left text are placed apart, and
    // a direction mark against the direction of the text before it is a run of its own) between
    // two characters of a line: the layout shapes and places each run on its own, each pass, and
    // looks across it for a place to break, but where two characters of the scripts that break
    // anywhere meet, as the run starts where a line may break already.
    static constexpr long long kRun = 8;
    static constexpr long long kRunEachPass = 20;
    // An explicit embedding, override or isolate, or the end of one, wherever it stands: the text
    // after it is laid out at another level, a run of its own, each pass. Measured against Latin
    // and Hebrew text with a letter or two inside each control, 0 to 4 tables deep: an isolate,
    // the costliest, costs a fifth more than an embedding or an override.
    static constexpr long long kBidiControl = 8;
    static constexpr long long kBidiControlEachPass = 24;
    // A combining mark, each pass: the layout shapes and places it with the character it is on.
    // One on a character that carries one already costs it some five letters of a long word. The
    // first on a character, where it is of the script of its letter (a Thai tone mark, a Hebrew
    // point, a Devanagari vowel sign), costs a letter or two and counts as one, as ordinary text in
    // those scripts lays out at the cost it is counted at; where it is of no script of its own (the
    // accents any script takes, the Arabic vowel marks, the enclosing circles and variation
    // selectors), it costs from a letter to as much as a run, by the mark and the font (the layout
    // takes a letter whose mark its font lacks to another font), and counts as a run. Measured
    // against Latin, Cyrillic, Greek, Hebrew, Arabic, Thai and Devanagari letters carrying 1 to 100
    // marks, in words and in one long word, 0 to 4 tables deep.
    static constexpr long long kStackedMarkEachPass = 10;
    static constexpr long long kInheritedMarkEachPass = 20;
};

// What the layout can place at all. It keeps positions as 26.6 fixed-point numbers and takes
// 2^23 px for the bottom of its one page; past it, whether the layout ends at all depends on where
// its lines fall among the steps it lays the page out in. One-line paragraphs go on past it where
// nothing taller comes before them (117,000 at 144 px, 16.8 million px, in 0.6 s of a Release
// build), and so do the rows of a table of one-line cells (117,000, 17.2 million px, 2.8 s); but a block of many lines across it (58,300 lines of
// <br> at 144 px, or of 72 px text), paragraphs of three lines or more past it, one-line
// paragraphs past it after a block of thousands of lines, and the paragraphs of one table cell
// past it never end (Qt 6.4, 600 px wide). So 2^23 px is as far as the layout reaches. A table
// whose text, laid out unbroken, runs wider than that measures as nothing to a table around it,
// which then gives it its narrowest column, and its text a line for every few characters. The
// rewrite estimates both from the text, its font sizes, spacing and line heights (as the style of
// each element and the style sheets' rules set them, at their largest), the images and the places
// to break: every place to break is taken as the start of a line, as in the narrowest column, and
// a word wider than kNarrowColumn as several.
struct EmailLayoutExtent {
    // The size of text that sets none, at least that of the application's font it is set in.
    static constexpr double kFontSize = 16;
    // A line's height in font sizes, where no line height is set.
    static constexpr double kLineSpacing = 1.2;
    // The width a column is taken to give a word too wide for it: broken anywhere, the word takes
    // a line for each such width.
    static constexpr double kNarrowColumn = 200;
};

// Which height of the body EmailTextLayoutBounds::maxLayoutExtent holds it to: the estimate of
// EmailLayoutExtent, which takes every place to break a line as one and so passes the height of
// mail that lays out well (the cut tries'), or the least the layout can make of it (see
// EmailLeastLayoutHeight), which never passes the height of its layout (the whole layout's).
enum class EmailLayoutHeight { Estimated, Least };

struct EmailTextLayoutBounds {
    // Characters of a word: text with no place the layout breaks a line at, read on through inline
    // markup up to markup that starts a block, a cell or a line.
    long long maxWordLength;
    // Work (see EmailLayoutWork) before the body ends.
    long long maxLayoutWork;
    // The height of the body, and the width of a line in a table inside a table, in pixels (see
    // EmailLayoutExtent), before the body ends.
    double maxLayoutExtent;
    EmailLayoutHeight height = EmailLayoutHeight::Estimated;
    // The width of the page, at least (see EmailHTMLNestingLimits::pageWidth).
    double pageWidth = EmailLayoutExtent::kNarrowColumn;
    // Whether the markup is only the start of a longer body: its last grapheme cluster, or a
    // character reference still open at its end, may go on past it.
    bool endsShort = false;
};

// `html`, markup as the rewrite writes it (see flattenEmailHTMLNesting), with the work its layout
// costs bounded. The layout breaks a word too wide for its line only after looking along the rest
// of the word for a better place, line after line, so a word costs it the square of its length: a
// zero-width space, which shows nothing and is such a place, goes after every `maxWordLength`
// characters of one, where a grapheme cluster ends (as QTextBoundaryFinder finds them). The body
// ends at the first character or element past `maxLayoutWork`: its text, the places to break its
// lines (as QTextBoundaryFinder finds them), the changes of script and direction along its lines
// and its bidi controls, its combining marks, its elements and images, each counted as in
// EmailLayoutWork. White space counts as the layout lays it out: collapsed, but in pre, xmp,
// listing, plaintext and textarea, and in the elements whose style, or a rule of `sheets`, keeps
// line feeds. An image floats where it is aligned left or right, or its style or a rule of
// `sheets` floats it. The body ends too where its height (as `bounds.height` counts it), or the
// width of a line in a table inside a table, passes `maxLayoutExtent` (see EmailLayoutExtent).
// It ends only where a grapheme cluster of its text ends. A character reference is one character
// and is never split, nor is a combining mark parted from the character it joins; a run of more
// joining characters than any writing puts on one goes on from a no-break space after each 30 of
// them. Where the markup `endsShort`, the body ends before its last grapheme cluster, and the
// markup after it, unless a tag that starts a line came since (a reference open at its end is one
// character): it ends where the longer body's cut would end, never inside what goes on past it.
// `cut` says whether the body was ended. Applied to its own result, it changes nothing, unless it
// ends short.
std::string boundTextLayoutWork(std::string html, EmailTextLayoutBounds bounds, const EmailStyleSheetReach& sheets, bool* cut);

}  // namespace vantrel
