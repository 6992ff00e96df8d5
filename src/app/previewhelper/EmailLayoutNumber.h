#pragma once

#include <optional>
#include <string>
#include <string_view>

// Numbers as the layout reads them where it takes a whole text for a number: the value of a length
// attribute ("cellpadding", "width" …), and a name in CSS that stands where a length may
// ("\u3000" "4px").
namespace vantrel {

// Whether the layout passes over `c` at either end of a number: ASCII white space with the
// vertical tab, and Unicode's (the space separators, U+2028, U+2029 and U+0085).
bool isLayoutSpace(char32_t c);

// The number the layout reads from the whole of `text`: white space at either end passed over
// (isLayoutSpace); an optional sign ('+', '-' or U+2212, the minus sign); digits with a fraction
// whose digits may be missing on either side of the point, not on both ("1.", ".5"); an optional
// exponent with its own sign ("1.e9", "1.E+9", "1e\u22129"); or "inf" after an optional sign, or
// "nan", in any case. Nothing when the text holds anything else, white space inside it included.
// A number past what a double holds reads as infinite, as it does to the layout.
std::optional<double> layoutNumber(std::u32string_view text);

// The number of an ASCII decimal `text` (sign, digits, fraction, exponent) as the layout reads it,
// whatever the locale of the process: the layout's numbers always have a '.' for their point.
double decimalNumber(std::string_view text);

}  // namespace vantrel
