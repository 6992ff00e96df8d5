#pragma once

#include <limits>
#include <string_view>
#include <vector>

namespace vantrel {

struct EmailStyleSheetReach;

// The least the layout can make of the text of one element: the smallest font it may be set in,
// and the line heights the lines it is on may be given. A size counts only where the element is
// sure to get it or a smaller one: its own style attribute sets it (a style sheet's rule, which
// may pick out more elements than its selector does, only ever lowers it), or the element around
// it passes it on. A font size passes on to all inside; a line height is a block's own: the blocks
// inside it do not get it, and the inline elements in it are laid out on its lines.
struct EmailLeastTextSizes {
    // The font size where nothing sure sets one: the application's font, a size given by name or
    // an element that sets its text smaller than the text around it.
    static constexpr double kFontSize = 6;
    // A line's height in font sizes where none is set: the ascent and descent of the fonts mail is
    // set in come to 1.15 to 1.45 of it.
    static constexpr double kLineSpacing = 1;

    double fontSize = kFontSize;
    // Whether a size is given by name to the element or one around it: sizes in pixels inside it
    // are then not read.
    bool sizeNamed = false;
    // Line heights the lines may be given (infinite where none may): in pixels, which a line is at
    // least as high as, or in times the font's own line; and whether they may be given none.
    double lineHeight = std::numeric_limits<double>::infinity();
    double lineHeightFactor = std::numeric_limits<double>::infinity();
    bool maySetNoLineHeight = true;
    // Whether the layout shows nothing of it: the page's head and title, and what follows a link
    // element up to the end of the element around it.
    bool hidden = false;

    // The sizes of the element `name` (lower case) inside this one, whose start tag is `tag` (as the
    // rewrite writes it), from its style attribute and what the rules of `sheets` may give it.
    EmailLeastTextSizes inside(std::string_view name, std::string_view tag, const EmailStyleSheetReach& sheets) const;
    // The sizes of this element's text after the element `name` inside it ends: past a block, its
    // lines may stand in a block of their own, which has no line height of its own.
    EmailLeastTextSizes after(std::string_view name) const;
};

// The least height the layout can make of a mail body, in pixels: the lines its markup starts,
// each at the least height of what is on it, and the rows of its tables, each as high as its
// highest cell, and those a cell spans together as high as it; less what the few lengths the
// layout reads below nothing (a rule's and a table's margins, a table's spacing, padding and
// borders) may draw back up. The layout's own wrapping, a block's margins and padding and floating
// images only ever add to it, so no part of a body whose layout ends short of some height counts
// past it. Fed the body's text and markup in order, as the layout reads it, each start tag as the
// rewrite writes it (see flattenEmailHTMLNesting).
class EmailLeastLayoutHeight {
public:
    // A character of text laid out in an element with `sizes`.
    void addText(const EmailLeastTextSizes& sizes);
    // An image `tag` in the line of text, on a page `pageWidth` wide: as high as it declares, and
    // as its picture scaled down to the page where it is wider. A picture is taken to be one: only
    // a broken one, or one past the pixels the document decodes, is a placeholder lower than that.
    void addImage(std::string_view tag, double pageWidth, const EmailLeastTextSizes& sizes);
    // A line break in an element with `sizes`: the line ends there, text or none.
    void breakLine(const EmailLeastTextSizes& sizes);
    // A block starts, or a line feed that is kept ends a line: the line so far, if it holds anything.
    void endLine();
    // A horizontal rule `tag`, whose margins, where its style or a rule of `sheets` may set them
    // below nothing, draw what follows it up.
    void addRule(std::string_view tag, const EmailStyleSheetReach& sheets);

    // A table `tag` starts: one that floats beside the text makes the body no higher; each of the
    // rows of one whose cell spacing, padding or border attributes are below nothing may overlap
    // the one before, and margins below nothing draw it and what follows it up.
    void openTable(std::string_view tag, const EmailStyleSheetReach& sheets);
    void closeTable();
    // A row of the innermost table starts or ends.
    void startRow();
    void endRow();
    // A cell `tag` of it starts, or ends. A cell that spans rows is as high as they are together,
    // and no one row's height.
    void startCell(std::string_view tag);
    void endCell();

    // The height so far: the lines ended, and the rows of the tables still open as far as they go.
    double height() const;

private:
    // How low a cell spanning rows reaches, from its table's top, once the row `lastRow` ends.
    struct Span {
        int lastRow;
        double reach;
    };

    struct Table {
        bool floating = false;
        // How far each row, and the table's top and bottom, may overlap what comes before, and how
        // far its margins may draw it up, at its top and at its bottom.
        double overlap = 0;
        double margin = 0;
        // The rows ended (as many as `rowsEnded`), the highest cell of the row so far, and the cell
        // so far.
        double rows = 0;
        int rowsEnded = 0;
        bool rowOpen = false;
        double row = 0;
        double cell = 0;
        bool inCell = false;
        // The rows the open cell spans: 0 where how many is not known (as many as follow).
        int cellRows = 1;
        // The cells spanning rows whose last row is still to end, and how low all of them reach.
        std::vector<Span> spans;
        double spanned = 0;

        // How high the table is so far, with `inner` more in its open cell.
        double heightWith(double inner) const;
    };

    // Adds `height` to the cell of the innermost table, or to the body outside tables. What stands
    // in a table outside its cells adds nothing.
    void add(double height);

    double body_ = 0;
    std::vector<Table> tables_;
    // The line so far: whether it holds anything, the largest font and image on it, and the line
    // heights that the elements of what is on it may give it.
    bool lineHolds_ = false;
    double lineFont_ = 0;
    double lineImage_ = 0;
    double lineHeight_ = std::numeric_limits<double>::infinity();
    double lineHeightFactor_ = std::numeric_limits<double>::infinity();
    bool lineMaySetNone_ = false;
};

}  // namespace vantrel
