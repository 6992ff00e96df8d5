#pragma once

#include <string>
#include <string_view>

namespace vantrel::Text {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool isValidUTF8(std::string_view text);

// NFC form of UTF-8 text. Ill-formed input is returned unchanged.
std::string nfc(std::string_view text);

// Equality under canonical equivalence: a byte compare first, then NFC.
bool canonicallyEqual(std::string_view lhs, std::string_view rhs);

// Code-point order after NFC: negative, zero or positive like strcmp.
int compare(std::string_view lhs, std::string_view rhs);
inline bool less(std::string_view lhs, std::string_view rhs) { return compare(lhs, rhs) < 0; }

}  // namespace vantrel::Text
