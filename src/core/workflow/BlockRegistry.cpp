/*
 * Indexes block manifests by identifier and then by version, and builds the errors for a step
 * whose block fails a check. A registry holds a shared pointer to a const two-level map:
 * constructors fill a fresh map before storing it, lookups only read it, and registering changes a
 * copy and wraps that in a new registry. Since a stored map isn't modified here, copies of a
 * registry can share it. Each error factory joins a fixed message and puts its arguments into one
 * common set of payload fields, leaving empty strings in the fields its kind doesn't use.
 */
#include "core/workflow/BlockRegistry.h"

#include <utility>

#include "core/base/Text.h"
#include "core/workflow/BuiltInBlockCatalog.h"

namespace vantrel {

// Starts with an empty map, not a null pointer, because the lookups dereference the pointer
// without a check.
BlockRegistry::BlockRegistry() : definitionsByID_(std::make_shared<const Index>()) {}

// Fills a map that is still mutable and becomes const once it is handed to the member. Versions of
// one identifier share an outer entry, which operator[] creates on first use.
BlockRegistry::BlockRegistry(const std::vector<BlockDefinition>& definitions) {
    auto index = std::make_shared<Index>();
    for (const auto& definition : definitions) (*index)[definition.id].insert_or_assign(definition.version, definition);
    definitionsByID_ = std::move(index);
}

const BlockRegistry& BlockRegistry::empty() {
    static const BlockRegistry registry;
    return registry;
}

const BlockRegistry& BlockRegistry::builtIn() {
    // The catalogue is copied into the index on the first call; a function-local static is
    // initialised once even when several threads arrive together.
    static const BlockRegistry registry(BuiltInBlockDefinitions::all());
    return registry;
}

// Looks up the identifier first and the version second, and gives no value if either is missing.
// In the built-in registry, gmail.search-messages with version 0.1.0 is found but 0.1 isn't, since
// no range or nearest version is tried. The result is a copy, so changing it leaves the index
// alone.
std::optional<BlockDefinition> BlockRegistry::definition(const BlockReference& reference) const {
    const auto versions = definitionsByID_->find(reference.id);
    if (versions == definitionsByID_->end()) return std::nullopt;
    const auto found = versions->second.find(reference.version);
    if (found == versions->second.end()) return std::nullopt;
    return found->second;
}

// An unknown identifier gives an empty list, not an error.
std::vector<BlockDefinition> BlockRegistry::definitions(std::string_view id) const {
    const auto versions = definitionsByID_->find(id);
    if (versions == definitionsByID_->end()) return {};
    std::vector<BlockDefinition> sorted;
    sorted.reserve(versions->second.size());
    // The versions map is already in code-point order after NFC.
    for (const auto& [version, definition] : versions->second) sorted.push_back(definition);
    return sorted;
}

BlockRegistry BlockRegistry::registering(const BlockDefinition& definition) const {
    // Copies both map levels, so one added definition costs time in proportion to the whole
    // registry, while holders of the old pointer keep seeing the old content.
    auto index = std::make_shared<Index>(*definitionsByID_);
    (*index)[definition.id].insert_or_assign(definition.version, definition);
    return BlockRegistry(std::shared_ptr<const Index>(std::move(index)));
}

// A value other than Bundled comes out as "builtin", so a new enumerator needs a branch here and
// in blockDefinitionSourceFromText.
std::string_view toText(BlockDefinitionSource source) noexcept {
    return source == BlockDefinitionSource::Bundled ? "bundled" : "builtin";
}

// Reads back the texts that toText writes. The match is exact: "Bundled" with a capital gives no
// value.
std::optional<BlockDefinitionSource> blockDefinitionSourceFromText(std::string_view text) noexcept {
    if (text == "bundled") return BlockDefinitionSource::Bundled;
    if (text == "builtin") return BlockDefinitionSource::Builtin;
    return std::nullopt;
}

// The factories below fill the payload by position: stepID, blockID, value, expected, actual,
// detail. All six are strings, so two swapped arguments still compile.
WorkflowBlockValidationError::WorkflowBlockValidationError(Kind kind, Payload payload, const std::string& message)
    : std::runtime_error(message),
      kind_(kind),
      stepID_(std::move(payload.stepID)),
      blockID_(std::move(payload.blockID)),
      value_(std::move(payload.value)),
      expected_(std::move(payload.expected)),
      actual_(std::move(payload.actual)),
      detail_(std::move(payload.detail)) {}

WorkflowBlockValidationError WorkflowBlockValidationError::invalidReference(std::string stepID, std::string value,
                                                                            std::string message) {
    // The text must be joined before the return statement, which moves the arguments into the
    // payload; joined later, it would read moved-from strings. The other factories keep the same
    // order.
    const std::string text = "step " + stepID + " has an invalid block reference: " + value + " (" + message + ")";
    return {Kind::InvalidReference, {std::move(stepID), "", std::move(value), "", "", std::move(message)}, text};
}

WorkflowBlockValidationError WorkflowBlockValidationError::missingBlock(std::string stepID, std::string reference) {
    const std::string text = "step " + stepID + " couldn't find block: " + reference;
    return {Kind::MissingBlock, {std::move(stepID), "", std::move(reference), "", "", ""}, text};
}

// Both identifiers travel in expected and actual; blockID stays empty for this kind.
WorkflowBlockValidationError WorkflowBlockValidationError::blockIDMismatch(std::string stepID, std::string expected,
                                                                           std::string actual) {
    const std::string text = "step " + stepID + " bundled block id mismatch; expected " + expected + ", got " + actual;
    return {Kind::BlockIDMismatch, {std::move(stepID), "", "", std::move(expected), std::move(actual), ""}, text};
}

WorkflowBlockValidationError WorkflowBlockValidationError::blockVersionMismatch(std::string stepID, std::string id,
                                                                                std::string expected,
                                                                                std::string actual) {
    const std::string text =
        "step " + stepID + " block " + id + " version mismatch; expected " + expected + ", got " + actual;
    return {Kind::BlockVersionMismatch, {std::move(stepID), std::move(id), "", std::move(expected), std::move(actual), ""},
            text};
}

WorkflowBlockValidationError WorkflowBlockValidationError::handlerTypeMismatch(std::string stepID, std::string blockID,
                                                                               std::string expected,
                                                                               std::string actual) {
    const std::string text =
        "step " + stepID + " block " + blockID + " handler type mismatch; expected " + expected + ", got " + actual;
    return {Kind::HandlerTypeMismatch,
            {std::move(stepID), std::move(blockID), "", std::move(expected), std::move(actual), ""},
            text};
}

WorkflowBlockValidationError WorkflowBlockValidationError::unknownInput(std::string stepID, std::string blockID,
                                                                        std::string input) {
    const std::string text = "step " + stepID + " passed an undeclared input to block " + blockID + ": " + input;
    return {Kind::UnknownInput, {std::move(stepID), std::move(blockID), std::move(input), "", "", ""}, text};
}

WorkflowBlockValidationError WorkflowBlockValidationError::missingRequiredInput(std::string stepID, std::string blockID,
                                                                                std::string input) {
    const std::string text = "step " + stepID + " is missing required input for block " + blockID + ": " + input;
    return {Kind::MissingRequiredInput, {std::move(stepID), std::move(blockID), std::move(input), "", "", ""}, text};
}

WorkflowBlockValidationError WorkflowBlockValidationError::unknownOutput(std::string stepID, std::string blockID,
                                                                         std::string output) {
    const std::string text = "step " + stepID + " declares an undefined output for block " + blockID + ": " + output;
    return {Kind::UnknownOutput, {std::move(stepID), std::move(blockID), std::move(output), "", "", ""}, text};
}

WorkflowBlockValidationError WorkflowBlockValidationError::invalidBundledPath(std::string stepID, std::string blockID,
                                                                              std::string path) {
    const std::string text = "step " + stepID + " bundled block " + blockID + " has an invalid path: " + path;
    return {Kind::InvalidBundledPath, {std::move(stepID), std::move(blockID), std::move(path), "", "", ""}, text};
}

// Fills the same fields as invalidBundledPath, so only the kind and the wording tell a malformed
// path from an absent file.
WorkflowBlockValidationError WorkflowBlockValidationError::missingBundledPath(std::string stepID, std::string blockID,
                                                                              std::string path) {
    const std::string text = "step " + stepID + " bundled block " + blockID + " couldn't find file: " + path;
    return {Kind::MissingBundledPath, {std::move(stepID), std::move(blockID), std::move(path), "", "", ""}, text};
}

// Has no step to name, so stepID stays empty; the message is kept in detail as well as in the
// text.
WorkflowBlockValidationError WorkflowBlockValidationError::invalidBlockManifest(std::string path, std::string message) {
    const std::string text = "Invalid block manifest: " + path + " (" + message + ")";
    return {Kind::InvalidBlockManifest, {"", "", std::move(path), "", "", std::move(message)}, text};
}

// Leaves out what(), which the factories derive from the kind and these fields. Strings are
// compared byte by byte, unlike the registry's lookups, which accept canonically equivalent
// spellings.
bool operator==(const WorkflowBlockValidationError& lhs, const WorkflowBlockValidationError& rhs) {
    return lhs.kind_ == rhs.kind_ && lhs.stepID_ == rhs.stepID_ && lhs.blockID_ == rhs.blockID_ &&
           lhs.value_ == rhs.value_ && lhs.expected_ == rhs.expected_ && lhs.actual_ == rhs.actual_ &&
           lhs.detail_ == rhs.detail_;
}

}  // namespace vantrel
