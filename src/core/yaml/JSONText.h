#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// JSON text that comes from outside (script output, envelopes, stored payloads) and JSON text we
// write for others to read. nlohmann/json alone stops reading at a NUL byte, lets a number beyond
// the range of a double escape as its own exception and writes NaN and infinity as null; these
// wrap it so that every caller gets the same strict behaviour.
namespace vantrel::JSONText {

// Nesting deeper than this is refused while parsing, before any recursive conversion sees it.
inline constexpr std::size_t kMaxDepth = 256;

// Parses exactly one JSON text, white space around it allowed. Anything else (malformed text, a
// NUL byte anywhere, a number beyond the range of a double, nesting deeper than kMaxDepth) throws
// DecodingError (data corrupted).
nlohmann::json parse(std::string_view text);

// Throws std::invalid_argument when the value holds a non-finite number, which has no JSON form.
void requireFiniteNumbers(const nlohmann::json& json);

// Compact JSON text. Throws std::invalid_argument for a non-finite number and
// nlohmann::json::type_error for text that is not UTF-8.
std::string dump(const nlohmann::json& json);

}  // namespace vantrel::JSONText
