#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The zero-width space that boundTextLayoutWork puts in a long word, in UTF-8.
inline constexpr std::string_view kEmailWordBreak = "\xE2\x80\x8B";

struct EmailTextLayoutBounds {
    // Characters of a word: text with no white space in it, read on through inline markup up to
    // markup that starts a block, a cell or a line.
    long long maxWordLength;
    // Characters of text, each counted once for every time the layout lays it out.
    long long maxCharacterPasses;
};

// `html`, markup as the rewrite writes it (see flattenEmailHTMLNesting), with the work its text
// costs the layout bounded. The layout breaks a word too wide for its line only after looking
// along the rest of the word for a better place, line after line, so a word costs it the square of
// its length: a zero-width space, which shows nothing and is such a place, goes after every
// `maxWordLength` characters of one. A table lays out the text in it twice, once to measure its
// columns and once to fill them, and a table in a table does both each time: text counts twice for
// each table around it, and the body ends at the first character past `maxCharacterPasses` so
// counted. A character reference is one character and is never split, nor is a combining mark
// parted from the character it joins. `cut` says whether the body was ended. Applied to its own
// result, it changes nothing.
std::string boundTextLayoutWork(std::string html, EmailTextLayoutBounds bounds, bool* cut);

}  // namespace vantrel
