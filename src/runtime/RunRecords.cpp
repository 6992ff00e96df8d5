/*
 * Converts approval proposals to and from JSON and workflow values, and tells whether a run
 * session is waiting for the user. Writing starts from one object without the mail bodies, to
 * which the plain JSON form adds them as text and the workflow value as shared buffers. Reading
 * checks the fields one by one and throws at the first bad one. The waiting check goes by the
 * session's stage and looks at the step lines only in the running stage.
 */
#include "runtime/RunRecords.h"

#include "core/base/Text.h"
#include "runtime/LiveStepGate.h"
#include "runtime/NativeStepRows.h"
#include "runtime/StrictJSON.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vantrel {

using nlohmann::json;

json ApprovalProposal::toJSON() const {
    json object = toJSONWithoutBodies();
    if (emailPreviewHTML) object["emailPreviewHTML"] = *emailPreviewHTML;
    if (emailPreviewText) object["emailPreviewText"] = *emailPreviewText;
    return object;
}

json ApprovalProposal::toJSONWithoutBodies() const {
    json object = {
        {"id", id.text()},
        {"index", index},
        {"date", date},
        {"sender", sender},
        {"subject", subject},
        {"originalName", originalName},
        {"proposedName", proposedName},
        {"isSelected", isSelected},
    };
    if (previewPath) object["previewPath"] = *previewPath;
    return object;
}

ApprovalProposal ApprovalProposal::fromJSON(const json& object, const std::string& path) {
    using namespace StrictJSON;
    requireObject(object, path);
    std::string idText = requiredText(object, "id", path);
    std::optional<UUID> id = UUID::parse(idText);
    // UUID::parse gives nothing for bad text; the error then carries the path of the "id" key, so
    // the caller can tell which value was refused.
    if (!id)
        throw DecodingError(DecodingError::Kind::DataCorrupted, keyPath(path, "id"),
                            "Attempted to decode UUID from invalid UUID string.");
    ApprovalProposal proposal;
    proposal.id = *id;
    proposal.index = requiredInt64(object, "index", path);
    proposal.date = requiredText(object, "date", path);
    proposal.sender = requiredText(object, "sender", path);
    proposal.subject = requiredText(object, "subject", path);
    proposal.emailPreviewHTML = optionalText(object, "emailPreviewHTML", path);
    proposal.emailPreviewText = optionalText(object, "emailPreviewText", path);
    proposal.originalName = requiredText(object, "originalName", path);
    proposal.previewPath = optionalText(object, "previewPath", path);
    proposal.proposedName = requiredText(object, "proposedName", path);
    proposal.isSelected = requiredBool(object, "isSelected", path);
    return proposal;
}

json approvalProposalsToJSON(const std::vector<ApprovalProposal>& proposals) {
    json array = json::array();
    for (const ApprovalProposal& proposal : proposals) array.push_back(proposal.toJSON());
    return array;
}

WorkflowValue approvalProposalsValue(const std::vector<ApprovalProposal>& proposals) {
    WorkflowValueArray elements;
    elements.reserve(proposals.size());
    for (const ApprovalProposal& proposal : proposals) {
        // The JSON part is built without the bodies so that their text is not copied into it; the
        // shared buffers go alongside under their own keys.
        elements.push_back(valueWithSharedBodies(proposal.toJSONWithoutBodies(), "emailPreviewHTML",
                                                 proposal.emailPreviewHTML, "emailPreviewText",
                                                 proposal.emailPreviewText));
    }
    return WorkflowValue::array(std::move(elements));
}

void shareBodies(ApprovalProposal& proposal, SharedTextPool& bodies) {
    proposal.emailPreviewHTML = bodies.intern(proposal.emailPreviewHTML);
    proposal.emailPreviewText = bodies.intern(proposal.emailPreviewText);
}

std::vector<ApprovalProposal> approvalProposalsFromJSON(const json& value) {
    return StrictJSON::decodeArray(value, "", ApprovalProposal::fromJSON);
}

// A waiting line with id "Final-Approval" counts whatever its accent, while the same line once
// done does not.
bool isWaitingApprovalGate(const LiveStep& step) {
    return step.state.kind == LiveStepState::Case::waiting &&
           (step.accent == StepAccent::human || Text::caseInsensitiveContains(step.id, "approval"));
}

bool FlowRunSession::isAwaitingApprovalGate() const {
    switch (stage) {
        // No lines are consulted here, since the builder's session for this stage carries none.
        case RunStage::approval: return true;
        case RunStage::running:
            return std::any_of(liveSteps.begin(), liveSteps.end(), isWaitingApprovalGate);
        // A filing session has waiting lines too, and one of them may be a later human step, so
        // the lines must not decide here.
        case RunStage::filing:
        case RunStage::failed:
        case RunStage::complete: return false;
    }
    return false;
}

}  // namespace vantrel
