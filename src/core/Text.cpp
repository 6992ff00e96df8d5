/*
 * Validates UTF-8 and compares text by its NFC form, using ICU. Text that cannot be normalized
 * passes through unchanged, so both comparisons still give an answer for it, from its raw bytes.
 */
#include "core/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vantrel::Text {

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    // ICU offsets are 32-bit, so longer text counts as not valid and nfc() returns it as it is.
    if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string nfc(std::string_view text) {
    if (!isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failed status, so it is cleared before normalizing.
    status = U_ZERO_ERROR;
    icu::UnicodeString normalized = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view lhs, std::string_view rhs) {
    if (lhs == rhs) return true;
    return nfc(lhs) == nfc(rhs);
}

int compare(std::string_view lhs, std::string_view rhs) {
    // UTF-8 byte order is code-point order, so comparing the NFC bytes is enough.
    std::string a = nfc(lhs);
    std::string b = nfc(rhs);
    // std::string compares bytes as unsigned, so "é" (C3 A9) sorts after "z" (7A).
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace vantrel::Text
