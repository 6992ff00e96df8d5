#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/FileSystem.h"
#include "runtime/ApprovalProposals.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/RunSupport.h"
#include "services/AnthropicClient.h"
#include "support/EngineEndToEnd.h"
#include "support/PeakMemory.h"
#include "support/ReceiptsMail.h"

using namespace vantrel;
namespace vt = vantrel::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using vt::RecordedRequest;
using vt::ScriptedResponse;
using vt::pdfBytes;

namespace {

constexpr const char* flowID = "receipts-to-folder-v1";
using vt::gmailMessages;

class ReceiptsWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::setReceiptsProfile(e2e, receiptsRoot.path());
        vt::serveMonthOfMail(e2e);
    }

    fs::path targetFolder() const { return receiptsRoot.path() / "2024_05_Receipts"; }

    vt::EngineEndToEnd e2e;
    vt::TempDir receiptsRoot;
};

}  // namespace

TEST_F(ReceiptsWorkflowTest, ProposesWaitsForApprovalAndFilesExactlyTheApprovedPDFs) {
    e2e.hostedAnswer({{"proposals",
                       {{{"index", 1}, {"proposed_name", "2024-05-06_Acme_INV-1042.pdf"}},
                        {{"index", 2}, {"proposed_name", "2024-05-06_Orbit_Mobile.pdf"}},
                        {{"index", 3}, {"proposed_name", "2024-05-06_Orbit_Internet.pdf"}},
                        {{"index", 4}, {"proposed_name", "2024-05-06_Luna_7781.pdf"}}}}},
                     2400, 350);

    // ---- The first half stops at the gate.
    const GenericWorkflowApprovalCheckpoint checkpoint =
        e2e.engine->runUntilApproval(flowID, e2e.settings, e2e.profile, e2e.overrides);
    EXPECT_EQ(checkpoint.approvalStepID, "approve_names");
    EXPECT_FALSE(fs::exists(targetFolder() / "2024-05-06_Acme_INV-1042.pdf"));

    const std::vector<RecordedRequest> searches = e2e.requestsTo(e2e.google, gmailMessages);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].queryValue("q"),
              "(label:receipts) has:attachment filename:pdf after:2024/05/01 before:2024/06/01");

    // The prompt shows every PDF and the built-in naming examples, and nothing left unrendered.
    const std::vector<RecordedRequest> calls = e2e.requestsTo(e2e.llm, "/v1/messages");
    ASSERT_EQ(calls.size(), 1u);
    const Json call = Json::parse(calls[0].body);
    const std::string prompt = call["messages"][0]["content"].dump();
    for (const char* shown : {"INV-1042.pdf", "statement-mobile.pdf", "statement-internet.PDF", "receipt-7781.pdf",
                              "2024-04-02_Adobe_INV-8841723.pdf"})
        EXPECT_NE(prompt.find(shown), std::string::npos) << shown;
    EXPECT_EQ(prompt.find("photo.png"), std::string::npos);
    EXPECT_EQ(prompt.find("{{"), std::string::npos);

    // ---- One approval row per PDF, in manifest order, each with its preview.
    std::vector<ApprovalProposal> items = approvalItems(checkpoint);
    ASSERT_EQ(items.size(), 4u);
    const std::vector<std::string> originals = {"INV-1042.pdf", "statement-mobile.pdf", "statement-internet.PDF",
                                                "receipt-7781.pdf"};
    const std::vector<std::string> previews = {pdfBytes("acme 1042"), pdfBytes("orbit mobile"),
                                               pdfBytes("orbit internet"), pdfBytes("luna 7781")};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].index, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(items[i].originalName, originals[i]);
        EXPECT_TRUE(items[i].isSelected);
        ASSERT_TRUE(items[i].previewPath.has_value());
        EXPECT_EQ(vt::readFile(*items[i].previewPath), previews[i]);
    }
    EXPECT_EQ(items[0].proposedName, "2024-05-06_Acme_INV-1042.pdf");
    EXPECT_EQ(items[3].proposedName, "2024-05-06_Luna_7781.pdf");

    // ---- The user renames the second row and unticks the third; the coordinator hands on the
    // ticked rows only.
    items[1].proposedName = "2024-05 Orbit mobile (renamed).pdf";
    items[2].isSelected = false;
    std::vector<ApprovalProposal> approved;
    std::copy_if(items.begin(), items.end(), std::back_inserter(approved),
                 [](const ApprovalProposal& item) { return item.isSelected; });

    const GenericScriptWorkflowRunResult result =
        e2e.engine->resumeFromApproval(checkpoint, approved, e2e.settings, e2e.profile, e2e.overrides);

    const std::map<std::string, std::string> expectedFiles = {
        {"2024-05-06_Acme_INV-1042.pdf", pdfBytes("acme 1042")},
        {"2024-05 Orbit mobile (renamed).pdf", pdfBytes("orbit mobile")},
        {"2024-05-06_Luna_7781.pdf", pdfBytes("luna 7781")},
    };
    std::map<std::string, std::string> filed;
    for (const fs::directory_entry& entry : fs::directory_iterator(targetFolder()))
        filed.emplace(entry.path().filename().string(), vt::readFile(entry.path()));
    EXPECT_EQ(filed, expectedFiles);

    std::vector<std::string> expectedPaths;
    for (const char* name : {"2024-05-06_Acme_INV-1042.pdf", "2024-05 Orbit mobile (renamed).pdf", "2024-05-06_Luna_7781.pdf"})
        expectedPaths.push_back((targetFolder() / name).string());
    EXPECT_EQ(finalFiles(result), expectedPaths);
    EXPECT_EQ(result.outputFolder, targetFolder().string());

    // The unticked attachment was never fetched again for filing; the photo never at all.
    EXPECT_EQ(e2e.requestsTo(e2e.google, gmailMessages + "/m2/attachments/a4").size(), 1u);
    EXPECT_TRUE(e2e.requestsTo(e2e.google, gmailMessages + "/m2/attachments/a3").empty());

    EXPECT_DOUBLE_EQ(result.llmCostUSD, AnthropicClient::costUSD(call["model"].get<std::string>(), 2400, 350));
    EXPECT_GT(result.llmCostUSD, 0);
    EXPECT_EQ(result.stepTimings.size(), 7u);

    // No credential reaches what the run keeps.
    for (const AuditStepRecord& record : result.stepRecords) {
        for (const auto& text : {record.inputJSON, record.outputJSON.optional()}) {
            EXPECT_EQ(text.value_or("").find(vt::EngineEndToEnd::accessToken), std::string::npos) << record.stepID;
            EXPECT_EQ(text.value_or("").find(e2e.settings.anthropicAPIKey), std::string::npos) << record.stepID;
        }
    }
    std::error_code ignored;
    fs::remove_all(checkpoint.stagingDirectory, ignored);
}

// One mail of 40 PDFs whose 512 KiB body rides on each attachment's row: every step, record and
// list of the run refers to the body by row, yet the run holds it a handful of times, not once
// per row and copy.
TEST_F(ReceiptsWorkflowTest, AMailBodyOnEveryAttachmentRowIsHeldWithinASmallMultipleOfItsRows) {
    constexpr std::size_t attachmentCount = 40;
    constexpr std::size_t bodySize = 512 * 1024;
    std::string body;
    body.reserve(bodySize);
    for (std::size_t line = 0; body.size() < bodySize; ++line) body += "Line " + std::to_string(line) + " of the receipt.\n";
    body.resize(bodySize);

    vt::FakeMail mail{"big", "Acme Billing <billing@acme.example>", "Forty receipts", {}, body};
    Json proposals = Json::array();
    for (std::size_t i = 1; i <= attachmentCount; ++i) {
        const std::string label = "receipt-" + std::to_string(i);
        mail.attachments.push_back({"att-" + std::to_string(i), label + ".pdf", "application/pdf", pdfBytes(label)});
        proposals.push_back({{"index", i}, {"proposed_name", "2024-05-06_Acme_" + label + ".pdf"}});
    }
    vt::serveMail(e2e.google, {mail});
    e2e.hostedAnswer({{"proposals", proposals}}, 2400, 350);

    const std::optional<std::size_t> growth = vt::peakMemoryGrowth([&] {
        const GenericWorkflowApprovalCheckpoint checkpoint =
            e2e.engine->runUntilApproval(flowID, e2e.settings, e2e.profile, e2e.overrides);
        const std::vector<ApprovalProposal> items = approvalItems(checkpoint);
        if (items.size() != attachmentCount || !items.back().emailPreviewText ||
            items.back().emailPreviewText->size() < bodySize / 2)
            std::abort();
        const GenericScriptWorkflowRunResult result =
            e2e.engine->resumeFromApproval(checkpoint, items, e2e.settings, e2e.profile, e2e.overrides);
        if (finalFiles(result).size() != attachmentCount) std::abort();
    });
    ASSERT_TRUE(growth) << "the run failed";
    std::size_t filed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(targetFolder())) filed += entry.is_regular_file();
    EXPECT_EQ(filed, attachmentCount);

    // What the rows carry, counted once per row. The run's records keep the listing's two
    // manifests and the approved table in that form, and each step's text once more (about 9 times
    // the rows in all, sanitizer shadow included); a copy of the body per row and step is far
    // beyond this.
    const std::size_t rows = attachmentCount * bodySize;
    EXPECT_LT(*growth, 14 * rows + vt::sanitizerQuarantineBytes)
        << "peak " << *growth / (1024 * 1024) << " MiB for " << rows / (1024 * 1024) << " MiB of rows";
}
