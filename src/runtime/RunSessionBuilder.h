#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/workflow/WorkflowDocument.h"
#include "runtime/ApprovalGate.h"
#include "runtime/EngineResults.h"
#include "runtime/RunRecords.h"
#include "runtime/RuntimeClock.h"

namespace vantrel {

// Builds every session the run screen shows, one function per phase of a run, and owns the texts
// of its header and step lines. Pure functions: they keep no state, never fail and read no clock
// but the one handed to the start of a new run.
namespace RunSessionBuilder {

// A run has just started: every step pending but the first, which shows some progress.
FlowRunSession makeGenericScriptRunningSession(const FlowDefinition& workflow, std::int64_t totalMinutesSaved,
                                               const std::string& trigger, const RuntimeClock& clock);

// A progress report of a running session. Only the latest finished step shows its duration.
FlowRunSession applyGenericScriptProgress(const FlowRunSession& session,
                                          const GenericScriptWorkflowProgress& progress);
// The same, in place. `previousStep` is the step of the report this session was last brought up to
// date with (nothing: none, or unknown); only the lines between it and the new step change, so a
// run that reports in order pays the same per report whatever its length.
void applyGenericScriptProgressInPlace(FlowRunSession& session, const GenericScriptWorkflowProgress& progress,
                                       std::optional<std::size_t> previousStep);

// A run without approval gate went through all its steps.
FlowRunSession makeGenericScriptCompletedSession(const GenericScriptWorkflowRunResult& result,
                                                 std::int64_t totalMinutesSaved, std::int64_t minutesSaved,
                                                 const std::string& trigger);

// A run stopped at its approval gate; the next advance opens the proposals table.
FlowRunSession makeApprovalWaitingSession(const PreparedApprovalWorkflowRun& prepared,
                                          std::int64_t totalMinutesSaved);
// The proposals table of a paused run.
FlowRunSession makeApprovalSession(const PreparedApprovalWorkflowRun& prepared, std::int64_t totalMinutesSaved);
// The approved proposals are being filed by the steps after the gate.
FlowRunSession makeFilingSession(const PreparedApprovalWorkflowRun& prepared, std::int64_t totalMinutesSaved);
// An approval run was filed or rejected and its audit run recorded.
FlowRunSession makeCompletedSession(const FinalizedWorkflowRun& finalized, std::int64_t totalMinutesSaved);

// Shared with the coordinator's failed sessions.
// "yyyy-MM-dd HH:mm" in local time (Gregorian, ASCII digits); empty for a moment the C library
// cannot represent.
std::string timestamp(RuntimeClock::WallTime moment);
// "$" and the amount with two decimals, whatever the process locale: "$0.00".
std::string costText(double amountUSD);

}  // namespace RunSessionBuilder

}  // namespace vantrel
