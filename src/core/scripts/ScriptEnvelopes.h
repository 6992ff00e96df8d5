#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/workflow/WorkflowValue.h"

// The JSON documents a script block exchanges with the application: the input envelope on
// standard input, the output envelope as the whole of standard output. Reading is strict (every
// required key present, not null, of its JSON type; unknown keys ignored) and throws
// DecodingError; nothing partial is produced.
namespace vantrel {

// Where and as what a script block runs: the value of "context".
struct ScriptBlockExecutionContext {
    std::string workflowID;        // "workflow_id"
    std::string flowName;          // "flow_name"
    std::string stepID;            // "step_id"
    std::string blockID;           // "block_id"
    std::string blockVersion;      // "block_version"
    std::string bundleRoot;        // "bundle_root"
    std::string stagingDirectory;  // "staging_dir"
    Text::CanonicalMap<std::string> previousOutputs;  // "previous_outputs", by step id

    friend bool operator==(const ScriptBlockExecutionContext&, const ScriptBlockExecutionContext&) = default;
};

struct ScriptBlockInputEnvelope {
    WorkflowValueObject inputs;            // "inputs"
    ScriptBlockExecutionContext context;   // "context"

    friend bool operator==(const ScriptBlockInputEnvelope&, const ScriptBlockInputEnvelope&) = default;
};

struct ScriptBlockOutputEnvelope {
    WorkflowValueObject outputs;               // "outputs"
    std::optional<WorkflowValueObject> audit;  // "audit": absent when missing or null

    friend bool operator==(const ScriptBlockOutputEnvelope&, const ScriptBlockOutputEnvelope&) = default;
};

nlohmann::json toJSON(const ScriptBlockExecutionContext& context);
nlohmann::json toJSON(const ScriptBlockInputEnvelope& envelope);
nlohmann::json toJSON(const ScriptBlockOutputEnvelope& envelope);

ScriptBlockExecutionContext scriptBlockExecutionContextFromJSON(const nlohmann::json& json);
ScriptBlockInputEnvelope scriptBlockInputEnvelopeFromJSON(const nlohmann::json& json);
ScriptBlockOutputEnvelope scriptBlockOutputEnvelopeFromJSON(const nlohmann::json& json);

// Compact JSON text, as written to a script's standard input.
std::string encodeJSON(const ScriptBlockInputEnvelope& envelope);
std::string encodeJSON(const ScriptBlockOutputEnvelope& envelope);
// Parse one JSON text (white space around it allowed) into the record.
ScriptBlockInputEnvelope decodeScriptBlockInputEnvelope(std::string_view text);
ScriptBlockOutputEnvelope decodeScriptBlockOutputEnvelope(std::string_view text);

// nlohmann conversions, so the records work with the typed JSON runner.
void to_json(nlohmann::json& json, const ScriptBlockExecutionContext& value);
void from_json(const nlohmann::json& json, ScriptBlockExecutionContext& value);
void to_json(nlohmann::json& json, const ScriptBlockInputEnvelope& value);
void from_json(const nlohmann::json& json, ScriptBlockInputEnvelope& value);
void to_json(nlohmann::json& json, const ScriptBlockOutputEnvelope& value);
void from_json(const nlohmann::json& json, ScriptBlockOutputEnvelope& value);

}  // namespace vantrel
