#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

// How the layout reads a '&' in markup: it looks for the ';' that ends a reference within the
// nine characters after it, and takes the '&' as itself when white space comes first or no ';' does.
// A reference's name holds only letters, digits, '#' and '+': a '&' whose name would hold anything
// else is read as itself too.
enum class AmpersandReading {
    Reference,  // a ';' ends a name: the layout reads a reference when it knows the name
    Itself,     // the layout reads the '&' as itself, whatever follows in the text after `text`
    ItselfBeforeAmpersand,  // the same, for a '&' in the name; what that '&' stands for may change it
    Open,       // `text` ends first: what comes after it decides
};

struct Ampersand {
    AmpersandReading reading;
    std::size_t semicolon = std::string_view::npos;  // for a Reference
};

// The reading of the '&' at `at` of `text`.
Ampersand readAmpersand(std::string_view text, std::size_t at);

// The number of the numeric reference whose name (after "&#") is `digits`, as the layout reads it:
// an unsigned number after an optional '+', and in hexadecimal an optional "0x"; 0 when it reads
// none, and at most 0x110000.
unsigned long referenceNumber(std::string_view digits);

}  // namespace vantrel
