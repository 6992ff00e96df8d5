#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "core/scripts/ScriptEnvelopes.h"
#include "core/scripts/ScriptRuntime.h"
#include "core/workflow/BlockReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/StepDispatching.h"

// What an LLM step answers with when its model cannot be asked: a script of the workflow
// ("bundled_script") or a rule-based briefing of the context's articles ("news_briefing_summary").
// Both give the raw answer; the step shapes it like a model's and marks it as a fallback.
namespace vantrel {

// A bool as it is; a text, trimmed and lower-cased, as "true"/"yes"/"1" or "false"/"no"/"0".
// Anything else gives none.
std::optional<bool> boolValue(const WorkflowValue& value);

// The briefing of the context's "articles" (objects only; 8 key points, 10 entries) for its
// "date", headed by "fallback_headline_prefix" (default "News"). Cannot fail.
WorkflowValueObject fallbackNewsBriefing(const WorkflowValueObject& context, const FlowStep& step,
                                         const std::string& reason);

// "fallback_runtime" trimmed, "python" when it is no text; exactly "python" or "node", else
// WorkflowLoaderError "Unsupported fallback runtime <text> for step <id>".
ScriptRuntime fallbackRuntime(const FlowStep& step);
// "fallback_timeout_seconds" as a finite number of seconds, else 30.
double fallbackTimeoutSeconds(const FlowStep& step);
// The execution context the fallback script receives: the step's block as "<id>@<version>" when it
// parses so, else its text (or "fallback" without one) with an empty version.
ScriptBlockExecutionContext fallbackExecutionContext(const WorkflowStepRequest& request);

// Runs the step's "fallback_script" with the context and the reason as its inputs, after
// installing the workflow's script dependencies, and returns the "outputs" of what it printed.
// Failures: GenericNativeWorkflowError (missingFallbackScript), WorkflowLoaderError for the path
// and runtime, the installer's and the runner's errors, ScriptRunnerError (invalidJSONOutput).
WorkflowValueObject scriptFallbackOutputs(const WorkflowStepRequest& request, const WorkflowValueObject& context,
                                          const std::string& reason, std::stop_token stop);

}  // namespace vantrel
