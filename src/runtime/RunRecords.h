#pragma once

#include "core/base/FileSystem.h"
#include "core/base/SharedText.h"
#include "core/workflow/WorkflowValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantrel {

// Phase of a live run. `running` also covers a run paused at its approval gate (told by its
// waiting step line); `approval` is the proposals table; `filing` the run resumed after approval.
enum class RunStage { running, approval, filing, failed, complete };

// State of one step line. Two states are equal when their cases are, and for `running` their
// progress fractions too.
struct LiveStepState {
    enum class Case { running, done, waiting, pending };

    static LiveStepState running(double progress) { return {Case::running, progress}; }
    static LiveStepState done() { return {Case::done, 0}; }
    static LiveStepState waiting() { return {Case::waiting, 0}; }
    static LiveStepState pending() { return {Case::pending, 0}; }

    Case kind = Case::pending;
    double progress = 0;  // fraction between 0 and 1; meaningful only while running

    friend bool operator==(const LiveStepState& lhs, const LiveStepState& rhs) {
        return lhs.kind == rhs.kind && (lhs.kind != Case::running || lhs.progress == rhs.progress);
    }
};

// Kind of step, as the run screen colours it.
enum class StepAccent { deterministic, llm, human };

// One step line of the run screen; `id` is the workflow step's identifier ("bootstrap" and
// "audit" for the two synthetic lines).
struct LiveStep {
    std::string id;
    std::string title;
    std::string detail;
    StepAccent accent = StepAccent::deterministic;
    LiveStepState state;

    friend bool operator==(const LiveStep&, const LiveStep&) = default;
};

// One row of an approval table. Also a wire format: the approved rows travel to the filing steps
// and into the rejection audit record as JSON objects with these camel-case keys.
struct ApprovalProposal {
    UUID id = UUID::random();
    std::int64_t index = 0;
    std::string date;
    std::string sender;
    std::string subject;
    SharedText emailPreviewHTML;  // one buffer per mail, shared by its rows
    SharedText emailPreviewText;
    std::string originalName;
    std::optional<std::string> previewPath;
    std::string proposedName;
    bool isSelected = true;

    friend bool operator==(const ApprovalProposal&, const ApprovalProposal&) = default;

    // Absent optional fields are left out. "id" is the UUID's canonical text.
    nlohmann::json toJSON() const;
    nlohmann::json toJSONWithoutBodies() const;
    // Strict: the three optional keys may be missing or null, every other key must be present with
    // its type; throws DecodingError naming the key otherwise. Unknown keys are ignored.
    static ApprovalProposal fromJSON(const nlohmann::json& json, const std::string& codingPath = {});
};

nlohmann::json approvalProposalsToJSON(const std::vector<ApprovalProposal>& proposals);
// The same list as a step output whose bodies share the proposals' buffers.
WorkflowValue approvalProposalsValue(const std::vector<ApprovalProposal>& proposals);
// Gives the proposal's bodies the buffers `bodies` already holds for equal texts.
void shareBodies(ApprovalProposal& proposal, SharedTextPool& bodies);
// The whole list or a DecodingError: one bad row fails it all.
std::vector<ApprovalProposal> approvalProposalsFromJSON(const nlohmann::json& json);

// The state of one workflow's live run as the run screen shows it. Kept in memory only.
struct FlowRunSession {
    std::string flowID;
    std::string flowName;
    std::string trigger;
    std::string startedAt;  // local "yyyy-MM-dd HH:mm"
    RunStage stage = RunStage::running;
    std::string subtitle;
    std::vector<LiveStep> liveSteps;
    std::vector<ApprovalProposal> approvalItems;
    std::string resultOutput;
    std::int64_t resultMinutes = 0;
    std::int64_t resultTotalMinutes = 0;
    std::string resultCost;
    std::optional<std::string> outputFolder;
    std::optional<std::string> privacyNote;
    std::optional<std::string> failureMessage;
    std::int64_t retryCount = 0;
    bool isRetryable = false;

    // Whether the run waits for the user: always in the approval stage; while running, when a
    // waiting line is a human step or its id contains "approval" in any case; never otherwise.
    bool isAwaitingApprovalGate() const;
};

}  // namespace vantrel
