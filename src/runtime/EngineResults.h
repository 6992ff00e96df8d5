#pragma once

#include "core/audit/AuditRecords.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/RuntimeClock.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {

// What one step hands back to the engine.
struct GenericScriptStepRunResult {
    std::string stdout;          // added to the run's standard-output record
    std::string stderr;          // added to the run's standard-error record
    // What later script steps receive as this step's earlier output. It and the audit output are
    // often one text, and then one buffer: a step's output can be large (a mail body per row).
    SharedText previousOutput;
    WorkflowValueObject outputs;  // named outputs, reachable from later steps' inputs
    std::optional<std::string> inputJSON;  // audit input; absent when it could not be encoded
    SharedText outputJSON;                 // audit output; absent when there is none
    double duration = 0;                    // seconds

    friend bool operator==(const GenericScriptStepRunResult&, const GenericScriptStepRunResult&) = default;
};

enum class GenericScriptWorkflowProgressState { running, finished };

// One report before (`running`) or after (`finished`) a step; a failing step gets only the first.
struct GenericScriptWorkflowProgress {
    std::string stepID;
    GenericScriptWorkflowProgressState state = GenericScriptWorkflowProgressState::running;
    std::size_t stepIndex = 0;   // counted from 0
    std::size_t totalSteps = 0;
    std::optional<double> durationSeconds;  // only in a finished report

    friend bool operator==(const GenericScriptWorkflowProgress&, const GenericScriptWorkflowProgress&) = default;
};

// The result of a run that went through all its steps (a plain run, or one resumed behind its
// approval gate, whose texts, timings and records then include the steps before the gate).
struct GenericScriptWorkflowRunResult {
    std::string flowID;
    std::string flowName;
    RuntimeClock::WallTime startedAt;
    double durationSeconds = 0;  // from startedAt to the end of the last step
    std::string outputSummary;
    std::optional<std::string> outputFolder;
    std::string stdout;  // the steps' non-blank outputs, each trimmed, joined with line feeds
    std::string stderr;  // the same for standard error
    std::vector<AuditStepTiming> stepTimings;
    std::vector<AuditStepRecord> stepRecords;
    double llmCostUSD = 0;  // the sum of the steps' reported LLM costs, in step order
};

// The error a run ends with when one of its steps fails. It carries what was recorded up to and
// including the failing step; what() is the step's own error text, unchanged.
class GenericScriptWorkflowFailure : public std::runtime_error {
public:
    GenericScriptWorkflowFailure(std::string flowID, std::string flowName, RuntimeClock::WallTime startedAt,
                                 double durationSeconds, std::optional<std::string> outputFolder,
                                 std::vector<AuditStepTiming> stepTimings, std::vector<AuditStepRecord> stepRecords,
                                 std::string message);

    const std::string& flowID() const noexcept { return flowID_; }
    const std::string& flowName() const noexcept { return flowName_; }
    RuntimeClock::WallTime startedAt() const noexcept { return startedAt_; }
    double durationSeconds() const noexcept { return durationSeconds_; }
    const std::optional<std::string>& outputFolder() const noexcept { return outputFolder_; }
    const std::vector<AuditStepTiming>& stepTimings() const noexcept { return stepTimings_; }
    const std::vector<AuditStepRecord>& stepRecords() const noexcept { return stepRecords_; }
    const std::string& message() const noexcept { return message_; }
    static const char* typeName() noexcept { return "GenericScriptWorkflowFailure"; }

private:
    std::string flowID_;
    std::string flowName_;
    RuntimeClock::WallTime startedAt_;
    double durationSeconds_;
    std::optional<std::string> outputFolder_;
    std::vector<AuditStepTiming> stepTimings_;
    std::vector<AuditStepRecord> stepRecords_;
    std::string message_;
};

}  // namespace vantrel
