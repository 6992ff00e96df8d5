/*
 * Turns a paused approval run into the record kept while it waits, and a resumed one into its
 * audit entry. makePreparedApprovalRun spreads the checkpoint over the record's fields and also
 * keeps it whole; makeFinalizedWorkflowRun later joins that record with the result of the second
 * half. Nothing is stored here: each function works on what it is handed.
 */
#include "runtime/ApprovalGate.h"

#include <utility>

#include "core/workflow/WorkflowLoader.h"
#include "environment/LocalCalendar.h"
#include "runtime/RunSupport.h"

namespace vantrel {

std::size_t approvalStepIndex(const FlowDefinition& workflow, const std::string& approvalStepID) {
    for (std::size_t index = 0; index < workflow.steps.size(); ++index) {
        if (workflow.steps[index].id == approvalStepID) return index;
    }
    throw WorkflowLoaderError::invalidResourcePath("Missing approval step " + approvalStepID);
}

PreparedApprovalWorkflowRun makePreparedApprovalRun(GenericWorkflowApprovalCheckpoint checkpoint, std::string trigger,
                                                    std::vector<ApprovalProposal> approvalItems,
                                                    std::optional<std::filesystem::path> outputFolder,
                                                    ClientProfileDocument clientProfile) {
    PreparedApprovalWorkflowRun prepared;
    prepared.workflow = checkpoint.workflow;
    prepared.approvalStepID = checkpoint.approvalStepID;
    prepared.approvalStepIndex = approvalStepIndex(checkpoint.workflow, checkpoint.approvalStepID);
    prepared.startedAt = checkpoint.startedAt;
    prepared.trigger = std::move(trigger);
    prepared.approvalItems = std::move(approvalItems);
    // The gate itself has no timing, so this order covers the steps that ran before it and the
    // cost is worked out over those.
    std::vector<std::string> stepOrder;
    for (const AuditStepTiming& timing : checkpoint.stepTimings) stepOrder.push_back(timing.stepID);
    prepared.llmCostUSD = llmCostUSD(checkpoint.stepOutputs, stepOrder);
    prepared.stepTimings = checkpoint.stepTimings;
    prepared.stepRecords = checkpoint.stepRecords;
    prepared.outputFolder = std::move(outputFolder);
    prepared.clientProfile = std::move(clientProfile);
    // Must stay the last use of the checkpoint: the fields above are copied from it, and it would
    // be emptied too early by a move further up.
    prepared.checkpoint = std::move(checkpoint);
    return prepared;
}

FinalizedWorkflowRun makeFinalizedWorkflowRun(const PreparedApprovalWorkflowRun& prepared,
                                              const GenericScriptWorkflowRunResult& result) {
    // Read before anything else is built, so a malformed file list throws before an audit run
    // exists.
    std::vector<std::filesystem::path> files;
    for (std::string& path : finalFiles(result)) files.emplace_back(std::move(path));

    std::optional<std::filesystem::path> outputFolder = prepared.outputFolder;
    if (result.outputFolder) outputFolder = std::filesystem::path(*result.outputFolder);

    std::int64_t minutesSaved = 0;
    if (prepared.workflow.roi && prepared.workflow.roi->replacesManualMinutesPerRun) {
        minutesSaved = *prepared.workflow.roi->replacesManualMinutesPerRun;
    }
    // Built while outputFolder is still intact, as the return below moves it away. A start without
    // a minute key is recorded as an empty text.
    AuditRun auditRun(UUID::random(), result.flowID, result.flowName,
                      LocalCalendar().minuteKey(prepared.startedAt).value_or(""), prepared.trigger, "Success",
                      result.outputSummary, minutesSaved, result.llmCostUSD, result.durationSeconds, result.stepTimings,
                      result.stepRecords,
                      outputFolder ? std::optional<std::string>(outputFolder->string()) : std::nullopt);
    return FinalizedWorkflowRun{std::move(auditRun), std::move(outputFolder), std::move(files)};
}

}  // namespace vantrel
