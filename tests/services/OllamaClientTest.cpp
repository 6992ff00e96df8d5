/*
 * Exercises the Ollama client's two calls, listing models and asking for a JSON object, by
 * scripting the answers of a fake HTTP peer and then checking the request it saw and the value or
 * error that came back. Most tests share a fixture that owns the peer and two clients; the last
 * one reads time-outs from a recording transport instead. Three kinds of error are kept apart:
 * OllamaClientError for failures the client words itself, DecodingError for answers of the wrong
 * shape, and HttpError for transfer failures during a chat.
 */
#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "services/HttpClient.h"
#include "services/OllamaClient.h"
#include "support/FakePeer.h"
#include "support/PatientTransport.h"
#include "support/PeakMemory.h"
#include "support/RecordingTransport.h"

using namespace std::chrono_literals;
using vantrel::HttpError;
using vantrel::OllamaClient;
using vantrel::OllamaClientError;
using vantrel::OllamaModelInfo;
using vantrel::WorkflowValue;
using vantrel::testing::FakePeer;
using vantrel::testing::ScriptedResponse;

namespace {

class OllamaClientTest : public ::testing::Test {
protected:
    // Returns a copy of the caught error, so a test can check its kind, status and text after the
    // call. Another exception type, such as DecodingError, is not caught here and fails the test.
    // If nothing is thrown, ADD_FAILURE records that and the returned error is only a placeholder:
    // FAIL() would not compile here, because it returns without a value.
    template <typename Call>
    OllamaClientError failure(Call call) {
        try {
            call();
        } catch (const OllamaClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no OllamaClientError";
        return OllamaClientError::invalidResponse();
    }

    // Sends the fixed prompts that the request body checks spell out, so changing them here means
    // changing those strings too. A null `through` selects the patient client.
    vantrel::WorkflowValueObject chat(std::optional<std::int64_t> maxTokens = std::nullopt,
                                      std::optional<double> timeout = std::nullopt,
                                      OllamaClient* through = nullptr) {
        return (through ? *through : client)
            .generateJSON(peer.baseURL(), "llama3.2", "Be brief.", "Name it.", maxTokens, timeout);
    }

    // Tests call this repeatedly and rely on the newest answer for the route being the one served.
    void answerChat(const std::string& body) { peer.on("POST", "/api/chat", ScriptedResponse::json(200, body)); }

    FakePeer peer;
    // Waits for the fake peer however busy the machine (the model list's own time-out is two
    // seconds); the time-outs are tested through `direct`.
    OllamaClient client{std::make_shared<vantrel::testing::PatientTransport>()};
    // Keeps the client's own time-outs, so use it only where a time-out is the expected result.
    OllamaClient direct{std::make_shared<vantrel::HttpClient>()};
};

}  // namespace

TEST_F(OllamaClientTest, ListsModelsInTheServersOrderFromAnyFormOfTheAddress) {
    const std::string tags = R"({"models":[{"name":"llama3.2:latest","size":1},{"name":"qwen2.5:7b"}]})";
    peer.on("GET", "/api/tags", ScriptedResponse::json(200, tags));
    peer.on("GET", "/proxy/api/tags", ScriptedResponse::json(200, tags));
    // Only names are expected: the `size` in the first entry is ignored, and its absence in the
    // second is no error.
    const std::vector<OllamaModelInfo> expected{{"llama3.2:latest"}, {"qwen2.5:7b"}};

    struct Case {
        std::string baseURL;
        std::string path;
    };
    // Surrounding whitespace and trailing slashes are dropped, while a path prefix is kept: an
    // address ending in "/proxy/" must lead to "/proxy/api/tags", with no doubled slash.
    for (const Case& c : {
             Case{peer.baseURL(), "/api/tags"},
             Case{" \n" + peer.baseURL() + "/ \t", "/api/tags"},
             Case{peer.baseURL() + "//", "/api/tags"},
             Case{peer.baseURL() + "/proxy/", "/proxy/api/tags"},
         }) {
        EXPECT_EQ(client.listModels(c.baseURL), expected) << c.baseURL;
        EXPECT_EQ(peer.lastRequest().path, c.path);
        EXPECT_EQ(peer.lastRequest().method, "GET");
    }
}

TEST_F(OllamaClientTest, ModelListFailures) {
    // A server with no models installed is a success with an empty list, not an error.
    peer.on("GET", "/api/tags", ScriptedResponse::json(200, R"({"models":[]})"));
    EXPECT_TRUE(client.listModels(peer.baseURL()).empty());

    // In turn: no list at all, an entry without a name, a list of the wrong type, and a body that
    // isn't JSON. One bad entry fails the whole call rather than being skipped.
    for (const std::string body : {R"({})", R"({"models":[{"size":1}]})", R"({"models":"none"})", "<html>"}) {
        peer.on("GET", "/api/tags", ScriptedResponse::json(200, body));
        EXPECT_THROW(client.listModels(peer.baseURL()), vantrel::DecodingError) << body;
    }

    peer.on("GET", "/api/tags", ScriptedResponse::text(404, "404 page not found"));
    OllamaClientError missing = failure([&] { client.listModels(peer.baseURL()); });
    EXPECT_EQ(missing.kind(), OllamaClientError::Kind::ApiError);
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_STREQ(missing.what(), "Ollama API error (404): 404 page not found");

    // One address has a space inside the host, the other is blank once trimmed. The message quotes
    // the address as it was given, outer spaces included.
    for (const std::string& bad : {std::string(" http://local host:11434 "), std::string("   ")}) {
        OllamaClientError invalid = failure([&] { client.listModels(bad); });
        EXPECT_EQ(invalid.kind(), OllamaClientError::Kind::InvalidURL);
        EXPECT_EQ(std::string(invalid.what()), "Ollama URL is invalid: " + bad);
    }

    // Stopping comes last because the earlier cases need a live peer. Listing turns the failed
    // connection into NotReachable, whereas a chat lets the HttpError through.
    peer.stop();
    OllamaClientError unreachable = failure([&] { client.listModels(peer.baseURL()); });
    EXPECT_EQ(unreachable.kind(), OllamaClientError::Kind::NotReachable);
    EXPECT_STREQ(unreachable.what(),
                 "Unable to reach Ollama. Make sure it's running (start it with ollama serve, or set up the "
                 "local LLM in Settings).");
}

TEST_F(OllamaClientTest, ChatAsksForJSONWithOptionsOnlyWhenATokenLimitIsGiven) {
    // The content is a JSON document inside a JSON string, hence the escaped quotes: the client
    // parses the outer answer first, then the content.
    answerChat(R"({"model":"llama3.2","message":{"role":"assistant","content":"{\"name\":\"a.pdf\",\"n\":1}"}})");

    auto value = chat();
    EXPECT_EQ(value.at("name"), WorkflowValue::string("a.pdf"));
    EXPECT_EQ(value.at("n"), WorkflowValue::integer(1));
    auto seen = peer.lastRequest();
    EXPECT_EQ(seen.path, "/api/chat");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    // Compared as text, so key order and spacing count as well as the values. There must be no
    // "options" key when no limit is given.
    EXPECT_EQ(seen.body,
              R"({"model":"llama3.2","messages":[{"role":"system","content":"Be brief."},)"
              R"({"role":"user","content":"Name it."}],"stream":false,"format":"json"})");

    chat(256);
    EXPECT_EQ(peer.lastRequest().body,
              R"({"model":"llama3.2","messages":[{"role":"system","content":"Be brief."},)"
              R"({"role":"user","content":"Name it."}],"stream":false,"format":"json",)"
              R"("options":{"num_predict":256}})");
}

TEST_F(OllamaClientTest, ChatContentMustItselfBeOneJSONObject) {
    // A missing message, a null message and an empty content string all count as no content.
    for (const std::string body : {R"({"done":true})", R"({"message":null})", R"({"message":{"content":""}})"}) {
        answerChat(body);
        OllamaClientError error = failure([&] { chat(); });
        EXPECT_EQ(error.kind(), OllamaClientError::Kind::NoContent) << body;
        EXPECT_STREQ(error.what(), "Ollama returned no content.");
    }

    // Blank text is not empty, so it is InvalidJSON rather than NoContent. Code fences and leading
    // prose are not stripped, and valid JSON other than an object, such as an array or 42, is
    // refused too.
    for (const std::string& content : {
             std::string("   "),
             std::string("```json\n{\"a\":1}\n```"),
             std::string("Sure: {\"a\":1}"),
             std::string("[{\"a\":1}]"),
             std::string("42"),
         }) {
        // Building the answer with the JSON library escapes the quotes and newlines, so the client
        // receives exactly `content`.
        answerChat(nlohmann::json{{"message", {{"role", "assistant"}, {"content", content}}}}.dump());
        OllamaClientError error = failure([&] { chat(); });
        EXPECT_EQ(error.kind(), OllamaClientError::Kind::InvalidJSON) << content;
        EXPECT_EQ(std::string(error.what()), "Ollama returned content that isn't valid JSON: " + content);
    }

    // Nesting far deeper than any real answer is refused instead of exhausting the stack.
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The brackets balance, so depth is the only reason to refuse this content.
    answerChat(nlohmann::json{{"message", {{"content", deep}}}}.dump());
    EXPECT_EQ(failure([&] { chat(); }).kind(), OllamaClientError::Kind::InvalidJSON);

    // Here the message exists but its content is absent or not a string, or the body isn't JSON at
    // all; that is a decoding failure, unlike the NoContent cases above.
    for (const std::string body : {R"({"message":{"role":"assistant"}})", R"({"message":{"content":7}})", "oops"}) {
        answerChat(body);
        EXPECT_THROW(chat(), vantrel::DecodingError) << body;
    }

    peer.on("POST", "/api/chat", ScriptedResponse::text(500, "model not loaded"));
    OllamaClientError failed = failure([&] { chat(); });
    EXPECT_EQ(failed.kind(), OllamaClientError::Kind::ApiError);
    EXPECT_STREQ(failed.what(), "Ollama API error (500): model not loaded");
}

TEST_F(OllamaClientTest, HostileAnswersAreQuotedInPartAndRefusedWithoutBlowingUp) {
    // One brace plus 1,048,576 letters makes the 1,048,577 bytes named in the cut note; the error
    // text keeps the first 4096 of them.
    const std::string huge = "{" + std::string(1 << 20, 'z');
    const std::string cut = "\n[cut: the first 4 KiB of 1048577 bytes are shown]";
    answerChat(nlohmann::json{{"message", {{"content", huge}}}}.dump());
    OllamaClientError invalid = failure([&] { chat(); });
    EXPECT_EQ(invalid.kind(), OllamaClientError::Kind::InvalidJSON);
    EXPECT_EQ(std::string(invalid.what()), "Ollama returned content that isn't valid JSON: " + huge.substr(0, 4096) + cut);

    // The same limit applies to the body of an HTTP error.
    peer.on("POST", "/api/chat", ScriptedResponse::text(500, huge));
    EXPECT_EQ(std::string(failure([&] { chat(); }).what()), "Ollama API error (500): " + huge.substr(0, 4096) + cut);

    // Nesting in the answer around the content, not only in the content.
    const std::size_t depth = 4 * 1024 * 1024;
    // The content itself is a valid "{}", so only the nesting under "extra" can cause the failure,
    // and it surfaces as DecodingError because the outer answer is at fault.
    answerChat("{\"message\":{\"content\":\"{}\"},\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
    EXPECT_THROW(chat(), vantrel::DecodingError);
    const std::optional<std::size_t> growth = vantrel::testing::peakMemoryGrowth([&] { chat(); });
    ASSERT_TRUE(growth);
    // The answer is about 2 * depth = 8 MiB, so the limit is 20 times that, 160 MiB.
    EXPECT_LT(*growth, 20 * 2 * depth) << "peak " << *growth / (1024 * 1024) << " MiB for an 8 MiB answer";
}

TEST_F(OllamaClientTest, ChatTransferFailuresPassThrough) {
    // The answer comes far later than any wait of a passing test: the peer cuts it short when it stops.
    peer.on("POST", "/api/chat", ScriptedResponse::json(200, R"({"message":{"content":"{}"}})").withDelay(60s));
    auto start = std::chrono::steady_clock::now();
    try {
        chat(std::nullopt, 0.5, &direct);  // raised to one second
        FAIL() << "no timeout";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Timeout);
    }
    // The bound lies between the one-second time-out and the 60-second delay, which shows the call
    // did not wait for the answer yet leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    peer.stop();
    try {
        chat();
        FAIL() << "no transfer failure";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::ConnectionFailed);
    }
}

TEST(OllamaClientRequests, TimeoutsFollowTheCall) {
    // One body serves both calls: listing reads "models" and the chat reads "message".
    auto transport =
        std::make_shared<vantrel::testing::RecordingTransport>(R"({"models":[],"message":{"content":"{}"}})");
    OllamaClient client(transport);
    client.listModels("http://127.0.0.1:11434");
    client.generateJSON("http://127.0.0.1:11434", "m", "s", "u", std::nullopt, std::nullopt);
    client.generateJSON("http://127.0.0.1:11434", "m", "s", "u", std::nullopt, 0.5);
    // Must be an ASSERT, since the lines below index into the list.
    ASSERT_EQ(transport->requests.size(), 3u);
    EXPECT_EQ(transport->requests[0].timeout, 2s);
    EXPECT_EQ(transport->requests[1].timeout, 60s);
    // 0.5 seconds is below the minimum and is raised to one; without a value, the chat above gets
    // 60.
    EXPECT_EQ(transport->requests[2].timeout, 1s);
}
