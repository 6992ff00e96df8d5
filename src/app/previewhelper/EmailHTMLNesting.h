#pragma once

#include <string>
#include <string_view>

#include "app/previewhelper/EmailTextLayoutWork.h"

namespace vantrel {

// How deep a mail body may nest before its markup is flattened. The limits of lines, cells,
// images and the layout's work only cut the body: the preview lays a mail out under them only
// once its whole layout has passed its budget (see emailPreviewLimits).
struct EmailHTMLNestingLimits {
    // Open elements at once, counted from the body.
    int maxDepth = 48;
    // Tables inside tables: each level multiplies the layout's work.
    int maxTableDepth = 4;
    // Lines started (line breaks, rules, blocks such as paragraphs, list items, tables and rows,
    // and line feeds in text whose white-space keeps them): the body ends at the first line past
    // them.
    int maxLines = 3000;
    // Table cells of the grid the layout builds for each table (rows × its widest row's columns,
    // each spanned one counting): the body ends at the first past them.
    int maxCells = 4000;
    // Columns in one row of a table, those that cells spanning rows from above hold counting: the
    // cells past them are flattened into one more cell.
    int maxColumns = 100;
    // Images, and the room they may take (width × height in pixels, see emailImageArea): the body
    // ends at the first past them.
    int maxImages = 2000;
    long long maxImageArea = 64LL * 4096 * 4096;
    // Characters of a word before a place to break it is put in (see boundTextLayoutWork): more
    // than the widest line holds, so that a word breaks as it did.
    long long maxWordLength = 2000;
    // The layout's work (see EmailLayoutWork): the body ends at the first character or element
    // past it. Set from the processor time Qt takes to lay out text, elements and images at every
    // depth of tables (bench/EmailPreviewBench.cpp, BM_LayOutWork) against the 5 s a layout may
    // take: what it lets through lays out in at most about eight times an ordinary 400 KB
    // newsletter's processor time (2.4 s at most in a Release build on a loaded machine), and
    // ordinary newsletters up to the megabyte the helper takes lay out whole.
    long long maxLayoutWork = 10'000'000;
    // The height of the body and the width of a line in a table inside a table, as estimated (see
    // EmailLayoutExtent): the body ends at the first character past it. Below the 2^23 px past
    // which the layout may never end, by the most the estimate falls short.
    double maxLayoutExtent = 7'000'000;
    // Which height of the body maxLayoutExtent holds it to.
    EmailLayoutHeight layoutHeight = EmailLayoutHeight::Estimated;
    // The width of the page the body is laid out on, at least: a picture wider than the page is
    // shown scaled down to it.
    double pageWidth = EmailLayoutExtent::kNarrowColumn;
    // Whether the body is only the start of a longer one, cut at a count of bytes: it may end
    // inside a tag, a character reference or a grapheme cluster, none of which is then shown (see
    // EmailTextLayoutBounds::endsShort), so that what is shown of it is what the longer one
    // shows up to there.
    bool endsShort = false;
};

// A mail body (UTF-8) rewritten so that no element nests deeper than `limits`: a start tag past a
// limit is left out, with its end tag, and its content joins its parent's. The result holds only
// markup this scanner has read: tags are written out again from their names and attributes, a '<'
// that starts no tag becomes "&lt;", comments, processing instructions and scripts are left out.
// Style attributes and style sheets are written out again from what they read as, each length
// brought within EmailHTMLLengthBounds (see boundStyleDeclarations), as are lengths in attributes;
// the style attributes of one element become one, as the layout applies them all in order. Style
// sheets are bounded by the elements they meet (see EmailStyleSheets). Long words are given places
// to break, and the work of laying out text, elements and images is bounded (see boundTextLayoutWork).
// Linear in the size of the body, but for the style sheets kept. `cut`, when given, says whether
// the body was ended early. Rewritten again under the same limits, the result stays as it is,
// unless it `endsShort`.
std::string flattenEmailHTMLNesting(std::string_view html, EmailHTMLNestingLimits limits = {}, bool* cut = nullptr);

}  // namespace vantrel
