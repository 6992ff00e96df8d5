/*
 * Normalizes, compares, trims, splits, case-maps and shortens UTF-8 text, mostly through ICU.
 * Comparison and case folding end in nfc, so canonically equivalent spellings give the same
 * answer, while pure ASCII takes shortcuts that skip the conversion. Conversions hand back their
 * input unchanged when it is ill-formed or ICU fails, so callers get no error. Trimming and
 * graphemeClusters return views into the caller's text, which must outlive them.
 */
#include "core/base/Text.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vantrel::Text {

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    // Has to come before the loop, because `length` does not hold the real size of a longer text.
    // Callers that test validity first are thereby also sure that their own cast to int32_t fits.
    if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        // U8_NEXT moves `offset` past what it read and reports an ill-formed sequence as a
        // negative value.
        if (c < 0) return false;
    }
    return true;
}

namespace {

bool isASCII(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string nfc(std::string_view text) {
    // ASCII text is its own normal form, and it is most of what we compare.
    if (isASCII(text)) return std::string(text);
    if (!isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Text that is already normalized is copied from the original bytes, which saves the
    // conversion back from UTF-16.
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU functions do nothing when handed a failing status, so a failed check must be cleared
    // before normalize can run.
    status = U_ZERO_ERROR;
    icu::UnicodeString normalized = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view lhs, std::string_view rhs) {
    if (lhs == rhs) return true;
    // Both sides must be ASCII for this shortcut: the Kelvin sign U+212A normalizes to a plain
    // "K", so an ASCII text can equal a non-ASCII one.
    if (isASCII(lhs) && isASCII(rhs)) return false;
    return nfc(lhs) == nfc(rhs);
}

int compare(std::string_view lhs, std::string_view rhs) {
    // UTF-8 byte order is code-point order, so comparing the NFC bytes is enough. Keyed maps
    // compare on every lookup: ASCII texts, their own normal form, skip the copies.
    if (isASCII(lhs) && isASCII(rhs)) {
        // std::string_view compares chars as unsigned, so bytes from 0x80 up sort after ASCII, as
        // code-point order needs.
        const int order = lhs.compare(rhs);
        return order < 0 ? -1 : (order == 0 ? 0 : 1);
    }
    std::string a = nfc(lhs);
    std::string b = nfc(rhs);
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace vantrel::Text

// ---- White space and characters

namespace vantrel::Text {

namespace {

// Decodes the code point that starts at `offset`; ill-formed bytes give a negative value.
UChar32 scalarAt(std::string_view text, int32_t& offset) noexcept {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    return c;
}

// Mirror of scalarAt: moves `end` back to the start of the code point that finishes there. `end`
// must be greater than 0.
UChar32 scalarBefore(std::string_view text, int32_t& end) noexcept {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    UChar32 c;
    U8_PREV(bytes, 0, end, c);
    return c;
}

// Narrows the view from both sides by whole code points and stops at the first one that is kept or
// ill-formed. For " a" followed by a tab, `start` becomes 1 and `end` goes from 3 to 2, leaving
// "a". The second loop stops at `start`, so a text of white space alone gives an empty view.
template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate isTrimmed) noexcept {
    if (text.size() > static_cast<size_t>(INT32_MAX)) return text;
    int32_t start = 0;
    while (start < static_cast<int32_t>(text.size())) {
        // Decoding moves a copy of the offset, so a code point that is kept is not skipped.
        int32_t next = start;
        UChar32 c = scalarAt(text, next);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        start = next;
    }
    int32_t end = static_cast<int32_t>(text.size());
    while (end > start) {
        int32_t previous = end;
        UChar32 c = scalarBefore(text, previous);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// Break iterators are costly to create and not thread-safe: one clone per thread.
icu::BreakIterator* characterIterator() {
    // Built once, on first use, and then only cloned. If ICU cannot create it, the null result
    // stays for the life of the process and graphemeClusters uses its fallback.
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator.reset();
        return iterator;
    }();
    if (!prototype) return nullptr;
    // The clone belongs to the thread and is reused by later calls on it, so callers must not
    // delete it or leave it pointing at a text that is going away.
    thread_local std::unique_ptr<icu::BreakIterator> local(prototype->clone());
    return local.get();
}

}  // namespace

bool isWhitespace(char32_t c) noexcept {
    if (c == U'\t' || c == U' ') return true;
    // Sends ASCII line breaks and other control characters away before the Unicode lookup.
    // Zero-width space U+200B also fails the test below, since its category is not a space
    // separator.
    if (c < 0x80) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c) noexcept {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return isWhitespace(c);
}

std::string_view trimWhitespace(std::string_view text) noexcept { return trimmed(text, isWhitespace); }

std::string_view trimWhitespaceAndNewlines(std::string_view text) noexcept {
    return trimmed(text, isWhitespaceOrNewline);
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    if (text.empty()) return clusters;
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = iterator && text.size() <= static_cast<size_t>(INT64_MAX)
                       ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status)
                       : nullptr;
    if (!utext || U_FAILURE(status)) {
        // Without ICU's rules, fall back to one character per byte rather than failing.
        if (utext) utext_close(utext);
        for (size_t i = 0; i < text.size(); ++i) clusters.push_back(text.substr(i, 1));
        return clusters;
    }
    // Over a UTF-8 UText the boundaries are byte offsets, so they can cut the view directly. "e",
    // U+0301 and "x" take 4 bytes and give the clusters 0-3 and 3-4.
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        clusters.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    // Release the iterator's hold on this text before the UText goes away.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    iterator->setText(empty, status);
    utext_close(utext);
    utext_close(empty);
    return clusters;
}

std::size_t characterCount(std::string_view text) { return graphemeClusters(text).size(); }

char32_t firstScalar(std::string_view text) noexcept {
    if (text.empty()) return 0;
    int32_t offset = 0;
    UChar32 c = scalarAt(text, offset);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Looks at the first code point alone, so a letter followed by combining marks still counts. An
// ill-formed start reads as U+FFFD, which is not Alphabetic.
bool isLetter(std::string_view character) noexcept {
    if (character.empty()) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), UCHAR_ALPHABETIC);
}

// Not the opposite of isLetter: the Roman numeral U+2167 passes both tests.
bool isNumber(std::string_view character) noexcept {
    if (character.empty()) return false;
    return u_getIntPropertyValue(static_cast<UChar32>(firstScalar(character)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace vantrel::Text

// ---- Case folding

namespace vantrel::Text {

std::string caseFolded(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII folds to its lower case, and lower-case ASCII is already NFC.
        std::string out(text);
        // Done by hand because the C library's tolower depends on the process locale.
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    if (!isValidUTF8(text)) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Full folding (U_FOLD_CASE_DEFAULT, not the Turkic variant): "İ" becomes "i̇", "ß" becomes "ss".
    source.foldCase(U_FOLD_CASE_DEFAULT);
    if (source.isBogus()) return std::string(text);
    std::string folded;
    source.toUTF8String(folded);
    // Folding can leave sequences that are no longer composed, so the result is normalized again
    // before anyone compares its bytes.
    return nfc(folded);
}

bool caseInsensitiveEqual(std::string_view lhs, std::string_view rhs) {
    return caseFolded(lhs) == caseFolded(rhs);
}

// "Straße" contains "SS", since the two fold to "strasse" and "ss". An empty `part` is found in
// any text.
bool caseInsensitiveContains(std::string_view text, std::string_view part) {
    // Both sides are well-formed UTF-8 (or compared as bytes), so a byte match starts and ends
    // on code-point boundaries.
    return caseFolded(text).find(caseFolded(part)) != std::string::npos;
}

namespace {

// Shared frame for lower and upper case: `map` changes the UTF-16 text in place, and a bogus
// result (out of memory) gives the original back. Unlike caseFolded, the result is not normalized.
template <class Mapping>
std::string caseMapped(std::string_view text, Mapping map) {
    if (!isValidUTF8(text)) return std::string(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    map(unicode);
    if (unicode.isBogus()) return std::string(text);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

// Not a replacement for caseFolded when comparing: "ß" stays "ß" here but folds to "ss".
std::string lowercased(std::string_view text) {
    return caseMapped(text, [](icu::UnicodeString& unicode) { unicode.toLower(icu::Locale::getRoot()); });
}

std::string uppercased(std::string_view text) {
    return caseMapped(text, [](icu::UnicodeString& unicode) { unicode.toUpper(icu::Locale::getRoot()); });
}

// The larger unit is tried first, so 1048576 reads "1 MiB" and not "1024 KiB". 1536 is not a whole
// number of KiB and reads "1536 bytes".
std::string byteCount(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string quotedExcerpt(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Taken before the resize, for the note. With limit 4, "abc€" has 6 bytes and byte 4 lies
    // inside the euro sign, so the cut backs off to 3 and the note says "3 bytes of 6". The note
    // comes on top of `limit`, so the result can be longer than it.
    const std::size_t total = text.size();
    // Back off to the start of a code point so the cut never splits a UTF-8 sequence.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "\n[cut: the first " + byteCount(cut) + " of " + std::to_string(total) + " bytes are shown]";
    return text;
}

}  // namespace vantrel::Text
