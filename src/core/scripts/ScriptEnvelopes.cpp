/*
 * Converts script envelopes between C++ records and JSON text. Encoding builds a JSON tree from
 * the record and dumps it; decoding parses the text, then checks and copies member by member, and
 * the first problem throws a DecodingError carrying the dotted path of the bad member. The small
 * helpers hold the checks that all the decoders share, and the nlohmann hooks at the end forward
 * to the same functions, so both routes apply the same rules.
 */
#include "core/scripts/ScriptEnvelopes.h"

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/yaml/JSONText.h"

namespace vantrel {

namespace {

std::string joinPath(const std::string& parent, const char* key) {
    // A parent of "context" and the key "step_id" give "context.step_id"; at the top level the
    // parent is empty and the key stands alone, without a leading dot.
    return parent.empty() ? std::string(key) : parent + "." + key;
}

const nlohmann::json& requireObject(const nlohmann::json& json, const std::string& path) {
    if (!json.is_object()) throw DecodingError(DecodingError::Kind::TypeMismatch, path, "expected an object");
    return json;
}

const nlohmann::json& requiredMember(const nlohmann::json& object, const std::string& parent, const char* key) {
    auto found = object.find(key);
    // An explicit null counts as missing, so it reports KeyNotFound, not TypeMismatch. The
    // returned reference points into `object` and must not outlive it.
    if (found == object.end() || found->is_null())
        throw DecodingError(DecodingError::Kind::KeyNotFound, joinPath(parent, key), "required key is missing");
    return *found;
}

std::string requiredString(const nlohmann::json& object, const std::string& parent, const char* key) {
    const auto& value = requiredMember(object, parent, key);
    // Only the type is checked: an empty string is accepted, and a number is refused, not
    // converted.
    if (!value.is_string())
        throw DecodingError(DecodingError::Kind::TypeMismatch, joinPath(parent, key), "expected a string");
    return value.get<std::string>();
}

WorkflowValueObject requiredValueObject(const nlohmann::json& object, const std::string& parent, const char* key) {
    const auto& value = requiredMember(object, parent, key);
    requireObject(value, joinPath(parent, key));
    return workflowObjectFromJSON(value);
}

}  // namespace

nlohmann::json toJSON(const ScriptBlockExecutionContext& context) {
    // Starting from an explicit object makes an empty map come out as {}. A default JSON value
    // would be null, which the decoder rejects as a missing "previous_outputs".
    nlohmann::json previous = nlohmann::json::object();
    for (const auto& [step, text] : context.previousOutputs) previous[step] = text;
    return nlohmann::json{{"workflow_id", context.workflowID},     {"flow_name", context.flowName},
                          {"step_id", context.stepID},             {"block_id", context.blockID},
                          {"block_version", context.blockVersion}, {"bundle_root", context.bundleRoot},
                          {"staging_dir", context.stagingDirectory}, {"previous_outputs", previous}};
}

nlohmann::json toJSON(const ScriptBlockInputEnvelope& envelope) {
    return nlohmann::json{{"inputs", workflowObjectToJSON(envelope.inputs)}, {"context", toJSON(envelope.context)}};
}

nlohmann::json toJSON(const ScriptBlockOutputEnvelope& envelope) {
    nlohmann::json json{{"outputs", workflowObjectToJSON(envelope.outputs)}};
    // Without an audit the key is left out altogether. An audit that is present but empty is still
    // written, so the two cases stay distinct after a round trip.
    if (envelope.audit) json["audit"] = workflowObjectToJSON(*envelope.audit);
    return json;
}

ScriptBlockExecutionContext scriptBlockExecutionContextFromJSON(const nlohmann::json& json) {
    // The prefix is fixed, so error paths begin with "context" even when a context is decoded on
    // its own.
    const std::string path = "context";
    requireObject(json, path);
    ScriptBlockExecutionContext context;
    context.workflowID = requiredString(json, path, "workflow_id");
    context.flowName = requiredString(json, path, "flow_name");
    context.stepID = requiredString(json, path, "step_id");
    context.blockID = requiredString(json, path, "block_id");
    context.blockVersion = requiredString(json, path, "block_version");
    context.bundleRoot = requiredString(json, path, "bundle_root");
    context.stagingDirectory = requiredString(json, path, "staging_dir");
    const auto& previous = requiredMember(json, path, "previous_outputs");
    requireObject(previous, "context.previous_outputs");
    for (const auto& [step, text] : previous.items()) {
        // One entry that is not a string fails the whole decode, and its step name is added to the
        // path, as in "context.previous_outputs.fetch" for a step called "fetch".
        if (!text.is_string())
            throw DecodingError(DecodingError::Kind::TypeMismatch, "context.previous_outputs." + step,
                                "expected a string");
        context.previousOutputs.emplace(step, text.get<std::string>());
    }
    return context;
}

ScriptBlockInputEnvelope scriptBlockInputEnvelopeFromJSON(const nlohmann::json& json) {
    // Checked before any lookup, so an array or a bare string is reported as a type mismatch with
    // an empty path, not as a missing "inputs".
    requireObject(json, "");
    ScriptBlockInputEnvelope envelope;
    envelope.inputs = requiredValueObject(json, "", "inputs");
    envelope.context = scriptBlockExecutionContextFromJSON(requiredMember(json, "", "context"));
    return envelope;
}

ScriptBlockOutputEnvelope scriptBlockOutputEnvelopeFromJSON(const nlohmann::json& json) {
    requireObject(json, "");
    ScriptBlockOutputEnvelope envelope;
    envelope.outputs = requiredValueObject(json, "", "outputs");
    auto audit = json.find("audit");
    // The audit may be missing or null, but any other value has to be an object: "audit": 5 throws
    // instead of being ignored.
    if (audit != json.end() && !audit->is_null()) {
        requireObject(*audit, "audit");
        envelope.audit = workflowObjectFromJSON(*audit);
    }
    return envelope;
}

// dump() without an indent writes everything on one line. With its default settings it throws if a
// string is not valid UTF-8, so encoding can fail too.
std::string encodeJSON(const ScriptBlockInputEnvelope& envelope) { return toJSON(envelope).dump(); }
std::string encodeJSON(const ScriptBlockOutputEnvelope& envelope) { return toJSON(envelope).dump(); }

ScriptBlockInputEnvelope decodeScriptBlockInputEnvelope(std::string_view text) {
    // Errors from the parser pass through unchanged; the member checks start only once the whole
    // text has parsed.
    return scriptBlockInputEnvelopeFromJSON(JSONText::parse(text));
}

ScriptBlockOutputEnvelope decodeScriptBlockOutputEnvelope(std::string_view text) {
    return scriptBlockOutputEnvelopeFromJSON(JSONText::parse(text));
}

// nlohmann finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the records.
void to_json(nlohmann::json& json, const ScriptBlockExecutionContext& value) { json = toJSON(value); }
void from_json(const nlohmann::json& json, ScriptBlockExecutionContext& value) {
    // The assignment happens only after decoding has succeeded, so a throw leaves the caller's
    // `value` as it was. The two overloads below work the same way.
    value = scriptBlockExecutionContextFromJSON(json);
}
void to_json(nlohmann::json& json, const ScriptBlockInputEnvelope& value) { json = toJSON(value); }
void from_json(const nlohmann::json& json, ScriptBlockInputEnvelope& value) {
    value = scriptBlockInputEnvelopeFromJSON(json);
}
void to_json(nlohmann::json& json, const ScriptBlockOutputEnvelope& value) { json = toJSON(value); }
void from_json(const nlohmann::json& json, ScriptBlockOutputEnvelope& value) {
    value = scriptBlockOutputEnvelopeFromJSON(json);
}

}  // namespace vantrel
