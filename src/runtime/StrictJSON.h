#pragma once

#include "core/base/DecodingError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Strict readers for the JSON rows that steps hand to each other: a required key must be present
// with a value of its exact type (null counts as mistyped), optional keys may be missing or null,
// unknown keys are ignored. Failures are DecodingErrors that name the place ("[2].attachment_id").
namespace vantrel::StrictJSON {

std::string keyPath(const std::string& base, std::string_view key);
std::string indexPath(const std::string& base, std::size_t index);

void requireObject(const nlohmann::json& value, const std::string& path);
std::string requiredText(const nlohmann::json& object, std::string_view key, const std::string& path);
std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view key, const std::string& path);
bool requiredBool(const nlohmann::json& object, std::string_view key, const std::string& path);
// An integral JSON number within the signed 64-bit range; 3.0 counts as 3, 3.5 and "3" fail.
std::int64_t requiredInt64(const nlohmann::json& object, std::string_view key, const std::string& path);
std::vector<std::string> requiredTextArray(const nlohmann::json& object, std::string_view key,
                                           const std::string& path);

// A JSON array whose every element decodes with `decodeOne(element, path)`; the first element
// that fails fails the whole list.
template <class DecodeOne>
auto decodeArray(const nlohmann::json& value, const std::string& path, DecodeOne decodeOne) {
    using Element = decltype(decodeOne(value, path));
    if (!value.is_array())
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, "Expected an array");
    std::vector<Element> elements;
    elements.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index)
        elements.push_back(decodeOne(value[index], indexPath(path, index)));
    return elements;
}

}  // namespace vantrel::StrictJSON
