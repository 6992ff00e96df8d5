#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/DecodingError.h"
#include "core/workflow/WorkflowValue.h"
#include "core/yaml/YamlNode.h"
#include "core/yaml/YamlReader.h"

namespace vantrel {

// A cursor on one node of a YAML document that decodes typed records through fixed key lists.
// Every failure is a DecodingError that names the coding path of the failing value, such as
// "flow.steps[2].on_error":
//   - a required key that is missing: key not found;
//   - a value of the wrong kind (a sequence where a text is expected, a quoted number in an
//     integer field): type mismatch;
//   - anything else a record rejects (an unknown enumeration text): data corrupted, via fail().
// Optional keys that are missing or hold a YAML null are absent. A required text field takes any
// scalar's text as written, even one that looks like null.
class YamlDecoder {
public:
    explicit YamlDecoder(YamlNodePtr node, std::string codingPath = {});

    // Reads `text` as exactly one YAML document; a text that is no valid YAML fails as a
    // data-corrupted error at the root.
    static YamlDecoder parse(std::string_view text, const YamlReaderLimits& limits = {});

    const YamlNode& node() const noexcept { return *node_; }
    const YamlNodePtr& sharedNode() const noexcept { return node_; }
    const std::string& codingPath() const noexcept { return path_; }
    std::string pathFor(std::string_view key) const;
    std::string pathFor(std::size_t index) const;

    // ---- This node as one value.
    bool isNull() const noexcept;
    std::string string() const;
    std::int64_t integer() const;
    double number() const;
    bool boolean() const;
    WorkflowValue value() const;
    WorkflowValueObject valueObject() const;        // must be a mapping
    std::vector<std::string> stringArray() const;   // must be a sequence of scalars
    std::vector<YamlDecoder> elements() const;      // must be a sequence
    // Entries of a mapping in document order (merged entries last).
    std::vector<std::pair<std::string, YamlDecoder>> members() const;
    void expectMapping() const;

    // ---- Keyed access; this node must be a mapping.
    bool contains(std::string_view key) const;
    YamlDecoder required(std::string_view key) const;
    // Nothing when the key is missing or holds a YAML null.
    std::optional<YamlDecoder> optional(std::string_view key) const;

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::int64_t requiredInt(std::string_view key) const;
    std::optional<std::int64_t> optionalInt(std::string_view key) const;
    double requiredDouble(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    std::vector<std::string> requiredStringArray(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStringArray(std::string_view key) const;
    WorkflowValue requiredValue(std::string_view key) const { return required(key).value(); }
    std::optional<WorkflowValue> optionalValue(std::string_view key) const;
    WorkflowValueObject requiredValueObject(std::string_view key) const { return required(key).valueObject(); }
    std::optional<WorkflowValueObject> optionalValueObject(std::string_view key) const;
    std::vector<YamlDecoder> array(std::string_view key) const { return required(key).elements(); }
    std::optional<std::vector<YamlDecoder>> optionalArray(std::string_view key) const;
    YamlDecoder nested(std::string_view key) const;
    std::optional<YamlDecoder> optionalNested(std::string_view key) const;

    // A nested record, decoded by `decode(const YamlDecoder&)`; optional: missing or null is absent.
    template <typename Decode>
    auto record(std::string_view key, Decode decode) const {
        return decode(required(key));
    }
    template <typename Decode>
    auto optionalRecord(std::string_view key, Decode decode) const
        -> std::optional<std::decay_t<decltype(decode(std::declval<const YamlDecoder&>()))>> {
        auto found = optional(key);
        if (!found) return std::nullopt;
        return decode(*found);
    }

    // Sequences and mappings of records, each element decoded by `decode(const YamlDecoder&)`.
    template <typename Decode>
    auto elementsOf(Decode decode) const {
        using Element = std::decay_t<decltype(decode(std::declval<const YamlDecoder&>()))>;
        std::vector<Element> out;
        auto items = elements();
        out.reserve(items.size());
        for (const auto& item : items) out.push_back(decode(item));
        return out;
    }
    template <typename Decode>
    auto membersOf(Decode decode) const {
        using Element = std::decay_t<decltype(decode(std::declval<const YamlDecoder&>()))>;
        Text::CanonicalMap<Element> out;
        for (auto& [key, member] : members()) out.emplace(key, decode(member));
        return out;
    }
    template <typename Decode>
    auto arrayOf(std::string_view key, Decode decode) const { return required(key).elementsOf(decode); }
    template <typename Decode>
    auto optionalArrayOf(std::string_view key, Decode decode) const
        -> std::optional<decltype(elementsOf(decode))> {
        auto found = optional(key);
        if (!found) return std::nullopt;
        return found->elementsOf(decode);
    }
    template <typename Decode>
    auto mapOf(std::string_view key, Decode decode) const { return required(key).membersOf(decode); }
    template <typename Decode>
    auto optionalMapOf(std::string_view key, Decode decode) const -> std::optional<decltype(membersOf(decode))> {
        auto found = optional(key);
        if (!found) return std::nullopt;
        return found->membersOf(decode);
    }

    // Failures at this node's path.
    [[noreturn]] void fail(DecodingError::Kind kind, std::string description) const;
    [[noreturn]] void typeMismatch(std::string_view expected) const;

private:
    const YamlNode& requiredNode(std::string_view key) const;
    const YamlNode* optionalNode(std::string_view key) const;  // null when missing or YAML null
    // A pointer to a node of this document that keeps the document alive.
    YamlNodePtr share(const YamlNode* node) const { return YamlNodePtr(node_, node); }

    YamlNodePtr node_;
    std::string path_;
};

}  // namespace vantrel
