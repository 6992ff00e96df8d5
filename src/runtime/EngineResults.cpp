/*
 * Builds the error that ends a run when one of its steps fails, filling it once with the run's
 * identity, timings and records.
 */
#include "runtime/EngineResults.h"

#include <utility>

namespace vantrel {

// The base class is initialised before the members, so it copies the message while the parameter
// still holds it; only then may message_ take the text by move.
GenericScriptWorkflowFailure::GenericScriptWorkflowFailure(std::string flowID, std::string flowName,
                                                           RuntimeClock::WallTime startedAt, double durationSeconds,
                                                           std::optional<std::string> outputFolder,
                                                           std::vector<AuditStepTiming> stepTimings,
                                                           std::vector<AuditStepRecord> stepRecords,
                                                           std::string message)
    : std::runtime_error(message),
      flowID_(std::move(flowID)),
      flowName_(std::move(flowName)),
      startedAt_(startedAt),
      durationSeconds_(durationSeconds),
      outputFolder_(std::move(outputFolder)),
      stepTimings_(std::move(stepTimings)),
      stepRecords_(std::move(stepRecords)),
      message_(std::move(message)) {}

}  // namespace vantrel
