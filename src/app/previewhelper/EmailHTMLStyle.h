#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

class EmailCSSText;

// The largest lengths a mail body may hand the layout, in CSS pixels. Rich text keeps positions
// as 26.6 fixed-point numbers and stalls once a document grows past some eight million pixels,
// so every length that adds height is held well below what a few thousand lines can add up to.
struct EmailHTMLLengthBounds {
    // Widths, and offsets across the page.
    static constexpr double kWidth = 4096;
    // Heights of boxes and table cells.
    static constexpr double kHeight = 1024;
    // Margins, paddings, borders, cell padding and spacing.
    static constexpr double kBox = 128;
    static constexpr double kFontSize = 72;
    static constexpr double kLineHeight = 144;
    static constexpr double kTextIndent = 1024;
    // Letter and word spacing.
    static constexpr double kSpacing = 64;
    // Images keep to the side the document draws them at (EmailHTMLDocument::kMaxInlineImageSide).
    static constexpr double kImageSide = 4096;
    // The largest side of an image with no picture (EmailHTMLDocument::kPlaceholderSide).
    static constexpr double kImagePlaceholderSide = 32;
    // Indent steps (-qt-block-indent, -qt-list-indent).
    static constexpr double kIndentSteps = 8;
    // Table cells one cell may span.
    static constexpr double kSpan = 100;
};

// `declarations` (the text of a style attribute, its numeric references to ASCII read) written out
// again from what they read as to the layout (see EmailCSSText): only declarations of properties
// known here whose values are read the same here and by the layout, each length past its bound
// brought down to it, with no comment and no escape, and only where what is written reads back as
// the same tokens (see appendBoundedDeclarations). A declaration with nothing to change is written
// as the mail spelled it; anything not understood is left out.
std::string boundStyleDeclarations(std::string_view declarations);

// The style attributes of one element written out as one, each bounded as above: the layout
// applies them all, in order.
class EmailStyleAttributes {
public:
    void append(std::string_view declarations);
    const std::string& text() const { return text_; }

private:
    std::string text_;
    // The last declaration written ends the text, with no ';' after it.
    bool open_ = false;
};

// The value of the attribute `name` of an `element` (both lower case) with a length past its
// bound brought down to it, and empty when it would read as infinite or not a number; the value
// as written for any other attribute. A length is read as the layout reads it, the whole value a
// number ("1.e9", "&nbsp;4") or a number and '%'; a value spelled with references or characters
// past ASCII is kept only where it reads as a length within its bound.
std::string boundLengthAttribute(std::string_view element, std::string_view name, std::string_view value);

// Whether an image's source (as the rewrite holds it) may give a picture: an inline "data:" one.
bool mayGivePicture(std::string_view source);

// The room, width × height in pixels, the layout may give an image whose last width and height
// attributes are `width` and `height` (empty when it has none): an image that may have a picture
// is laid out at its declared size, or at its picture's (up to kImageSide) where it declares none;
// any other is a placeholder of at most kImagePlaceholderSide.
long long emailImageArea(bool picture, std::string_view width, std::string_view height);

// Whether any of the declarations sets a white-space that keeps line feeds (pre, pre-wrap, pre-line).
bool declaresPreformattedText(std::string_view declarations);

// Whether any of the declarations may set a margin below nothing.
bool declaresNegativeMargin(std::string_view declarations);

// What a style rule's selector picks out, as far as the element itself goes: its name (empty for
// any), classes and id. Its ancestors and pseudo-classes are not looked at, so it may pick out
// more elements than the selector does, never fewer.
struct EmailStyleSubject {
    std::string name;
    std::vector<std::string> classes;
    std::string id;

    // Whether an element named `name` (lower case) with these class and id attributes is picked.
    bool matches(std::string_view elementName, std::string_view classAttribute, std::string_view idAttribute) const;
};

// Style sheets laid out together with one mail body, written out again from what they read as to
// the layout (see EmailCSSText). Matching costs every selector tried on every element and every
// declaration applied, so what is kept of them is bounded by the number of elements it meets: at
// most kMaxMatching units (a selector or a declaration) × elements, and never more than kMaxUnits
// units in all. Rules with sibling combinators (whose matching walks the siblings of every
// element), or with more than kMaxSelectorParts compound parts, are left out, as are selectors this
// reader does not follow (escapes the layout reads as part of a name) and at-rules other than
// @media (imports, fonts and pages are never used here). Declarations are written out as in
// boundStyleDeclarations.
class EmailStyleSheets {
public:
    static constexpr long kMaxMatching = 2'000'000;
    static constexpr long kMaxUnits = 8192;
    static constexpr int kMaxSelectorParts = 6;

    // Budget for sheets over a body of `elements` elements.
    explicit EmailStyleSheets(long elements);

    // `css` with what does not fit the budget left out; the budget left shrinks by what is kept.
    std::string bound(std::string_view css);
    long unitsLeft() const { return unitsLeft_; }

private:
    void boundRules(const EmailCSSText& css, std::size_t begin, std::size_t end, std::string& out, int depth);
    long unitsLeft_;
};

// The sizes a style sets that widen or heighten the text of what it applies to, in CSS pixels but
// where said, each as the layout reads it (an em of font size and a word spacing in em are read
// as nothing, a letter spacing in em as that many widths of the character added to it), and
// nothing where it sets none.
struct EmailTextSizes {
    // At least the largest size that a name of a size ("xx-large"), a heading or a font element
    // gives text.
    static constexpr double kLargestNamedFontSize = 32;

    std::optional<double> fontSize;
    // Whether the font size is a name's, which kLargestNamedFontSize stands for: the name may be of
    // a size far smaller.
    bool fontSizeNamed = false;
    std::optional<double> letterSpacing;
    // Widths of each character added to it.
    std::optional<double> letterSpacingEms;
    std::optional<double> wordSpacing;
    std::optional<double> lineHeight;
    // Times the height of the font's own line.
    std::optional<double> lineHeightFactor;
    // Whether the font shorthand sets any of them: the layout reads the font size it gives, not
    // the line height after its '/'.
    bool fontShorthand = false;

    // Each size the larger of the two, where either sets it.
    void raiseTo(const EmailTextSizes& other);
    bool empty() const;
};

// The sizes the declarations of a style attribute set (see EmailTextSizes).
EmailTextSizes declaredTextSizes(std::string_view declarations);

// Elements that rules of style sheets pick out (see EmailStyleSubject). `everything` is set when
// any element may be one: past kMaxSubjects rules, matching each element against them all would
// cost more than it tells.
struct EmailStyleSubjects {
    static constexpr std::size_t kMaxSubjects = 256;

    std::vector<EmailStyleSubject> subjects;
    bool everything = false;

    bool matches(std::string_view elementName, std::string_view classAttribute, std::string_view idAttribute) const;
    void add(EmailStyleSubject subject);
};

// What the rules of style sheets give the elements they pick out that costs the layout more than
// those elements' own markup says: text that keeps its line feeds (a white-space of pre, pre-wrap
// or pre-line), images that float (a float of left or right) and sizes that widen or heighten
// text; and what lays them out shorter than their lines: margins below nothing. Read from every
// rule that declares one, understood or not.
struct EmailStyleSheetReach {
    EmailStyleSubjects preformatted;
    EmailStyleSubjects floating;
    // Margins below nothing, which the layout reads for tables and rules: they draw what follows up.
    EmailStyleSubjects negativeMargins;
    // The sizes each rule sets, with its subject; past EmailStyleSubjects::kMaxSubjects rules the
    // largest of all apply to every element.
    std::vector<std::pair<EmailStyleSubject, EmailTextSizes>> sized;
    EmailTextSizes largest;
    bool everythingSized = false;

    // The largest of each size that the rules picking out the element set.
    EmailTextSizes sizesOf(std::string_view elementName, std::string_view classAttribute, std::string_view idAttribute) const;
    // Adds the rules of `css`.
    void addFrom(std::string_view css);
};

}  // namespace vantrel
