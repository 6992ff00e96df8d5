#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Text.h"
#include "core/workflow/BlockManifest.h"
#include "core/workflow/BlockReference.h"

namespace vantrel {

// An immutable index of block manifests by identifier and exact version. Copies share storage;
// `registering` returns a changed copy and leaves the receiver as it was.
class BlockRegistry {
public:
    BlockRegistry();
    // A later definition with the same identifier and version replaces an earlier one.
    explicit BlockRegistry(const std::vector<BlockDefinition>& definitions);

    static const BlockRegistry& empty();
    // The registry over the built-in catalogue, built once per process.
    static const BlockRegistry& builtIn();

    // Exact identifier and version, case-sensitive, untrimmed; canonically equivalent spellings match.
    std::optional<BlockDefinition> definition(const BlockReference& reference) const;
    // Every version of one identifier, ordered by version text (code points after NFC), so
    // 0.10.0 comes before 0.2.0.
    std::vector<BlockDefinition> definitions(std::string_view id) const;
    BlockRegistry registering(const BlockDefinition& definition) const;

private:
    // Identifiers and versions are looked up as text: any canonically equivalent spelling.
    using Versions = Text::CanonicalMap<BlockDefinition>;
    using Index = Text::CanonicalMap<Versions>;
    explicit BlockRegistry(std::shared_ptr<const Index> index) : definitionsByID_(std::move(index)) {}

    std::shared_ptr<const Index> definitionsByID_;
};

// Where the block of a step came from.
enum class BlockDefinitionSource { Bundled, Builtin };
std::string_view toText(BlockDefinitionSource source) noexcept;  // "bundled", "builtin"
std::optional<BlockDefinitionSource> blockDefinitionSourceFromText(std::string_view text) noexcept;

// The block chosen for one step.
struct WorkflowBlockResolution {
    std::string stepID;
    BlockReference reference;
    BlockDefinition definition;
    BlockDefinitionSource source;
    std::optional<std::filesystem::path> definitionURL;  // the block.yaml of a bundled block

    bool operator==(const WorkflowBlockResolution&) const = default;
};

// The ways in which a step's block fails its checks. `what()` is the fixed message with the
// payloads joined in, unquoted.
class WorkflowBlockValidationError : public std::runtime_error {
public:
    enum class Kind {
        InvalidReference,      // stepID, value, message
        MissingBlock,          // stepID, reference (value)
        BlockIDMismatch,       // stepID, expected, actual
        BlockVersionMismatch,  // stepID, id (blockID), expected, actual
        HandlerTypeMismatch,   // stepID, blockID, expected, actual
        UnknownInput,          // stepID, blockID, input (value)
        MissingRequiredInput,  // stepID, blockID, input (value)
        UnknownOutput,         // stepID, blockID, output (value)
        InvalidBundledPath,    // stepID, blockID, path (value)
        MissingBundledPath,    // stepID, blockID, path (value)
        InvalidBlockManifest,  // path (value), message
    };

    static WorkflowBlockValidationError invalidReference(std::string stepID, std::string value, std::string message);
    static WorkflowBlockValidationError missingBlock(std::string stepID, std::string reference);
    static WorkflowBlockValidationError blockIDMismatch(std::string stepID, std::string expected, std::string actual);
    static WorkflowBlockValidationError blockVersionMismatch(std::string stepID, std::string id, std::string expected,
                                                             std::string actual);
    static WorkflowBlockValidationError handlerTypeMismatch(std::string stepID, std::string blockID,
                                                            std::string expected, std::string actual);
    static WorkflowBlockValidationError unknownInput(std::string stepID, std::string blockID, std::string input);
    static WorkflowBlockValidationError missingRequiredInput(std::string stepID, std::string blockID, std::string input);
    static WorkflowBlockValidationError unknownOutput(std::string stepID, std::string blockID, std::string output);
    static WorkflowBlockValidationError invalidBundledPath(std::string stepID, std::string blockID, std::string path);
    static WorkflowBlockValidationError missingBundledPath(std::string stepID, std::string blockID, std::string path);
    static WorkflowBlockValidationError invalidBlockManifest(std::string path, std::string message);

    Kind kind() const noexcept { return kind_; }
    const std::string& stepID() const noexcept { return stepID_; }
    // The block identifier (the `id` payload of a version mismatch).
    const std::string& blockID() const noexcept { return blockID_; }
    // The value, reference, input, output or path payload, whichever the case carries.
    const std::string& value() const noexcept { return value_; }
    const std::string& expected() const noexcept { return expected_; }
    const std::string& actual() const noexcept { return actual_; }
    // The `message` payload of invalidReference and invalidBlockManifest.
    const std::string& detail() const noexcept { return detail_; }
    static const char* typeName() noexcept { return "WorkflowBlockValidationError"; }

    friend bool operator==(const WorkflowBlockValidationError& lhs, const WorkflowBlockValidationError& rhs);

private:
    struct Payload {
        std::string stepID, blockID, value, expected, actual, detail;
    };
    WorkflowBlockValidationError(Kind kind, Payload payload, const std::string& message);

    Kind kind_;
    std::string stepID_, blockID_, value_, expected_, actual_, detail_;
};

}  // namespace vantrel
