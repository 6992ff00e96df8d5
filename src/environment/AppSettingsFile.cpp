#include "environment/AppSettingsFile.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"

namespace vantrel::AppSettingsFile {

std::string encode(const nlohmann::json& json) {
    // nlohmann objects are std::map-backed, so keys come out in byte order, which for UTF-8 is
    // code-point order. Strict: text that is not UTF-8 is refused rather than mangled.
    std::string text;
    try {
        text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error& error) {
        throw std::invalid_argument(std::string("Settings text that is not valid UTF-8 cannot be saved: ") +
                                    error.what());
    }
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (char c : text) {
        // Outside strings JSON has no "/", so every one of them is inside a string.
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    escaped += '\n';
    return escaped;
}

nlohmann::json parse(std::string_view text, const std::filesystem::path& file) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own text quotes what it read last, which can be part of a stored key or
        // token: give the position only.
        throw DecodingError(DecodingError::Kind::DataCorrupted, "",
                            "The file " + file.filename().string() + " is not valid JSON (error at byte " +
                                std::to_string(error.byte) + ").");
    } catch (const nlohmann::json::exception&) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "",
                            "The file " + file.filename().string() + " is not valid JSON.");
    }
}

}  // namespace vantrel::AppSettingsFile
