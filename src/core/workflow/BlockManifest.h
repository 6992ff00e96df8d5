#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/WorkflowValue.h"

namespace vantrel {

class YamlDecoder;

// What a block is.
enum class BlockKind { Native, Script, Recipe };
std::string_view toText(BlockKind kind) noexcept;
std::optional<BlockKind> blockKindFromText(std::string_view text) noexcept;  // exact, case-sensitive

// How a block runs.
enum class BlockExecutionKind { Native, Script };
std::string_view toText(BlockExecutionKind kind) noexcept;
std::optional<BlockExecutionKind> blockExecutionKindFromText(std::string_view text) noexcept;

// The schema of one input or output of a block; recursive through `properties`.
struct BlockFieldSchema {
    std::string type;
    std::optional<bool> required;
    std::optional<std::string> description;
    std::optional<WorkflowValue> items;                                   // free-form, not a schema
    std::optional<Text::CanonicalMap<BlockFieldSchema>> properties;
    std::optional<std::vector<WorkflowValue>> enumValues;                 // key "enum"
    std::optional<std::string> format;
    std::optional<bool> sensitive;

    static BlockFieldSchema decode(const YamlDecoder& decoder);
    bool operator==(const BlockFieldSchema&) const = default;
};

// The "execution" section of a block manifest.
struct BlockExecutionDefinition {
    BlockExecutionKind kind;
    std::optional<std::string> handlerType;
    std::optional<std::string> runtime;
    std::optional<std::string> entrypoint;     // relative to the bundle folder
    std::optional<double> timeoutSeconds;
    std::optional<WorkflowValueObject> resourceLimits;

    static BlockExecutionDefinition decode(const YamlDecoder& decoder);
    bool operator==(const BlockExecutionDefinition&) const = default;
};

// One block manifest ("blocks/<block id>/block.yaml", or a built-in catalogue entry). Aggregate:
// all fifteen fields in this order, no defaults applied and nothing checked.
struct BlockDefinition {
    std::string id;
    std::string name;
    std::string version;
    std::optional<std::string> summary;
    BlockKind kind;
    std::optional<std::string> handlerType;
    std::optional<BlockExecutionDefinition> execution;
    std::vector<std::string> capabilities;
    std::optional<std::vector<WorkflowValue>> runtimeRequirements;
    Text::CanonicalMap<BlockFieldSchema> inputs;
    Text::CanonicalMap<BlockFieldSchema> outputs;
    std::optional<WorkflowValueObject> sensitivity;
    std::optional<WorkflowValueObject> audit;
    std::optional<WorkflowValueObject> errors;
    std::vector<std::string> fixtures;         // relative to the bundle folder

    // The execution's handler type when it names one, else the top-level one.
    std::optional<std::string> effectiveHandlerType() const;

    // Decodes a manifest mapping; throws DecodingError with the path of the failing value.
    static BlockDefinition decode(const YamlDecoder& decoder);
    // Decodes the UTF-8 text of a block.yaml; a text that is no valid YAML fails at the root.
    static BlockDefinition decodeYaml(std::string_view text);

    bool operator==(const BlockDefinition&) const = default;
};

}  // namespace vantrel
