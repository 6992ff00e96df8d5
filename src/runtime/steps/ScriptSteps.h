#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/workflow/BlockManifest.h"
#include "core/workflow/BlockRegistry.h"
#include "core/workflow/WorkflowDocument.h"
#include "runtime/EngineResults.h"
#include "runtime/StepDispatching.h"

// The two ways a step runs a workflow script:
//   a script block: the step names a block whose execution is a script; the script gets the
//     block's input envelope (the step's resolved inputs and where it runs) on standard input
//     and must print one output envelope whose outputs the block declares;
//   a "script-run" step of the older kind: the step itself names runtime and entry point; the
//     script gets a small object (GenericScriptInput) and may print a JSON object of outputs, or
//     anything else, which then gives no outputs.
// Either way the workflow's script dependencies are installed first when missing or stale, and
// the script runs in the workflow's dependency folder with the script environment. The run's
// stop token reaches the installer and the script.
namespace vantrel {

// What a "script-run" script reads on standard input.
struct GenericScriptInput {
    std::string flowID;                                   // "flow_id"
    std::string flowName;                                 // "flow_name"
    std::string stepID;                                   // "step_id"
    std::map<std::string, std::string> previousOutputs;  // "previous_outputs"

    // The four keys in this order.
    nlohmann::ordered_json toJSON() const;
    // Every key required, of its type; throws DecodingError.
    static GenericScriptInput fromJSON(const nlohmann::json& json);

    friend bool operator==(const GenericScriptInput&, const GenericScriptInput&) = default;
};

inline constexpr double defaultScriptTimeoutSeconds = 60;

// The first of: the block execution's time-out, the step config's "timeout_seconds", the step
// action's "timeout_seconds" (each read as seconds, see timeIntervalValue), 60. A value that is
// not a number, or is NaN or infinite, counts as absent; zero and negative values are kept (the
// script then times out at once).
double scriptStepTimeoutSeconds(const std::optional<BlockExecutionDefinition>& execution, const FlowStep& step);

// Runs the step's script block. Failures, in the order they can happen: runtime or entry point
// (WorkflowLoaderError), dependency installation, input references (WorkflowLoaderError), the
// dependency folder, the runner's errors, output that is no output envelope
// (ScriptRunnerError::invalidJSONOutput with the output or "<empty stdout>"), and an output the
// block does not declare (WorkflowBlockValidationError::unknownOutput, the first in key order).
GenericScriptStepRunResult runScriptBlockStep(const WorkflowStepRequest& request,
                                              const WorkflowBlockResolution& resolution, std::stop_token stop);

// Runs a "script-run" step that names no script block. Its inputs are not used.
GenericScriptStepRunResult runScriptRunStep(const WorkflowStepRequest& request, std::stop_token stop);

}  // namespace vantrel
