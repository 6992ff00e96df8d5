/*
 * Turns loosely formed input of the LLM clients into checked values: trimmed text, bounded
 * time-outs and typed JSON fields. Malformed JSON is handled in two ways: decodeJSONObject returns
 * nothing, while parseAnswer and the require functions throw DecodingError. Callers parse a body
 * once and then walk down it, passing along the path that an error will name. The object and array
 * readers hand back references into that parsed value, so it must outlive them.
 */
#include "services/LLMClientSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"
#include "core/yaml/JSONText.h"

namespace vantrel::llm {

namespace {

// Multi-byte white space and line breaks in UTF-8: NEL, NBSP, OGHAM SPACE MARK, the spaces
// U+2000 to U+200A, LINE and PARAGRAPH SEPARATOR, NARROW NBSP, MEDIUM MATHEMATICAL SPACE, IDEOGRAPHIC SPACE.
constexpr std::array<std::string_view, 19> kWideBlanks = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool isAsciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Gives the byte length of one leading blank, and 0 ends the caller's loop. No table entry is the
// start of another, so the order of the table does not matter.
std::size_t blankPrefix(std::string_view text) {
    if (text.empty()) return 0;
    if (isAsciiBlank(text.front())) return 1;
    for (std::string_view blank : kWideBlanks)
        if (text.starts_with(blank)) return blank.size();
    return 0;
}

std::size_t blankSuffix(std::string_view text) {
    if (text.empty()) return 0;
    if (isAsciiBlank(text.back())) return 1;
    for (std::string_view blank : kWideBlanks)
        if (text.ends_with(blank)) return blank.size();
    return 0;
}

}  // namespace

// "\xC2\xA0 hi\n" loses two bytes, then one, then the final line break, leaving "hi". The result
// points into the caller's bytes and must not outlive them.
std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    while (std::size_t n = blankPrefix(text)) text.remove_prefix(n);
    while (std::size_t n = blankSuffix(text)) text.remove_suffix(n);
    return text;
}

std::chrono::milliseconds generationTimeout(std::optional<double> seconds) {
    if (!seconds) return std::chrono::seconds(60);
    // NaN is tested first because std::max(NaN, 1.0) compares false and would return the NaN.
    double value = std::isnan(*seconds) ? 1.0 : std::max(*seconds, 1.0);
    // The cap also makes infinity finite, so the rounding below cannot overflow.
    value = std::min(value, 7.0 * 24 * 60 * 60);  // beyond a week means "no practical limit"
    return std::chrono::milliseconds(static_cast<long long>(std::llround(value * 1000.0)));
}

std::string bodyText(const std::string& body) { return Text::isValidUTF8(body) ? body : std::string(); }

std::optional<WorkflowValueObject> decodeJSONObject(std::string_view text) {
    if (!Text::isValidUTF8(text)) return std::nullopt;
    // Read with the nesting cap of every outside JSON text: an answer nested absurdly deep would
    // otherwise cost memory many times its size, and the conversion a stack frame per level.
    try {
        nlohmann::json json = JSONText::parse(text);
        if (!json.is_object()) return std::nullopt;
        // Stays inside the try so that a DecodingError from the conversion also gives nothing.
        return workflowObjectFromJSON(json);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

nlohmann::json parseAnswer(const std::string& body) {
    try {
        return JSONText::parse(body);
    } catch (const DecodingError&) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "", "The answer is not valid JSON.");
    }
}

const nlohmann::json& requireObject(const nlohmann::json& value, const std::string& path) {
    if (!value.is_object())
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, "Expected an object.");
    return value;
}

const nlohmann::json& requireArray(const nlohmann::json& value, const std::string& path) {
    if (!value.is_array()) throw DecodingError(DecodingError::Kind::TypeMismatch, path, "Expected an array.");
    return value;
}

// A null member counts as missing. Key "id" is reported as "id" under an empty path and as
// "user.id" under "user".
const nlohmann::json& requireMember(const nlohmann::json& object, const char* key, const std::string& path) {
    // Without this check, find on a non-object would give end() and the error would blame a
    // missing key.
    requireObject(object, path);
    auto found = object.find(key);
    const std::string memberPath = path.empty() ? std::string(key) : path + "." + key;
    if (found == object.end() || found->is_null())
        throw DecodingError(DecodingError::Kind::KeyNotFound, memberPath, std::string("No value for \"") + key + "\".");
    return *found;
}

std::string requireString(const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) throw DecodingError(DecodingError::Kind::TypeMismatch, path, "Expected text.");
    return value.get<std::string>();
}

std::int64_t requireInteger(const nlohmann::json& value, const std::string& path) {
    // is_number_integer is also true for unsigned values, which need the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    // 9223372036854775807 passes; one more would not fit and throws, as does a fraction such as
    // 1.0.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, "Expected a whole number.");
}

}  // namespace vantrel::llm
