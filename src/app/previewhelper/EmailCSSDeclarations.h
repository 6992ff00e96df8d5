#pragma once

#include <cstddef>
#include <string>

namespace vantrel {

class EmailCSSText;

// Appends the declarations in [begin, end) of `css` (a style attribute, or the block of a style
// rule) written out again from what they read as: only declarations of properties known here
// whose values read the same here and to the layout, each length past its bound brought down to it
// (EmailHTMLLengthBounds), with no comment and no escape. A declaration with nothing to change is
// written as the mail spelled it; anything not understood is left out, with its ';'. Returns the
// number of declarations written.
int appendBoundedDeclarations(const EmailCSSText& css, std::size_t begin, std::size_t end, std::string& out);

// Whether any declaration in [begin, end) sets a white-space that keeps line feeds (pre,
// pre-wrap, pre-line), understood or not: whatever may keep them is counted.
bool declaresPreformattedText(const EmailCSSText& css, std::size_t begin, std::size_t end);

}  // namespace vantrel
