/*
 * Builds, compares and converts the dynamic value, from YAML and to and from JSON. The payload
 * factories store through one template, and kind() reads the case back from the variant's index,
 * hiding whether a text is held inline or in a shared buffer. The conversions recurse between the
 * value functions and the object helpers, one level of nesting at a time. toJSON builds a json
 * tree, while dumpJSON writes text directly through compactJSON.
 */
#include "core/workflow/WorkflowValue.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowValueJSONWriter.h"
#include "core/yaml/JSONText.h"
#include "core/yaml/YamlNode.h"
#include "core/yaml/YamlScalar.h"

namespace vantrel {

// Payloads are emplaced into the value itself: no temporary variant to move from.
template <typename Payload>
WorkflowValue WorkflowValue::make(Payload&& payload) {
    // The decayed argument type selects the alternative exactly, with no conversion, so a bool
    // cannot land in the integer case. Each payload type must therefore occur only once in
    // Storage.
    WorkflowValue value;
    value.storage_.emplace<std::decay_t<Payload>>(std::forward<Payload>(payload));
    return value;
}

WorkflowValue WorkflowValue::string(std::string text) {
    // A text of 255 bytes stays inline, one of 256 goes into a shared buffer. The JSON writer
    // relies on long texts being shared when it looks them up by address.
    if (text.size() < kSharedTextMinimum) return make(std::move(text));
    return make(std::make_shared<const std::string>(std::move(text)));
}

WorkflowValue WorkflowValue::stringSharing(const SharedText& text) {
    // An absent text must not reach the storage, because asString dereferences the stored pointer
    // without a check. The size minimum is not applied here, so a short text can be held shared
    // too.
    if (!text) return null();
    return make(text.text_);
}

const std::string& WorkflowValue::asString() const {
    if (const auto* shared = std::get_if<kSharedStringIndex>(&storage_)) return **shared;
    return std::get<std::string>(storage_);
}

SharedText WorkflowValue::sharedString() const {
    if (const auto* shared = std::get_if<kSharedStringIndex>(&storage_)) return SharedText(*shared);
    return SharedText(std::get<std::string>(storage_));
}
WorkflowValue WorkflowValue::integer(std::int64_t number) { return make(number); }
WorkflowValue WorkflowValue::number(double number) { return make(number); }
WorkflowValue WorkflowValue::boolean(bool flag) { return make(flag); }
WorkflowValue WorkflowValue::array(WorkflowValueArray elements) { return make(std::move(elements)); }
WorkflowValue WorkflowValue::object(WorkflowValueObject members) { return make(std::move(members)); }

WorkflowValue::Kind WorkflowValue::kind() const noexcept {
    // The shared alternative has no Kind of its own. The cast below holds only while the enum and
    // the first seven alternatives keep the same order, so a new case has to go into both at the
    // same place, and kSharedStringIndex has to move with it.
    if (storage_.index() == kSharedStringIndex) return Kind::String;
    return static_cast<Kind>(storage_.index());
}

bool operator==(const WorkflowValue& lhs, const WorkflowValue& rhs) {
    // Kinds are compared first, so integer 1 and double 1.0 differ, while an inline and a shared
    // text with the same content are equal because both report String. A NaN is unequal even to
    // itself.
    if (lhs.kind() != rhs.kind()) return false;
    switch (lhs.kind()) {
    case WorkflowValue::Kind::String: return Text::canonicallyEqual(lhs.asString(), rhs.asString());
    case WorkflowValue::Kind::Int: return lhs.asInt() == rhs.asInt();
    case WorkflowValue::Kind::Double: return lhs.asDouble() == rhs.asDouble();
    case WorkflowValue::Kind::Bool: return lhs.asBool() == rhs.asBool();
    case WorkflowValue::Kind::Array: return lhs.asArray() == rhs.asArray();
    case WorkflowValue::Kind::Object: return lhs.asObject() == rhs.asObject();
    case WorkflowValue::Kind::Null: return true;
    }
    return false;
}

WorkflowValue WorkflowValue::fromYaml(const YamlNode& node, const std::string& codingPath) {
    // The reader bounds the nesting depth of every document, aliases expanded, so this recursion
    // is bounded too. Every well-formed node fits one of the cases.
    switch (node.kind()) {
    case YamlNode::Kind::Scalar: {
        // Each test asks whether a reading exists, not what it is, so a scalar read as false or 0
        // returns here instead of falling through. The first reading that succeeds decides, and
        // text takes whatever is left.
        if (YamlScalar::isNull(node)) return null();
        if (auto flag = YamlScalar::toBool(node)) return boolean(*flag);
        if (auto integral = YamlScalar::toInt(node)) return integer(*integral);
        if (auto floating = YamlScalar::toDouble(node)) return number(*floating);
        return string(node.text());
    }
    case YamlNode::Kind::Sequence: {
        WorkflowValueArray elements;
        elements.reserve(node.items().size());
        // The path is passed down unchanged, so an error inside a nested item names the node the
        // caller started from, not the item.
        for (const auto& item : node.items()) elements.push_back(fromYaml(*item, codingPath));
        return array(std::move(elements));
    }
    case YamlNode::Kind::Mapping: return object(workflowObjectFromYaml(node, codingPath));
    }
    throw DecodingError(DecodingError::Kind::DataCorrupted, codingPath, "Unsupported workflow value");
}

WorkflowValue WorkflowValue::fromJSON(const nlohmann::json& json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null: return WorkflowValue::null();
    case Type::boolean: return boolean(json.get<bool>());
    case Type::number_integer: return integer(json.get<std::int64_t>());
    case Type::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        // nlohmann's parser stores non-negative integers as unsigned, so an ordinary 5 comes this
        // way. 9223372036854775807 still fits and stays Int; 9223372036854775808 becomes a Double,
        // where neighbouring integers can no longer be told apart.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return integer(static_cast<std::int64_t>(value));
        return number(static_cast<double>(value));
    }
    case Type::number_float: return number(json.get<double>());
    case Type::string: return string(json.get_ref<const std::string&>());
    case Type::array: {
        WorkflowValueArray elements;
        elements.reserve(json.size());
        for (const auto& element : json) elements.push_back(fromJSON(element));
        return array(std::move(elements));
    }
    case Type::object: return object(workflowObjectFromJSON(json));
    // Binary and discarded json values end here.
    default: throw DecodingError(DecodingError::Kind::DataCorrupted, "", "Unsupported workflow value");
    }
}

nlohmann::json WorkflowValue::toJSON() const {
    switch (kind()) {
    case Kind::String: return asString();
    case Kind::Int: return asInt();
    case Kind::Double: {
        double value = asDouble();
        // nlohmann would write NaN or an infinity as null, silently changing the value's case, so
        // the conversion stops instead.
        if (!std::isfinite(value))
            throw std::invalid_argument("A non-finite number cannot be written as JSON");
        return value;
    }
    case Kind::Bool: return asBool();
    case Kind::Array: {
        // Created as an array explicitly, since a default json is null and an empty array would
        // otherwise lose its type.
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : asArray()) out.push_back(element.toJSON());
        return out;
    }
    case Kind::Object: return workflowObjectToJSON(asObject());
    case Kind::Null: return nullptr;
    }
    return nullptr;
}

WorkflowValue WorkflowValue::parseJSON(std::string_view text) { return fromJSON(JSONText::parse(text)); }

// Refusing means that a text with ill-formed UTF-8 throws nlohmann's type_error rather than being
// altered.
std::string WorkflowValue::dumpJSON() const { return compactJSON(*this, InvalidUTF8::refuse); }

WorkflowValueObject workflowObjectFromJSON(const nlohmann::json& json) {
    if (!json.is_object())
        throw DecodingError(DecodingError::Kind::TypeMismatch, "", "Expected to decode a mapping of values");
    WorkflowValueObject members;
    // A json object has no byte-equal keys, but canonical equivalents can still meet here: é as
    // U+00E9 and as e followed by U+0301 are two members in json and one key in the map.
    for (const auto& [key, value] : json.items()) {
        // Two spellings of one key cannot both be kept, and dropping either would lose data.
        if (!members.emplace(key, WorkflowValue::fromJSON(value)).second)
            throw DecodingError(DecodingError::Kind::DataCorrupted, key, "Repeated key " + key);
    }
    return members;
}

WorkflowValueObject workflowObjectFromYaml(const YamlNode& node, const std::string& codingPath) {
    if (!node.isMapping())
        throw DecodingError(DecodingError::Kind::TypeMismatch, codingPath,
                            std::string("Expected a mapping of values but found ") + describeYamlNodeKind(node));
    WorkflowValueObject members;
    // Keys skip the readings that scalar values go through, so a key 1 becomes the text "1".
    for (const auto& entry : node.entries())
        members.emplace(entry.key->text(), WorkflowValue::fromYaml(*entry.value, codingPath));
    return members;
}

nlohmann::json workflowObjectToJSON(const WorkflowValueObject& object) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : object) out[key] = value.toJSON();
    return out;
}

}  // namespace vantrel
