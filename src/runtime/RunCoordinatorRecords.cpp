/*
 * Builds the sessions and audit runs for starts that are refused, runs that fail, runs that finish
 * without a gate and proposals that are rejected. Control usually goes from a caught error to its
 * text, from the text to a failed session, and from that session to a "Failed" audit run; a
 * rejection first settles its rows and then records them. The functions keep no state between
 * calls and work on copies, so the stored session and the paused run passed in stay unchanged.
 * What they write into a session matters later: the stage and the retryable flag set here decide
 * the count that retryCount gives the next start.
 */
#include "runtime/RunCoordinatorRecords.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "core/base/FileSystem.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/RunSessionBuilder.h"

namespace vantrel::RunCoordinatorRecords {

namespace {

// Used both as the gate step's output and as the run's summary, so the two texts in one audit run
// agree.
const std::string kRejectedSummary = "All proposals rejected; no files written.";

// A workflow without roi, or whose roi leaves the minutes unset, counts as 0.
std::int64_t runMinutes(const FlowDefinition& workflow) {
    return workflow.roi ? workflow.roi->replacesManualMinutesPerRun.value_or(0) : 0;
}

// The part both kinds of failure share. Duration, timings, records and output folder are left for
// failureAuditRun to fill in, as far as it knows them.
AuditRun failedRun(std::string flowID, std::string flowName, std::string timestamp, std::string trigger,
                   const std::string& message) {
    AuditRun run(UUID::random());
    run.flowID = std::move(flowID);
    run.flowName = std::move(flowName);
    run.timestamp = std::move(timestamp);
    run.trigger = std::move(trigger);
    run.status = "Failed";
    run.outputSummary = "Failed: " + message;
    return run;
}

}  // namespace

LiveStep bootstrapStep() {
    return LiveStep{"bootstrap", "Initialize runtime", "Loading workflow, runtime path, and dependency cache",
                    StepAccent::deterministic, LiveStepState::running(0.35)};
}

// An exception_ptr can only be inspected by rethrowing it. The null check must come first, because
// rethrowing a null pointer is undefined behaviour.
std::string errorMessage(std::exception_ptr error) {
    if (!error) return "Unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stay above the general one
        // or this text would never be used.
        return "Ran out of memory: the data this run received is too large to work with.";
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "Unknown error";
    }
}

// A null loadError throws nothing, leaves the try block and ends at the last return, which reads
// the same as a missing workflow.
std::string refusedLoadMessage(const std::string& flowID, std::exception_ptr loadError) {
    try {
        if (loadError) std::rethrow_exception(loadError);
    } catch (const WorkflowLoaderError& error) {
        if (error.kind() == WorkflowLoaderError::Kind::WorkflowNotFound) return "Workflow not found: " + flowID;
        return error.what();
    } catch (...) {
        return errorMessage(std::current_exception());
    }
    return "Workflow not found: " + flowID;
}

std::string notRunnableMessage() {
    return "This workflow isn't wired into the generic runner or has no runnable blocks.";
}

// A stored session that failed as retryable with count 2 gives 3. No stored session, another stage
// or a refused start gives 0, so the chain of retries begins again.
std::int64_t retryCount(const FlowRunSession* stored) {
    if (stored && stored->stage == RunStage::failed && stored->isRetryable) return stored->retryCount + 1;
    return 0;
}

FlowRunSession refusedStartSession(const std::string& flowID, const std::string& flowName, const std::string& trigger,
                                   std::int64_t totalMinutesSaved, const std::string& message,
                                   std::int64_t retryCount, RuntimeClock::WallTime now) {
    FlowRunSession session;
    session.flowID = flowID;
    session.flowName = flowName;
    session.trigger = trigger;
    session.startedAt = RunSessionBuilder::timestamp(now);
    session.stage = RunStage::failed;
    session.subtitle = "Run failed";
    session.liveSteps = {bootstrapStep()};
    session.resultTotalMinutes = totalMinutesSaved;
    session.resultCost = RunSessionBuilder::costText(0);
    session.failureMessage = message;
    session.retryCount = retryCount;
    // Because of this flag retryCount returns 0 for the next start, even if this session carried a
    // higher count.
    session.isRetryable = false;
    return session;
}

FlowRunSession failedRunSession(const FlowRunSession* stored, const std::string& flowID, const std::string& message,
                                RuntimeClock::WallTime now) {
    FlowRunSession session;
    if (stored) {
        // The whole session is copied, so its start time, live steps, proposals and retry count
        // survive the failure; only the four fields set after the branch change.
        session = *stored;
    } else {
        session.flowID = flowID;
        // No workflow is passed in here, so the id has to serve as the name too.
        session.flowName = flowID;
        session.trigger = "Manual";
        session.startedAt = RunSessionBuilder::timestamp(now);
        session.liveSteps = {bootstrapStep()};
        session.resultCost = RunSessionBuilder::costText(0);
        session.retryCount = 0;
    }
    session.stage = RunStage::failed;
    session.subtitle = "Run failed";
    session.failureMessage = message;
    session.isRetryable = true;
    return session;
}

AuditRun failureAuditRun(const FlowRunSession& session, const FlowDefinition* workflow, const std::string& message,
                         std::exception_ptr error) {
    // Rethrowing picks the source of the facts by the error's type. A null error throws nothing
    // and takes the same path as an unrelated error, to the session's own lines.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const GenericScriptWorkflowFailure& failure) {
        AuditRun run = failedRun(failure.flowID(), failure.flowName(), RunSessionBuilder::timestamp(failure.startedAt()),
                                 session.trigger, message);
        run.durationSeconds = failure.durationSeconds();
        run.stepTimings = failure.stepTimings();
        run.stepRecords = failure.stepRecords();
        run.outputFolder = failure.outputFolder();
        return run;
    } catch (...) {
        // Any other error: the session's own lines tell where the run was.
    }
    // Without a workflow the id and name come from the session. No duration or output folder is
    // set on this path.
    AuditRun run = failedRun(workflow ? workflow->id : session.flowID, workflow ? workflow->name : session.flowName,
                             session.startedAt, session.trigger, message);
    run.stepTimings = stepTimings(session.liveSteps);
    run.stepRecords = stepRecords(session.liveSteps, message, error);
    return run;
}

AuditRun plainRunAuditRun(const GenericScriptWorkflowRunResult& result, const FlowDefinition& workflow,
                          const std::string& trigger) {
    return AuditRun(UUID::random(), result.flowID, result.flowName, RunSessionBuilder::timestamp(result.startedAt),
                    trigger, "Success", result.outputSummary, runMinutes(workflow), result.llmCostUSD,
                    result.durationSeconds, result.stepTimings, result.stepRecords, result.outputFolder);
}

std::vector<ApprovalProposal> rejectedRows(const FlowRunSession& stored, const PreparedApprovalWorkflowRun& prepared) {
    // Both sources are const, so this makes a copy and unselecting the rows leaves the originals
    // as they were. If both tables are empty, the result is empty too.
    std::vector<ApprovalProposal> rows = stored.approvalItems.empty() ? prepared.approvalItems : stored.approvalItems;
    for (ApprovalProposal& row : rows) row.isSelected = false;
    return rows;
}

AuditRun rejectedAuditRun(const PreparedApprovalWorkflowRun& prepared, const std::vector<ApprovalProposal>& rows,
                          RuntimeClock::WallTime now) {
    const auto& steps = prepared.workflow.steps;
    // The index is checked against the step list, so one past its end gives the title "Approval"
    // instead of reading out of bounds.
    const std::string gateTitle =
        prepared.approvalStepIndex < steps.size() ? steps[prepared.approvalStepIndex].name : "Approval";
    const auto count = static_cast<std::int64_t>(rows.size());
    // Three rejected rows give 3, 0, 3 followed by the rows themselves.
    const ApprovalRejectionAuditInput input{count, 0, count, rows};
    const ApprovalRejectionAuditOutput output{"rejected", kRejectedSummary};

    // The gate goes last in both lists, under the same id and title, which keeps its timing and
    // its record matched.
    std::vector<AuditStepTiming> timings = prepared.stepTimings;
    timings.push_back(AuditStepTiming{prepared.approvalStepID, gateTitle, 0});
    std::vector<AuditStepRecord> records = prepared.stepRecords;
    records.push_back(AuditStepRecord{prepared.approvalStepID, gateTitle, input.encoded(), output.encoded(), std::nullopt});

    std::optional<std::string> outputFolder;
    if (prepared.outputFolder) outputFolder = prepared.outputFolder->string();
    // Wall time from the first start: the pause counts. A clock set back gives 0.
    const double duration = std::max(0.0, secondsBetween(prepared.startedAt, now));
    // The 0 after the summary stands where plainRunAuditRun passes the workflow's minutes, so a
    // rejected run is credited with none, while the cost already spent is still recorded.
    return AuditRun(UUID::random(), prepared.workflow.id, prepared.workflow.name,
                    RunSessionBuilder::timestamp(prepared.startedAt), prepared.trigger, "Rejected", kRejectedSummary,
                    0, prepared.llmCostUSD, duration, std::move(timings), std::move(records), std::move(outputFolder));
}

FlowRunSession failedRejectionSession(const FlowRunSession& stored, const std::string& message) {
    FlowRunSession session = stored;
    session.stage = RunStage::failed;
    session.subtitle = "Run failed";
    session.failureMessage = message;
    // Starting the flow again after this counts as a retry, so retryCount returns one more than
    // this session's count.
    session.isRetryable = true;
    return session;
}

}  // namespace vantrel::RunCoordinatorRecords
