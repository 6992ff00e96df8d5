#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/workflow/WorkflowValue.h"

// Small pieces shared by the hosted and the local LLM clients.
namespace vantrel::llm {

// Removes white space and line breaks (ASCII and Unicode) from both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// 60 seconds when absent; otherwise at least one second (a value that is not a number gives one).
std::chrono::milliseconds generationTimeout(std::optional<double> seconds);

// An answer body as text for an error message: the bytes when they are UTF-8, else nothing.
std::string bodyText(const std::string& body);

// The text decoded as a JSON object, or nothing when it is not exactly one JSON object.
std::optional<WorkflowValueObject> decodeJSONObject(std::string_view text);

// Readers of the wire answers; each throws DecodingError naming the coding path that failed.
nlohmann::json parseAnswer(const std::string& body);
const nlohmann::json& requireObject(const nlohmann::json& value, const std::string& path);
const nlohmann::json& requireArray(const nlohmann::json& value, const std::string& path);
const nlohmann::json& requireMember(const nlohmann::json& object, const char* key, const std::string& path);
std::string requireString(const nlohmann::json& value, const std::string& path);
std::int64_t requireInteger(const nlohmann::json& value, const std::string& path);

}  // namespace vantrel::llm
