#include "app/previewhelper/EmailLeastLayoutHeight.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "app/previewhelper/EmailHTMLStyle.h"
#include "app/previewhelper/EmailWrittenTag.h"

namespace vantrel {

namespace {

using writtentag::attributeOf;
using writtentag::containsIgnoringCase;
using writtentag::forEachAttribute;
using writtentag::isOneOf;

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// Elements the layout makes blocks of their own, each with its own line height. Any other it
// lays out in the block around it, an element it does not know too.
bool isBlock(std::string_view name) {
    static constexpr std::array<std::string_view, 21> names = {
        "p",  "div", "li", "td", "th", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "dl", "dt", "dd",
        "ul", "ol",  "center", "caption", "hr"};
    return isOneOf(name, names);
}

// Elements that may be a block of their own or stand in the block around them: the mail's own
// body inside the page's, and the parts of tables, whose line heights their cells do not get.
bool mayBeEither(std::string_view name) {
    static constexpr std::array<std::string_view, 6> names = {"body", "table", "tbody", "thead", "tfoot", "tr"};
    return isOneOf(name, names);
}

// Elements that give their text a size by name, which may be smaller than the text around it.
bool mayNameItsSize(std::string_view name) {
    static constexpr std::array<std::string_view, 11> names = {"small", "sub", "sup", "font", "big", "h1",
                                                               "h2",    "h3",  "h4",  "h5",   "h6"};
    return isOneOf(name, names);
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The height of an image `tag`, as described at EmailLeastLayoutHeight::addImage: none where it
// declares none, or a share of the page's.
double leastImageHeight(std::string_view tag, double pageWidth) {
    std::string_view width;
    std::string_view height;
    forEachAttribute(tag, "width", [&](std::string_view value) { width = value; });
    forEachAttribute(tag, "height", [&](std::string_view value) { height = value; });
    const auto declared = [](std::string_view side) { return !side.empty() && side.back() != '%'; };
    if (!declared(height)) return 0;
    const bool picture = mayGivePicture(attributeOf(tag, "src"));
    const auto high = static_cast<double>(emailImageArea(picture, "1", height));
    if (!picture) return high;
    const auto wide = static_cast<double>(declared(width) ? emailImageArea(true, width, "1") : 0);
    // An image whose width is none of its own takes its picture's, which may be as wide as kept.
    const double shown = wide > 0 ? wide : EmailHTMLLengthBounds::kImageSide;
    return high * std::min(1.0, pageWidth / shown);
}

// Whether the rows of a table `tag` may overlap: any of its cell spacing, padding or border
// attributes may be below nothing.
bool overlapsRows(std::string_view tag) {
    bool below = false;
    for (const std::string_view name : {"cellspacing", "cellpadding", "border"})
        forEachAttribute(tag, name, [&](std::string_view value) { below = below || value.find('-') != std::string_view::npos; });
    return below;
}

// Whether the style of the element `name` of start tag `tag`, or a rule of `sheets`, may give it a
// margin below nothing.
bool marginsBelowNothing(std::string_view name, std::string_view tag, const EmailStyleSheetReach& sheets) {
    const std::string_view style = attributeOf(tag, "style");
    return (containsIgnoringCase(style, "margin") && declaresNegativeMargin(style)) ||
           sheets.negativeMargins.matches(name, attributeOf(tag, "class"), attributeOf(tag, "id"));
}

// The rows a table cell `tag` spans, as the layout reads its last rowspan attribute: 1 without
// one, and 0 for one that is not plain digits, or is none, whose reading is not known.
int rowsSpanned(std::string_view tag) {
    std::optional<std::string_view> last;
    forEachAttribute(tag, "rowspan", [&](std::string_view value) { last = value; });
    if (!last) return 1;
    std::string_view digits = *last;
    while (!digits.empty() && isWhiteSpace(digits.front())) digits.remove_prefix(1);
    while (!digits.empty() && isWhiteSpace(digits.back())) digits.remove_suffix(1);
    if (digits.empty() || digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), isDigit)) return 0;
    return std::stoi(std::string(digits));
}

}  // namespace

EmailLeastTextSizes EmailLeastTextSizes::inside(std::string_view name, std::string_view tag, const EmailStyleSheetReach& sheets) const {
    const std::string_view style = attributeOf(tag, "style");
    const std::string_view classes = attributeOf(tag, "class");
    const std::string_view id = attributeOf(tag, "id");
    EmailLeastTextSizes sizes = *this;
    sizes.hidden = sizes.hidden || name == "head" || name == "title";
    // Most styles set neither: those are not read again.
    const bool maySetSizes = containsIgnoringCase(style, "font") || containsIgnoringCase(style, "line-height");
    const EmailTextSizes own = maySetSizes ? declaredTextSizes(style) : EmailTextSizes();
    const bool setsLineHeight = (own.lineHeight || own.lineHeightFactor) && !own.fontShorthand;
    if (isBlock(name)) {
        sizes.lineHeight = kNoLimit;
        sizes.lineHeightFactor = kNoLimit;
        sizes.maySetNoLineHeight = !setsLineHeight;
    } else if (mayBeEither(name)) {
        sizes.maySetNoLineHeight = sizes.maySetNoLineHeight || !setsLineHeight;
    }
    // A size given by name holds for all inside it, over their sizes in pixels.
    sizes.sizeNamed = sizes.sizeNamed || mayNameItsSize(name) || own.fontSizeNamed;
    if (own.fontSize && !sizes.sizeNamed) sizes.fontSize = *own.fontSize;
    const auto lower = [&](const EmailTextSizes& set) {
        if (set.fontSize) sizes.fontSize = std::min(sizes.fontSize, *set.fontSize);
        sizes.sizeNamed = sizes.sizeNamed || set.fontSizeNamed;
        sizes.lineHeight = std::min(sizes.lineHeight, set.lineHeight.value_or(kNoLimit));
        sizes.lineHeightFactor = std::min(sizes.lineHeightFactor, set.lineHeightFactor.value_or(kNoLimit));
    };
    lower(own);
    if (sheets.everythingSized) {
        // Past the rules looked at one by one, any size at all may be given.
        sizes.fontSize = 0;
        sizes.lineHeightFactor = 0;
        return sizes;
    }
    for (const auto& [subject, set] : sheets.sized)
        if (subject.matches(name, classes, id)) lower(set);
    if (sizes.sizeNamed) sizes.fontSize = std::min(sizes.fontSize, kFontSize);
    return sizes;
}

EmailLeastTextSizes EmailLeastTextSizes::after(std::string_view name) const {
    EmailLeastTextSizes sizes = *this;
    if (isBlock(name) || mayBeEither(name)) sizes.maySetNoLineHeight = true;
    return sizes;
}

void EmailLeastLayoutHeight::addText(const EmailLeastTextSizes& sizes) {
    if (sizes.hidden) return;
    lineHolds_ = true;
    lineFont_ = std::max(lineFont_, sizes.fontSize);
    lineHeight_ = std::min(lineHeight_, sizes.lineHeight);
    lineHeightFactor_ = std::min(lineHeightFactor_, sizes.lineHeightFactor);
    lineMaySetNone_ = lineMaySetNone_ || sizes.maySetNoLineHeight;
}

void EmailLeastLayoutHeight::addImage(std::string_view tag, double pageWidth, const EmailLeastTextSizes& sizes) {
    if (sizes.hidden) return;
    addText(sizes);
    lineImage_ = std::max(lineImage_, leastImageHeight(tag, pageWidth));
}

void EmailLeastLayoutHeight::breakLine(const EmailLeastTextSizes& sizes) {
    if (sizes.hidden) return;
    // The break is a character of the line, set in the font of the element it stands in.
    addText(sizes);
    endLine();
}

void EmailLeastLayoutHeight::endLine() {
    if (!lineHolds_) return;
    // A line is as high as its tallest text or image, at least as high as a line height set in
    // pixels, or that height times one set as a multiple.
    const double own = std::max(lineFont_ * EmailLeastTextSizes::kLineSpacing, lineImage_);
    const double atLeast = lineHeight_ == kNoLimit ? kNoLimit : std::max(lineHeight_, own);
    const double multiple = lineHeightFactor_ == kNoLimit ? kNoLimit : lineHeightFactor_ * own;
    add(std::min({atLeast, multiple, lineMaySetNone_ ? own : kNoLimit}));
    lineHolds_ = false;
    lineFont_ = 0;
    lineImage_ = 0;
    lineHeight_ = kNoLimit;
    lineHeightFactor_ = kNoLimit;
    lineMaySetNone_ = false;
}

void EmailLeastLayoutHeight::addRule(std::string_view tag, const EmailStyleSheetReach& sheets) {
    endLine();
    // Its top margin draws it up, and its bottom margin what follows.
    if (marginsBelowNothing("hr", tag, sheets)) add(-2 * EmailHTMLLengthBounds::kBox);
}

void EmailLeastLayoutHeight::openTable(std::string_view tag, const EmailStyleSheetReach& sheets) {
    endLine();
    Table table;
    table.floating = containsIgnoringCase(attributeOf(tag, "style"), "float") ||
                     sheets.floating.matches("table", attributeOf(tag, "class"), attributeOf(tag, "id"));
    // A row moves on by its cells' spacing and its cells' padding and borders, on either side.
    if (overlapsRows(tag)) table.overlap = 5 * EmailHTMLLengthBounds::kBox;
    if (marginsBelowNothing("table", tag, sheets)) table.margin = EmailHTMLLengthBounds::kBox;
    tables_.push_back(table);
}

void EmailLeastLayoutHeight::closeTable() {
    if (tables_.empty()) return;
    endRow();
    const Table table = tables_.back();
    tables_.pop_back();
    if (!table.floating) add(std::max(table.rows, table.spanned) - 2 * (table.overlap + table.margin));
}

void EmailLeastLayoutHeight::startRow() {
    endRow();
    if (!tables_.empty()) tables_.back().rowOpen = true;
}

void EmailLeastLayoutHeight::endRow() {
    endCell();
    if (tables_.empty() || !tables_.back().rowOpen) return;
    Table& table = tables_.back();
    table.rows += table.row - table.overlap;
    table.row = 0;
    table.rowOpen = false;
    // The rows a cell spans are together at least as high as it.
    const int ended = table.rowsEnded++;
    std::erase_if(table.spans, [&](const Span& span) {
        if (span.lastRow > ended) return false;
        table.rows = std::max(table.rows, span.reach);
        return true;
    });
}

void EmailLeastLayoutHeight::startCell(std::string_view tag) {
    endCell();
    if (tables_.empty()) return;
    Table& table = tables_.back();
    table.inCell = true;
    table.rowOpen = true;
    table.cellRows = rowsSpanned(tag);
}

void EmailLeastLayoutHeight::endCell() {
    endLine();
    if (tables_.empty() || !tables_.back().inCell) return;
    Table& table = tables_.back();
    if (table.cellRows == 1) {
        table.row = std::max(table.row, table.cell);
    } else if (table.overlap == 0) {
        // Where rows may overlap, how far those it spans reach together is not known.
        const double reach = table.rows + table.cell;
        table.spanned = std::max(table.spanned, reach);
        if (table.cellRows > 1) table.spans.push_back({table.rowsEnded + table.cellRows - 1, reach});
    }
    table.cell = 0;
    table.inCell = false;
}

double EmailLeastLayoutHeight::height() const {
    double inner = 0;
    for (auto table = tables_.rbegin(); table != tables_.rend(); ++table)
        inner = table->floating ? 0 : table->heightWith(inner) - table->overlap - table->margin;
    return body_ + inner;
}

double EmailLeastLayoutHeight::Table::heightWith(double inner) const {
    const double ended = std::max(rows + row, spanned);
    if (!inCell) return ended;
    // The open cell, and a table open in it, reach down from the row it starts.
    return std::max(ended, rows + cell + inner);
}

void EmailLeastLayoutHeight::add(double height) {
    if (tables_.empty()) body_ += height;
    else if (tables_.back().inCell) tables_.back().cell += height;
}

}  // namespace vantrel
