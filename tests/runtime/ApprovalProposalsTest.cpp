#include "runtime/ApprovalProposals.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/workflow/WorkflowValue.h"
#include "runtime/NativeStepRows.h"
#include "support/PeakMemory.h"

namespace vantrel {
namespace {

using namespace ApprovalProposals;

WorkflowValue parse(const std::string& json) { return WorkflowValue::parseJSON(json); }
ApprovalRow row(const std::string& json) { return parse(json).asObject(); }

AttachmentManifestRow manifestEntry(std::string name, std::string sender = "Shop <shop@example.com>",
                                    std::string date = "20240315", std::string subject = "Your receipt") {
    return {"m-" + name, std::move(date), std::move(sender), std::move(subject), std::nullopt, "body text",
            name, "application/pdf", "att-" + name};
}

// The table's proposals when the listing step "list" published these manifest rows.
std::vector<ApprovalProposal> items(const std::string& tableJSON, const std::vector<AttachmentManifestRow>& manifest = {},
                                    WorkflowValueObject extraListOutputs = {}) {
    StepOutputsByStep outputs;
    if (!manifest.empty() || !extraListOutputs.empty()) {
        extraListOutputs.emplace("pdf_manifest", stepOutputValue(manifest));
        outputs["list"] = extraListOutputs;
    }
    WorkflowValueObject inputs;
    if (!tableJSON.empty()) inputs["table"] = parse(tableJSON);
    return approvalItems(inputs, outputs, {"setup", "list", "propose"}, "/tmp/run-staging");
}

std::vector<std::int64_t> indexes(const std::vector<ApprovalProposal>& proposals) {
    std::vector<std::int64_t> numbers;
    for (const ApprovalProposal& proposal : proposals) numbers.push_back(proposal.index);
    return numbers;
}

TEST(ApprovalProposals, RowsComeFromEveryShapeOfTable) {
    struct Case {
        std::string table;
        std::vector<std::int64_t> indexes;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {R"("a string")", {}},
        {"42", {}},
        {R"([{"a":1},"between",{"b":2}])", {1, 2}},
        {R"({"approved":{"table":[{"a":1},{"b":2}]}})", {1, 2}},
        {R"({"result":{"proposals":[{"a":1}]},"approval_items":[{"a":1},{"b":2},{"c":3}]})", {1, 2, 3}},
        // An empty list does not count: the object itself is the one row.
        {R"({"proposals":[],"note":"none"})", {1}},
        {"{}", {1}},
        {R"([[{"nested":"arrays are not searched"}]])", {}},
    };
    for (const Case& c : cases) {
        const auto proposals = items(c.table);
        EXPECT_EQ(indexes(proposals), c.indexes) << c.table;
        for (const ApprovalProposal& proposal : proposals) EXPECT_TRUE(proposal.isSelected);
    }
    const auto two = items(R"([{},{}])");
    EXPECT_NE(two.at(0).id, two.at(1).id);
}

TEST(ApprovalProposals, DeeplyNestedTablesStopAtTheNestingLimit) {
    // Built by hand: the JSON reader would refuse this depth before it got here.
    WorkflowValue value = WorkflowValue::array({parse(R"({"proposed_name":"deep.pdf"})")});
    for (int level = 0; level < 300; ++level) value = WorkflowValue::object({{"table", value}});
    const std::vector<ApprovalRow> rows = approvalRows(value);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count("table"), 1u);  // the outer object itself, not the deep row

    WorkflowValue shallow = WorkflowValue::array({parse(R"({"proposed_name":"deep.pdf"})")});
    for (int level = 0; level < maxRowNesting; ++level) shallow = WorkflowValue::object({{"table", shallow}});
    EXPECT_EQ(approvalRows(shallow).at(0).at("proposed_name").asString(), "deep.pdf");
}

TEST(ApprovalProposals, RowNumbersAndManifestMatching) {
    const std::vector<AttachmentManifestRow> manifest = {manifestEntry("a.pdf"), manifestEntry("b.pdf"),
                                                         manifestEntry("c.pdf", "Other <o@example.com>")};
    struct Case {
        std::string row;
        std::int64_t index;
        std::string originalName;  // shows which manifest row was matched
    };
    const std::vector<Case> cases = {
        {R"({"index":"7","original_name":"c.pdf"})", 7, "c.pdf"},
        {R"({"index":"+2"})", 2, "b.pdf"},
        {R"({"index":7.9})", 7, "a.pdf"},  // beyond the manifest and naming nothing: the first row
        {R"({"index":true})", 1, "a.pdf"},
        {R"({"index":" 2"})", 1, "a.pdf"},
        // By position, whatever the row says about itself.
        {R"({"index":2,"sender":"Someone else","original_name":"x.pdf"})", 2, "x.pdf"},
        // Beyond the manifest: the first row whose name, sender and date all fit.
        {R"({"index":9,"sender":"Other <o@example.com>"})", 9, "c.pdf"},
        {R"({"index":9})", 9, "a.pdf"},
        {R"({"index":0,"original_name":"  "})", 0, "a.pdf"},
        {R"({"index":-4,"original_name":"zzz.pdf"})", -4, "zzz.pdf"},
    };
    for (const Case& c : cases) {
        const auto proposals = items("[" + c.row + "]", manifest);
        ASSERT_EQ(proposals.size(), 1u);
        EXPECT_EQ(proposals[0].index, c.index) << c.row;
        EXPECT_EQ(proposals[0].originalName, c.originalName) << c.row;
    }
    // Matched by position, the row's own texts still win field by field.
    const auto byPosition = items(R"([{"index":2,"sender":"Someone else"}])", manifest).at(0);
    EXPECT_EQ(byPosition.sender, "Someone else");
    EXPECT_EQ(byPosition.subject, "Your receipt");
    EXPECT_EQ(byPosition.emailPreviewText, "body text");
    EXPECT_EQ(byPosition.emailPreviewHTML, std::nullopt);
    // Unmatched and not an attachment row: "item-<n>".
    const auto unmatched = items(R"([{"index":9,"original_name":"zzz.pdf"}])", manifest).at(0);
    EXPECT_EQ(unmatched.proposedName, "item-9");
    EXPECT_EQ(unmatched.date, "");
}

TEST(ApprovalProposals, FieldFallbacksAndTheNamingRule) {
    struct Case {
        std::string row;
        std::vector<AttachmentManifestRow> manifest;
        std::string proposedName;
        std::string originalName;
    };
    AttachmentManifestRow unnamed = manifestEntry("");
    const std::vector<Case> cases = {
        {R"({"proposed_name":" ","proposedName":" b.pdf ","name":"c.pdf"})", {}, "b.pdf", "item-1"},
        {R"({"name":"c.pdf","proposed_name":7})", {}, "c.pdf", "item-1"},
        {R"({"original_name":"r.pdf"})", {}, "item-1", "r.pdf"},
        {R"({"original_name":"r.pdf","mime_type":" application/pdf","sender":"Shop","date":"2024-03-15","subject":"Invoice #A-77"})",
         {},
         "20240315_Shop_A-77.pdf",
         "r.pdf"},
        {R"({"attachmentID":"x/y z"})", {}, "item-1", "item-1"},
        {R"({})", {unnamed}, "item-1", ""},
        // Extensions: none gives "pdf", the case is kept, a trailing dot gives an empty one, and a
        // slash or control character cannot make it a path.
        {R"({"original_name":"scan","mimeType":"x","date":"d1","sender":"S","subject":"s"})", {}, "d1_S_invoice.pdf", "scan"},
        {R"({"original_name":"A.PDF","mimeType":"x","date":"d1","sender":"S","subject":"s"})", {}, "d1_S_invoice.PDF", "A.PDF"},
        {R"({"original_name":"a.","mimeType":"x","date":"d1","sender":"S","subject":"s"})", {}, "d1_S_invoice.", "a."},
        {R"({"original_name":"a.p/d\u0001f","mimeType":"x","date":"d1","sender":"S","subject":"s"})",
         {},
         "d1_S_invoice.p_d_f",
         "a.p/d\u0001f"},
        // Dates and senders.
        {R"({"original_name":"r.pdf","mimeType":"x","date":"---","sender":"!!!","subject":"s"})", {}, "---_Vendor_invoice.pdf", "r.pdf"},
        {R"({"original_name":"r.pdf","mimeType":"x","date":" ","sender":"\"Café 東京\" <c@example.com>","subject":"s"})",
         {},
         "unknown-date_Caf東京_invoice.pdf",
         "r.pdf"},
        {R"({"original_name":"r.pdf","mimeType":"x","date":"a/b","sender":"bare@example.com","subject":"s"})",
         {},
         "ab_bareexamplecom_invoice.pdf",
         "r.pdf"},
    };
    for (const Case& c : cases) {
        const auto proposals = items("[" + c.row + "]", c.manifest);
        ASSERT_EQ(proposals.size(), 1u) << c.row;
        EXPECT_EQ(proposals[0].proposedName, c.proposedName) << c.row;
        EXPECT_EQ(proposals[0].originalName, c.originalName) << c.row;
    }
}

TEST(ApprovalProposals, TheWorkedReceiptExample) {
    std::vector<AttachmentManifestRow> manifest = {
        manifestEntry("first.pdf"),
        manifestEntry("Receipt-209.pdf", "\"Acme Café Ltd\" <billing@acme.example>", "15 Mar 2024", "Your receipt #R-209")};
    const auto proposals = items(R"([{"index":2}])", manifest);
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].proposedName, "15Mar2024_AcmeCafLtd_R-209.pdf");
    EXPECT_EQ(proposals[0].date, "15 Mar 2024");
    EXPECT_EQ(proposals[0].originalName, "Receipt-209.pdf");
}

TEST(ApprovalProposals, InvoiceNumberPatterns) {
    struct Case {
        std::string row;
        std::string invoice;
    };
    const std::vector<Case> cases = {
        {R"({"subject":"Invoice No. INV-2024-0042"})", "INV-2024-0042"},
        {R"({"subject":"Receipt # pdf for you","original_name":"scan 2024-03.pdf"})", "2024-03"},
        {R"({"subject":"Your receipt #X123 ref AB12345678"})", "AB12345678"},
        {R"({"subject":"ref ab12345678"})", "AB12345678"},
        {R"({"subject":"發票號碼: TW123456"})", "TW123456"},
        {R"({"subject":"Order number: 55-AB"})", "55-AB"},
        {R"({"subject":"plain","original_name":"a12-b34 c56-d78.pdf"})", "a12-b34"},
        {R"({"subject":"plain","original_name":"plain.pdf","email_preview_text":"total 19.99 due"})", "19.99"},
        // "no" needs no word boundary: the rule reads "nothing" as a label.
        {R"({"subject":"nothing"})", "thing"},
        {R"({"subject":"x","email_preview_html":"<p class=\"inv99\">Invoice</p> <b>#</b> Q-881"})", "Q-881"},
        {R"({"subject":"plain","attachment_id":"ANGjd/x y"})", "ANGjd_xy"},
        {R"({"subject":"plain"})", "invoice"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizeFilenameComponent(invoiceNumber(row(c.row), nullptr), "invoice"), c.invoice) << c.row;
    }
    EXPECT_EQ(invoiceTokens("ab 1x2 abc a-1 9.9.9 abcdef 1"), (std::vector<std::string>{"1x2", "a-1", "9.9.9"}));
    EXPECT_EQ(firstLongest({"ab12", "cd34", "é123"}), "ab12");
    EXPECT_EQ(firstLongest({}), std::nullopt);
}

TEST(ApprovalProposals, NameHelpers) {
    EXPECT_EQ(compactTimestamp("2024-03-15"), "20240315");
    EXPECT_EQ(compactTimestamp(" -- "), "--");
    EXPECT_EQ(senderDisplayName("\"Acme\" <a@acme.example>"), "Acme");
    EXPECT_EQ(senderDisplayName(" <a@acme.example>"), " <a@acme.example>");
    EXPECT_EQ(normalizedSenderComponent("Acme Café Ltd.", "Vendor"), "AcmeCafLtd");
    EXPECT_EQ(sanitizeFilenameComponent(" a b\\c:d?e ", "x"), "ab\\c_d_e");
    EXPECT_EQ(sanitizeFilenameComponent(" \t ", "x"), "x");
    EXPECT_EQ(basenameWithoutExtension("dir/a.b.pdf"), "a.b");
    EXPECT_EQ(basenameWithoutExtension(".hidden"), "");
    EXPECT_EQ(basenameWithoutExtension("dir/"), "");
}

TEST(ApprovalProposals, PreviewPathsStayInsideTheRunsFiles) {
    const WorkflowValueObject previews{
        {"preview_paths", parse(R"({"1":"/tmp/run-staging/previews/001.pdf","2":"/tmp/run-staging/previews/002.pdf"})")}};
    const std::vector<AttachmentManifestRow> manifest = {manifestEntry("a.pdf"), manifestEntry("b.pdf")};
    struct Case {
        std::string row;
        std::optional<std::string> previewPath;
    };
    const std::vector<Case> cases = {
        {R"({"index":1})", "/tmp/run-staging/previews/001.pdf"},
        {R"({"index":2,"previewPath":"/tmp/run-staging/previews/other.pdf"})", "/tmp/run-staging/previews/other.pdf"},
        {R"({"index":2,"preview_path":"/etc/passwd"})", "/tmp/run-staging/previews/002.pdf"},
        {R"({"index":2,"preview_path":"/tmp/run-staging/../../etc/passwd"})", "/tmp/run-staging/previews/002.pdf"},
        {R"({"index":2,"preview_path":"previews/002.pdf"})", "/tmp/run-staging/previews/002.pdf"},
        {R"({"index":3,"preview_path":"/home/me/.ssh/id_rsa"})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(items("[" + c.row + "]", manifest, previews).at(0).previewPath, c.previewPath) << c.row;
    }
}

TEST(ApprovalProposals, TheFirstUsableManifestInWorkflowOrderWins) {
    StepOutputsByStep outputs;
    outputs["propose"]["pdf_manifest"] = stepOutputValue(std::vector{manifestEntry("late.pdf")});
    outputs["list"]["pdf_manifest"] = parse(R"([{"email_id":"no other keys"}])");
    outputs["list"]["manifest"] = stepOutputValue(std::vector{manifestEntry("listed.pdf")});
    outputs["aaa"]["manifest"] = parse("[]");
    outputs["list"]["preview_paths"] = parse(R"({"1":7})");
    outputs["propose"]["preview_paths"] = parse(R"({})");
    outputs["zzz"]["preview_paths"] = parse(R"({"1":"/tmp/run-staging/z.pdf"})");
    const std::vector<std::string> order = {"setup", "list", "propose"};
    EXPECT_EQ(attachmentManifest(outputs, order).at(0).originalName, "listed.pdf");
    EXPECT_EQ(attachmentManifest(outputs, {"propose", "list"}).at(0).originalName, "late.pdf");
    EXPECT_TRUE(stringDictionaryOutput("preview_paths", outputs, order).empty());  // the first that reads, though empty

    const auto proposals = approvalItems({{"table", parse(R"([{"index":1}])")}}, outputs, order, "/tmp/run-staging");
    EXPECT_EQ(proposals.at(0).originalName, "listed.pdf");
    EXPECT_EQ(proposals.at(0).previewPath, std::nullopt);
}

TEST(ApprovalProposals, AMegabyteOfMailHTMLIsSearchedWithoutTrouble) {
    std::string html;
    while (html.size() < 1024 * 1024) html += "<td style=\"padding:0\">Thank you for shopping with us</td>";
    // A long run of "<" that no ">" closes, and other runs that backtracking patterns stumble on.
    html += std::string(300000, '<') + "x>" + std::string(300000, '<') + std::string(300000, '#') + " " +
            std::string(200000, 'a') + "1";
    AttachmentManifestRow entry = manifestEntry("statement.pdf");
    entry.emailPreviewHTML = html;
    entry.subject = "Monthly statement";
    const auto proposals = items(R"([{"index":1}])", {entry});
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].emailPreviewHTML->size(), html.size());
    EXPECT_FALSE(proposals[0].proposedName.empty());
}

// Every attachment row of a mail carries the mail's bodies, and a model may repeat them in each
// row of its answer. The proposals refer to one copy of each body, whatever the row count.
TEST(ApprovalProposals, ProposalsOfOneMailShareItsBodies) {
    const std::string html = "<p>" + std::string(4096, 'h') + "</p>";
    const std::string text = std::string(4096, 't');
    std::vector<AttachmentManifestRow> manifest;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        AttachmentManifestRow entry = manifestEntry(name);
        entry.emailPreviewHTML = html;  // a copy per row, as a step output read back gives them
        entry.emailPreviewText = text;
        manifest.push_back(entry);
    }
    const std::string ownBody = "<b>" + std::string(4096, 'o') + "</b>";
    StepOutputsByStep outputs;
    outputs["list"]["pdf_manifest"] = stepOutputValue(manifest);
    WorkflowValueArray table;
    for (std::int64_t index : {1, 2, 3}) table.push_back(WorkflowValue::object({{"index", WorkflowValue::integer(index)}}));
    table.push_back(WorkflowValue::object({{"index", WorkflowValue::integer(4)},
                                           {"emailPreviewHTML", WorkflowValue::string(ownBody)}}));
    table.push_back(WorkflowValue::object({{"index", WorkflowValue::integer(5)},
                                           {"email_preview_html", WorkflowValue::string("  " + ownBody + "\n")}}));
    const auto proposals = approvalItems({{"table", WorkflowValue::array(std::move(table))}}, outputs, {"list"},
                                         "/tmp/run-staging");
    ASSERT_EQ(proposals.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(*proposals[i].emailPreviewHTML, html);
        EXPECT_EQ(*proposals[i].emailPreviewText, text);
        EXPECT_TRUE(proposals[i].emailPreviewHTML.sharesStorageWith(proposals[0].emailPreviewHTML)) << i;
        EXPECT_TRUE(proposals[i].emailPreviewText.sharesStorageWith(proposals[0].emailPreviewText)) << i;
    }
    // A row's own body wins, trimmed; equal bodies of different rows are still one copy.
    EXPECT_EQ(*proposals[3].emailPreviewHTML, ownBody);
    EXPECT_TRUE(proposals[4].emailPreviewHTML.sharesStorageWith(proposals[3].emailPreviewHTML));
    // Past the manifest's numbers, the first row of matching name, sender and date lends its text.
    EXPECT_TRUE(proposals[3].emailPreviewText.sharesStorageWith(proposals[0].emailPreviewText));
}

TEST(ApprovalProposals, ATableOfOneLargeMailStaysWithinAFewCopiesOfIt) {
    constexpr std::size_t rowCount = 100;
    const std::string body(512 * 1024, 'b');
    AttachmentManifestRow entry = manifestEntry("receipt.pdf");
    entry.emailPreviewHTML = "<p>" + body + "</p>";
    entry.emailPreviewText = body;
    StepOutputsByStep outputs;
    outputs["list"]["pdf_manifest"] = stepOutputValue(std::vector<AttachmentManifestRow>(rowCount, entry));
    // The model's answer repeats the mail's text in every row, as a hostile one may.
    WorkflowValueArray table;
    for (std::size_t i = 1; i <= rowCount; ++i) {
        table.push_back(WorkflowValue::object({{"index", WorkflowValue::integer(static_cast<std::int64_t>(i))},
                                               {"proposed_name", WorkflowValue::string("r" + std::to_string(i) + ".pdf")},
                                               {"email_preview_text", WorkflowValue::string(body)}}));
    }
    const WorkflowValueObject inputs{{"table", WorkflowValue::array(std::move(table))}};

    std::vector<ApprovalProposal> proposals;
    const std::optional<std::size_t> growth = testing::peakMemoryGrowth([&] {
        proposals = approvalItems(inputs, outputs, {"list"}, "/tmp/run-staging");
        if (proposals.size() != rowCount) std::abort();
    });
    ASSERT_TRUE(growth);
    // The rows hold 300 copies of the body; the proposals need two.
    EXPECT_LT(*growth, 64u * body.size()) << "peak " << *growth / (1024 * 1024) << " MiB";
}

}  // namespace
}  // namespace vantrel
