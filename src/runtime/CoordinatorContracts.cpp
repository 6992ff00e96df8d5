/*
 * Passes the coordinator's loading and audit calls on to the real loader and store, and builds the
 * audit payloads and failure records the coordinator writes itself. Each payload's toJSON gives
 * the JSON value, and its encoded() turns that into text or nothing. For a failed run, stepTimings
 * and stepRecords read the same live step lines and pick out those still running.
 */
#include "runtime/CoordinatorContracts.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/audit/AuditLogStore.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/AuditPayloadEncoder.h"
#include "runtime/ErrorTypeName.h"

namespace vantrel {

namespace {

// toJSON sits inside the try as well: an exception leaving this noexcept function would end the
// process.
template <class Payload>
std::optional<std::string> encodeOrNothing(const Payload& payload) noexcept {
    try {
        return AuditPayloadEncoder::encode(payload.toJSON());
    } catch (...) {
        return std::nullopt;
    }
}

bool isRunning(const LiveStep& step) { return step.state.kind == LiveStepState::Case::running; }

}  // namespace

WorkflowLoaderDocuments::WorkflowLoaderDocuments(std::shared_ptr<const WorkflowLoader> loader)
    : loader_(std::move(loader)) {}

WorkflowDocument WorkflowLoaderDocuments::loadAvailableWorkflow(std::string_view workflowID,
                                                                const ResourceBundle& bundle) const {
    return loader_->loadAvailableWorkflow(workflowID, bundle);
}

AuditLogStoreWriter::AuditLogStoreWriter(std::shared_ptr<AuditLogStore> store) : store_(std::move(store)) {}

void AuditLogStoreWriter::append(const AuditRun& run) { store_->append(run); }

nlohmann::json WorkflowFailureAuditError::toJSON() const {
    nlohmann::json json = {{"message", message}};
    // Without a type the key is missing, not null.
    if (errorType) json["errorType"] = *errorType;
    return json;
}

std::optional<std::string> WorkflowFailureAuditError::encoded() const noexcept { return encodeOrNothing(*this); }

nlohmann::json ApprovalRejectionAuditInput::toJSON() const {
    // The counts are written as stored, not derived from the proposals.
    return {
        {"totalCount", totalCount},
        {"approvedCount", approvedCount},
        {"rejectedCount", rejectedCount},
        {"proposals", approvalProposalsToJSON(proposals)},
    };
}

std::optional<std::string> ApprovalRejectionAuditInput::encoded() const noexcept { return encodeOrNothing(*this); }

nlohmann::json ApprovalRejectionAuditOutput::toJSON() const { return {{"status", status}, {"message", message}}; }

std::optional<std::string> ApprovalRejectionAuditOutput::encoded() const noexcept { return encodeOrNothing(*this); }

std::vector<AuditStepTiming> stepTimings(const std::vector<LiveStep>& liveSteps) {
    std::vector<AuditStepTiming> timings;
    for (const auto& step : liveSteps) {
        if (isRunning(step)) timings.push_back(AuditStepTiming{step.id, step.title, 0});
    }
    return timings;
}

std::vector<AuditStepRecord> stepRecords(const std::vector<LiveStep>& liveSteps, const std::string& message,
                                         std::exception_ptr error) {
    WorkflowFailureAuditError failure{message, std::nullopt};
    // A null exception pointer holds nothing to name, so the type stays absent.
    if (error) failure.errorType = errorTypeName(error);

    // Starts with the fallback identity, which stands when no line is running, an empty list
    // included. Input and output stay absent.
    AuditStepRecord record{"workflow", "Workflow execution", std::nullopt, std::nullopt, failure.encoded()};
    // Only the first running line counts: with a finished, b running and c running, the record
    // names b, while stepTimings returns both b and c.
    const auto running = std::find_if(liveSteps.begin(), liveSteps.end(), isRunning);
    if (running != liveSteps.end()) {
        record.stepID = running->id;
        record.title = running->title;
    }
    return {std::move(record)};
}

}  // namespace vantrel
