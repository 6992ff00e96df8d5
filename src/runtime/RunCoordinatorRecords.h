#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/audit/AuditRecords.h"
#include "core/workflow/WorkflowDocument.h"
#include "runtime/ApprovalGate.h"
#include "runtime/EngineResults.h"
#include "runtime/RunRecords.h"
#include "runtime/RuntimeClock.h"

namespace vantrel {

// The sessions and audit runs the run coordinator builds itself (every other session comes from
// RunSessionBuilder). Pure functions over values; the clock readings are handed in.
namespace RunCoordinatorRecords {

// The line that stands for the run's start-up while the workflow's own steps are unknown.
LiveStep bootstrapStep();

// The error's own message; "Unknown error" for something that is not a std::exception.
std::string errorMessage(std::exception_ptr error);

// What a start refused because the document did not load says: "Workflow not found: <id>" when
// the workflow is not there, else the loader's own message.
std::string refusedLoadMessage(const std::string& flowID, std::exception_ptr loadError);
// What a start refused because a step type has no handler says.
std::string notRunnableMessage();

// The retry count of a new start: one more than the stored session's when that session failed
// and may be retried, else 0.
std::int64_t retryCount(const FlowRunSession* stored);

// A start that was refused before anything ran: named after `flowName`, the bootstrap line alone,
// not retryable.
FlowRunSession refusedStartSession(const std::string& flowID, const std::string& flowName, const std::string& trigger,
                                   std::int64_t totalMinutesSaved, const std::string& message,
                                   std::int64_t retryCount, RuntimeClock::WallTime now);

// A run that failed: the stored session moved to `failed` with the message, or, without one, a
// fresh session of the flow (trigger "Manual", the bootstrap line alone). Retryable either way.
FlowRunSession failedRunSession(const FlowRunSession* stored, const std::string& flowID, const std::string& message,
                                RuntimeClock::WallTime now);

// The "Failed" audit run of a failed session. A GenericScriptWorkflowFailure brings the engine's
// own facts (start, duration, timings and records up to the failing step, output folder);
// anything else records the session's running lines with the message and the error's type.
AuditRun failureAuditRun(const FlowRunSession& session, const FlowDefinition* workflow, const std::string& message,
                         std::exception_ptr error);

// The "Success" audit run of a run without approval gate.
AuditRun plainRunAuditRun(const GenericScriptWorkflowRunResult& result, const FlowDefinition& workflow,
                          const std::string& trigger);

// The rows a rejection records: the stored table when the session shows one, else the paused
// run's own proposals; every row unselected.
std::vector<ApprovalProposal> rejectedRows(const FlowRunSession& stored, const PreparedApprovalWorkflowRun& prepared);

// The "Rejected" audit run of a paused run whose proposals were all rejected: the steps before the
// gate, then the gate itself with 0 seconds and the rejection as its input and output.
AuditRun rejectedAuditRun(const PreparedApprovalWorkflowRun& prepared, const std::vector<ApprovalProposal>& rows,
                          RuntimeClock::WallTime now);

// The session of a rejection whose audit run could not be stored: the stored session, failed and
// retryable, its proposals kept.
FlowRunSession failedRejectionSession(const FlowRunSession& stored, const std::string& message);

}  // namespace RunCoordinatorRecords

}  // namespace vantrel
