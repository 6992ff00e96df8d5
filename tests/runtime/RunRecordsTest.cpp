/*
 * Checks the records that describe a run on screen: when a session counts as stopped at an
 * approval gate, how line states compare, and how approval proposals travel through JSON. Small
 * builders make sessions, lines and one sample proposal, and tables of named cases vary a single
 * aspect at a time. The JSON tests start from a correctly encoded proposal and alter it, so a
 * result can be traced to that one change. No state is shared between tests.
 */
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "runtime/RunRecords.h"

using namespace vantrel;
using nlohmann::json;

namespace {

FlowRunSession sessionWith(RunStage stage, std::vector<LiveStep> steps) {
    FlowRunSession session;
    session.flowID = "receipts-to-folder-v1";
    session.stage = stage;
    session.liveSteps = std::move(steps);
    return session;
}

// Title and detail are fixed because the gate predicate is exercised here through id, accent and
// state.
LiveStep line(std::string id, StepAccent accent, LiveStepState state) {
    return LiveStep{std::move(id), "1. Step", "", accent, state};
}

// previewPath and emailPreviewHTML stay unset so that the round trip can show absent optionals
// being left out of the JSON. isSelected is set to false explicitly and must survive encoding as a
// real value.
ApprovalProposal sampleProposal() {
    ApprovalProposal proposal;
    proposal.index = 3;
    proposal.date = "20260114";
    proposal.sender = "Billing <billing@example.com>";
    proposal.subject = "Your receipt";
    proposal.emailPreviewText = "Thanks for your order";
    proposal.originalName = "receipt.pdf";
    proposal.proposedName = "2026-01 Example receipt.pdf";
    proposal.isSelected = false;
    return proposal;
}

}  // namespace

// While running, a waiting line opens the gate if it is human or its id contains "approval" in
// either letter case. Thus a deterministic "review" gives false, but "FINAL_APPROVAL" on an llm
// line gives true. The stage can override the lines: filing, failed and complete give false
// despite a waiting approval line, and approval gives true with no lines.
TEST(RunRecords, ApprovalGatePredicate) {
    const auto waiting = LiveStepState::waiting();
    struct Case {
        const char* name;
        FlowRunSession session;
        bool awaiting;
    };
    const std::vector<Case> cases = {
        {"deterministic line named batch-approval",
         sessionWith(RunStage::running, {line("batch-approval", StepAccent::deterministic, waiting)}), true},
        {"deterministic line named review",
         sessionWith(RunStage::running, {line("review", StepAccent::deterministic, waiting)}), false},
        {"human line named review", sessionWith(RunStage::running, {line("review", StepAccent::human, waiting)}), true},
        {"id in capitals", sessionWith(RunStage::running, {line("FINAL_APPROVAL", StepAccent::llm, waiting)}), true},
        {"human line pending",
         sessionWith(RunStage::running, {line("review", StepAccent::human, LiveStepState::pending())}), false},
        {"approval line running",
         sessionWith(RunStage::running, {line("approval", StepAccent::human, LiveStepState::running(0.55))}), false},
        {"second line waits",
         sessionWith(RunStage::running, {line("setup", StepAccent::deterministic, LiveStepState::done()),
                                         line("approve", StepAccent::human, waiting)}),
         true},
        {"filing with waiting approval lines",
         sessionWith(RunStage::filing, {line("batch-approval", StepAccent::human, waiting)}), false},
        {"failed", sessionWith(RunStage::failed, {line("batch-approval", StepAccent::human, waiting)}), false},
        {"complete", sessionWith(RunStage::complete, {line("batch-approval", StepAccent::human, waiting)}), false},
        {"approval stage without lines", sessionWith(RunStage::approval, {}), true},
        {"running without lines", sessionWith(RunStage::running, {}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.session.isAwaitingApprovalGate(), c.awaiting) << c.name;
}

TEST(RunRecords, LiveStepStateEqualityComparesProgressOnlyWhileRunning) {
    EXPECT_EQ(LiveStepState::running(0.35), LiveStepState::running(0.35));
    EXPECT_NE(LiveStepState::running(0.35), LiveStepState::running(0.78));
    EXPECT_NE(LiveStepState::running(0), LiveStepState::pending());
    // The 0.5 is leftover progress on a finished state and must not make it differ from done().
    EXPECT_EQ(LiveStepState::done(), (LiveStepState{LiveStepState::Case::done, 0.5}));
}

TEST(RunRecords, ProposalJSONRoundTripLeavesAbsentFieldsOut) {
    const ApprovalProposal proposal = sampleProposal();
    const json encoded = proposal.toJSON();
    EXPECT_FALSE(encoded.contains("previewPath"));
    EXPECT_FALSE(encoded.contains("emailPreviewHTML"));
    EXPECT_EQ(encoded.at("id"), proposal.id.text());
    EXPECT_EQ(encoded.at("index"), 3);
    EXPECT_EQ(encoded.at("isSelected"), false);
    // Going through dump and parse tests the actual text form, not just the in-memory json value.
    EXPECT_EQ(ApprovalProposal::fromJSON(json::parse(encoded.dump())), proposal);

    // The other coder's lower-case UUID text and explicit nulls read back the same.
    json lowerCase = encoded;
    std::string idText = proposal.id.text();
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values other than EOF.
    for (char& c : idText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowerCase["id"] = idText;
    lowerCase["previewPath"] = nullptr;
    // An unknown key must be ignored rather than rejected.
    lowerCase["scriptAddedKey"] = 1;
    EXPECT_EQ(ApprovalProposal::fromJSON(lowerCase), proposal);
}

TEST(RunRecords, ProposalDecodingIsStrict) {
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so each case carries
        // its own edit.
        void (*spoil)(json&);
        const char* codingPath;
    };
    const std::vector<Case> cases = {
        {"missing proposedName", [](json& row) { row.erase("proposedName"); }, "[1].proposedName"},
        {"isSelected as a string", [](json& row) { row["isSelected"] = "true"; }, "[1].isSelected"},
        {"null subject", [](json& row) { row["subject"] = nullptr; }, "[1].subject"},
        {"fractional index", [](json& row) { row["index"] = 2.5; }, "[1].index"},
        {"id not a UUID", [](json& row) { row["id"] = "row-2"; }, "[1].id"},
        {"preview of another type", [](json& row) { row["previewPath"] = 7; }, "[1].previewPath"},
    };
    for (const Case& c : cases) {
        json rows = approvalProposalsToJSON({sampleProposal(), sampleProposal()});
        // Spoiling the second row while the first stays valid proves that the reported path
        // carries the row's index, as in "[1].subject", and is not fixed at zero.
        c.spoil(rows[1]);
        try {
            approvalProposalsFromJSON(rows);
            // Reached when decoding throws nothing; without it a silently accepted row would pass
            // the test.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.codingPath(), c.codingPath) << c.name;
        }
    }
    EXPECT_EQ(approvalProposalsFromJSON(json::array()).size(), 0u);
}
