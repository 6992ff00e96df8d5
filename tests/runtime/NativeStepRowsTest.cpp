/*
 * Checks how typed row records turn into workflow step outputs and back. The first tests send
 * records through stepOutputValue and read them again, expecting equal records. A table of JSON
 * texts then pins down what the reader refuses and which coding path it reports, using failurePath
 * to turn a decoding error into a comparable value. The last test compares buffer addresses and
 * storage to show that rows of one mail share its bodies in both directions.
 */
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/NativeStepRows.h"
#include "runtime/RunRecords.h"

using namespace vantrel;

namespace {

// The closing brace is left off so that a test can append more keys; the text is not valid JSON
// until withEnd or the caller closes it.
const char* const kManifestRow =
    R"({"email_id":"m1","date":"20260114","sender":"Shop <a@shop.example>","subject":"Receipt",)"
    R"("original_name":"r.pdf","mime_type":"application/pdf","attachment_id":"att-1")";
// Holds the same kind of fields under camel-case keys, also without the closing brace. Feeding
// each text to the other's reader shows that the two spellings are not interchangeable.
const char* const kCandidate =
    R"({"emailID":"m1","date":"20260114","sender":"s","subject":"t","originalName":"r.pdf",)"
    R"("mimeType":"application/pdf","attachmentID":"att-1")";

// A non-empty extra must begin with a comma, as in ,"preview_path":"/x", because it directly
// follows the last field.
std::string withEnd(const char* row, const std::string& extra = "") { return std::string(row) + extra + "}"; }

// Reads the JSON text as a step output and decodes it; gives the failing coding path, or
// nullopt when it decodes.
template <class Decode>
std::optional<std::string> failurePath(const std::string& jsonText, Decode decode) {
    // Other exception types are not caught and fail the calling test.
    try {
        decode(WorkflowValue::parseJSON(jsonText));
        return std::nullopt;
    } catch (const DecodingError& error) {
        // The path is empty when the top value itself is wrong, which differs from the nullopt
        // that means success.
        return error.codingPath();
    }
}

}  // namespace

TEST(NativeStepRows, ManifestRowWithoutPreviewBodiesRoundTrips) {
    // These values match kManifestRow field by field, because the last check compares a row
    // decoded from that text with this one. Change both together.
    AttachmentManifestRow row{"m1", "20260114", "Shop <a@shop.example>", "Receipt", std::nullopt, std::nullopt,
                              "r.pdf", "application/pdf", "att-1"};
    WorkflowValue value = stepOutputValue(std::vector<AttachmentManifestRow>{row});
    // This must be fatal, since the next line takes the first array element.
    ASSERT_EQ(value.kind(), WorkflowValue::Kind::Array);
    const WorkflowValueObject& object = value.asArray().at(0).asObject();
    // An absent body leaves its key out altogether; it is not written as null.
    EXPECT_EQ(object.count("email_preview_html"), 0u);
    EXPECT_EQ(object.count("email_preview_text"), 0u);
    EXPECT_EQ(object.at("attachment_id").asString(), "att-1");
    EXPECT_EQ(recordsFromStepOutput<AttachmentManifestRow>(value), std::vector{row});

    auto withNulls = recordFromStepOutput<AttachmentManifestRow>(WorkflowValue::parseJSON(
        withEnd(kManifestRow, R"(,"email_preview_html":null,"email_preview_text":null,"preview_path":"/x")")));
    EXPECT_EQ(withNulls, row);  // nulls read as absent, the script's extra key is ignored
}

TEST(NativeStepRows, ContextAndStagedRowsConvertBothWays) {
    FolderWorkflowContext context{"/home/u/Receipts/2026-01", "/tmp/previews", {"2025-12 Shop.pdf"}, "2026-01-01 00:00"};
    WorkflowValue value = stepOutputValue(context);
    ASSERT_EQ(value.kind(), WorkflowValue::Kind::Object);
    EXPECT_EQ(value.asObject().at("naming_examples").asArray().at(0).asString(), "2025-12 Shop.pdf");
    EXPECT_EQ(recordFromStepOutput<FolderWorkflowContext>(value), context);

    // The second row takes the smallest 64-bit index and empty texts, so the edge of the range and
    // empty strings must survive the trip as well.
    std::vector<DownloadedFileRow> staged{{1, "Shop", "r.pdf", "/tmp/downloads/1-r.pdf"},
                                          {std::numeric_limits<std::int64_t>::min(), "", "", ""}};
    EXPECT_EQ(recordsFromStepOutput<DownloadedFileRow>(stepOutputValue(staged)), staged);
}

TEST(NativeStepRows, ApprovedTableTravelsAsStepOutput) {
    // The id is not set here, so it comes from the default constructor. The table carries its text
    // form, and reading must give back an equal id.
    ApprovalProposal proposal;
    proposal.index = 2;
    proposal.previewPath = "/tmp/previews/2.pdf";
    proposal.proposedName = "2026-01 Shop.pdf";
    WorkflowValue table = stepOutputValue(std::vector{proposal});
    EXPECT_EQ(table.asArray().at(0).asObject().at("id").asString(), proposal.id.text());
    EXPECT_EQ(recordsFromStepOutput<ApprovalProposal>(table), std::vector{proposal});
}

TEST(NativeStepRows, ReadingIsStrict) {
    using Rows = std::function<void(const WorkflowValue&)>;
    // Wrapping the readers in std::function gives them one type, so they fit in one table. The
    // decoded records are dropped, as just the error matters.
    const Rows manifests = [](const WorkflowValue& v) { recordsFromStepOutput<AttachmentManifestRow>(v); };
    const Rows candidates = [](const WorkflowValue& v) { recordsFromStepOutput<AttachmentCandidate>(v); };
    const Rows staged = [](const WorkflowValue& v) { recordsFromStepOutput<DownloadedFileRow>(v); };
    const Rows context = [](const WorkflowValue& v) { recordFromStepOutput<FolderWorkflowContext>(v); };
    const Rows messages = [](const WorkflowValue& v) { recordsFromStepOutput<SearchMessage>(v); };
    // This is the tail of a row with its closing brace; a case puts the opening brace and the
    // index in front of it.
    const std::string stagedRow = R"("sender":"s","original_name":"r.pdf","staged_path":"/tmp/r.pdf"})";
    // This is the opposite half: it opens the object, and each case adds naming_examples or
    // nothing and then the closing brace.
    const std::string contextStart = R"({"target_folder":"/t","preview_folder":"/p","reference_timestamp":"x")";

    // In failsAt, nullopt means the text must decode, while an empty string means it must fail at
    // the top value.
    struct Case {
        const char* name;
        Rows decode;
        std::string json;
        std::optional<std::string> failsAt;
    };
    // Positions count from zero: in the first case row 0 is complete and row 1 lacks its
    // attachment ID, so the whole list fails at [1].attachment_id. A number counts as an integer
    // by its value, so 3.0 passes and 3.5 does not. 9223372036854775808 is 2^63, one more than a
    // signed 64-bit index can hold. A context is a single object, so its paths start with the
    // field name and not with a row number.
    const std::vector<Case> cases = {
        {"manifest list with one broken row", manifests,
         "[" + withEnd(kManifestRow) + R"(,{"email_id":"m2","date":"d","sender":"s","subject":"t",)"
             R"("original_name":"b.pdf","mime_type":"application/pdf"}])",
         "[1].attachment_id"},
        {"manifest with a mistyped preview body", manifests, "[" + withEnd(kManifestRow, R"(,"email_preview_text":1)") + "]",
         "[0].email_preview_text"},
        {"manifest row in camel case", manifests, std::string("[") + kCandidate + "}]", "[0].email_id"},
        {"candidate in snake case", candidates, "[" + withEnd(kManifestRow) + "]", "[0].emailID"},
        {"candidate", candidates, std::string("[") + kCandidate + "}]", std::nullopt},
        {"index as a text", staged, R"([{"index":"3",)" + stagedRow + "]", "[0].index"},
        {"index as an integer", staged, R"([{"index":3,)" + stagedRow + "]", std::nullopt},
        {"index written as 3.0", staged, R"([{"index":3.0,)" + stagedRow + "]", std::nullopt},
        {"fractional index", staged, R"([{"index":3.5,)" + stagedRow + "]", "[0].index"},
        {"index past 64 bits", staged, R"([{"index":9223372036854775808,)" + stagedRow + "]", "[0].index"},
        {"index null", staged, R"([{"index":null,)" + stagedRow + "]", "[0].index"},
        {"staged rows not a list", staged, R"({"index":1,)" + stagedRow, ""},
        {"row that is not an object", messages, R"([["m1"]])", "[0]"},
        {"message with a null subject", messages, R"([{"id":"m","date":"d","sender":"s","subject":null}])",
         "[0].subject"},
        {"context without naming_examples", context, contextStart + "}", "naming_examples"},
        {"context with no naming examples", context, contextStart + R"(,"naming_examples":[]})", std::nullopt},
        {"context with a numeric example", context, contextStart + R"(,"naming_examples":["a",2]})",
         "naming_examples[1]"},
    };
    // The check is not fatal, so one run reports every failing case, each by its name.
    for (const Case& c : cases) EXPECT_EQ(failurePath(c.json, c.decode), c.failsAt) << c.name;
}

// A mail's bodies ride on each of its attachment rows: as a step output and read back, the rows
// keep one buffer per body, with the same text and JSON as rows that each had their own copy.
TEST(NativeStepRows, RowsOfOneMailShareItsBodiesThroughStepOutputs) {
    // The two bodies use different letters, so mixing them up would change the JSON.
    const SharedText html(std::string(2048, 'h'));
    const SharedText text(std::string(2048, 't'));
    std::vector<AttachmentManifestRow> manifest(3, AttachmentManifestRow::fromJSON(nlohmann::json::parse(withEnd(kManifestRow))));
    // Assigning the same SharedText to each row makes the rows refer to one buffer, which the
    // address check below depends on.
    for (AttachmentManifestRow& row : manifest) {
        row.emailPreviewHTML = html;
        row.emailPreviewText = text;
    }
    // One row without HTML shows that an absent body stays absent beside rows that have one.
    manifest[2].emailPreviewHTML = std::nullopt;

    const WorkflowValue value = stepOutputValue(manifest);
    // toJSON gives each row its own copy of the texts, so equal dumps show that sharing does not
    // change the output.
    nlohmann::json copied = nlohmann::json::array();
    for (const AttachmentManifestRow& row : manifest) copied.push_back(row.toJSON());
    EXPECT_EQ(value.dumpJSON(), WorkflowValue::fromJSON(copied).dumpJSON());
    // Compares addresses and not contents: each row's string must be the very one that text holds.
    for (const WorkflowValue& row : value.asArray())
        EXPECT_EQ(&row.asObject().at("email_preview_text").asString(), &*text);
    EXPECT_EQ(value.asArray()[2].asObject().count("email_preview_html"), 0u);

    // Read back row by row, equal texts from separate buffers come back as one.
    WorkflowValueArray separate;
    // Each pass dumps and parses the first row anew, giving three equal rows with separate
    // buffers. That row serves as the source because it has both bodies.
    for (int i = 0; i < 3; ++i) separate.push_back(WorkflowValue::parseJSON(value.asArray()[0].dumpJSON()));
    // The first input already shares its buffers and the second does not; reading must end in
    // shared storage for both.
    for (const WorkflowValue& rows : {value, WorkflowValue::array(separate)}) {
        const std::vector<AttachmentManifestRow> read = recordsFromStepOutput<AttachmentManifestRow>(rows);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(*read[1].emailPreviewText, *text);
        // Together the two checks tie all three rows to one buffer. Just the plain text is
        // compared, since the last row of the first input has no HTML.
        EXPECT_TRUE(read[0].emailPreviewText.sharesStorageWith(read[1].emailPreviewText));
        EXPECT_TRUE(read[0].emailPreviewText.sharesStorageWith(read[2].emailPreviewText));
    }
}
