/*
 * Turns live step lines into timings and failure records, encodes errors and approval rejections
 * as JSON, and sends calls through the adapters to a real workflow loader and audit store. The
 * first three tests work on values alone and compare exact text, so a change of key order,
 * indentation or escaping fails them. The last test reads the resources folder under
 * VANTREL_SOURCE_DIR and writes its databases below a scoped data root.
 */
#include "runtime/CoordinatorContracts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/audit/AuditLogStore.h"
#include "core/workflow/WorkflowLoader.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The title starts with "1. " wherever the line stands in its list, so the second line of a case
// is still titled "1. search".
LiveStep line(std::string id, LiveStepState state) {
    return LiveStep{id, "1. " + id, "", StepAccent::deterministic, state};
}

TEST(CoordinatorContractsTest, FailureRecordNamesTheFirstRunningLineElseTheWholeWorkflow) {
    const auto running35 = LiveStepState::running(0.35);
    const auto running55 = LiveStepState::running(0.55);
    struct Case {
        const char* name;
        std::vector<LiveStep> lines;
        std::vector<AuditStepTiming> timings;
        std::string recordStepID;
        std::string recordTitle;
    };
    // In the last case the finished setup line is passed over, search and name both get a timing
    // in line order, and the single failure record goes to search because it is the first one
    // running. Waiting and pending lines count as not running, so the second case falls back to
    // the whole workflow.
    const Case cases[] = {
        {"no lines", {}, {}, "workflow", "Workflow execution"},
        {"no running line",
         {line("setup", LiveStepState::done()), line("gate", LiveStepState::waiting()),
          line("file", LiveStepState::pending())},
         {},
         "workflow",
         "Workflow execution"},
        {"the bootstrap line still running", {line("bootstrap", running35)},
         {{"bootstrap", "1. bootstrap", 0}}, "bootstrap", "1. bootstrap"},
        {"two running lines",
         {line("setup", LiveStepState::done()), line("search", running55), line("name", running35)},
         {{"search", "1. search", 0}, {"name", "1. name", 0}},
         "search",
         "1. search"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stepTimings(c.lines), c.timings);
        const auto records = stepRecords(c.lines, "Run stopped");
        // This has to be an ASSERT, because the lines below index records[0] and would read past
        // the end of an empty vector.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].stepID, c.recordStepID);
        EXPECT_EQ(records[0].title, c.recordTitle);
        EXPECT_FALSE(records[0].inputJSON);
        EXPECT_FALSE(records[0].outputJSON);
        EXPECT_EQ(records[0].errorJSON, "{\n  \"message\": \"Run stopped\"\n}");
    }
}

TEST(CoordinatorContractsTest, ErrorJSONCarriesTheErrorTypeOnlyWhenAnErrorIsGiven) {
    const std::vector<LiveStep> lines = {line("bootstrap", LiveStepState::running(0.35))};
    const auto loaderError = std::make_exception_ptr(WorkflowLoaderError::workflowNotFound("missing-v1"));
    // The type name comes from the exception pointer and the message from the text argument, and
    // errorType sorts ahead of message.
    EXPECT_EQ(stepRecords(lines, "Workflow not found: missing-v1", loaderError)[0].errorJSON,
              "{\n  \"errorType\": \"WorkflowLoaderError\",\n  \"message\": \"Workflow not found: missing-v1\"\n}");
    // A null pointer counts as no error, so the key is left out instead of being written with a
    // placeholder. The quotes in the message must come out escaped.
    EXPECT_EQ(stepRecords(lines, "Say \"why\"", nullptr)[0].errorJSON, "{\n  \"message\": \"Say \\\"why\\\"\"\n}");
}

TEST(CoordinatorContractsTest, RejectionPayloadsAreWrittenWithSortedKeys) {
    ApprovalProposal proposal;
    proposal.id = *UUID::parse("6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    proposal.index = 1;
    proposal.date = "20270114";
    proposal.sender = "Billing <billing@example.com>";
    proposal.subject = "Receipt";
    proposal.originalName = "receipt.pdf";
    proposal.proposedName = "2027-01 Receipt.pdf";
    proposal.isSelected = false;
    // The 0 is written as approvedCount and the two 1s as rejectedCount and totalCount.
    const ApprovalRejectionAuditInput input{1, 0, 1, {proposal}};
    // Keys are sorted in the nested proposal as well as at the top level, with two spaces per
    // level. The order in which the fields were assigned above plays no part.
    EXPECT_EQ(input.encoded(), R"({
  "approvedCount": 0,
  "proposals": [
    {
      "date": "20270114",
      "id": "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
      "index": 1,
      "isSelected": false,
      "originalName": "receipt.pdf",
      "proposedName": "2027-01 Receipt.pdf",
      "sender": "Billing <billing@example.com>",
      "subject": "Receipt"
    }
  ],
  "rejectedCount": 1,
  "totalCount": 1
})");

    const ApprovalRejectionAuditOutput output{"Rejected", "All proposals rejected."};
    EXPECT_EQ(output.encoded(), "{\n  \"message\": \"All proposals rejected.\",\n  \"status\": \"Rejected\"\n}");
}

TEST(CoordinatorContractsTest, AdaptersReachTheLoaderAndTheAuditStore) {
    testing::ScopedDataRoot dataRoot;
    const auto bundle = ResourceBundle::at(fs::path(VANTREL_SOURCE_DIR) / "resources");
    const WorkflowLoaderDocuments documents(std::make_shared<WorkflowLoader>());
    EXPECT_EQ(documents.loadAvailableWorkflow("receipts-to-folder-v1", bundle).flow.id, "receipts-to-folder-v1");
    // The loader's own error type has to pass through the adapter unchanged, not wrapped in
    // another type.
    EXPECT_THROW(documents.loadAvailableWorkflow("no-such-flow-v1", bundle), WorkflowLoaderError);

    auto store = std::make_shared<AuditLogStore>(dataRoot.path() / "vantrel.sqlite", dataRoot.path() / "audit-log.json");
    AuditLogStoreWriter writer(store);
    AuditRun run(UUID::random());
    run.flowID = "receipts-to-folder-v1";
    run.status = "Rejected";
    writer.append(run);
    const auto stored = store->load().runs;
    ASSERT_EQ(stored.size(), 1u);
    // Comparing the whole run shows that its id, flow and status survive being written and read
    // back.
    EXPECT_EQ(stored[0], run);

    // A store that cannot write makes the writer throw.
    fs::create_directories(dataRoot.path() / "blocked.sqlite");
    // A directory stands where the database file should be, so it cannot be opened as one.
    // Construction is outside the expectation and must still succeed; the error is due at append.
    AuditLogStoreWriter blocked(
        std::make_shared<AuditLogStore>(dataRoot.path() / "blocked.sqlite", dataRoot.path() / "none.json"));
    EXPECT_ANY_THROW(blocked.append(run));
}

}  // namespace
}  // namespace vantrel
