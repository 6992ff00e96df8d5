/*
 * Reads typed values out of a parsed YAML tree and reports failures with the place they occurred.
 * Each decoder pairs a node with its path from the root; stepping into a key or an element makes a
 * new decoder with a longer path, and the typed readers then check the node's kind before
 * converting it. Lookups by key come in two forms: required() throws when the key is missing,
 * while optional() and the readers built on it treat a missing key and a null value alike.
 */
#include "core/YamlDecoder.h"

#include "core/YamlScalar.h"

namespace vantrel {

namespace {

// Error messages show at most the first 40 bytes of a scalar, so a 45-byte text appears as 40
// bytes and "...". Quoted scalars are labelled, so that "5" in quotes can be told from a plain 5.
std::string describeFound(const YamlNode& node) {
    if (!node.isScalar()) return describeYamlNodeKind(node);
    constexpr std::size_t shown = 40;
    std::string text = node.text().size() > shown ? node.text().substr(0, shown) + "..." : node.text();
    return node.isQuoted() ? "the quoted text \"" + text + "\"" : "\"" + text + "\"";
}

}  // namespace

YamlDecoder::YamlDecoder(YamlNodePtr node, std::string codingPath)
    : node_(std::move(node)), path_(std::move(codingPath)) {}

YamlDecoder YamlDecoder::parse(std::string_view text, const YamlReaderLimits& limits) {
    return YamlDecoder(parseYamlDocument(text, limits));
}

// The root has an empty path, so a key there stands alone without a leading dot. Key "steps",
// element 2 and key "id" give "steps", "steps[2]" and "steps[2].id" in turn.
std::string YamlDecoder::pathFor(std::string_view key) const {
    if (path_.empty()) return std::string(key);
    std::string out;
    out.reserve(path_.size() + 1 + key.size());
    out.append(path_).append(1, '.').append(key);
    return out;
}

std::string YamlDecoder::pathFor(std::size_t index) const {
    return path_ + "[" + std::to_string(index) + "]";
}

void YamlDecoder::fail(DecodingError::Kind kind, std::string description) const {
    throw DecodingError(kind, path_, std::move(description));
}

// Never returns, because fail() throws. The readers below rely on this when they use the node or
// dereference the converted value right after a check.
void YamlDecoder::typeMismatch(std::string_view expected) const {
    fail(DecodingError::Kind::TypeMismatch,
         "Expected " + std::string(expected) + " but found " + describeFound(*node_));
}

bool YamlDecoder::isNull() const noexcept { return YamlScalar::isNull(*node_); }

// Any scalar is accepted whatever type it looks like, so a plain 12 reads as the text "12".
std::string YamlDecoder::string() const {
    if (!node_->isScalar()) typeMismatch("a text");
    return node_->text();
}

std::int64_t YamlDecoder::integer() const {
    if (!node_->isScalar()) typeMismatch("an integer");
    auto value = YamlScalar::toInt(*node_);
    // A scalar that does not convert gets the same error as a node of the wrong kind, and its text
    // appears in the message.
    if (!value) typeMismatch("an integer");
    return *value;
}

double YamlDecoder::number() const {
    if (!node_->isScalar()) typeMismatch("a number");
    auto value = YamlScalar::toDouble(*node_);
    if (!value) typeMismatch("a number");
    return *value;
}

bool YamlDecoder::boolean() const {
    if (!node_->isScalar()) typeMismatch("a boolean");
    auto value = YamlScalar::toBool(*node_);
    if (!value) typeMismatch("a boolean");
    return *value;
}

WorkflowValue YamlDecoder::value() const { return WorkflowValue::fromYaml(*node_, path_); }

WorkflowValueObject YamlDecoder::valueObject() const {
    // Checked first, so that a node of another kind fails with this decoder's own mismatch
    // message.
    expectMapping();
    return workflowObjectFromYaml(*node_, path_);
}

std::vector<std::string> YamlDecoder::stringArray() const {
    if (!node_->isSequence()) typeMismatch("a sequence");
    std::vector<std::string> out;
    out.reserve(node_->items().size());
    for (std::size_t i = 0; i < node_->items().size(); ++i) {
        const auto& item = node_->items()[i];
        // The decoder made here exists only to throw with the element's path: a bad second item of
        // "args" is reported at "args[1]", not at "args".
        if (!item->isScalar()) YamlDecoder(item, pathFor(i)).typeMismatch("a text");
        out.push_back(item->text());
    }
    return out;
}

// Only the sequence itself is checked. Elements of any kind are handed out, null ones included,
// and fail later when they are read as the wrong type.
std::vector<YamlDecoder> YamlDecoder::elements() const {
    if (!node_->isSequence()) typeMismatch("a sequence");
    std::vector<YamlDecoder> out;
    out.reserve(node_->items().size());
    for (std::size_t i = 0; i < node_->items().size(); ++i) out.emplace_back(node_->items()[i], pathFor(i));
    return out;
}

// Keeps the order of the node's entries, and keeps entries whose value is null, which optional()
// would treat as missing.
std::vector<std::pair<std::string, YamlDecoder>> YamlDecoder::members() const {
    expectMapping();
    std::vector<std::pair<std::string, YamlDecoder>> out;
    out.reserve(node_->entries().size());
    for (const auto& entry : node_->entries())
        out.emplace_back(entry.key->text(), YamlDecoder(entry.value, pathFor(entry.key->text())));
    return out;
}

void YamlDecoder::expectMapping() const {
    if (!node_->isMapping()) typeMismatch("a mapping");
}

bool YamlDecoder::contains(std::string_view key) const {
    expectMapping();
    // True for a key whose value is null as well, so contains() can be true where optional()
    // returns nothing.
    return node_->find(key) != nullptr;
}

YamlDecoder YamlDecoder::required(std::string_view key) const {
    expectMapping();
    auto found = node_->findShared(key);
    // The error carries the path of the missing key, not of this mapping, which is why it does not
    // go through fail(). A key that is present with a null value passes and is left to the
    // caller's typed read.
    if (!found)
        throw DecodingError(DecodingError::Kind::KeyNotFound, pathFor(key),
                            "No value associated with key \"" + std::string(key) + "\"");
    return YamlDecoder(std::move(found), pathFor(key));
}

std::optional<YamlDecoder> YamlDecoder::optional(std::string_view key) const {
    expectMapping();
    auto found = node_->findShared(key);
    if (!found || YamlScalar::isNull(*found)) return std::nullopt;
    return YamlDecoder(std::move(found), pathFor(key));
}

// Nothing is returned only for a missing or null value; a value of the wrong kind throws instead
// of passing as missing. The typed optional readers below work the same way.
std::optional<std::string> YamlDecoder::optionalString(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->string();
}

std::optional<std::int64_t> YamlDecoder::optionalInt(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->integer();
}

std::optional<double> YamlDecoder::optionalDouble(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->number();
}

std::optional<bool> YamlDecoder::optionalBool(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->boolean();
}

std::optional<std::vector<std::string>> YamlDecoder::optionalStringArray(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->stringArray();
}

std::optional<WorkflowValue> YamlDecoder::optionalValue(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->value();
}

std::optional<WorkflowValueObject> YamlDecoder::optionalValueObject(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->valueObject();
}

std::optional<std::vector<YamlDecoder>> YamlDecoder::optionalArray(std::string_view key) const {
    auto found = optional(key);
    if (!found) return std::nullopt;
    return found->elements();
}

YamlDecoder YamlDecoder::nested(std::string_view key) const {
    auto found = required(key);
    // The kind is checked here, so the error comes at this step and not at the first lookup
    // inside. A null value reaches this check too, whereas optionalNested() returns nothing for
    // it.
    found.expectMapping();
    return found;
}

std::optional<YamlDecoder> YamlDecoder::optionalNested(std::string_view key) const {
    auto found = optional(key);
    if (found) found->expectMapping();
    return found;
}

}  // namespace vantrel
