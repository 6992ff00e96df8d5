#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The JSON text of the application's own settings files (settings and library preferences):
// pretty-printed with two spaces, keys in code-point order, "/" written as "\/" (readers take both).
namespace vantrel::AppSettingsFile {

// Text that is not UTF-8 throws std::invalid_argument.
std::string encode(const nlohmann::json& json);

// Parses the text of `file`; malformed JSON throws DecodingError naming the file.
nlohmann::json parse(std::string_view text, const std::filesystem::path& file);

}  // namespace vantrel::AppSettingsFile
