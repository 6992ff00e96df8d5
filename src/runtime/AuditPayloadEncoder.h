#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/audit/AuditRecords.h"
#include "core/workflow/WorkflowValue.h"

namespace vantrel {

struct AppSettings;

// The one JSON form of audit payloads (a step record's input, output and error JSON):
// pretty-printed with two-space indentation and keys in code-point order. Text that is not UTF-8
// is written with U+FFFD in place of the bad bytes; a non-finite number has no JSON form and
// throws std::invalid_argument.
namespace AuditPayloadEncoder {
std::string encode(const nlohmann::json& payload);
std::string encode(const WorkflowValueObject& payload);
// The text, or nothing when the payload cannot be encoded.
std::optional<std::string> encodeIfPossible(const WorkflowValueObject& payload) noexcept;
}  // namespace AuditPayloadEncoder

// The engine's own compact JSON: no white space, keys in code-point order, the same U+FFFD
// replacement and the same refusal of non-finite numbers.
namespace EngineJSONEncoder {
std::string encode(const nlohmann::json& value);
std::string encode(const WorkflowValue& value);
std::string encode(const WorkflowValueObject& object);
}  // namespace EngineJSONEncoder

// Keeps the user's secrets out of what a run records. The hosted LLM key and the manual Gmail
// token of the settings (trimmed, when 8 characters or longer; shorter texts would blank out
// ordinary words) are replaced by "[redacted]", in their plain and their JSON-escaped spelling.
class AuditSecretRedactor {
public:
    static constexpr std::string_view replacement = "[redacted]";
    static constexpr std::size_t minimumSecretLength = 8;

    AuditSecretRedactor() = default;
    explicit AuditSecretRedactor(const AppSettings& settings);
    explicit AuditSecretRedactor(const std::vector<std::string>& secrets);

    std::string apply(std::string text) const;
    std::optional<std::string> applyToOptional(std::optional<std::string> text) const;
    // Keeps the very buffer when it holds no secret, so texts shared elsewhere stay shared.
    SharedText applyToShared(const SharedText& text) const;
    AuditStepRecord apply(AuditStepRecord record) const;

private:
    std::vector<std::string> spellings_;  // longest first, so no spelling is left half replaced
};

}  // namespace vantrel
