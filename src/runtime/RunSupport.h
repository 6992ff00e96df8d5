#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripts/ScriptRuntime.h"
#include "core/workflow/BlockManifest.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/EngineResults.h"
#include "runtime/RunRecords.h"
#include "runtime/RuntimeClock.h"

namespace vantrel {

// ---- Staging.

// A fresh folder <data root>/staging/generic/<workflow id>/<new UUID> for one run, created with
// its parents. The workflow id must be one safe path component (PathError otherwise, before
// anything is made); file-system failures pass through.
std::filesystem::path makeGenericStagingDirectory(const std::string& workflowID);

// Removes the staging folders that runs left behind when their process was killed: every
// <data root>/staging/generic/<workflow id>/<run> except one that holds, or lies inside, a folder
// of `keep` (folders of live runs or runs paused at their gate, and recorded output folders).
// Workflow folders left empty go too. Best effort: nothing here throws.
void removeLeftoverStagingDirectories(const std::vector<std::filesystem::path>& keep);

// ---- Which script a step runs, and on which runtime. Failures are WorkflowLoaderError
// (invalidResourcePath) with the whole message.

// A block's runtime text, trimmed: "python"/"managed_runtime.python" or "node"/"managed_runtime.node".
std::optional<ScriptRuntime> scriptRuntimeFromBlockRuntime(std::string_view blockRuntime);
// The block's runtime when it names one ("Unsupported block runtime <text> for step <id>" for an
// unknown one), else the step's own.
ScriptRuntime scriptRuntime(const std::optional<BlockExecutionDefinition>& execution, const FlowStep& step);
// The text under "runtime" in the step's config, else in its action; exactly "python" or "node"
// ("Missing runtime for step <id>" otherwise). A config text decides even when it is unknown.
ScriptRuntime scriptRuntime(const FlowStep& step);
// The block's entrypoint, trimmed, when not blank; else the step's own.
std::string scriptEntrypoint(const std::optional<BlockExecutionDefinition>& execution, const FlowStep& step);
// The text under "entrypoint" in the step's config, else in its action, as written
// ("Missing entrypoint for step <id>" without one).
std::string scriptEntrypoint(const FlowStep& step);

// A value read as seconds: an int or a double as it is, a text that is wholly a floating-point
// number in the C locale (no surrounding space; a sign, an exponent, "inf" and "nan" accepted);
// anything else gives none.
std::optional<double> timeIntervalValue(const WorkflowValue& value);

// ---- Run figures.

// The batch-approval step's result: audit input "approved_count", output "approved_table" (the
// proposals' JSON rows in the order given), as a built-in step result of about zero duration.
GenericScriptStepRunResult approvalStepResult(const std::vector<ApprovalProposal>& approvedItems,
                                              const RuntimeClock& clock);

// The LLM cost of a run: the sum of every step's "llm_cost_usd" output that reads as a finite
// number above zero (an int, a double, or a numeric text after trimming), added in the order of
// `stepOrder`; steps missing from `stepOrder` follow in id order. A figure that would make the sum
// infinite is left out. 0 when no step reports one.
double llmCostUSD(const StepOutputsByStep& stepOutputs, const std::vector<std::string>& stepOrder = {});

// The "final_files" list of the last non-empty JSON object line of a run's standard output that
// has one; an empty list when no line does. Throws DecodingError when that value is not a list of
// texts.
std::vector<std::string> finalFiles(std::string_view standardOutput);
std::vector<std::string> finalFiles(const GenericScriptWorkflowRunResult& result);

}  // namespace vantrel
