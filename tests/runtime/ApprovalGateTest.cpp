#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/workflow/WorkflowLoader.h"
#include "environment/LocalCalendar.h"
#include "runtime/ApprovalGate.h"

using namespace vantrel;

namespace {

FlowStep step(const std::string& id, const std::string& type) {
    FlowStep made{};
    made.id = id;
    made.name = "Step " + id;
    made.type = type;
    return made;
}

GenericWorkflowApprovalCheckpoint checkpoint() {
    GenericWorkflowApprovalCheckpoint paused;
    paused.workflow.id = "receipts-v1";
    paused.workflow.name = "Receipts";
    paused.workflow.roi = ROIConfiguration{25, 4};
    paused.workflow.steps = {step("search", "gmail-search"), step("name", "llm-generate-structured"),
                             step("review", "batch-approval"), step("review", "batch-approval")};
    paused.flowID = "receipts-v1";
    paused.flowName = "Receipts";
    paused.approvalStepID = "review";
    paused.startedAt = RuntimeClock::WallTime(std::chrono::seconds(1'700'000'000));
    paused.stagingDirectory = "/tmp/staging/x";
    paused.stepOutputs = {{"name", {{"llm_cost_usd", WorkflowValue::number(0.25)}}}, {"search", {}}};
    paused.stepTimings = {{"search", "Step search", 1}, {"name", "Step name", 2}};
    paused.stepRecords = {{"search", "Step search", "{}", "{}", std::nullopt}, {"name", "Step name", "{}", "{}", std::nullopt}};
    return paused;
}

}  // namespace

TEST(ApprovalGate, StepIndexIsTheFirstMatch) {
    const GenericWorkflowApprovalCheckpoint paused = checkpoint();
    EXPECT_EQ(approvalStepIndex(paused.workflow, "review"), 2u);
    EXPECT_EQ(approvalStepIndex(paused.workflow, "search"), 0u);
    try {
        approvalStepIndex(paused.workflow, "gone");
        ADD_FAILURE() << "expected the loader's error";
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(error, WorkflowLoaderError::invalidResourcePath("Missing approval step gone"));
        EXPECT_STREQ(error.what(), "Missing approval step gone");
    }
}

TEST(ApprovalGate, PreparedAndFinalizedRuns) {
    ApprovalProposal row;
    row.proposedName = "a.pdf";
    ClientProfileDocument profile;
    profile.clientProfile.clientName = "Ada";

    const PreparedApprovalWorkflowRun prepared =
        makePreparedApprovalRun(checkpoint(), "Schedule", {row}, std::filesystem::path("/out/2024-03"), profile);
    EXPECT_EQ(prepared.workflow, checkpoint().workflow);
    EXPECT_EQ(prepared.approvalStepID, "review");
    EXPECT_EQ(prepared.approvalStepIndex, 2u);
    EXPECT_EQ(prepared.startedAt, checkpoint().startedAt);
    EXPECT_EQ(prepared.trigger, "Schedule");
    EXPECT_EQ(prepared.approvalItems, std::vector<ApprovalProposal>{row});
    EXPECT_DOUBLE_EQ(prepared.llmCostUSD, 0.25);
    EXPECT_EQ(prepared.stepTimings, checkpoint().stepTimings);
    EXPECT_EQ(prepared.stepRecords, checkpoint().stepRecords);
    EXPECT_EQ(prepared.outputFolder, std::filesystem::path("/out/2024-03"));
    EXPECT_EQ(prepared.clientProfile, profile);
    EXPECT_EQ(prepared.checkpoint.stagingDirectory, "/tmp/staging/x");

    GenericScriptWorkflowRunResult result;
    result.flowID = "receipts-v1";
    result.flowName = "Receipts (edited)";
    result.startedAt = prepared.startedAt;
    result.durationSeconds = 95;
    result.outputSummary = "Filed 1 receipt";
    result.stdout = "{\"final_files\":[\"/out/2024-03/a.pdf\"]}";
    result.stepTimings = {{"search", "Step search", 1}};
    result.stepRecords = {{"search", "Step search", std::nullopt, std::nullopt, std::nullopt}};
    result.llmCostUSD = 0.5;

    FinalizedWorkflowRun finalized = makeFinalizedWorkflowRun(prepared, result);
    const AuditRun& run = finalized.auditRun;
    EXPECT_EQ(run.flowID, "receipts-v1");
    EXPECT_EQ(run.flowName, "Receipts (edited)");
    EXPECT_EQ(run.timestamp, LocalCalendar().minuteKey(prepared.startedAt).value());
    EXPECT_EQ(run.trigger, "Schedule");
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.outputSummary, "Filed 1 receipt");
    EXPECT_EQ(run.minutesSaved, 25);
    EXPECT_DOUBLE_EQ(run.llmCostUSD, 0.5);
    EXPECT_DOUBLE_EQ(run.durationSeconds, 95);
    EXPECT_EQ(run.stepTimings, result.stepTimings);
    EXPECT_EQ(run.stepRecords, result.stepRecords);
    EXPECT_EQ(run.outputFolder, "/out/2024-03");
    EXPECT_EQ(finalized.outputFolder, std::filesystem::path("/out/2024-03"));
    EXPECT_EQ(finalized.finalFiles, std::vector<std::filesystem::path>{"/out/2024-03/a.pdf"});
    EXPECT_NE(makeFinalizedWorkflowRun(prepared, result).auditRun.id, run.id) << "a new id each time";

    // The result's own folder wins; no ROI means no minutes.
    PreparedApprovalWorkflowRun plain = prepared;
    plain.workflow.roi.reset();
    result.outputFolder = "/elsewhere";
    finalized = makeFinalizedWorkflowRun(plain, result);
    EXPECT_EQ(finalized.outputFolder, std::filesystem::path("/elsewhere"));
    EXPECT_EQ(finalized.auditRun.outputFolder, "/elsewhere");
    EXPECT_EQ(finalized.auditRun.minutesSaved, 0);
}
