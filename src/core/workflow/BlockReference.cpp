/*
 * Parses a block reference of the form id@version into its two parts. The text is trimmed and
 * split at "@", then the id is checked before the version, and the first rule broken decides the
 * kind of error. Separators and permitted characters are judged by whole grapheme clusters, not by
 * bytes.
 */
#include "core/workflow/BlockReference.h"

#include <vector>

#include "core/base/Text.h"

namespace vantrel {

namespace {

std::string messageFor(BlockReferenceError::Kind kind, const std::string& payload) {
    switch (kind) {
    case BlockReferenceError::Kind::InvalidFormat:
        return "Block reference must use <block-id>@<semver> format: " + payload;
    case BlockReferenceError::Kind::InvalidID: return "Invalid block id: " + payload;
    case BlockReferenceError::Kind::InvalidVersion:
        return "Block version must be an exact semver such as 0.1.0: " + payload;
    }
    return payload;
}

// Pieces between separator characters, empty ones kept. Splitting by character means that a
// separator carrying a combining mark is no separator.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    // The pieces are views into `text` and must not outlive it. There is one more piece than there
    // are separators: "a..b" gives "a", "" and "b", and empty text gives one empty piece.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t offset = 0;
    // `offset` counts bytes although the loop goes by character. In "ab@1" the separator is met at
    // offset 2, so the piece is the first 2 bytes and the next starts at 3.
    for (auto character : Text::graphemeClusters(text)) {
        if (character == separator) {
            pieces.push_back(text.substr(start, offset - start));
            start = offset + character.size();
        }
        offset += character.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool isAllNumbers(std::string_view piece) {
    if (piece.empty()) return false;
    for (auto character : Text::graphemeClusters(piece))
        if (!Text::isNumber(character)) return false;
    return true;
}

}  // namespace

// The base class is initialized first, so the message is built from `payload` before it is moved
// away.
BlockReferenceError::BlockReferenceError(Kind kind, std::string payload)
    : std::runtime_error(messageFor(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

BlockReference BlockReference::parse(std::string_view text) {
    auto pieces = split(Text::trimWhitespaceAndNewlines(text), "@");
    if (pieces.size() != 2) throw BlockReferenceError(BlockReferenceError::Kind::InvalidFormat, std::string(text));
    std::string_view id = pieces[0];
    std::string_view version = pieces[1];
    if (!isValidID(id)) throw BlockReferenceError(BlockReferenceError::Kind::InvalidID, std::string(id));
    auto parts = split(version, ".");
    // "1.0" fails here with two parts. "1.2.3-beta" has three but fails below, because "3-beta" is
    // not all numbers.
    if (parts.size() != 3) throw BlockReferenceError(BlockReferenceError::Kind::InvalidVersion, std::string(version));
    for (auto part : parts)
        if (!isAllNumbers(part))
            throw BlockReferenceError(BlockReferenceError::Kind::InvalidVersion, std::string(version));
    return BlockReference{std::string(id), std::string(version)};
}

bool BlockReference::isValidID(std::string_view text) {
    if (text.empty()) return false;
    // A byte search is enough for these ASCII characters, since no byte of a multi-byte UTF-8
    // character equals one. It also finds an "@" carrying a combining mark, which split() doesn't
    // treat as a separator.
    if (text.find_first_of("/\\@") != std::string_view::npos) return false;
    for (auto segment : split(text, ".")) {
        // Refuses a leading, trailing or doubled dot, so "." and ".." are never valid ids.
        if (segment.empty()) return false;
        for (auto character : Text::graphemeClusters(segment)) {
            bool allowed = Text::isLetter(character) || Text::isNumber(character) || character == "-" ||
                           character == "_";
            if (!allowed) return false;
        }
    }
    return true;
}

}  // namespace vantrel
