#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/audit/AuditRecords.h"
#include "core/profile/ClientProfile.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/EngineResults.h"
#include "runtime/RunRecords.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepDispatching.h"

namespace vantrel {

// A run paused at its first batch-approval step: everything the first half produced. The engine
// keeps nothing of a paused run; this value, in the caller's keeping, is the whole state. The gate
// step itself has no timing, record or outputs here.
struct GenericWorkflowApprovalCheckpoint {
    FlowDefinition workflow;  // as the first half loaded it
    std::string flowID;       // the definition's own id; the second half loads the workflow by it
    std::string flowName;
    std::string approvalStepID;
    WorkflowValueObject approvalInputs;  // the gate's inputs, references resolved
    RuntimeClock::WallTime startedAt;
    std::filesystem::path stagingDirectory;  // made by the first half, used again by the second
    PreviousOutputsByStep previousOutputs;
    StepOutputsByStep stepOutputs;
    std::vector<AuditStepTiming> stepTimings;
    std::vector<AuditStepRecord> stepRecords;
    std::vector<SharedText> stdoutParts;  // trimmed, non-empty, in step order
    std::vector<std::string> stderrParts;
};

// A paused run as the run coordinator keeps it, one per workflow.
struct PreparedApprovalWorkflowRun {
    FlowDefinition workflow;
    std::string approvalStepID;
    std::size_t approvalStepIndex = 0;
    RuntimeClock::WallTime startedAt;
    std::string trigger;  // "Manual", "Schedule" ...
    std::vector<ApprovalProposal> approvalItems;
    double llmCostUSD = 0;  // of the steps before the gate
    std::vector<AuditStepTiming> stepTimings;
    std::vector<AuditStepRecord> stepRecords;
    std::optional<std::filesystem::path> outputFolder;
    ClientProfileDocument clientProfile;  // the second half runs with this profile
    GenericWorkflowApprovalCheckpoint checkpoint;
};

// The outcome of a resumed approval run.
struct FinalizedWorkflowRun {
    AuditRun auditRun;  // status "Success"
    std::optional<std::filesystem::path> outputFolder;
    std::vector<std::filesystem::path> finalFiles;
};

// The position of the first step with this id; WorkflowLoaderError (invalidResourcePath)
// "Missing approval step <id>" when there is none.
std::size_t approvalStepIndex(const FlowDefinition& workflow, const std::string& approvalStepID);

// The paused run kept for a checkpoint: the checkpoint's own fields, the gate's position, the LLM
// cost of the steps before the gate, and what the caller worked out (trigger, the table's
// proposals, the output folder, the run's profile).
PreparedApprovalWorkflowRun makePreparedApprovalRun(GenericWorkflowApprovalCheckpoint checkpoint, std::string trigger,
                                                    std::vector<ApprovalProposal> approvalItems,
                                                    std::optional<std::filesystem::path> outputFolder,
                                                    ClientProfileDocument clientProfile);

// The finished run: its "Success" audit run (a new id; the result's flow, summary, duration,
// timings and records; the prepared run's start as "yyyy-MM-dd HH:mm" local time and trigger; the
// workflow's minutes per run, else 0; the whole run's LLM cost), the result's output folder, else
// the prepared run's, and the result's final files. Throws when final_files is not a list of texts.
FinalizedWorkflowRun makeFinalizedWorkflowRun(const PreparedApprovalWorkflowRun& prepared,
                                              const GenericScriptWorkflowRunResult& result);

}  // namespace vantrel
