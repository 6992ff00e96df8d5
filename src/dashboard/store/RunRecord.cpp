/*
 * Turns one finished audit run into the two forms the dashboard shows, one for a workflow's own
 * history and one for the audit log page. Both copy the run's fields and format its cost and
 * duration through DisplayFormat, so the same run reads alike in either place.
 */
#include "dashboard/store/RunRecord.h"

#include "dashboard/presentation/DisplayFormat.h"
#include "dashboard/presentation/WorkflowSymbol.h"

namespace vantrel {

RunRecord makeRunRecord(const AuditRun& run) {
    return RunRecord{
        .id = run.id,
        .timestamp = run.timestamp,
        .status = run.status,
        .trigger = run.trigger,
        .outputSummary = run.outputSummary,
        .minutesSaved = run.minutesSaved,
        .llmCost = DisplayFormat::dollars(run.llmCostUSD),
        .duration = DisplayFormat::seconds(run.durationSeconds),
        .outputFolder = run.outputFolder,
        .stepTimings = run.stepTimings,
        .stepRecords = run.stepRecords,
    };
}

AuditEntry makeAuditEntry(const AuditRun& run) {
    // The name is copied from the run, but the symbol is worked out from flowID at each
    // conversion.
    return AuditEntry{
        .id = run.id,
        .symbol = symbol(run.flowID),
        .flowName = run.flowName,
        .timestamp = run.timestamp,
        .trigger = run.trigger,
        .status = run.status,
        .output = run.outputSummary,
        .minutesSaved = run.minutesSaved,
        .llmCost = DisplayFormat::dollars(run.llmCostUSD),
        .duration = DisplayFormat::seconds(run.durationSeconds),
        .outputFolder = run.outputFolder,
        .stepTimings = run.stepTimings,
        .stepRecords = run.stepRecords,
    };
}

}  // namespace vantrel
