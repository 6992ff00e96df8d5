#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

// Why a text is no block reference "<block-id>@<semver>". The payload is shown unquoted after
// the fixed text.
class BlockReferenceError : public std::runtime_error {
public:
    enum class Kind { InvalidFormat, InvalidID, InvalidVersion };

    BlockReferenceError(Kind kind, std::string payload);

    Kind kind() const noexcept { return kind_; }
    // invalidFormat: the text as passed in; invalidID: the identifier part; invalidVersion: the version part.
    const std::string& payload() const noexcept { return payload_; }
    static const char* typeName() noexcept { return "BlockReferenceError"; }

    friend bool operator==(const BlockReferenceError& lhs, const BlockReferenceError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.payload_ == rhs.payload_;
    }

private:
    Kind kind_;
    std::string payload_;
};

// A block named by identifier and exact version, as a step's "block" text names it.
struct BlockReference {
    std::string id;
    std::string version;

    // Trims white space and line breaks, then splits at the one "@" into a valid identifier and
    // a version of three all-digit parts (kept as written, leading zeros included).
    // Throws BlockReferenceError at the first rule that fails.
    static BlockReference parse(std::string_view text);

    // Dot-separated non-empty segments of letters, numbers, "-" and "_" (any script).
    static bool isValidID(std::string_view text);

    bool operator==(const BlockReference&) const = default;
};

}  // namespace vantrel
