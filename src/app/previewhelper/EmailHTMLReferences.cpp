/*
 * Classifies a '&' by scanning ahead for the ';' that ends its name, and turns the digits of a
 * numeric reference into a number; both are pure functions of the text given.
 */
#include "app/previewhelper/EmailHTMLReferences.h"

#include <algorithm>

namespace vantrel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isReferenceNameCharacter(char c) { return isAsciiAlpha(c) || isDigit(c) || c == '#' || c == '+'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Ampersand readAmpersand(std::string_view text, std::size_t at) {
    static constexpr std::size_t kWindow = 9;
    for (std::size_t j = at + 1; j < text.size(); ++j) {
        const char c = text[j];
        // Tested before the character is looked at, so a ';' nine places after the '&' still ends
        // a reference and one ten places after does not.
        if (j - at > kWindow) return {AmpersandReading::Itself};
        if (c == ';') return j == at + 1 ? Ampersand{AmpersandReading::Itself} : Ampersand{AmpersandReading::Reference, j};
        if (c == '&') return {AmpersandReading::ItselfBeforeAmpersand};
        if (!isReferenceNameCharacter(c)) return {AmpersandReading::Itself};
    }
    return {AmpersandReading::Open};
}

unsigned long referenceNumber(std::string_view digits) {
    const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    if (hex) digits.remove_prefix(1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Needs a digit after the prefix: "x0x41" gives 0x41, while "x0x" keeps its second 'x' and
    // gives 0.
    if (hex && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    if (digits.empty()) return 0;
    unsigned long value = 0;
    for (const char d : digits) {
        const char c = lower(d);
        const int digit = isDigit(c) ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return 0;
        // Capping at each digit keeps a long run from overflowing, and a capped value stays
        // capped.
        value = std::min(value * (hex ? 16 : 10) + static_cast<unsigned long>(digit), 0x110000UL);
    }
    return value;
}

}  // namespace vantrel
