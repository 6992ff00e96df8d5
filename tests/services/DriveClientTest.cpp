/*
 * Checks the Google Drive client's file listing against a scripted local HTTP peer. A query, an
 * access token and a page size go out as one GET request, and the JSON answer comes back as one
 * summary per file. Failures arrive as DriveClientError, whose kind separates a rejected token,
 * another bad status and an answer of the wrong shape. The last test covers the summary's own JSON
 * form, which follows stricter rules than the service's answer.
 */
#include "services/DriveClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "support/FakePeer.h"

namespace vantrel {
namespace {

using testing::FakePeer;
using testing::ScriptedResponse;

const std::string filesPath = "/drive/v3/files";
const std::string token = "ya29.drive-token";

class DriveClientTest : public ::testing::Test {
protected:
    // Takes any callable and returns the error it throws, so kind and message can be checked
    // together. When nothing is thrown the failure is recorded and a substitute error returned,
    // since the function must return something.
    template <typename Call>
    DriveClientError expectError(Call call) {
        try {
            call();
        } catch (const DriveClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no DriveClientError thrown";
        return DriveClientError::invalidResponse();
    }

    // Declared before the client, whose initialiser needs the peer's base URL.
    FakePeer peer;
    DriveClient client{std::make_shared<HttpClient>(), peer.baseURL()};
};

TEST_F(DriveClientTest, ListFilesReturnsOneRowPerFileInOrder) {
    // The answer holds more than a summary keeps: size and nextPageToken are passed over. The
    // second file has a null time and no link.
    peer.on("GET", filesPath, ScriptedResponse::json(200, R"({"files":[
        {"id":"f1","name":"Budget 2024.xlsx","mimeType":"application/vnd.google-apps.spreadsheet",
         "modifiedTime":"2024-05-30T08:15:00.000Z","webViewLink":"https://docs.example/f1","size":"12"},
        {"id":"f2","name":"scan.pdf","mimeType":"application/pdf","modifiedTime":null}
    ],"nextPageToken":"ignored"})"));

    const std::string query = "name contains 'a+b' and mimeType = 'application/pdf'";
    auto rows = client.listFiles(query, token, 8);

    EXPECT_EQ(rows, (std::vector<DriveFileSummary>{
                        {"f1", "Budget 2024.xlsx", "application/vnd.google-apps.spreadsheet",
                         "2024-05-30T08:15:00.000Z", "https://docs.example/f1"},
                        {"f2", "scan.pdf", "application/pdf", "", std::nullopt}}));
    // A missing link is left out of the JSON, while a missing time is written as an empty string.
    EXPECT_FALSE(rows[1].toJSON().contains("webViewLink"));
    EXPECT_EQ(rows[1].toJSON()["modifiedTime"], "");

    // The answer named a next page, yet one request was made: the caller gets the first page and
    // no more.
    ASSERT_EQ(peer.requestCount(), 1u);
    auto request = peer.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, filesPath);
    EXPECT_EQ(request.queryValue("q"), query);  // the "+" arrives only when encoded
    EXPECT_EQ(request.queryValue("pageSize"), "8");
    EXPECT_EQ(request.queryValue("fields"), "files(id,name,mimeType,modifiedTime,webViewLink)");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
}

TEST_F(DriveClientTest, PageSizeIsSentUnchanged) {
    peer.on("GET", filesPath, ScriptedResponse::json(200, R"({"files":[]})"));
    // The client doesn't clamp or reject sizes, so zero, negative and large values reach the
    // service as given.
    for (std::int64_t size : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1000}}) {
        EXPECT_TRUE(client.listFiles("", token, size).empty());
        EXPECT_EQ(peer.lastRequest().queryValue("pageSize"), std::to_string(size));
    }
}

TEST_F(DriveClientTest, StatusAndBodyMapToTheClientsErrors) {
    struct Case {
        ScriptedResponse answer;
        DriveClientError::Kind kind;
        std::string message;
    };
    const std::string notFound = R"({"error":{"code":404,"message":"File not found"}})";
    const std::string invalid = "Unexpected Google Drive API response format.";
    // 401 has a fixed message, while other bad statuses quote the body; the 503 body isn't valid
    // UTF-8 and is quoted as empty. With status 200, a missing file list, a file without a name or
    // a link that isn't a string each fail the whole call, so no partial list is returned.
    const Case cases[] = {
        {ScriptedResponse::json(401, notFound), DriveClientError::Kind::Unauthorized,
         "Google Drive access token is invalid or expired."},
        {ScriptedResponse::json(404, notFound), DriveClientError::Kind::ApiError,
         "Google Drive API error (404): " + notFound},
        {ScriptedResponse::bytes(503, "\xC3\x28"), DriveClientError::Kind::ApiError, "Google Drive API error (503): "},
        {ScriptedResponse::json(200, R"({"kind":"drive#fileList"})"), DriveClientError::Kind::InvalidResponse, invalid},
        {ScriptedResponse::json(200, R"({"files":[{"id":"f1","mimeType":"text/plain"}]})"),
         DriveClientError::Kind::InvalidResponse, invalid},
        {ScriptedResponse::json(200, R"({"files":[{"id":"f1","name":"a","mimeType":"b","webViewLink":3}]})"),
         DriveClientError::Kind::InvalidResponse, invalid},
        {ScriptedResponse::text(200, "not json"), DriveClientError::Kind::InvalidResponse, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Scripting the same path again replaces the previous case's answer.
        peer.on("GET", filesPath, c.answer);
        DriveClientError error = expectError([&] { client.listFiles("x", token, 8); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(std::string(error.what()), c.message);
    }
}

TEST(DriveRecordsTest, SummaryJSONRequiresAllButTheLink) {
    // An empty time is a valid value here and has to survive the round trip.
    DriveFileSummary row{"f1", "a.pdf", "application/pdf", "", "https://docs.example/f1"};
    EXPECT_EQ(DriveFileSummary::fromJSON(row.toJSON()), row);
    nlohmann::json json = row.toJSON();
    json.erase("webViewLink");
    EXPECT_EQ(DriveFileSummary::fromJSON(json).webViewLink, std::nullopt);
    // The time may be empty but its key must be present, whereas the listing above accepts a null
    // time from the service.
    json.erase("modifiedTime");
    EXPECT_THROW(DriveFileSummary::fromJSON(json), DecodingError);
}

}  // namespace
}  // namespace vantrel
