/*
 * Turns audit payloads and engine values into JSON text, and blanks secrets out of texts that may
 * hold them. The overloads taking an nlohmann value, and the audit one for workflow objects, go
 * through one dump step that rejects non-finite numbers before writing; the compact workflow
 * overloads use compactJSON instead. The redactor builds its list of spellings once, at
 * construction, and its const methods only read it. Its escaped spellings use the same escaping
 * options as the dump step, so they match secrets inside encoded text.
 */
#include "runtime/AuditPayloadEncoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/Text.h"
#include "core/workflow/WorkflowValueJSONWriter.h"
#include "environment/AppSettings.h"

namespace vantrel {
namespace {

// nlohmann writes NaN and infinity as null without a word; a payload must never change silently.
void requireFiniteNumbers(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            throw std::invalid_argument("A non-finite number cannot be written as JSON");
        return;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        // Iterating an object yields its values, so nested containers are checked at every depth.
        for (const auto& element : value) requireFiniteNumbers(element);
        return;
    default: return;
    }
}

std::string dump(const nlohmann::json& value, int indent) {
    requireFiniteNumbers(value);
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

namespace AuditPayloadEncoder {

std::string encode(const nlohmann::json& payload) { return dump(payload, 2); }

std::string encode(const WorkflowValueObject& payload) { return dump(workflowObjectToJSON(payload), 2); }

std::optional<std::string> encodeIfPossible(const WorkflowValueObject& payload) noexcept {
    try {
        return encode(payload);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace AuditPayloadEncoder

namespace EngineJSONEncoder {

std::string encode(const nlohmann::json& value) { return dump(value, -1); }
std::string encode(const WorkflowValue& value) { return compactJSON(value, InvalidUTF8::replace); }
std::string encode(const WorkflowValueObject& object) { return compactJSON(object, InvalidUTF8::replace); }

}  // namespace EngineJSONEncoder

AuditSecretRedactor::AuditSecretRedactor(const AppSettings& settings)
    : AuditSecretRedactor(std::vector<std::string>{settings.anthropicAPIKey, settings.gmailAccessToken}) {}

AuditSecretRedactor::AuditSecretRedactor(const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        const std::string trimmed(Text::trim(secret));
        // Counted after trimming, so seven characters padded with spaces are still skipped, as is
        // an empty setting.
        if (Text::characterCount(trimmed) < minimumSecretLength) continue;
        spellings_.push_back(trimmed);
        // Inside JSON text a secret with quotes, backslashes or control characters is escaped.
        std::string escaped = nlohmann::json(trimmed).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // Drops the quotes that dump puts around a string: ab"cdefg (8 characters) dumps to 11,
        // and the 9 between the outer quotes are kept.
        escaped = escaped.substr(1, escaped.size() - 2);
        if (escaped != trimmed) spellings_.push_back(std::move(escaped));
    }
    std::sort(spellings_.begin(), spellings_.end(),
              [](const std::string& lhs, const std::string& rhs) { return lhs.size() > rhs.size(); });
}

std::string AuditSecretRedactor::apply(std::string text) const {
    for (const std::string& spelling : spellings_) {
        std::size_t position = 0;
        while ((position = text.find(spelling, position)) != std::string::npos) {
            text.replace(position, spelling.size(), replacement);
            // Steps past the inserted text. A secret such as "redacted" occurs inside the
            // replacement itself, and searching from the same position would never end.
            position += replacement.size();
        }
    }
    return text;
}

std::optional<std::string> AuditSecretRedactor::applyToOptional(std::optional<std::string> text) const {
    if (!text) return text;
    return apply(std::move(*text));
}

SharedText AuditSecretRedactor::applyToShared(const SharedText& text) const {
    if (!text) return text;
    // Searches before copying, since apply needs its own string to edit.
    const bool holdsSecret = std::any_of(spellings_.begin(), spellings_.end(), [&](const std::string& spelling) {
        return text->find(spelling) != std::string::npos;
    });
    return holdsSecret ? SharedText(apply(*text)) : text;
}

AuditStepRecord AuditSecretRedactor::apply(AuditStepRecord record) const {
    record.inputJSON = applyToOptional(std::move(record.inputJSON));
    record.outputJSON = applyToShared(record.outputJSON);
    record.errorJSON = applyToOptional(std::move(record.errorJSON));
    return record;
}

}  // namespace vantrel
