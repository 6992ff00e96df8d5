/*
 * Checks how Gmail month queries and staged file names are built, then runs the search, listing
 * and download steps against a fake Gmail server. The naming helpers are called directly with
 * tables of inputs and exact results. The steps run in a fixture whose HTTP, OAuth and Gmail
 * clients point at the fake peer, so a test first registers its answers, then calls a step, then
 * looks at the step's outputs, the files under the temporary folder and the requests the peer
 * recorded. Steps are not chained: what an earlier step would have produced is written by hand
 * into the outputs map or the step's inputs.
 */
#include "runtime/steps/GmailAttachmentSteps.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "environment/LocalCalendar.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/RunRecords.h"
#include "services/GmailClient.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/InMemorySecretStore.h"
#include "StepTestSupport.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakePeer;
using testing::loaderErrorMessage;
using testing::makeStep;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::text;

// Goes through the local calendar so the expected month limits hold in whatever time zone the
// tests run. The noon default keeps a date well away from midnight; the cases that probe a month's
// edge pass their own hour.
RuntimeClock::WallTime localTime(int year, int month, int day, int hour = 12) {
    return LocalCalendar().date(year, month, day, hour, 0).value();
}

// Error must be named by the caller, while Action is deduced. An exception of another type is not
// caught here and fails the test through the framework; no exception at all records a failure and
// gives an empty string, so the caller's comparison fails as well.
template <typename Error, typename Action>
std::string errorMessage(Action action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no error of the expected type";
    return {};
}

// ---- The month query, the PDF rule and the staged names

TEST(GmailNaming, MonthQuery) {
    struct Case {
        std::string base;
        RuntimeClock::WallTime reference;
        std::string query;
    };
    // The base query is trimmed and put in parentheses, so an OR inside it cannot swallow the
    // added filters. A filter already present, in whatever letter case, is not added twice. The
    // range runs from the first of the month to the first of the next: 31 May at 23:00 and 1 May
    // at 00:00 both give 2024/05/01 to 2024/06/01, and December ends in January of the next year.
    // A blank base leaves no empty parentheses.
    const std::vector<Case> cases = {
        {"(invoice OR receipt) has:attachment", localTime(2024, 5, 31, 23),
         "((invoice OR receipt) has:attachment) filename:pdf after:2024/05/01 before:2024/06/01"},
        {" \n ", localTime(2024, 5, 1, 0), "has:attachment filename:pdf after:2024/05/01 before:2024/06/01"},
        {" from:shop ", localTime(2024, 2, 29), "(from:shop) has:attachment filename:pdf after:2024/02/01 before:2024/03/01"},
        {"HAS:Attachment FileName:PDF", localTime(2024, 12, 1),
         "(HAS:Attachment FileName:PDF) after:2024/12/01 before:2025/01/01"},
        {"filename:pdf", localTime(2025, 1, 9), "(filename:pdf) has:attachment after:2025/01/01 before:2025/02/01"},
    };
    for (const Case& c : cases) EXPECT_EQ(gmailQueryForMonth(c.base, c.reference), c.query) << c.base;
}

TEST(GmailNaming, PDFRule) {
    struct Case {
        std::string mimeType;
        std::string name;
        bool pdf;
    };
    // Either the MIME type or the file extension is enough, and letter case does not matter. Only
    // the last extension counts, so a.pdf.zip is refused, while a bare .pdf passes even as
    // text/plain.
    const std::vector<Case> cases = {
        {"application/pdf", "scan.bin", true},      {"application/octet-stream", "Receipt.PDF", true},
        {"image/png", "photo.png", false},          {"APPLICATION/X-PDF", "x", true},
        {"application/octet-stream", "a.pdf.zip", false}, {"text/plain", ".pdf", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isPDFAttachment(c.mimeType, c.name), c.pdf) << c.mimeType << " " << c.name;
}

TEST(GmailNaming, StagedNames) {
    EXPECT_EQ(shortStableHash(""), "cbf29ce484222325");
    // This is the published 64-bit FNV-1a value for "a". The hash is part of staged file names, so
    // another algorithm or seed would rename the files.
    EXPECT_EQ(shortStableHash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(shortStableHash("18f0c2a9b7d3e4f1|ANGjdJ8"), "42ad6603184b367");  // no leading zero

    struct Case {
        std::int64_t index;
        std::string emailID;
        std::string attachmentID;
        std::string originalName;
        std::string staged;
    };
    // A staged name is the index padded to three digits, the message id, the hash of
    // "emailID|attachmentID", the cleaned name and its extension. The index grows past three
    // digits rather than being cut, as 1234 shows. The id is cleaned and limited to 24 characters,
    // but the hash takes the raw id, so ids that look alike after cleaning still differ. Of a path
    // only the part after the last slash stays. A missing, odd or overlong extension becomes .pdf,
    // and a blank stem becomes "attachment".
    const std::vector<Case> cases = {
        {1, "18f0c2a9b7d3e4f1", "ANGjdJ8", "Invoice May 2024.PDF", "001_18f0c2a9b7d3e4f1_42ad6603184b367_Invoice-May-2024.PDF"},
        {1, "m1", "a1", "Invoice.pdf", "001_m1_69f15a34658bd377_Invoice.pdf"},
        {2, "m1", "a2", "Invoice.pdf", "002_m1_69f15b34658bd52a_Invoice.pdf"},
        {7, "m1", "a1", "? *.pdf", "007_m1_69f15a34658bd377__-_.pdf"},
        {1234, "m1", "a1", "   .pdf", "1234_m1_69f15a34658bd377_attachment.pdf"},
        {1, "m1", "a1", "scan", "001_m1_69f15a34658bd377_scan.pdf"},
        {1, "m1", "a1", "folder/../x.tar.gz", "001_m1_69f15a34658bd377_x.tar.gz"},
        {1, "m1", "a1", "x.exe;rm", "001_m1_69f15a34658bd377_x.pdf"},
        {1, "m1", "a1", "x.abcdefghijklmnopq", "001_m1_69f15a34658bd377_x.pdf"},
        {1, "m1", "a1", "a.", "001_m1_69f15a34658bd377_a.pdf"},
        {1, " ", "a1", "a.pdf", "001_message_" + shortStableHash(" |a1") + "_a.pdf"},
        {1, "abcdefghijklmnopqrstuvwxyz0123", "a1", "a.pdf",
         "001_abcdefghijklmnopqrstuvwx_" + shortStableHash("abcdefghijklmnopqrstuvwxyz0123|a1") + "_a.pdf"},
        {1, "m:1", "a1", "a\\b|c.pdf", "001_m_1_" + shortStableHash("m:1|a1") + "_a_b_c.pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uniqueAttachmentFilename(c.index, c.emailID, c.attachmentID, c.originalName), c.staged)
            << c.originalName;
    }

    // 100 CJK characters (300 bytes): 80 characters survive the cleaning, then the name is cut at
    // a character boundary to fit 255 bytes with its extension.
    std::string cjk;
    // The character takes three bytes in UTF-8, so a cut at a plain byte count could land inside
    // one.
    for (int i = 0; i < 100; ++i) cjk += "領";
    const std::string name = uniqueAttachmentFilename(1, "18f0c2a9b7d3e4f1", "ANGjdJ8", cjk + ".pdf");
    // The prefix takes 37 bytes (4 + 17 + 16) and the extension 4, which leaves 214 of 255. That
    // holds 71 characters of three bytes, 254 bytes in all. The lower bound catches a cut that
    // throws away much more than it has to.
    EXPECT_LE(name.size(), 255u);
    EXPECT_GT(name.size(), 240u);
    EXPECT_TRUE(Text::isValidUTF8(name));
    EXPECT_TRUE(name.starts_with("001_18f0c2a9b7d3e4f1_42ad6603184b367_領領"));
    EXPECT_TRUE(name.ends_with("領.pdf"));

    // Combining marks make one character of many bytes: it is never split.
    std::string heavy = "e";
    // One base letter and 150 marks of two bytes make 301 bytes, more than a whole file name may
    // hold. As the character cannot be split, nothing of the stem is left and the fallback
    // "attachment" takes its place.
    for (int i = 0; i < 150; ++i) heavy += "\xcc\x81";  // U+0301
    const std::string cut = uniqueAttachmentFilename(1, "m1", "a1", heavy + ".pdf");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut, "001_m1_69f15a34658bd377_attachment.pdf");
}

// ---- The steps against a fake Gmail

const std::string messagesPath = "/gmail/v1/users/me/messages";
const std::string manualToken = "manual-token-1";

// Encodes with the URL-safe alphabet ("-" and "_") and without "=" padding, the form in which
// Gmail delivers body data. "PNG" becomes "UE5H".
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes above 0x7F from being sign-extended, which would set the higher
        // bits of the group.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
    }
    // After the loop i stands at the first byte not yet encoded. One byte left gives two
    // characters, two bytes give three, with the unused low bits zero; an exact multiple of three
    // adds nothing.
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        for (int shift : {18, 12, 6}) out += alphabet[(n >> shift) & 63];
    }
    return out;
}

// Holds the raw bytes of an attachment; serveMessages encodes them for the wire and reports their
// unencoded size.
struct FakeAttachment {
    std::string id;
    std::string filename;
    std::string mimeType;
    std::string bytes;
};

// Each test gets a fresh peer, temporary folder, clock and settings, so request counts and files
// do not carry over from one test to another.
class GmailStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The blanks around the token are deliberate: the requests are expected to carry it
        // trimmed, since a line break cannot go into a header.
        settings.gmailAccessToken = "  " + manualToken + "\n";
        // A December date makes a search without a target month cross the end of the year.
        clock->setWall(localTime(2026, 12, 14, 10));
    }

    // Gmail's search answers with these ids, each message served in full with its attachments.
    void serveMessages(const std::vector<std::pair<std::string, std::vector<FakeAttachment>>>& messages) {
        // Three kinds of route are set up: the list with bare ids, the full message, and the data
        // of an attachment. A step therefore has to make the same follow-up requests as with
        // Gmail.
        json list = json::array();
        for (const auto& [id, attachments] : messages) {
            list.push_back({{"id", id}, {"threadId", id}});
            // This text part comes first in each message and is the source of the preview text
            // that the listing test expects, such as "Thanks, m1".
            json parts = json::array({{{"mimeType", "text/plain"}, {"body", {{"data", base64("Thanks, " + id)}}}}});
            for (const FakeAttachment& attachment : attachments) {
                // The part names the attachment and its size but holds no content; the bytes can
                // be had only from the attachment's own path. That lets a test tell from the
                // recorded requests whether something was downloaded.
                parts.push_back({{"filename", attachment.filename},
                                 {"mimeType", attachment.mimeType},
                                 {"body", {{"attachmentId", attachment.id}, {"size", attachment.bytes.size()}}}});
                google.on("GET", messagesPath + "/" + id + "/attachments/" + attachment.id,
                          ScriptedResponse::json(200, json{{"data", base64(attachment.bytes)}}.dump()));
            }
            json message = {{"id", id},
                            {"internalDate", "1717193580000"},
                            {"payload",
                             {{"mimeType", "multipart/mixed"},
                              {"headers",
                               {{{"name", "From"}, {"value", "\"Shop\" <shop@example.com>"}},
                                {{"name", "Subject"}, {"value", "Receipt " + id}}}},
                              {"parts", parts}}}};
            google.on("GET", messagesPath + "/" + id, ScriptedResponse::json(200, message.dump()));
        }
        google.on("GET", messagesPath, ScriptedResponse::json(200, json{{"messages", list}}.dump()));
    }

    // Compares the whole path, so asking for the list path leaves out requests for single messages
    // below it. The order of arrival is kept, which makes back() the latest request.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<RecordedRequest> matching;
        for (const RecordedRequest& request : google.requests()) {
            if (request.path == path) matching.push_back(request);
        }
        return matching;
    }

    // With no target month the search falls back to the clock's month. The query replaces whatever
    // the shared receipts profile holds.
    ClientProfileDocument profile(std::optional<std::string> targetYearMonth, std::string query) const {
        ClientProfileDocument document{testing::receiptsProfile(std::move(targetYearMonth))};
        document.clientProfile.gmail.searchQuery = std::move(query);
        return document;
    }

    // Adds the output of a "setup" step, from which the listing learns where previews go. The map
    // is taken by value, so the caller's own copy stays as it was.
    StepOutputsByStep withContext(StepOutputsByStep outputs) const {
        outputs["setup"]["folder_context"] = stepOutputValue(
            FolderWorkflowContext{(staging / "target").string(), (staging / "previews").string(), {}, "2024-05-01 00:00"});
        return outputs;
    }

    FakePeer google;
    testing::TempDir staging;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AppSettings settings;
    // This initializer uses both the peer's addresses and the clock. Members are initialized in
    // order of declaration, so google and clock must stay above services.
    EngineServices services = [this] {
        EngineServices s = testing::servicesWithClock(clock);
        auto http = std::make_shared<HttpClient>();
        // The token store starts empty and the endpoints lead to the fake peer, so the manual
        // token in the settings is the only sign-in a test has.
        s.googleOAuthClient = std::make_shared<GoogleOAuthClient>(
            http, std::make_shared<InMemorySecretStore>(), 0, std::chrono::seconds(5), [](const std::string&) {},
            GoogleOAuthEndpoints{google.url("/auth"), google.url("/token"), google.url("/userinfo")});
        s.gmailClient = std::make_shared<GmailClient>(http, google.baseURL());
        return s;
    }();
};

TEST_F(GmailStepsTest, SearchAsksForTheWholeMonth) {
    serveMessages({{"m1", {}}, {"m2", {}}});
    const auto result = runGmailSearchStep(profile(" 2024-05 ", "(invoice OR receipt) has:attachment"), settings,
                                           services, {});
    // The two messages are fetched as well, but under their own paths, so exactly one request is
    // expected here.
    const auto searches = requestsTo(messagesPath);
    ASSERT_EQ(searches.size(), 1u);
    const std::string query = "((invoice OR receipt) has:attachment) filename:pdf after:2024/05/01 before:2024/06/01";
    EXPECT_EQ(searches[0].queryValue("q"), query);
    EXPECT_EQ(searches[0].queryValue("maxResults"), "500");
    EXPECT_EQ(searches[0].header("Authorization"), "Bearer " + manualToken);
    EXPECT_EQ(json::parse(*result.inputJSON), (json{{"account", "me@example.com"}, {"query", query}}));
    const auto messages = recordsFromStepOutput<SearchMessage>(result.outputs.at("messages"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].id, "m2");
    EXPECT_EQ(messages[1].subject, "Receipt m2");

    // Without a target month, the month of the step's start: December runs into January.
    runGmailSearchStep(profile(std::nullopt, ""), settings, services, {});
    EXPECT_EQ(requestsTo(messagesPath).back().queryValue("q"),
              "has:attachment filename:pdf after:2026/12/01 before:2027/01/01");
}

TEST_F(GmailStepsTest, SearchFailures) {
    serveMessages({});
    EXPECT_EQ(errorMessage<GenericNativeWorkflowError>([&] { runGmailSearchStep(profile("2024-13", ""), settings, services, {}); }),
              "Target Year-Month 2024-13 is invalid. Use YYYY-MM or YYYYMM.");
    // The month is checked before anything is sent, so a bad value costs no request.
    EXPECT_EQ(google.requestCount(), 0u);
    EXPECT_EQ(errorMessage<GenericNativeWorkflowError>([&] { runGmailSearchStep(profile("2024-05", ""), settings, services, {}); }),
              "Gmail returned no messages; stopping run.");

    // A token of blanks counts as no token, and there is no stored sign-in to fall back on.
    settings.gmailAccessToken = " ";
    EXPECT_EQ(errorMessage<GenericNativeWorkflowError>([&] { runGmailSearchStep(profile("2024-05", ""), settings, services, {}); }),
              "No Google account signed in.");
}

// A full page looks the same whether the month has exactly that many messages or more, so the step
// refuses instead of silently filing part of a month.
TEST_F(GmailStepsTest, AMonthThatFillsGmailsPageIsRefused) {
    json list = json::array();
    for (int i = 0; i < gmailMonthSearchLimit; ++i) list.push_back({{"id", "m" + std::to_string(i)}});
    google.on("GET", messagesPath, ScriptedResponse::json(200, json{{"messages", list}}.dump()));
    // Every message answers with the same small record.
    for (int i = 0; i < gmailMonthSearchLimit; ++i) {
        // Since each listed id can be fetched, a failed message request cannot be what stops the
        // step.
        google.on("GET", messagesPath + "/m" + std::to_string(i),
                  ScriptedResponse::json(200, json{{"id", "m" + std::to_string(i)}, {"payload", json::object()}}.dump()));
    }
    EXPECT_EQ(errorMessage<GenericNativeWorkflowError>([&] { runGmailSearchStep(profile("2024-05", ""), settings, services, {}); }),
              "Gmail found 500 or more messages for this month; narrow gmail.search_query.");
}

TEST_F(GmailStepsTest, ListingNumbersThePDFsAndDownloadsEachPreview) {
    // Five attachments, four of them PDFs. b1 and b2 each pass by one half of the rule only: b1 by
    // its extension, b2 by its MIME type.
    serveMessages({{"m1",
                    {{"a1", "Invoice.pdf", "application/pdf", "%PDF-first"},
                     {"a2", "Invoice.pdf", "application/pdf", "%PDF-second"},
                     {"a3", "photo.png", "image/png", "PNG"}}},
                   {"m2", {{"b1", "Receipt.PDF", "application/octet-stream", "%PDF-third"}, {"b2", "scan.bin", "application/pdf", "%PDF-fourth"}}}});
    StepOutputsByStep outputs = withContext({});
    outputs["search"]["messages"] = stepOutputValue(std::vector<SearchMessage>{{"m1", "20240601", "Shop", "R1"}, {"m2", "20240601", "Shop", "R2"}});
    FlowStep step = makeStep("gmail-list-attachments", "list", "List");
    // A reference that fills the whole text, blanks around it aside, yields the stored list itself
    // and not a string made from it.
    step.inputs = WorkflowValueObject{{"messages", text(" {{ steps.search.outputs.messages }} ")}};

    const auto result = runGmailListAttachmentsStep(step, outputs, settings, staging.path(), services, {});
    // The full manifest keeps the PNG; pdf_manifest, candidates and the staged files leave it out.
    EXPECT_EQ(recordsFromStepOutput<AttachmentManifestRow>(result.outputs.at("manifest")).size(), 5u);
    const auto pdfs = recordsFromStepOutput<AttachmentManifestRow>(result.outputs.at("pdf_manifest"));
    ASSERT_EQ(pdfs.size(), 4u);
    EXPECT_EQ(pdfs[2].originalName, "Receipt.PDF");
    EXPECT_EQ(pdfs[0].emailPreviewText, "Thanks, m1");
    const auto candidates = recordsFromStepOutput<AttachmentCandidate>(result.outputs.at("candidates"));
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[3].attachmentID, "b2");

    const fs::path previews = staging / "previews";
    // Numbers run over the PDFs alone and on across messages: the PNG takes none, so the first PDF
    // of m2 is 003. The two files called Invoice.pdf stay apart through index and hash.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"001_m1_" + shortStableHash("m1|a1") + "_Invoice.pdf", "%PDF-first"},
        {"002_m1_" + shortStableHash("m1|a2") + "_Invoice.pdf", "%PDF-second"},
        {"003_m2_" + shortStableHash("m2|b1") + "_Receipt.PDF", "%PDF-third"},
        {"004_m2_" + shortStableHash("m2|b2") + "_scan.bin", "%PDF-fourth"},
    };
    const WorkflowValueObject& previewPaths = result.outputs.at("preview_paths").asObject();
    const auto staged = recordsFromStepOutput<DownloadedFileRow>(result.outputs.at("staged_files"));
    ASSERT_EQ(previewPaths.size(), 4u);
    ASSERT_EQ(staged.size(), 4u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string path = (previews / expected[i].first).string();
        // Preview paths are keyed by the one-based index written as text, so the first entry of
        // the vector is found under "1".
        EXPECT_EQ(previewPaths.at(std::to_string(i + 1)).asString(), path);
        EXPECT_EQ(FileSystem::readFile(path), expected[i].second);
        EXPECT_EQ(staged[i], (DownloadedFileRow{static_cast<std::int64_t>(i + 1), pdfs[i].sender, pdfs[i].originalName, path}));
    }
    EXPECT_EQ(json::parse(*result.inputJSON).at("messages").size(), 2u);
    for (const RecordedRequest& request : google.requests()) EXPECT_EQ(request.header("Authorization"), "Bearer " + manualToken);
    EXPECT_TRUE(requestsTo(messagesPath + "/m1/attachments/a3").empty());  // the PNG is never downloaded
}

TEST_F(GmailStepsTest, ListingFailures) {
    serveMessages({{"m1", {{"a3", "photo.png", "image/png", "PNG"}}}});
    FlowStep step = makeStep("gmail-list-attachments", "list", "List");
    EXPECT_EQ(loaderErrorMessage([&] { runGmailListAttachmentsStep(step, {}, settings, staging.path(), services, {}); }),
              "Missing input messages");

    const std::string noPDF = "Gmail found messages, but none had a PDF attachment to file.";
    // An empty message list and a message with only a PNG end in the same error, because both
    // leave no PDF to file.
    step.inputs = WorkflowValueObject{{"messages", WorkflowValue::array()}};
    EXPECT_EQ(errorMessage<GenericNativeWorkflowError>(
                  [&] { runGmailListAttachmentsStep(step, {}, settings, staging.path(), services, {}); }),
              noPDF);
    step.inputs = WorkflowValueObject{{"messages", WorkflowValue::parseJSON(R"([{"id":"m1","date":"d","sender":"s","subject":"t"}])")}};
    EXPECT_EQ(errorMessage<GenericNativeWorkflowError>(
                  [&] { runGmailListAttachmentsStep(step, {}, settings, staging.path(), services, {}); }),
              noPDF);
    step.inputs = WorkflowValueObject{{"messages", WorkflowValue::parseJSON(R"([{"id":"m1"}])")}};
    // The record lacks date, sender and subject. It fails while being decoded, with an error type
    // of its own, and is not treated as a message without attachments.
    EXPECT_THROW(runGmailListAttachmentsStep(step, {}, settings, staging.path(), services, {}), DecodingError);
    // None of these failures leaves a preview folder behind.
    EXPECT_FALSE(fs::exists(staging / "previews"));
}

TEST_F(GmailStepsTest, DownloadingTheApprovedRows) {
    serveMessages({{"m1", {{"a1", "Invoice.pdf", "application/pdf", "%PDF-first"}}},
                   {"m2", {{"b1", "Other.pdf", "application/pdf", "%PDF-second"}}}});
    const std::vector<AttachmentCandidate> candidates = {
        {"m1", "20240601", "Shop", "R1", "Invoice.pdf", "application/pdf", "a1"},
        {"m2", "20240601", "Shop", "R2", "Other.pdf", "application/pdf", "b1"}};
    ApprovalProposal second;
    // The table's index is the one-based position in the candidates list, so 2 means the
    // attachment b1 of m2. Putting this row first shows that rows are matched by index and not by
    // their place in the table.
    second.index = 2;
    second.sender = "Edited sender";
    second.originalName = "Other.pdf";
    second.proposedName = "x.pdf";
    second.isSelected = false;  // every row of the table is downloaded
    // Copied after the fields above are set, so this row has the edited sender too.
    ApprovalProposal first = second;
    first.index = 1;
    first.originalName = "as the table says.pdf";

    StepOutputsByStep outputs;
    outputs["gate"]["approved_table"] = WorkflowValue::fromJSON(approvalProposalsToJSON({second, first}));
    outputs["list"]["candidates"] = stepOutputValue(candidates);
    FlowStep step = makeStep("gmail-download-attachments", "download", "Download");
    step.inputs = WorkflowValueObject{{"approved_table", text("{{steps.gate.outputs.approved_table}}")},
                                      {"candidates", text("{{steps.list.outputs.candidates}}")}};

    const auto result = runGmailDownloadAttachmentsStep(step, outputs, settings, staging.path(), services, {});
    const fs::path downloads = staging / "downloads";
    const auto staged = recordsFromStepOutput<DownloadedFileRow>(result.outputs.at("staged_files"));
    ASSERT_EQ(staged.size(), 2u);
    // The result follows the table's order and takes sender and original name from the table,
    // where they may have been edited. The file name on disk is built from the candidate's ids and
    // original name, so the second row still ends in Invoice.pdf.
    EXPECT_EQ(staged[0], (DownloadedFileRow{2, "Edited sender", "Other.pdf",
                                            (downloads / ("002_m2_" + shortStableHash("m2|b1") + "_Other.pdf")).string()}));
    EXPECT_EQ(staged[1], (DownloadedFileRow{1, "Edited sender", "as the table says.pdf",
                                            (downloads / ("001_m1_" + shortStableHash("m1|a1") + "_Invoice.pdf")).string()}));
    EXPECT_EQ(FileSystem::readFile(staged[0].stagedPath), "%PDF-second");
    EXPECT_EQ(FileSystem::readFile(staged[1].stagedPath), "%PDF-first");
    EXPECT_EQ(json::parse(*result.inputJSON), (json{{"approved_count", 2}, {"staging_folder", downloads.string()}}));
}

TEST_F(GmailStepsTest, DownloadFailuresAndTheEmptyTable) {
    const json candidate = {{"emailID", "m1"}, {"date", "d"}, {"sender", "s"}, {"subject", "t"},
                            {"originalName", "r.pdf"}, {"mimeType", "application/pdf"}, {"attachmentID", "a1"}};
    FlowStep step = makeStep("gmail-download-attachments", "download", "Download");
    step.inputs = WorkflowValueObject{{"approved_table", WorkflowValue::array()}};
    EXPECT_EQ(loaderErrorMessage([&] { runGmailDownloadAttachmentsStep(step, {}, settings, staging.path(), services, {}); }),
              "Missing input candidates");

    step.inputs->emplace("candidates", WorkflowValue::fromJSON(json::array({candidate})));
    // An approved table without rows is a valid result, not an error: the step returns an empty
    // list, and the downloads folder exists afterwards.
    const auto empty = runGmailDownloadAttachmentsStep(step, {}, settings, staging.path(), services, {});
    EXPECT_EQ(empty.outputs.at("staged_files"), WorkflowValue::array());
    EXPECT_EQ(json::parse(*empty.inputJSON).at("approved_count"), 0);
    EXPECT_TRUE(fs::is_directory(staging / "downloads"));

    // With one candidate only index 1 is valid. 0 and -1 lie below the range and 2 just above it;
    // each must end in an error that names the row, never in a lookup outside the list.
    for (std::int64_t index : {0, 2, -1}) {
        ApprovalProposal row;
        row.index = index;
        row.originalName = "row " + std::to_string(index) + ".pdf";
        (*step.inputs)["approved_table"] = WorkflowValue::fromJSON(approvalProposalsToJSON({row}));
        EXPECT_EQ(errorMessage<GenericNativeWorkflowError>(
                      [&] { runGmailDownloadAttachmentsStep(step, {}, settings, staging.path(), services, {}); }),
                  "Download step produced no attachment: row " + std::to_string(index) + ".pdf");
    }
    // Holds for the whole test: neither the empty table nor a row without a candidate leads to a
    // request.
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(GmailStepsTest, AStoppedRunDownloadsNothing) {
    serveMessages({{"m1", {{"a1", "Invoice.pdf", "application/pdf", "%PDF-first"}}}});
    FlowStep step = makeStep("gmail-list-attachments", "list", "List");
    step.inputs = WorkflowValueObject{{"messages", WorkflowValue::parseJSON(R"([{"id":"m1","date":"d","sender":"s","subject":"t"}])")}};
    std::stop_source stop;
    // The stop is requested before the step starts, while messages, folder context and peer
    // answers are all in place, so the stop token is the one thing that can end the run.
    stop.request_stop();
    try {
        runGmailListAttachmentsStep(step, withContext({}), settings, staging.path(), services, stop.get_token());
        ADD_FAILURE() << "the stopped step went on";
    } catch (const HttpError& error) {
        // The stop surfaces as a cancelled HTTP error, which a caller can tell apart from a failed
        // request by its kind.
        EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled);
    }
    EXPECT_FALSE(fs::exists(staging / "previews"));
}

}  // namespace
}  // namespace vantrel
