#include "runtime/AuditPayloadEncoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/Text.h"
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
        for (const auto& element : value) requireFiniteNumbers(element);
        return;
    default: return;
    }
}

std::string dump(const nlohmann::json& value, int indent) {
    requireFiniteNumbers(value);
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes a value into one text, member by member: its long texts are not copied into a JSON tree
// first, and a long text that many rows share (one mail body) is escaped once. The same bytes as
// dumping the value's JSON form compactly.
class CompactJSONWriter {
public:
    explicit CompactJSONWriter(std::string& out) : out_(out) {}

    void write(const WorkflowValue& value) {
        switch (value.kind()) {
        case WorkflowValue::Kind::String: writeText(value.asString()); return;
        case WorkflowValue::Kind::Int: out_ += std::to_string(value.asInt()); return;
        case WorkflowValue::Kind::Double:
            if (!std::isfinite(value.asDouble()))
                throw std::invalid_argument("A non-finite number cannot be written as JSON");
            out_ += nlohmann::json(value.asDouble()).dump();
            return;
        case WorkflowValue::Kind::Bool: out_ += value.asBool() ? "true" : "false"; return;
        case WorkflowValue::Kind::Array: {
            out_ += '[';
            bool first = true;
            for (const WorkflowValue& element : value.asArray()) {
                if (!first) out_ += ',';
                first = false;
                write(element);
            }
            out_ += ']';
            return;
        }
        case WorkflowValue::Kind::Object: write(value.asObject()); return;
        case WorkflowValue::Kind::Null: out_ += "null"; return;
        }
    }

    // Members in byte order of their keys, as nlohmann writes an object.
    void write(const WorkflowValueObject& object) {
        std::vector<const WorkflowValueObject::value_type*> members;
        members.reserve(object.size());
        for (const auto& member : object) members.push_back(&member);
        std::sort(members.begin(), members.end(),
                  [](const auto* lhs, const auto* rhs) { return lhs->first < rhs->first; });
        out_ += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out_ += ',';
            writeText(members[i]->first);
            out_ += ':';
            write(members[i]->second);
        }
        out_ += '}';
    }

private:
    static std::string escaped(const std::string& text) {
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    void writeText(const std::string& text) {
        if (text.size() < WorkflowValue::kSharedTextMinimum) {
            out_ += escaped(text);
            return;
        }
        // Long texts are held shared, so one buffer's address stands for its text here.
        auto found = escapedLongTexts_.find(&text);
        if (found == escapedLongTexts_.end()) found = escapedLongTexts_.emplace(&text, escaped(text)).first;
        out_ += found->second;
    }

    std::string& out_;
    std::unordered_map<const std::string*, std::string> escapedLongTexts_;
};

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
std::string encode(const WorkflowValue& value) {
    std::string out;
    CompactJSONWriter(out).write(value);
    return out;
}

std::string encode(const WorkflowValueObject& object) {
    std::string out;
    CompactJSONWriter(out).write(object);
    return out;
}

}  // namespace EngineJSONEncoder

AuditSecretRedactor::AuditSecretRedactor(const AppSettings& settings)
    : AuditSecretRedactor(std::vector<std::string>{settings.anthropicAPIKey, settings.gmailAccessToken}) {}

AuditSecretRedactor::AuditSecretRedactor(const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        const std::string trimmed(Text::trim(secret));
        if (Text::characterCount(trimmed) < minimumSecretLength) continue;
        spellings_.push_back(trimmed);
        // Inside JSON text a secret with quotes, backslashes or control characters is escaped.
        std::string escaped = nlohmann::json(trimmed).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
