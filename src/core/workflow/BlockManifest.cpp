/*
 * Decodes block manifests from YAML into plain structs and maps the kind enums to and from their
 * text. A manifest is read field by field through a YamlDecoder, with nested decoders for the
 * execution section and for the input and output schemas. Shape and kind names are checked on the
 * way, and the first failure ends the decoding. Whether fields make sense together, such as a
 * script block having an entrypoint, is not checked here.
 */
#include "core/workflow/BlockManifest.h"

#include "core/yaml/YamlDecoder.h"

namespace vantrel {

namespace {

// Shared by both kind enums: `fromText` does the lookup and `what` names the enum in the message.
// Failing through `field` ties the error to the kind value itself. The dereference at the end
// relies on fail() throwing.
template <typename Kind>
Kind decodeKind(const YamlDecoder& field, std::optional<Kind> (*fromText)(std::string_view) noexcept,
                std::string_view what) {
    std::string text = field.string();
    auto kind = fromText(text);
    if (!kind)
        field.fail(DecodingError::Kind::DataCorrupted,
                   "Cannot initialize " + std::string(what) + " from invalid value " + text);
    return *kind;
}

std::vector<WorkflowValue> decodeValues(const YamlDecoder& decoder) {
    return decoder.elementsOf([](const YamlDecoder& element) { return element.value(); });
}

}  // namespace

std::string_view toText(BlockKind kind) noexcept {
    // There is no default label, so compilers that check switches over enums can warn when an
    // enumerator is added without a text. The empty string after the switch is reached only by a
    // value outside the enumerators.
    switch (kind) {
    case BlockKind::Native: return "native";
    case BlockKind::Script: return "script";
    case BlockKind::Recipe: return "recipe";
    }
    return "";
}

// These spellings must match toText above, or a kind written out could not be read back.
std::optional<BlockKind> blockKindFromText(std::string_view text) noexcept {
    if (text == "native") return BlockKind::Native;
    if (text == "script") return BlockKind::Script;
    if (text == "recipe") return BlockKind::Recipe;
    return std::nullopt;
}

std::string_view toText(BlockExecutionKind kind) noexcept {
    switch (kind) {
    case BlockExecutionKind::Native: return "native";
    case BlockExecutionKind::Script: return "script";
    }
    return "";
}

// "recipe" is no execution kind: a block may be a recipe, but an execution section with kind
// "recipe" fails to decode.
std::optional<BlockExecutionKind> blockExecutionKindFromText(std::string_view text) noexcept {
    if (text == "native") return BlockExecutionKind::Native;
    if (text == "script") return BlockExecutionKind::Script;
    return std::nullopt;
}

BlockFieldSchema BlockFieldSchema::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    BlockFieldSchema schema;
    schema.type = decoder.requiredString("type");
    schema.required = decoder.optionalBool("required");
    schema.description = decoder.optionalString("description");
    schema.items = decoder.optionalValue("items");
    // Passing this same function decodes nested properties to whatever depth the document has.
    // `items` above stays a raw value, so a schema written there is not decoded as one.
    schema.properties = decoder.optionalMapOf("properties", BlockFieldSchema::decode);
    // Without the key enumValues stays unset, which remains distinct from a list that is present
    // but empty.
    if (auto values = decoder.optional("enum")) schema.enumValues = decodeValues(*values);
    schema.format = decoder.optionalString("format");
    schema.sensitive = decoder.optionalBool("sensitive");
    return schema;
}

BlockExecutionDefinition BlockExecutionDefinition::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    // Braced initializers are evaluated left to right, so the kind is decoded first and its
    // failure is reported ahead of the others. The order must follow the struct's declaration.
    BlockExecutionDefinition execution{
        decodeKind<BlockExecutionKind>(decoder.required("kind"), blockExecutionKindFromText, "BlockExecutionKind"),
        decoder.optionalString("handler_type"),
        decoder.optionalString("runtime"),
        decoder.optionalString("entrypoint"),
        decoder.optionalDouble("timeout_seconds"),
        decoder.optionalValueObject("resource_limits"),
    };
    return execution;
}

std::optional<std::string> BlockDefinition::effectiveHandlerType() const {
    // Only presence counts, so an empty handler type in the execution section still wins. With "a"
    // at the top level and "b" in execution the result is "b"; with no handler type in execution
    // it is "a".
    if (execution && execution->handlerType) return execution->handlerType;
    return handlerType;
}

BlockDefinition BlockDefinition::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    // Fields in declaration order: the first failure is the one reported.
    std::string id = decoder.requiredString("id");
    std::string name = decoder.requiredString("name");
    std::string version = decoder.requiredString("version");
    auto summary = decoder.optionalString("summary");
    auto kind = decodeKind<BlockKind>(decoder.required("kind"), blockKindFromText, "BlockKind");
    auto handlerType = decoder.optionalString("handler_type");
    auto execution = decoder.optionalRecord("execution", BlockExecutionDefinition::decode);
    // An absent list becomes an empty one, so the two can't be told apart later. The same goes for
    // inputs, outputs and fixtures, while runtimeRequirements keeps the difference.
    auto capabilities = decoder.optionalStringArray("capabilities").value_or(std::vector<std::string>{});
    std::optional<std::vector<WorkflowValue>> runtimeRequirements;
    if (auto requirements = decoder.optional("runtime_requirements")) runtimeRequirements = decodeValues(*requirements);
    auto inputs = decoder.optionalMapOf("inputs", BlockFieldSchema::decode).value_or(Text::CanonicalMap<BlockFieldSchema>{});
    auto outputs = decoder.optionalMapOf("outputs", BlockFieldSchema::decode).value_or(Text::CanonicalMap<BlockFieldSchema>{});
    auto sensitivity = decoder.optionalValueObject("sensitivity");
    auto audit = decoder.optionalValueObject("audit");
    auto errors = decoder.optionalValueObject("errors");
    auto fixtures = decoder.optionalStringArray("fixtures").value_or(std::vector<std::string>{});
    // Values are matched to fields by position. Neighbours such as id, name and version, inputs
    // and outputs, or sensitivity, audit and errors share a type, so swapping two of them would
    // still compile.
    return BlockDefinition{std::move(id),          std::move(name),         std::move(version),
                           std::move(summary),     kind,                    std::move(handlerType),
                           std::move(execution),   std::move(capabilities), std::move(runtimeRequirements),
                           std::move(inputs),      std::move(outputs),      std::move(sensitivity),
                           std::move(audit),       std::move(errors),       std::move(fixtures)};
}

BlockDefinition BlockDefinition::decodeYaml(std::string_view text) { return decode(YamlDecoder::parse(text)); }

}  // namespace vantrel
