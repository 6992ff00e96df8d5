/*
 * Drives a GmailClient over HTTP against a scripted peer and checks both what the client returns
 * and which requests it sent. A test registers answers by method and path, calls the client, then
 * reads the peer's recorded requests in order. A search is expected to fetch the list first and
 * then one message per listed id until one fails, so both kinds of answer are registered before
 * the call. The last test leaves the peer aside and checks the JSON forms of the two record types.
 */
#include "services/GmailClient.h"

#include <chrono>
#include <fstream>
#include <stop_token>
#include <thread>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"
#include "support/FakePeer.h"
#include "support/PeakMemory.h"

namespace vantrel {
namespace {

using testing::FakePeer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

const std::string messagesPath = "/gmail/v1/users/me/messages";
const std::string token = "ya29.test-token";

// The check is non-fatal because the function returns a value. A file that can't be opened is
// reported by name and yields an empty string, which fails to parse where the caller treats it as
// JSON.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VANTREL_TEST_FIXTURES) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Rewriting the id lets one fixture stand for several messages, as when single-part.json is served
// as m1, m2, m4 and m5, and keeps the body's id equal to the listed one.
std::string messageWithID(const std::string& fixtureName, const std::string& id) {
    nlohmann::json message = nlohmann::json::parse(fixture(fixtureName));
    message["id"] = id;
    return message.dump();
}

std::string listOf(const std::vector<std::string>& ids) {
    nlohmann::json messages = nlohmann::json::array();
    for (const std::string& id : ids) messages.push_back({{"id", id}, {"threadId", "t-" + id}});
    return nlohmann::json{{"messages", messages}, {"resultSizeEstimate", ids.size()}}.dump();
}

class GmailClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Message dates are local calendar days, so the zone is pinned to UTC for expected values
        // such as 20240531 to hold. tzset makes the C library take up the new value.
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    void serveMessage(const std::string& id, const std::string& body) {
        peer.on("GET", messagesPath + "/" + id, ScriptedResponse::json(200, body));
    }

    // Hands back the caught error by value so the caller can check several of its properties. With
    // no throw it records a failure and returns an InvalidResponse error, so a later kind check
    // may pass although the test has already failed. An exception of another type leaves the
    // helper and ends the test.
    template <typename Call>
    GmailClientError expectError(Call call) {
        try {
            call();
        } catch (const GmailClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no GmailClientError thrown";
        return GmailClientError::invalidResponse();
    }

    // The peer must be declared before the client: members are initialised in declaration order,
    // and the client's initialiser asks the peer for its base URL.
    FakePeer peer;
    GmailClient client{std::make_shared<HttpClient>(), peer.baseURL()};
};

TEST_F(GmailClientTest, SearchSummarisesEachListedMessageInOrder) {
    peer.on("GET", messagesPath, ScriptedResponse::json(200, listOf({"m-receipt", "m-nested"})));
    serveMessage("m-receipt", messageWithID("single-part.json", "m-receipt"));
    serveMessage("m-nested", messageWithID("nested-multipart.json", "m-nested"));

    auto summaries = client.search("from:a+b@x.com has:attachment after:2024/05/01", token, 20);

    EXPECT_EQ(summaries, (std::vector<GmailMessageSummary>{
                             {"m-receipt", "20240531", "ACME Billing <billing@acme.example>", "Your receipt #0412"},
                             {"m-nested", "20231114", "orders@shop.example", ""}}));
    std::vector<RecordedRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The "+" survives only if the query value was percent-encoded.
    EXPECT_EQ(requests[0].path, messagesPath);
    EXPECT_EQ(requests[0].queryValue("q"), "from:a+b@x.com has:attachment after:2024/05/01");
    EXPECT_EQ(requests[0].queryValue("maxResults"), "20");
    EXPECT_EQ(requests[1].path, messagesPath + "/m-receipt");
    EXPECT_EQ(requests[2].path, messagesPath + "/m-nested");
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    }
    EXPECT_EQ(requests[1].queryValue("format"), "full");
}

TEST_F(GmailClientTest, SearchWithoutMessagesMakesNoFurtherRequest) {
    for (const char* answer : {R"({"resultSizeEstimate":0})", R"({"messages":[]})", R"({"messages":null})"}) {
        peer.on("GET", messagesPath, ScriptedResponse::json(200, answer));
        // The peer keeps counting across the loop, so the check is relative: one more request
        // means the listing was sent and no message fetch followed.
        std::size_t before = peer.requestCount();
        EXPECT_TRUE(client.search("label:none", token, 20).empty()) << answer;
        EXPECT_EQ(peer.requestCount(), before + 1) << answer;
    }
}

TEST_F(GmailClientTest, MaxResultsIsSentUnchanged) {
    // An answer without messages ends the search after the listing, which keeps the listing the
    // last recorded request. Zero and -5 go out as they are, so the client neither clamps nor
    // rejects them.
    peer.on("GET", messagesPath, ScriptedResponse::json(200, "{}"));
    for (std::int64_t count : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{500}}) {
        client.search("x", token, count);
        EXPECT_EQ(peer.lastRequest().queryValue("maxResults"), std::to_string(count));
    }
}

TEST_F(GmailClientTest, StatusAndBodyMapToTheClientsErrors) {
    struct Case {
        ScriptedResponse answer;
        GmailClientError::Kind kind;
        std::string message;
    };
    const std::string errorDocument = R"({"error":{"code":403,"message":"Insufficient Permission"}})";
    // The 401 gets a fixed text whatever its body says, while the 403 quotes its body. The 500
    // body isn't valid UTF-8 and is left out, so that message ends after the colon and space. The
    // four 200 answers fail by shape: not JSON, a listed entry without id, a string where the list
    // belongs, and an array at the top.
    const Case cases[] = {
        {ScriptedResponse::json(401, R"({"error":"whatever"})"), GmailClientError::Kind::Unauthorized,
         "Gmail access token is invalid or expired."},
        {ScriptedResponse::json(403, errorDocument), GmailClientError::Kind::ApiError,
         "Gmail API error (403): " + errorDocument},
        {ScriptedResponse::bytes(500, "\xFF\xFE not text"), GmailClientError::Kind::ApiError, "Gmail API error (500): "},
        {ScriptedResponse::text(200, "<html>sign in</html>"), GmailClientError::Kind::InvalidResponse,
         "Unexpected Gmail API response format."},
        {ScriptedResponse::json(200, R"({"messages":[{"threadId":"t"}]})"), GmailClientError::Kind::InvalidResponse,
         "Unexpected Gmail API response format."},
        {ScriptedResponse::json(200, R"({"messages":"m1"})"), GmailClientError::Kind::InvalidResponse,
         "Unexpected Gmail API response format."},
        {ScriptedResponse::json(200, "[]"), GmailClientError::Kind::InvalidResponse,
         "Unexpected Gmail API response format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        peer.on("GET", messagesPath, c.answer);
        GmailClientError error = expectError([&] { client.search("x", token, 20); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(std::string(error.what()), c.message);
    }
}

TEST_F(GmailClientTest, AHugeErrorBodyIsQuotedInPart) {
    // The single "x" shifts the two-byte characters to odd offsets. One byte plus 2047 characters
    // makes 4095 bytes, and a 4096th would be half a character, so the quote stops there to stay
    // valid UTF-8. The full body is 1 + 2 * 500000 = 1000001 bytes, the total named in the notice.
    std::string body = "x";
    for (int i = 0; i < 500000; ++i) body += "\u00e9";  // two bytes each, so the cut meets a character
    peer.on("GET", messagesPath, ScriptedResponse::text(503, body));
    GmailClientError error = expectError([&] { client.search("x", token, 20); });
    const std::string message = error.what();
    EXPECT_LT(message.size(), 5000u);
    EXPECT_TRUE(message.starts_with("Gmail API error (503): x\u00e9\u00e9"));
    EXPECT_TRUE(message.ends_with("\n[cut: the first 4095 bytes of 1000001 bytes are shown]")) << message.substr(4000);
    EXPECT_TRUE(Text::isValidUTF8(message));
    EXPECT_EQ(error.body(), message.substr(std::string("Gmail API error (503): ").size()));
}

TEST_F(GmailClientTest, ADeeplyNestedAnswerIsRefusedWithinASmallMultipleOfItsSize) {
    // The opening and closing brackets make 2 * 4 MiB = 8 MiB of text. The limit below allows 20
    // times that, 160 MiB, so a parser that spends much memory on each nesting level would exceed
    // it.
    const std::size_t depth = 4 * 1024 * 1024;
    serveMessage("m1", "{\"id\":\"m1\",\"payload\":{\"parts\":" + std::string(depth, '[') + std::string(depth, ']') + "}}");
    peer.on("GET", messagesPath, ScriptedResponse::json(200, listOf({"m1"})));
    EXPECT_EQ(expectError([&] { client.search("x", token, 20); }).kind(), GmailClientError::Kind::InvalidResponse);

    const std::optional<std::size_t> growth = testing::peakMemoryGrowth([&] { client.search("x", token, 20); });
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, 20 * 2 * depth) << "peak " << *growth / (1024 * 1024) << " MiB for an 8 MiB answer";
}

TEST_F(GmailClientTest, AFailedFetchEndsTheSearchAndLaterMessagesAreNeverRequested) {
    peer.on("GET", messagesPath, ScriptedResponse::json(200, listOf({"m1", "m2", "m3", "m4", "m5"})));
    // m4 and m5 get working answers so that a search which carried on would raise the request
    // count above four: the listing, m1, m2 and the failing m3. The caller gets the error and not
    // the summaries already read.
    for (const char* id : {"m1", "m2", "m4", "m5"}) serveMessage(id, messageWithID("single-part.json", id));
    peer.on("GET", messagesPath + "/m3", ScriptedResponse::json(500, R"({"error":"backend"})"));

    GmailClientError error = expectError([&] { client.search("x", token, 20); });
    EXPECT_EQ(error.kind(), GmailClientError::Kind::ApiError);
    EXPECT_EQ(error.status(), 500);
    std::vector<RecordedRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests.back().path, messagesPath + "/m3");
}

TEST_F(GmailClientTest, AMessageThatDoesNotDecodeIsAnInvalidResponse) {
    peer.on("GET", messagesPath, ScriptedResponse::json(200, listOf({"m1"})));
    for (const char* body : {R"({"id":"m1"})", R"({"id":"m1","payload":{"headers":[{"name":"From"}]}})"}) {
        serveMessage("m1", body);
        EXPECT_EQ(expectError([&] { client.search("x", token, 20); }).kind(), GmailClientError::Kind::InvalidResponse)
            << body;
    }
}

TEST_F(GmailClientTest, ListAttachmentsWalksMessagesInTheGivenOrder) {
    serveMessage("m-inline", fixture("inline-images.json"));  // its own id is "msg-inline"
    serveMessage("m-bare", fixture("missing-headers.json"));
    serveMessage("m-nested", fixture("nested-multipart.json"));

    auto records = client.listAttachments({"m-inline", "m-bare", "m-nested"}, token);

    // One attachment comes from m-inline, none from m-bare and five from m-nested. The first
    // record carries the id in the message body, msg-inline, and not the requested m-inline.
    ASSERT_EQ(records.size(), 6u);
    const std::string inlineHTML =
        "<html><body><h1>Total:</h1>\n<p>42</p><img src=\"cid:logo\"></body></html>";
    EXPECT_EQ(records[0], (GmailAttachmentRecord{"msg-inline", "20231114", "Shop", "Your order", inlineHTML,
                                                 "Total: 42", "logo.png", "image/png", "att-logo"}));
    std::vector<std::string> names;
    for (std::size_t i = 1; i < records.size(); ++i) {
        names.push_back(records[i].originalName);
        EXPECT_EQ(records[i].emailID, "msg-nested");
        EXPECT_EQ(records[i].emailPreviewHTML, "<p>Hello</p>");
        EXPECT_EQ(records[i].emailPreviewText, "Hello\n\nHello");
        // One copy of a message's bodies for all its attachments.
        EXPECT_TRUE(records[i].emailPreviewHTML.sharesStorageWith(records[1].emailPreviewHTML));
        EXPECT_TRUE(records[i].emailPreviewText.sharesStorageWith(records[1].emailPreviewText));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"deep.pdf", "child-of-nameless.pdf", "invoice.pdf", "note.txt", "lines.csv"}));

    std::vector<RecordedRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, messagesPath + "/m-bare");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + token);
}

TEST_F(GmailClientTest, ListAttachmentsOfNothing) {
    EXPECT_TRUE(client.listAttachments({}, token).empty());
    EXPECT_EQ(peer.requestCount(), 0u);

    serveMessage("m-bare", fixture("missing-headers.json"));
    EXPECT_TRUE(client.listAttachments({"m-bare"}, token).empty());
}

TEST_F(GmailClientTest, DownloadDecodesTheAttachmentBytes) {
    // The explicit length of 20 is needed because there is a zero byte at offset 9, where
    // construction from a plain literal would stop.
    const std::string bytes("%PDF-1.7\n\0\xFF\xFE\xFB binary", 20);
    std::string data = "JVBERi0xLjcKAP_--yBiaW5hcnk";  // base64url of `bytes`, without padding
    peer.on("GET", messagesPath + "/m1/attachments/att-1",
            ScriptedResponse::json(200, R"({"size":20,"data":")" + data + R"("})"));

    EXPECT_EQ(client.downloadAttachment("m1", "att-1", token), bytes);
    EXPECT_EQ(peer.lastRequest().header("Authorization"), "Bearer " + token);
    EXPECT_TRUE(peer.lastRequest().query.empty());
}

TEST_F(GmailClientTest, IdentifiersArePercentEncodedIntoThePath) {
    // Unencoded, "?" would start the query and "#" a fragment.
    const std::string messageID = "m?1#x";
    const std::string attachmentID = "a+b/c d";
    // The answer is registered under the raw identifiers. The empty query below shows that the "?"
    // stayed part of the path.
    peer.on("GET", messagesPath + "/" + messageID + "/attachments/" + attachmentID,
            ScriptedResponse::json(200, R"({"data":"YWI"})"));

    EXPECT_EQ(client.downloadAttachment(messageID, attachmentID, token), "ab");
    EXPECT_TRUE(peer.lastRequest().query.empty());
}

TEST_F(GmailClientTest, UndecodableAttachmentDataIsMalformed) {
    // Four ways to have no usable data: missing, null, a line break inside the text, and five
    // characters, which leave one over after a group of four. A number in data, tested after the
    // loop, is a wrong shape and therefore an InvalidResponse.
    for (const char* answer : {R"({"size":0})", R"({"data":null})", R"({"data":"YWJ\n"})", R"({"data":"YWJjZ"})"}) {
        peer.on("GET", messagesPath + "/m1/attachments/att-9", ScriptedResponse::json(200, answer));
        GmailClientError error = expectError([&] { client.downloadAttachment("m1", "att-9", token); });
        EXPECT_EQ(error.kind(), GmailClientError::Kind::MalformedAttachment) << answer;
        EXPECT_EQ(std::string(error.what()), "Couldn't parse Gmail attachment data: att-9");
    }
    peer.on("GET", messagesPath + "/m1/attachments/att-9", ScriptedResponse::json(200, R"({"data":42})"));
    EXPECT_EQ(expectError([&] { client.downloadAttachment("m1", "att-9", token); }).kind(),
              GmailClientError::Kind::InvalidResponse);
}

TEST_F(GmailClientTest, TransportFailuresPassThroughWithoutTheToken) {
    peer.stop();
    try {
        client.search("x", token, 20);
        FAIL() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(std::string(error.what()).find(token), std::string::npos);
    }
}

TEST_F(GmailClientTest, StopCancelsTheRequestInFlight) {
    peer.on("GET", messagesPath, ScriptedResponse::json(200, listOf({"m1"})));
    // The listing is answered at once but the message after 20 seconds, so the stop at 200 ms
    // should fall into the message fetch. Ending within 10 seconds shows the call was broken off
    // and didn't wait for the answer.
    peer.on("GET", messagesPath + "/m1",
            ScriptedResponse::json(200, fixture("single-part.json")).withDelay(std::chrono::seconds(20)));
    std::stop_source stop;
    // The thread is declared after the stop source it refers to, so it is joined and destroyed
    // first.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    try {
        client.search("x", token, 20, stop.get_token());
        FAIL() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(GmailRecordsTest, JSONFormsUseTheFieldNames) {
    GmailAttachmentRecord record{"m1", "20240531", "Shop", "Order", std::nullopt, "text", "a.pdf",
                                 "application/pdf", "att"};
    nlohmann::json json = record.toJSON();
    // An absent HTML preview leaves its key out and isn't written as null, and decoding turns the
    // missing key back into no value. originalName, by contrast, is required.
    EXPECT_FALSE(json.contains("emailPreviewHTML"));
    EXPECT_EQ(json["emailID"], "m1");
    EXPECT_EQ(json["attachmentID"], "att");
    EXPECT_EQ(GmailAttachmentRecord::fromJSON(json), record);
    record.emailPreviewHTML = "<p>x</p>";
    EXPECT_EQ(GmailAttachmentRecord::fromJSON(record.toJSON()), record);
    json.erase("originalName");
    EXPECT_THROW(GmailAttachmentRecord::fromJSON(json), DecodingError);

    GmailMessageSummary summary{"m1", "20240531", "Shop", "(no subject)"};
    // The raw string needs the delimiter j because the quoted subject ends in a parenthesis and a
    // quote, which would close a plain raw string.
    EXPECT_EQ(summary.toJSON(), nlohmann::json::parse(
                                    R"j({"id":"m1","date":"20240531","sender":"Shop","subject":"(no subject)"})j"));
    EXPECT_EQ(GmailMessageSummary::fromJSON(summary.toJSON()), summary);
    EXPECT_THROW(GmailMessageSummary::fromJSON(nlohmann::json::parse(R"({"id":"m1"})")), DecodingError);
}

}  // namespace
}  // namespace vantrel
