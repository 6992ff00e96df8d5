/*
 * Tests HttpClient against a scripted local peer over plain HTTP. A test scripts answers by method
 * and path, sends a request, and then checks both the client's answer and what the peer recorded.
 * HTTP error statuses come back as ordinary answers, while timeouts, cancellation, lost
 * connections and refused requests must throw an HttpError of a given kind, which expectFailure()
 * checks. Where a peer delays its answer, the delay is much longer than the expected wait, so
 * elapsed time shows whether the client gave up by itself.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "services/HttpClient.h"
#include "support/FakePeer.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using vantrel::HttpClient;
using vantrel::HttpError;
using vantrel::HttpRequest;
using vantrel::testing::FakePeer;
using vantrel::testing::ScriptedResponse;
using vantrel::testing::TempDir;

namespace {

HttpRequest request(std::string method, std::string url, std::string body = {}) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

// Runs `call`, expects an HttpError of `kind`, and returns it with the time it took.
template <typename Call>
std::pair<HttpError, std::chrono::milliseconds> expectFailure(HttpError::Kind kind, Call call) {
    // steady_clock, so a change of the system time can't distort the measured wait.
    auto start = std::chrono::steady_clock::now();
    try {
        call();
    } catch (const HttpError& error) {
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(error.kind(), kind) << error.what();
        return {error, took};
    }
    // Nothing was thrown: the failure is recorded, and a placeholder with 0ms is returned so that
    // the calling test can continue. Exceptions of other types aren't caught and fail the test by
    // themselves.
    ADD_FAILURE() << "no HttpError was thrown";
    return {HttpError(HttpError::Kind::Other, "", ""), 0ms};
}

}  // namespace

TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsEveryStatusAsAnswer) {
    FakePeer peer;
    peer.on("POST", "/v1/items", ScriptedResponse::json(201, R"({"id":7})").withHeader("X-Trace", "abc"));
    peer.on("GET", "/missing", ScriptedResponse::text(404, "nothing here"));
    peer.on("DELETE", "/v1/items/7", ScriptedResponse::text(500, "boom"));
    HttpClient client;

    auto post = request("POST", peer.url("/v1/items?q=a%20b&page=2"), R"({"name":"x"})");
    post.headers = {{"Content-Type", "application/json"}, {"x-api-key", "k-1"}};
    auto created = client.send(post);
    EXPECT_EQ(created.status, 201);
    EXPECT_TRUE(created.isSuccess());
    EXPECT_EQ(created.body, R"({"id":7})");
    // Sent as X-Trace and looked up as x-trace: header names are matched without regard to case.
    EXPECT_EQ(created.header("x-trace"), "abc");
    EXPECT_EQ(created.header("content-type"), "application/json");

    auto seen = peer.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    // The peer splits off the query, so the path stands alone and a%20b arrives as "a b".
    EXPECT_EQ(seen.path, "/v1/items");
    EXPECT_EQ(seen.queryValue("q"), "a b");
    EXPECT_EQ(seen.queryValue("page"), "2");
    EXPECT_EQ(seen.body, R"({"name":"x"})");
    EXPECT_EQ(seen.header("X-API-KEY"), "k-1");
    // With an Expect header a client may hold back the body until the server tells it to go on;
    // here none must be sent.
    EXPECT_EQ(seen.header("Expect"), std::nullopt);

    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body;
    };
    // 404 and 500 must be returned, not thrown. The last path has no script, so the peer's own 404
    // text comes back.
    for (const Case& c : {Case{"GET", "/missing", 404, "nothing here"}, Case{"DELETE", "/v1/items/7", 500, "boom"},
                          Case{"GET", "/unscripted", 404, "no scripted route for GET /unscripted"}}) {
        auto answer = client.send(request(c.method, peer.url(c.path)));
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_FALSE(answer.isSuccess());
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(peer.lastRequest().method, c.method);
    }
}

TEST(HttpClient, AcceptsCompressedAnswersAndDecodesThem) {
    FakePeer peer;
    std::string large = "{\"items\":[";
    for (int i = 0; i < 2000; ++i) large += "\"repeated text to compress\",";
    // The loop leaves a trailing comma, and the 0 after it keeps the array valid JSON.
    large += "0]}";
    peer.on("GET", "/big", ScriptedResponse::json(200, large));
    auto answer = HttpClient().send(request("GET", peer.url("/big")));
    EXPECT_EQ(answer.body, large);
    // The header stays in the answer although the body is already decoded. It is the proof that
    // the body really was compressed on the way.
    EXPECT_TRUE(answer.header("Content-Encoding").has_value());
    EXPECT_NE(peer.lastRequest().header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalAnswer) {
    FakePeer peer;
    peer.on("GET", "/old", ScriptedResponse::text(302, "").withHeader("Location", "/new"));
    peer.on("GET", "/new", ScriptedResponse::text(200, "moved here").withHeader("X-Final", "yes"));
    auto answer = HttpClient().send(request("GET", peer.url("/old")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "moved here");
    EXPECT_EQ(answer.header("X-Final"), "yes");
    EXPECT_FALSE(answer.header("Location").has_value());  // headers of the redirect hop are gone
    EXPECT_EQ(answer.effectiveURL, peer.url("/new"));
    // One request for /old and one for /new.
    EXPECT_EQ(peer.requestCount(), 2u);

    auto held = request("GET", peer.url("/old"));
    held.followRedirects = false;
    auto hop = HttpClient().send(held);
    EXPECT_EQ(hop.status, 302);
    EXPECT_EQ(hop.header("Location"), "/new");
    // Only one more than before, so the held request stopped at the 302.
    EXPECT_EQ(peer.requestCount(), 3u);
}

TEST(HttpClient, TimeoutIsAnIdleTimeout) {
    FakePeer peer;
    // Far longer than any wait of a passing test: the peer cuts them short when it stops.
    peer.on("GET", "/slow-start", ScriptedResponse::text(200, "late").withDelay(60s));
    peer.on("GET", "/stalls", ScriptedResponse::text(200, "late body").withBodyDelay(60s));
    // Slow but steady: each pause is shorter than the timeout, the whole answer takes longer.
    peer.on("GET", "/steady", ScriptedResponse::text(200, "ok").withDelay(700ms));
    HttpClient client;

    peer.on("POST", "/slow-start", ScriptedResponse::text(200, "late").withDelay(60s));
    // A sent body must not count as activity while the answer is awaited.
    for (auto [method, path] : {std::pair{"GET", "/slow-start"}, std::pair{"GET", "/stalls"},
                                std::pair{"POST", "/slow-start"}}) {
        // method is a const char*, so it is compared through std::string to look at the characters
        // and not at the addresses.
        auto r = request(method, peer.url(path), method == std::string("POST") ? std::string(2000, 'b') : "");
        r.timeout = 1000ms;
        auto [error, took] = expectFailure(HttpError::Kind::Timeout, [&] { client.send(r); });
        EXPECT_LT(took, 30s) << path;  // not the answer's delay
        // The limit is 1000ms; 900ms leaves some slack for timers but still catches a client that
        // gives up at once.
        EXPECT_GE(took, 900ms) << path;
    }
    // A wait of 700ms is below the limit of 1500ms, so this answer must get through.
    auto steady = request("GET", peer.url("/steady"));
    steady.timeout = 1500ms;
    EXPECT_EQ(client.send(steady).body, "ok");
}

TEST(HttpClient, CancellationEndsAWaitingRequestPromptly) {
    FakePeer peer;
    peer.on("GET", "/hang", ScriptedResponse::text(200, "never").withDelay(60s));
    HttpClient client;

    // Cancelled once the request waits at the peer, however long a busy machine takes to send it.
    std::stop_source source;
    std::chrono::steady_clock::time_point stopped;
    std::thread canceller([&] {
        // The stop is requested even if the poll gives up, so the waiting request ends in any
        // case.
        vantrel::testing::pollUntil([&] { return peer.requestCount() > 0; });
        stopped = std::chrono::steady_clock::now();
        source.request_stop();
    });
    expectFailure(HttpError::Kind::Cancelled,
                  [&] { client.send(request("GET", peer.url("/hang")), source.get_token()); });
    const auto ended = std::chrono::steady_clock::now();
    // Must come before stopped is read below, because the other thread writes it.
    canceller.join();
    EXPECT_EQ(peer.requestCount(), 1u);
    EXPECT_LT(ended - stopped, 30s);  // not the answer's delay

    // Already cancelled: nothing is sent at all.
    std::size_t before = peer.requestCount();
    // A stop request can't be taken back, so the token from the same source is already cancelled
    // here.
    expectFailure(HttpError::Kind::Cancelled,
                  [&] { client.send(request("GET", peer.url("/hang")), source.get_token()); });
    // Gives a request sent by mistake time to reach the peer before the count is compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(peer.requestCount(), before);
}

TEST(HttpClient, StoppedPeerIsAConnectionFailureNamingOnlyTheHost) {
    FakePeer peer;
    peer.stop();
    // The marker s3cret is in the query, the body and a header, so one search of the message
    // covers all three.
    auto r = request("POST", peer.url("/v1/secret-path?token=s3cret-query"), "s3cret-body");
    r.headers = {{"Authorization", "Bearer s3cret-header"}};
    auto [error, took] = expectFailure(HttpError::Kind::ConnectionFailed, [&] { HttpClient().send(r); });
    std::string message = error.what();
    // The host includes the port, which tells local services apart.
    EXPECT_EQ(error.host(), "127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_NE(message.find(error.host()), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

TEST(HttpClient, RefusesBadRequestsBeforeSendingAnything) {
    FakePeer peer;
    HttpClient client;
    auto injected = request("GET", peer.url("/x"));
    // Sent as it is, the line break would end this header and start a second one.
    injected.headers = {{"X-Key", "value\r\nX-Injected: 1"}};
    auto badName = request("GET", peer.url("/x"));
    badName.headers = {{"Bad Name", "v"}};
    // One case each for a header value, a header name, an unreadable URL, a scheme other than HTTP
    // and a method with spaces.
    for (const HttpRequest& r :
         {injected, badName, request("GET", "not a url"), request("GET", "ftp://127.0.0.1/file"),
          request("get me", peer.url("/x"))}) {
        expectFailure(HttpError::Kind::Other, [&] { client.send(r); });
    }
    EXPECT_EQ(peer.requestCount(), 0u);
    EXPECT_TRUE(vantrel::isValidHttpURL(peer.url("/api/tags")));
    EXPECT_FALSE(vantrel::isValidHttpURL("http://exa mple.com/"));
}

TEST(HttpClient, AnswerLargerThanTheLimitFails) {
    FakePeer peer;
    peer.on("GET", "/big", ScriptedResponse::bytes(200, std::string(10000, 'x')));
    auto r = request("GET", peer.url("/big"));
    // The body has 10000 bytes, ten times the limit, and the message must say that it was larger.
    r.maxBodyBytes = 1000;
    auto [error, took] = expectFailure(HttpError::Kind::Other, [&] { HttpClient().send(r); });
    EXPECT_NE(std::string(error.what()).find("larger"), std::string::npos);
}

TEST(HttpClient, DownloadsIntoANewPrivateFileOfTheChosenFolder) {
    FakePeer peer;
    std::string payload(300000, '\0');
    // i * 7 cut down to a byte runs through all 256 values before it repeats, so zero bytes and
    // line ends are included and a download that treats the data as text would show.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    peer.on("GET", "/archive.tar.gz", ScriptedResponse::bytes(200, payload));
    peer.on("GET", "/gone", ScriptedResponse::text(410, "gone for good"));
    peer.on("GET", "/hang", ScriptedResponse::text(200, "never").withDelay(20000ms));
    TempDir folder;
    HttpClient client;

    auto done = client.download(request("GET", peer.url("/archive.tar.gz")), folder.path());
    ASSERT_TRUE(done.isSuccess());
    EXPECT_EQ(done.file.parent_path(), folder.path());
    EXPECT_EQ(vantrel::testing::readFile(done.file), payload);
    struct stat info {};
    ASSERT_EQ(::stat(done.file.c_str(), &info), 0);
    // Readable and writable by the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Removed so that the check for an empty folder below sees only what the failed downloads
    // left.
    std::filesystem::remove(done.file);

    auto gone = client.download(request("GET", peer.url("/gone")), folder.path());
    // An error status doesn't throw: the text goes to errorBody and no file is named.
    EXPECT_EQ(gone.status, 410);
    EXPECT_EQ(gone.errorBody, "gone for good");
    EXPECT_TRUE(gone.file.empty());

    std::stop_source source;
    std::jthread canceller([&source] {
        // Lets the download get under way first; /hang would keep it waiting for 20 seconds.
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    expectFailure(HttpError::Kind::Cancelled,
                  [&] { client.download(request("GET", peer.url("/hang")), folder.path(), source.get_token()); });
    peer.stop();
    expectFailure(HttpError::Kind::ConnectionFailed,
                  [&] { client.download(request("GET", peer.url("/gone")), folder.path()); });
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));  // no partial or empty files left behind

    // The peer is already stopped, so a filesystem_error here means that the missing folder is
    // noticed before the connection fails.
    EXPECT_THROW(client.download(request("GET", peer.url("/gone")), folder / "no-such-folder"),
                 std::filesystem::filesystem_error);
}
