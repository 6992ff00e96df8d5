#include "core/yaml/JSONText.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

namespace vantrel::JSONText {

namespace {

[[noreturn]] void throwInvalid(const std::string& detail) {
    // The parser's message quotes the token it stopped at, which may be most of a hostile text.
    throw DecodingError(DecodingError::Kind::DataCorrupted, "",
                        "The given data was not valid JSON: " + Text::quotedExcerpt(detail));
}

}  // namespace

nlohmann::json parse(std::string_view text) {
    // JSON allows no raw NUL, not even inside a string; the parser would take it for the end.
    if (const auto at = text.find('\0'); at != std::string_view::npos)
        throwInvalid("a NUL byte at offset " + std::to_string(at));
    nlohmann::json::parser_callback_t depthGuard = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > static_cast<int>(kMaxDepth))
            throw DecodingError(DecodingError::Kind::DataCorrupted, "",
                                "The given data nests deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    };
    try {
        return nlohmann::json::parse(text, depthGuard);
    } catch (const nlohmann::json::exception& error) {
        // Parse errors and out-of-range numbers alike.
        throwInvalid(error.what());
    }
}

void requireFiniteNumbers(const nlohmann::json& json) {
    // Iterative, so a deep value costs heap rather than stack.
    std::vector<const nlohmann::json*> pending{&json};
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        if (value->is_number_float()) {
            if (!std::isfinite(value->get<double>()))
                throw std::invalid_argument("A non-finite number cannot be written as JSON");
        } else if (value->is_structured()) {
            for (const auto& element : *value) pending.push_back(&element);
        }
    }
}

std::string dump(const nlohmann::json& json) {
    requireFiniteNumbers(json);
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace vantrel::JSONText
