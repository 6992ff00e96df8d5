/*
 * Runs a step's script and turns what it prints into the step's result. Both entry points take the
 * same path: settle runtime, entry point and time-out, install dependencies, build a JSON input,
 * run the script, read its standard output. They part at the last stage: the block path throws
 * unless the output decodes as an envelope with declared outputs, while the other path keeps the
 * text as it is and takes outputs from it only when it is a JSON object. No state is kept here
 * between calls; what a run needs comes in with the request.
 */
#include "runtime/steps/ScriptSteps.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/base/DecodingError.h"
#include "core/base/Text.h"
#include "core/scripts/ScriptEnvelopes.h"
#include "core/scripts/ScriptRunner.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/AuditPayloadEncoder.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/RunSupport.h"
#include "runtime/StepInputs.h"
#include "runtime/StrictJSON.h"

namespace vantrel {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view timeoutKey = "timeout_seconds";
// Stands in for the output in the decoding error, so that the message is not blank when there was
// no text to quote.
constexpr std::string_view emptyOutputMarker = "<empty stdout>";

// Seconds that a deadline can be computed from; NaN and infinity read as no value at all.
std::optional<double> finiteSeconds(std::optional<double> seconds) {
    if (seconds && std::isfinite(*seconds)) return seconds;
    return std::nullopt;
}

// A missing map, a missing key and an unusable value all give the same empty result, which lets
// the caller simply move on to its next source.
std::optional<double> secondsUnder(const std::optional<WorkflowValueObject>& map) {
    if (!map) return std::nullopt;
    const auto found = map->find(std::string(timeoutKey));
    if (found == map->end()) return std::nullopt;
    return finiteSeconds(timeIntervalValue(found->second));
}

// Script output is text only when it is UTF-8; anything else reads as nothing.
std::string utf8Text(const std::string& bytes) { return Text::isValidUTF8(bytes) ? bytes : std::string(); }

// The workflow's dependency folder for the runtime, created when missing: where its scripts run.
fs::path dependencyDirectory(const std::string& workflowID, ScriptRuntime runtime) {
    // Any runtime other than python gets the node folder.
    const fs::path folder = runtime == ScriptRuntime::python ? AppSupportPaths::pythonDependenciesDirectory(workflowID)
                                                             : AppSupportPaths::nodeDependenciesDirectory(workflowID);
    // Does nothing when the folder exists; a folder that cannot be created throws here, before the
    // script starts.
    fs::create_directories(folder);
    return folder;
}

void installDependencies(const WorkflowStepRequest& request, ScriptRuntime runtime, std::stop_token stop) {
    // The report only says what was done; a failure is what matters, and it ends the step.
    request.services.dependencyInstaller->installDependenciesIfNeeded(request.workflow.id, runtime,
                                                                      request.services.bundle, std::move(stop));
}

ScriptResult runScript(const WorkflowStepRequest& request, ScriptRuntime runtime, const std::string& entrypoint,
                       double timeoutSeconds, std::string input, std::stop_token stop) {
    ScriptInvocation invocation;
    invocation.workflowID = request.workflow.id;
    invocation.spec = ScriptSpec{runtime, entrypoint, timeoutSeconds};
    invocation.inputJSON = std::move(input);
    invocation.environment =
        runtimeEnvironment(request.workflow.id, request.step, runtime, request.settings, request.clientProfile,
                           request.environmentOverrides, *request.services.routeResolver);
    // The folder is settled after the environment, so when both would fail it is the environment's
    // error that is reported.
    invocation.workingDirectory = dependencyDirectory(request.workflow.id, runtime);
    return request.services.runner->run(invocation, std::move(stop));
}

ScriptBlockExecutionContext blockExecutionContext(const WorkflowStepRequest& request,
                                                  const WorkflowBlockResolution& resolution) {
    ScriptBlockExecutionContext context;
    context.workflowID = request.workflow.id;
    context.flowName = request.workflow.name;
    context.stepID = request.step.id;
    context.blockID = resolution.reference.id;
    context.blockVersion = resolution.reference.version;
    context.bundleRoot = request.reference.directoryURL.string();
    context.stagingDirectory = request.stagingDirectory.string();
    // A step that left no text still appears, with "" as its text, so the script can see that the
    // key exists but cannot tell missing text from empty text.
    for (const auto& [stepID, text] : request.previousOutputs) context.previousOutputs.emplace(stepID, text.value_or(""));
    return context;
}

// Text that does not parse and JSON that is no envelope end in the same error. The underlying
// reason is dropped and the output itself is carried instead. Output that was not UTF-8 arrives
// here already emptied, so it is reported with the marker.
ScriptBlockOutputEnvelope decodeBlockOutput(const std::string& standardOutput) {
    try {
        return scriptBlockOutputEnvelopeFromJSON(detail::parseScriptOutput(standardOutput));
    } catch (const std::exception&) {
        throw ScriptRunnerError::invalidJSONOutput(standardOutput.empty() ? std::string(emptyOutputMarker)
                                                                          : standardOutput);
    }
}

// Every output the script returned must be one its block declares. std::map hands the keys over
// in code-point order, so of several strays the same one is always reported.
void requireDeclaredOutputs(const WorkflowValueObject& outputs, const BlockDefinition& block, const FlowStep& step) {
    for (const auto& [name, value] : outputs) {
        // Only undeclared names are refused; a declared output that the script left out passes
        // this check.
        if (!block.outputs.contains(name)) throw WorkflowBlockValidationError::unknownOutput(step.id, block.id, name);
    }
}

// The outputs of a "script-run" script: its output when that is one JSON object, else none.
WorkflowValueObject legacyOutputs(const std::string& standardOutput) {
    if (Text::isBlank(standardOutput)) return {};
    try {
        const nlohmann::json parsed = detail::parseScriptOutput(standardOutput);
        // Valid JSON of another kind is no failure: [1, 2] gives no outputs, while {"a": 1} gives
        // one output named "a".
        if (!parsed.is_object()) return {};
        WorkflowValue value = WorkflowValue::fromJSON(parsed);
        return value.asObject();
    } catch (const std::exception&) {
        return {};
    }
}

// Takes both JSON types. Converting an ordered object to nlohmann::json sorts its keys, so a
// GenericScriptInput payload reaches the encoder with "previous_outputs" ahead of "step_id",
// unlike the text the script reads.
template <class JSON>
std::optional<std::string> auditText(const JSON& payload) {
    try {
        return AuditPayloadEncoder::encode(nlohmann::json(payload));
    } catch (const std::exception&) {
        return std::nullopt;  // the step goes on without an audit input
    }
}

}  // namespace

nlohmann::ordered_json GenericScriptInput::toJSON() const {
    // The ordered type keeps keys as inserted; a plain nlohmann::json would sort them. The entries
    // inside "previous_outputs" follow the map, sorted by step ID.
    nlohmann::ordered_json json;
    json["flow_id"] = flowID;
    json["flow_name"] = flowName;
    json["step_id"] = stepID;
    json["previous_outputs"] = previousOutputs;
    return json;
}

GenericScriptInput GenericScriptInput::fromJSON(const nlohmann::json& json) {
    StrictJSON::requireObject(json, "");
    GenericScriptInput input;
    input.flowID = StrictJSON::requiredText(json, "flow_id", "");
    input.flowName = StrictJSON::requiredText(json, "flow_name", "");
    input.stepID = StrictJSON::requiredText(json, "step_id", "");
    // Looked up by hand because the value is an object, not a text. Its absence is an error,
    // whereas an empty object is accepted.
    const auto outputs = json.find("previous_outputs");
    if (outputs == json.end())
        throw DecodingError(DecodingError::Kind::KeyNotFound, "previous_outputs", "Missing key previous_outputs");
    StrictJSON::requireObject(*outputs, "previous_outputs");
    for (const auto& [stepID, text] : outputs->items()) {
        // The path includes the step ID, so the error points at the one entry that is not a text.
        const std::string path = StrictJSON::keyPath("previous_outputs", stepID);
        if (!text.is_string()) throw DecodingError(DecodingError::Kind::TypeMismatch, path, "Expected a text");
        input.previousOutputs.emplace(stepID, text.get<std::string>());
    }
    return input;
}

// An unusable value never ends the search. With NaN in the block's execution, 30 in the config and
// 90 in the action, the result is 30; without the config's 30 it would be 90.
double scriptStepTimeoutSeconds(const std::optional<BlockExecutionDefinition>& execution, const FlowStep& step) {
    if (execution) {
        if (const auto seconds = finiteSeconds(execution->timeoutSeconds)) return *seconds;
    }
    if (const auto seconds = secondsUnder(step.config)) return *seconds;
    if (const auto seconds = secondsUnder(step.action)) return *seconds;
    return defaultScriptTimeoutSeconds;
}

GenericScriptStepRunResult runScriptBlockStep(const WorkflowStepRequest& request,
                                              const WorkflowBlockResolution& resolution, std::stop_token stop) {
    const FlowStep& step = request.step;
    const std::optional<BlockExecutionDefinition>& execution = resolution.definition.execution;
    const ScriptRuntime runtime = scriptRuntime(execution, step);
    const std::string entrypoint = scriptEntrypoint(execution, step);
    // Runtime, entry point and time-out are read before anything is installed, so a step that
    // fails on them costs no installation.
    const double timeoutSeconds = scriptStepTimeoutSeconds(execution, step);

    // Before the inputs: a step whose references fail has still brought its dependencies up to date.
    installDependencies(request, runtime, stop);

    ScriptBlockInputEnvelope envelope;
    // A step without inputs is treated as one with an empty map.
    envelope.inputs = resolvedInputs(step.inputs.value_or(WorkflowValueObject{}), request.stepOutputs);
    envelope.context = blockExecutionContext(request, resolution);
    // Built once and used twice: encoded as the script's input below, and again for the audit
    // input after the run.
    const nlohmann::json envelopeJSON = toJSON(envelope);

    const ScriptResult run =
        runScript(request, runtime, entrypoint, timeoutSeconds, EngineJSONEncoder::encode(envelopeJSON), std::move(stop));
    const std::string standardOutput = utf8Text(run.standardOutput);

    ScriptBlockOutputEnvelope output = decodeBlockOutput(standardOutput);
    requireDeclaredOutputs(output.outputs, resolution.definition, step);
    // Encoded before the outputs are moved into the result further down; this order must stay.
    // This text, not what the script printed, becomes both stdout and the previous output of the
    // result.
    const SharedText outputsText(EngineJSONEncoder::encode(output.outputs));

    GenericScriptStepRunResult result;
    result.stdout = *outputsText;
    result.stderr = utf8Text(run.standardError);
    result.previousOutput = outputsText;
    result.outputs = std::move(output.outputs);
    result.inputJSON = auditText(envelopeJSON);
    // Keeps the whole text the script printed, where stdout above holds only the outputs taken
    // from it.
    result.outputJSON = standardOutput.empty() ? outputsText : SharedText(standardOutput);
    result.duration = run.duration;
    return result;
}

GenericScriptStepRunResult runScriptRunStep(const WorkflowStepRequest& request, std::stop_token stop) {
    const FlowStep& step = request.step;
    const ScriptRuntime runtime = scriptRuntime(step);
    const std::string entrypoint = scriptEntrypoint(step);
    // There is no block execution to consult, so the step's config, its action or the default
    // decides.
    const double timeoutSeconds = scriptStepTimeoutSeconds(std::nullopt, step);

    installDependencies(request, runtime, stop);

    std::map<std::string, std::string> previousOutputs;
    for (const auto& [stepID, text] : request.previousOutputs) previousOutputs.emplace(stepID, text.value_or(""));
    const GenericScriptInput input{request.workflow.id, request.workflow.name, step.id, std::move(previousOutputs)};
    const nlohmann::ordered_json inputJSON = input.toJSON();
    // Written on one line. Previous outputs may hold bytes that are not UTF-8; the replace handler
    // puts U+FFFD in their place, where the default handler would throw and end the step.
    const ScriptResult run = runScript(request, runtime, entrypoint, timeoutSeconds,
                                       inputJSON.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                                       std::move(stop));
    const SharedText standardOutput(utf8Text(run.standardOutput));

    GenericScriptStepRunResult result;
    result.stdout = *standardOutput;
    result.stderr = utf8Text(run.standardError);
    // Passed on exactly as printed, even when it is not JSON and the outputs below are therefore
    // empty.
    result.previousOutput = standardOutput;
    result.outputs = legacyOutputs(*standardOutput);
    result.inputJSON = auditText(inputJSON);
    // Left unset when there is no text, which includes output dropped for not being UTF-8. When
    // set, it need not be valid JSON despite its name.
    if (!standardOutput->empty()) result.outputJSON = standardOutput;
    result.duration = run.duration;
    return result;
}

}  // namespace vantrel
