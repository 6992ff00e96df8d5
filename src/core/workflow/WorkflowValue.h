#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/SharedText.h"
#include "core/base/Text.h"
#include "core/yaml/JSONText.h"

namespace vantrel {

class WorkflowValue;
class YamlNode;

// A mapping of values: step inputs, configuration, envelopes and outputs are all of this shape.
// Keys are UTF-8 text: canonically equivalent spellings are one key, kept as first written, in
// code-point order after NFC.
using WorkflowValueObject = Text::CanonicalMap<WorkflowValue>;
using WorkflowValueArray = std::vector<WorkflowValue>;

// The one dynamically typed, JSON-like value of the system. Plain data with value semantics.
// A long text is held in an immutable shared buffer, so copying a value (a step's outputs handed
// on as another step's inputs, one mail body on many rows) never copies its long texts.
class WorkflowValue {
public:
    // The seven cases, in the order decoding tries them.
    enum class Kind { String, Int, Double, Bool, Array, Object, Null };

    WorkflowValue() = default;  // null
    static WorkflowValue null() { return WorkflowValue(); }
    static WorkflowValue string(std::string text);
    // Shares the text's buffer; an absent text gives null.
    static WorkflowValue stringSharing(const SharedText& text);
    static WorkflowValue integer(std::int64_t number);
    static WorkflowValue number(double number);
    static WorkflowValue boolean(bool flag);
    static WorkflowValue array(WorkflowValueArray elements = {});
    static WorkflowValue object(WorkflowValueObject members = {});

    Kind kind() const noexcept;
    bool isNull() const noexcept { return kind() == Kind::Null; }

    // Payload access; each throws std::bad_variant_access for another case.
    const std::string& asString() const;
    // The text as a SharedText: the value's own buffer when it holds one, else a copy.
    SharedText sharedString() const;
    std::int64_t asInt() const { return std::get<std::int64_t>(storage_); }
    double asDouble() const { return std::get<double>(storage_); }
    bool asBool() const { return std::get<bool>(storage_); }
    const WorkflowValueArray& asArray() const { return std::get<WorkflowValueArray>(storage_); }
    WorkflowValueArray& asArray() { return std::get<WorkflowValueArray>(storage_); }
    const WorkflowValueObject& asObject() const { return std::get<WorkflowValueObject>(storage_); }
    WorkflowValueObject& asObject() { return std::get<WorkflowValueObject>(storage_); }

    // Same case and equal payloads: texts under canonical equivalence, doubles by IEEE equality.
    friend bool operator==(const WorkflowValue& lhs, const WorkflowValue& rhs);

    // YAML: a scalar is tried as null, boolean, integer, double and text, in that order, by the
    // scalar rules of the reader; sequences give arrays and mappings objects (keys by their text).
    // `codingPath` names the node in errors.
    static WorkflowValue fromYaml(const YamlNode& node, const std::string& codingPath = {});

    // JSON: integers that fit in int64 stay `int`, everything else numeric is `double`
    // (including integers beyond the signed 64-bit range). Strings always stay strings.
    static WorkflowValue fromJSON(const nlohmann::json& json);
    // Throws std::invalid_argument for a non-finite double, which has no JSON form.
    nlohmann::json toJSON() const;

    // Parses one JSON text; throws DecodingError (data corrupted) as JSONText::parse does, and for
    // an object that spells one key twice (canonically equivalent spellings are one key).
    static WorkflowValue parseJSON(std::string_view text);
    static constexpr std::size_t kMaxJSONDepth = JSONText::kMaxDepth;
    // Texts of at least this many bytes are held shared.
    static constexpr std::size_t kSharedTextMinimum = 256;
    // Compact JSON with keys in code-point order; throws like toJSON().
    std::string dumpJSON() const;

private:
    // The first seven alternatives follow Kind; the last is a String too.
    using Storage = std::variant<std::string, std::int64_t, double, bool, WorkflowValueArray,
                                 WorkflowValueObject, std::monostate, std::shared_ptr<const std::string>>;
    static constexpr std::size_t kSharedStringIndex = 7;
    template <typename Payload>
    static WorkflowValue make(Payload&& payload);

    Storage storage_{std::monostate{}};
};

// Object helpers used wherever a mapping of values is converted as a whole.
WorkflowValueObject workflowObjectFromJSON(const nlohmann::json& json);
// The node must be a mapping; throws DecodingError (type mismatch) otherwise.
WorkflowValueObject workflowObjectFromYaml(const YamlNode& node, const std::string& codingPath = {});
nlohmann::json workflowObjectToJSON(const WorkflowValueObject& object);

}  // namespace vantrel
