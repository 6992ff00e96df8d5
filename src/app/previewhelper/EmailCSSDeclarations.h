#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class EmailCSSText;
struct EmailTextSizes;

// Appends the declarations in [begin, end) of `css` (a style attribute, or the block of a style
// rule) written out again from what they read as: only declarations of properties known here
// whose values this reader understands token by token (names, colours, strings, numbers, the
// colour functions, "!important"; no url(), no other function), each length past its bound
// brought down to it (EmailHTMLLengthBounds), with no comment and no escape. A declaration with
// nothing to change is written as the mail spelled it, any other only where what is written reads
// back as the same tokens; anything else is left out, with its ';'. Returns the number of
// declarations written; `endsOpen`, when given, says whether the last of them ends what was
// written, with no ';' after it.
int appendBoundedDeclarations(const EmailCSSText& css, std::size_t begin, std::size_t end, std::string& out,
                              bool* endsOpen = nullptr);

// Whether any declaration in [begin, end) sets a white-space that keeps line feeds (pre,
// pre-wrap, pre-line), understood or not: whatever may keep them is counted.
bool declaresPreformattedText(const EmailCSSText& css, std::size_t begin, std::size_t end);

// Whether any declaration in [begin, end) floats what it applies to, left or right.
bool declaresFloat(const EmailCSSText& css, std::size_t begin, std::size_t end);

// Whether any declaration in [begin, end) may set a margin below nothing, understood or not.
bool declaresNegativeMargin(const EmailCSSText& css, std::size_t begin, std::size_t end);

// The sizes that widen or heighten text which the declarations in [begin, end) set, as the layout
// reads them (see EmailTextSizes).
EmailTextSizes declaredTextSizes(const EmailCSSText& css, std::size_t begin, std::size_t end);

// Whether declarations of `property` (lower case) are written out at all.
bool isKnownEmailCSSProperty(std::string_view property);

// The largest magnitudes the lengths of one property take: in CSS pixels, in percent (viewport
// units count as percentages), and as a bare number.
struct EmailCSSLengthBound {
    double pixels;
    double percent;
    double number;
};

// The bound of the lengths of `property` (lower case); none for a property whose numbers the
// layout takes as no length.
std::optional<EmailCSSLengthBound> emailCSSLengthBound(std::string_view property);

}  // namespace vantrel
