#pragma once

#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>

#include "runtime/EngineResults.h"
#include "runtime/StepDispatching.h"

namespace vantrel {

// The engine's step dispatch. A step whose block runs a script runs that script, whatever its
// type; any other step goes by its type (exact, with case): "script-run" runs the script the step
// names, each built-in type its handler, "batch-approval" asks for approval
// (GenericWorkflowStepError::approvalRequired) and any other type has no handler
// (ExecutionEngineError::missingHandler). Results and errors of the paths pass through unchanged.
// Stateless: one instance serves every run at once.
class StepDispatch final : public StepDispatching {
public:
    using Handler = std::function<GenericScriptStepRunResult(const WorkflowStepRequest&, std::stop_token)>;

    GenericScriptStepRunResult runWorkflowStep(const WorkflowStepRequest& request,
                                               std::stop_token stop) const override;

    // The built-in handlers by step type ("script-run" and "batch-approval" are not among them).
    static const std::map<std::string, Handler, std::less<>>& handlers();
};

}  // namespace vantrel
