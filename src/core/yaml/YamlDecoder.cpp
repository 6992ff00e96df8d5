/*
 * Turns YAML nodes into typed values: a decoder pairs a shared node with the path that led to it,
 * and decoders for children are made from it by key or index, with a longer path. Keyed reads look
 * up the child through requiredNode or optionalNode, or through the decoder that required or
 * optional returns. Scalars and text lists then go through the same file-local readers that serve
 * reads of the node itself, so both routes report a wrong kind in the same words. The methods are
 * const and keep no record of what was read, so keys can be read in any order, and more than once.
 */
#include "core/yaml/YamlDecoder.h"

#include "core/yaml/YamlScalar.h"

namespace vantrel {

namespace {

// Quoted scalars are named as such, because an integer field that holds "5" in quotes would
// otherwise get the puzzling message that 5 is not an integer.
std::string describeFound(const YamlNode& node) {
    if (!node.isScalar()) return describeYamlNodeKind(node);
    constexpr std::size_t shown = 40;
    // A text of 40 bytes is shown whole; one of 41 shows its first 40 and three dots, which keeps
    // a long block of text out of the message.
    std::string text = node.text().size() > shown ? node.text().substr(0, shown) + "..." : node.text();
    return node.isQuoted() ? "the quoted text \"" + text + "\"" : "\"" + text + "\"";
}

}  // namespace

YamlDecoder::YamlDecoder(YamlNodePtr node, std::string codingPath)
    : node_(std::move(node)), path_(std::move(codingPath)) {}

YamlDecoder YamlDecoder::parse(std::string_view text, const YamlReaderLimits& limits) {
    return YamlDecoder(parseYamlDocument(text, limits));
}

// The root has an empty path, so its keys stand without a leading dot: "flow" at the root, then
// "flow.steps" one level down.
std::string YamlDecoder::pathFor(std::string_view key) const {
    if (path_.empty()) return std::string(key);
    std::string out;
    out.reserve(path_.size() + 1 + key.size());
    out.append(path_).append(1, '.').append(key);
    return out;
}

// Indexes count from zero, so the third element of "flow.steps" is "flow.steps[2]", and the first
// of a root sequence is "[0]".
std::string YamlDecoder::pathFor(std::size_t index) const {
    return path_ + "[" + std::to_string(index) + "]";
}

// The error carries this node's own path, so a record that rejects a child's value must call this
// on the child's decoder for the message to point there.
void YamlDecoder::fail(DecodingError::Kind kind, std::string description) const {
    throw DecodingError(kind, path_, std::move(description));
}

void YamlDecoder::typeMismatch(std::string_view expected) const {
    fail(DecodingError::Kind::TypeMismatch,
         "Expected " + std::string(expected) + " but found " + describeFound(*node_));
}

namespace {

// Readers of one node. The coding path is only built when a read fails, so `path` is a
// callable that makes it.

template <typename Path>
[[noreturn]] void mismatch(const YamlNode& node, const Path& path, std::string_view expected) {
    throw DecodingError(DecodingError::Kind::TypeMismatch, path(),
                        "Expected " + std::string(expected) + " but found " + describeFound(node));
}

// Any scalar passes, so a plain 12 comes back as "12". The reference points into the node, and the
// callers copy it into their own string.
template <typename Path>
const std::string& readText(const YamlNode& node, const Path& path) {
    if (!node.isScalar()) mismatch(node, path, "a text");
    return node.text();
}

// A node that is no scalar leaves the value empty, so a sequence and an unreadable scalar end in
// the same mismatch.
template <typename Path>
std::int64_t readInt(const YamlNode& node, const Path& path) {
    std::optional<std::int64_t> value;
    if (node.isScalar()) value = YamlScalar::toInt(node);
    if (!value) mismatch(node, path, "an integer");
    return *value;
}

template <typename Path>
double readDouble(const YamlNode& node, const Path& path) {
    std::optional<double> value;
    if (node.isScalar()) value = YamlScalar::toDouble(node);
    if (!value) mismatch(node, path, "a number");
    return *value;
}

// The test below asks whether a value was read, not what it is, so false is a result and not a
// failure.
template <typename Path>
bool readBool(const YamlNode& node, const Path& path) {
    std::optional<bool> value;
    if (node.isScalar()) value = YamlScalar::toBool(node);
    if (!value) mismatch(node, path, "a boolean");
    return *value;
}

// One element that is no scalar fails the whole list; no partial result is returned.
template <typename Path>
std::vector<std::string> readTexts(const YamlNode& node, const Path& path) {
    if (!node.isSequence()) mismatch(node, path, "a sequence");
    std::vector<std::string> out;
    out.reserve(node.items().size());
    for (std::size_t i = 0; i < node.items().size(); ++i) {
        const auto& item = *node.items()[i];
        // The element's path extends the list's: a bad third item under "tags" is reported at
        // "tags[2]". Capturing the index by reference works because the callable runs only inside
        // this call.
        out.push_back(readText(item, [&] { return path() + "[" + std::to_string(i) + "]"; }));
    }
    return out;
}

}  // namespace

bool YamlDecoder::isNull() const noexcept { return YamlScalar::isNull(*node_); }

std::string YamlDecoder::string() const { return readText(*node_, [&] { return path_; }); }
std::int64_t YamlDecoder::integer() const { return readInt(*node_, [&] { return path_; }); }
double YamlDecoder::number() const { return readDouble(*node_, [&] { return path_; }); }
bool YamlDecoder::boolean() const { return readBool(*node_, [&] { return path_; }); }
std::vector<std::string> YamlDecoder::stringArray() const { return readTexts(*node_, [&] { return path_; }); }

WorkflowValue YamlDecoder::value() const { return WorkflowValue::fromYaml(*node_, path_); }

// The kind is checked first, so that a scalar or sequence is reported as a mismatch before the
// conversion sees it.
WorkflowValueObject YamlDecoder::valueObject() const {
    expectMapping();
    return workflowObjectFromYaml(*node_, path_);
}

// Each element shares ownership of the document, so it stays usable after this decoder is gone.
std::vector<YamlDecoder> YamlDecoder::elements() const {
    if (!node_->isSequence()) typeMismatch("a sequence");
    std::vector<YamlDecoder> out;
    out.reserve(node_->items().size());
    for (std::size_t i = 0; i < node_->items().size(); ++i) out.emplace_back(share(node_->items()[i]), pathFor(i));
    return out;
}

// Members that hold null are kept here, unlike in the optional reads.
std::vector<std::pair<std::string, YamlDecoder>> YamlDecoder::members() const {
    expectMapping();
    std::vector<std::pair<std::string, YamlDecoder>> out;
    out.reserve(node_->entries().size());
    for (const auto& entry : node_->entries())
        out.emplace_back(entry.key->text(), YamlDecoder(share(entry.value), pathFor(entry.key->text())));
    return out;
}

// The failure names this node, not the key being sought: requiredInt("x") on a sequence at "flow"
// blames "flow", not "flow.x".
void YamlDecoder::expectMapping() const {
    if (!node_->isMapping()) typeMismatch("a mapping");
}

// A key that holds null counts as present here, although optional() returns nothing for it.
bool YamlDecoder::contains(std::string_view key) const {
    expectMapping();
    return node_->find(key) != nullptr;
}

YamlDecoder YamlDecoder::required(std::string_view key) const {
    return YamlDecoder(share(&requiredNode(key)), pathFor(key));
}

std::optional<YamlDecoder> YamlDecoder::optional(std::string_view key) const {
    const YamlNode* found = optionalNode(key);
    if (!found) return std::nullopt;
    return YamlDecoder(share(found), pathFor(key));
}

// A missing key is reported at the path it would have had, "flow.name" rather than "flow". A null
// value is returned like any other.
const YamlNode& YamlDecoder::requiredNode(std::string_view key) const {
    expectMapping();
    const YamlNode* found = node_->find(key);
    if (!found)
        throw DecodingError(DecodingError::Kind::KeyNotFound, pathFor(key),
                            "No value associated with key \"" + std::string(key) + "\"");
    return *found;
}

// The optional reads all take their meaning of absent from here. A value of the wrong kind is not
// absent: it is returned, and the reader then throws.
const YamlNode* YamlDecoder::optionalNode(std::string_view key) const {
    expectMapping();
    const YamlNode* found = node_->find(key);
    return found && !YamlScalar::isNull(*found) ? found : nullptr;
}

// The scalar and text list reads work on the bare node instead of calling required(), which would
// build the path even when nothing fails.
std::string YamlDecoder::requiredString(std::string_view key) const {
    return readText(requiredNode(key), [&] { return pathFor(key); });
}
std::int64_t YamlDecoder::requiredInt(std::string_view key) const {
    return readInt(requiredNode(key), [&] { return pathFor(key); });
}
double YamlDecoder::requiredDouble(std::string_view key) const {
    return readDouble(requiredNode(key), [&] { return pathFor(key); });
}
bool YamlDecoder::requiredBool(std::string_view key) const {
    return readBool(requiredNode(key), [&] { return pathFor(key); });
}
std::vector<std::string> YamlDecoder::requiredStringArray(std::string_view key) const {
    return readTexts(requiredNode(key), [&] { return pathFor(key); });
}

// With a plain null under the key this gives nothing, while requiredString gives the text "null".
std::optional<std::string> YamlDecoder::optionalString(std::string_view key) const {
    const YamlNode* found = optionalNode(key);
    if (!found) return std::nullopt;
    return readText(*found, [&] { return pathFor(key); });
}

std::optional<std::int64_t> YamlDecoder::optionalInt(std::string_view key) const {
    const YamlNode* found = optionalNode(key);
    if (!found) return std::nullopt;
    return readInt(*found, [&] { return pathFor(key); });
}

std::optional<double> YamlDecoder::optionalDouble(std::string_view key) const {
    const YamlNode* found = optionalNode(key);
    if (!found) return std::nullopt;
    return readDouble(*found, [&] { return pathFor(key); });
}

std::optional<bool> YamlDecoder::optionalBool(std::string_view key) const {
    const YamlNode* found = optionalNode(key);
    if (!found) return std::nullopt;
    return readBool(*found, [&] { return pathFor(key); });
}

// An empty sequence gives an empty list, which callers can tell from a missing key.
std::optional<std::vector<std::string>> YamlDecoder::optionalStringArray(std::string_view key) const {
    const YamlNode* found = optionalNode(key);
    if (!found) return std::nullopt;
    return readTexts(*found, [&] { return pathFor(key); });
}

// The conversion takes the path as an argument, so here it is built up front through optional().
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

// Checking the kind now reports a wrong value at the key itself, even if the caller never reads a
// member.
YamlDecoder YamlDecoder::nested(std::string_view key) const {
    auto found = required(key);
    found.expectMapping();
    return found;
}

// Only a missing or null value gives nothing; any other value that is no mapping throws.
std::optional<YamlDecoder> YamlDecoder::optionalNested(std::string_view key) const {
    auto found = optional(key);
    if (found) found->expectMapping();
    return found;
}

}  // namespace vantrel
