/*
 * Checks the Anthropic client's two calls, the key check and JSON generation, against a scripted
 * local HTTP peer. Each test scripts an answer for a path, makes the call, then looks at the
 * result or error and at the request the peer saw. Generation goes through several stages that
 * fail differently: transfer failures stay HttpError, bad statuses and unusable answer text become
 * AnthropicClientError, and a malformed envelope becomes DecodingError. Timeout values are checked
 * separately with a recording transport, and prices by calling the cost function directly.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "services/AnthropicClient.h"
#include "services/HttpClient.h"
#include "support/FakePeer.h"
#include "support/PatientTransport.h"
#include "support/RecordingTransport.h"

using namespace std::chrono_literals;
using vantrel::AnthropicClient;
using vantrel::AnthropicClientError;
using vantrel::HttpError;
using vantrel::WorkflowValue;
using vantrel::testing::FakePeer;
using vantrel::testing::ScriptedResponse;

namespace {

// A messages answer whose content is the given blocks.
std::string answerWithBlocks(nlohmann::json blocks, int inputTokens = 10, int outputTokens = 20) {
    // The envelope holds what generation reads: the content blocks and both token counts. Tests of
    // a missing part write their body by hand instead.
    return nlohmann::json{{"id", "msg_1"},
                          {"content", std::move(blocks)},
                          {"usage", {{"input_tokens", inputTokens}, {"output_tokens", outputTokens}}}}
        .dump();
}

std::string answerWithText(const std::string& text) {
    return answerWithBlocks(nlohmann::json::array({{{"type", "text"}, {"text", text}}}));
}

// The peer is declared before both clients because their initialisers ask it for its base URL, and
// members are built in declaration order.
class AnthropicClientTest : public ::testing::Test {
protected:
    // Key, model and prompts are fixed, so tests can compare the exact request. Without `through`
    // the patient client is used.
    vantrel::AnthropicTextResult generate(std::optional<double> timeout = std::nullopt, std::stop_token stop = {},
                                          AnthropicClient* through = nullptr) {
        return (through ? *through : client)
            .generateJSON("sk-test", "claude-sonnet-4-5", "You name files.", "Name this.", 512, timeout, stop);
    }

    AnthropicClientError generateFailure() {
        try {
            generate();
        } catch (const AnthropicClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no AnthropicClientError";
        return AnthropicClientError::invalidResponse();
    }

    // The same for the key check, which reports an unreachable host as its own error kind, so no
    // HttpError is expected here.
    AnthropicClientError pingFailure() {
        try {
            client.ping("sk-test");
        } catch (const AnthropicClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no AnthropicClientError";
        return AnthropicClientError::invalidResponse();
    }

    FakePeer peer;
    // Waits for the fake peer however busy the machine; its time-outs are tested through `direct`.
    AnthropicClient client{std::make_shared<vantrel::testing::PatientTransport>(), peer.baseURL()};
    AnthropicClient direct{std::make_shared<vantrel::HttpClient>(), peer.baseURL()};
};

}  // namespace

TEST_F(AnthropicClientTest, KeyCheckSendsTheKeyAndTellsRejectedKeysFromOtherFailures) {
    // The data field is a string, not a list of models, and the check still passes: the status
    // decides, not the body.
    peer.on("GET", "/v1/models", ScriptedResponse::json(200, R"({"data":"ignored"})"));
    client.ping("sk-test");
    auto seen = peer.lastRequest();
    EXPECT_EQ(seen.header("x-api-key"), "sk-test");
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen.body, "");

    struct Case {
        int status;
        std::string body;
        AnthropicClientError::Kind kind;
        std::string message;
    };
    // 401 and 403 both mean a rejected key and get a fixed message without the body. Other
    // statuses quote the body, except that one which isn't valid UTF-8, as in the 500 case, is
    // quoted as empty.
    for (const Case& c : {
             Case{401, "no", AnthropicClientError::Kind::InvalidAPIKey,
                  "API key is invalid or expired \u2014 check the Anthropic console."},
             Case{403, "no", AnthropicClientError::Kind::InvalidAPIKey,
                  "API key is invalid or expired \u2014 check the Anthropic console."},
             Case{429, "slow down", AnthropicClientError::Kind::ApiError, "Anthropic API error (429): slow down"},
             Case{500, "\xff\xfe broken", AnthropicClientError::Kind::ApiError, "Anthropic API error (500): "},
         }) {
        peer.on("GET", "/v1/models", ScriptedResponse::bytes(c.status, c.body, "text/plain"));
        AnthropicClientError error = pingFailure();
        EXPECT_EQ(error.kind(), c.kind) << c.status;
        EXPECT_EQ(std::string(error.what()), c.message);
    }

    // A redirect is not followed: the key would go along to the other host.
    FakePeer elsewhere;
    // This host would answer 200, so a followed redirect would show up both as a passing check and
    // as a request counted here.
    elsewhere.on("GET", "/v1/models", ScriptedResponse::json(200, "{}"));
    peer.on("GET", "/v1/models", ScriptedResponse::text(307, "").withHeader("Location", elsewhere.url("/v1/models")));
    EXPECT_EQ(pingFailure().statusCode(), 307);
    EXPECT_EQ(elsewhere.requestCount(), 0u);

    // With nobody listening the connection fails, which the key check turns into a message for the
    // user.
    peer.stop();
    AnthropicClientError error = pingFailure();
    EXPECT_EQ(error.kind(), AnthropicClientError::Kind::NotReachable);
    EXPECT_STREQ(error.what(), "Unable to reach the Anthropic API. Check your network connection.");
}

TEST_F(AnthropicClientTest, GenerationSendsOneUserMessageAndReportsUsageAndCost) {
    peer.on("POST", "/v1/messages",
            ScriptedResponse::json(
                200, answerWithBlocks(nlohmann::json::array(
                                          {{{"type", "text"}, {"text", R"({"name":"2024-05 Receipt.pdf","count":2})"}}}),
                                      1000, 500)));
    auto result = generate();

    // The values come from the JSON inside the text block, not from the envelope around it.
    EXPECT_EQ(result.value.at("name"), WorkflowValue::string("2024-05 Receipt.pdf"));
    EXPECT_EQ(result.value.at("count"), WorkflowValue::integer(2));
    EXPECT_EQ(result.inputTokens, 1000);
    EXPECT_EQ(result.outputTokens, 500);
    // Derived from the reported usage: 1000 input and 500 output tokens at the Sonnet rates, the
    // same sum the cost test checks.
    EXPECT_DOUBLE_EQ(result.costUSD, 0.0105);

    auto seen = peer.lastRequest();
    // Compared as text, so the order of the fields is checked as well as their values.
    EXPECT_EQ(seen.body,
              R"({"model":"claude-sonnet-4-5","max_tokens":512,"system":"You name files.",)"
              R"("messages":[{"role":"user","content":"Name this."}]})");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("x-api-key"), "sk-test");
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
}

TEST_F(AnthropicClientTest, CutsTheObjectOutOfFencedAndWrappedAnswers) {
    struct Case {
        std::string text;
        std::string expectedName;
    };
    // The results fit removing the fences and then cutting from the first "{" to the last "}".
    // That is why an object inside an array or between sentences is found: "[{...}]" loses its
    // brackets in the cut.
    for (const Case& c : {
             Case{"```json\n{\"name\": \"fenced\"}\n```", "fenced"},
             Case{"Here is the answer: {\"name\": \"prose\"} Hope that helps!", "prose"},
             Case{"[{\"name\": \"in array\"}]", "in array"},
             Case{"```\n{\"name\": \"a```b\"}\n```", "ab"},  // fences removed even inside strings
             Case{"  \n{\"name\": \"plain\"}\n  ", "plain"},
         }) {
        peer.on("POST", "/v1/messages", ScriptedResponse::json(200, answerWithText(c.text)));
        EXPECT_EQ(generate().value.at("name"), WorkflowValue::string(c.expectedName)) << c.text;
    }

    // A block of another type before the first text block is passed over.
    peer.on("POST", "/v1/messages",
            ScriptedResponse::json(200, answerWithBlocks(nlohmann::json::array(
                                            {{{"type", "thinking"}, {"text", "{\"name\":\"no\"}"}},
                                             {{"type", "text"}, {"text", "{\"name\":\"yes\"}"}}}))));
    // Both blocks carry a parsable object, so the name shows which one was read.
    EXPECT_EQ(generate().value.at("name"), WorkflowValue::string("yes"));
}

TEST_F(AnthropicClientTest, AnswersThatAreNotOneObjectCarryTheWholeText) {
    // In the first text a cut from the first "{" to the last "}" spans both objects and the word
    // between them, which doesn't parse. "42" and "[1, 2, 3]" are valid JSON but hold no object.
    for (const std::string text : {
             "{\"a\": 1} and {\"b\": 2}",
             "} between {",
             "42",
             "[1, 2, 3]",
             "no json at all",
         }) {
        peer.on("POST", "/v1/messages", ScriptedResponse::json(200, answerWithText(text)));
        AnthropicClientError error = generateFailure();
        EXPECT_EQ(error.kind(), AnthropicClientError::Kind::InvalidJSON) << text;
        // The error keeps the answer as received, not the piece cut out of it, so the user can see
        // what the model said.
        EXPECT_EQ(error.text(), text);
        EXPECT_EQ(std::string(error.what()), "Claude's naming proposal isn't valid JSON: " + text);
    }
}

TEST_F(AnthropicClientTest, HugeAnswersAreQuotedInPart) {
    // One brace and 1,048,576 letters make the 1,048,577 bytes named in the note below.
    const std::string huge = "{" + std::string(1 << 20, 'z');
    const std::string cut = "\n[cut: the first 4 KiB of 1048577 bytes are shown]";
    peer.on("POST", "/v1/messages", ScriptedResponse::json(200, answerWithText(huge)));
    AnthropicClientError invalid = generateFailure();
    EXPECT_EQ(invalid.kind(), AnthropicClientError::Kind::InvalidJSON);
    // The first 4096 bytes are kept, here the brace and 4095 letters, followed by the note with
    // the full size.
    EXPECT_EQ(invalid.text(), huge.substr(0, 4096) + cut);
    EXPECT_EQ(std::string(invalid.what()), "Claude's naming proposal isn't valid JSON: " + invalid.text());

    // The same limit holds when the long text is the body of an error status.
    peer.on("POST", "/v1/messages", ScriptedResponse::text(529, huge));
    EXPECT_EQ(std::string(generateFailure().what()), "Anthropic API error (529): " + huge.substr(0, 4096) + cut);
}

TEST_F(AnthropicClientTest, MissingTextAndMalformedAnswers) {
    using Blocks = nlohmann::json;
    // In the last case the first text block lacks its text. The later, complete block isn't used
    // in its place.
    for (const Blocks& blocks : {
             Blocks::array(),
             Blocks::array({{{"type", "tool_use"}, {"id", "t"}}}),
             Blocks::array({{{"type", "text"}}, {{"type", "text"}, {"text", "{\"later\":1}"}}}),
         }) {
        peer.on("POST", "/v1/messages", ScriptedResponse::json(200, answerWithBlocks(blocks)));
        AnthropicClientError error = generateFailure();
        EXPECT_EQ(error.kind(), AnthropicClientError::Kind::NoTextContent) << blocks.dump();
        EXPECT_STREQ(error.what(), "Anthropic API returned no text content.");
    }

    // The text "{}" would be a good answer, so these bodies fail because of the envelope alone.
    // Token counts must be whole numbers: 1.5 is refused, not rounded.
    for (const std::string body : {
             R"({"content":[{"type":"text","text":"{}"}]})",                                        // no usage
             R"({"content":[{"type":"text","text":"{}"}],"usage":{"input_tokens":1}})",             // a count missing
             R"({"content":[{"type":"text","text":"{}"}],"usage":{"input_tokens":1.5,"output_tokens":1}})",
             R"({"usage":{"input_tokens":1,"output_tokens":1}})",                                   // no content
             "not json",
         }) {
        peer.on("POST", "/v1/messages", ScriptedResponse::json(200, body));
        EXPECT_THROW(generate(), vantrel::DecodingError) << body;
    }
}

TEST_F(AnthropicClientTest, GenerationPassesStatusesAndTransferFailuresThrough) {
    peer.on("POST", "/v1/messages", ScriptedResponse::json(401, R"({"error":"bad key"})"));
    AnthropicClientError rejected = generateFailure();
    // A rejected key is told apart by the key check alone; generation hands over the status and
    // body as they came.
    EXPECT_EQ(rejected.kind(), AnthropicClientError::Kind::ApiError);  // not invalidAPIKey here
    EXPECT_EQ(rejected.statusCode(), 401);
    EXPECT_EQ(rejected.body(), R"({"error":"bad key"})");

    // A shortened timeout: 0.2 seconds is raised to one second.
    // The answer comes far later than any wait of a passing test: the peer cuts it short when it stops.
    peer.on("POST", "/v1/messages", ScriptedResponse::json(200, answerWithText("{}")).withDelay(60s));
    auto start = std::chrono::steady_clock::now();
    try {
        generate(0.2, {}, &direct);
        FAIL() << "no timeout";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Timeout);
    }
    auto took = std::chrono::steady_clock::now() - start;
    // Ending after 0.2 seconds would break the lower bound, which sits a little under one second
    // to allow for clock differences. The upper bound is well below the peer's 60 second delay, so
    // a late answer can't pass for a timeout.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 30s);

    std::stop_source source;
    // The delayed answer is still scripted, so the call is blocked in its wait when the stop
    // request comes. Declared after source, the thread is joined before source is destroyed.
    std::jthread canceller([&source] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    try {
        generate(std::nullopt, source.get_token());
        FAIL() << "not cancelled";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled);
    }

    peer.stop();
    try {
        generate();
        FAIL() << "no transfer failure";
    } catch (const HttpError& error) {
        // The key check reports the same condition as NotReachable; generation leaves the
        // transport's error as it is.
        EXPECT_EQ(error.kind(), HttpError::Kind::ConnectionFailed);
    }
}

TEST(AnthropicClientRequests, TimeoutsFollowTheCall) {
    auto transport = std::make_shared<vantrel::testing::RecordingTransport>(answerWithText("{}"));
    // The trailing slash must not be doubled when the paths are appended, as the URLs below show.
    AnthropicClient client(transport, "https://llm.example/");
    client.ping("k");
    // No timeout gives the default of 60 seconds, 0.2 is raised to the minimum of one second, and
    // 90.5 is kept to the millisecond. NaN also ends at the minimum; it compares false with every
    // number, so an ordinary comparison against a limit wouldn't catch it.
    for (std::optional<double> timeout :
         {std::optional<double>{}, std::optional<double>{0.2}, std::optional<double>{std::nan("")},
          std::optional<double>{90.5}}) {
        client.generateJSON("k", "m", "s", "u", 1, timeout);
    }
    // One key check, with its own shorter timeout, and four generations.
    ASSERT_EQ(transport->requests.size(), 5u);
    EXPECT_EQ(transport->requests[0].url, "https://llm.example/v1/models");
    EXPECT_EQ(transport->requests[0].timeout, 8s);
    EXPECT_EQ(transport->requests[1].url, "https://llm.example/v1/messages");
    EXPECT_EQ(transport->requests[1].timeout, 60s);
    EXPECT_EQ(transport->requests[2].timeout, 1s);
    EXPECT_EQ(transport->requests[3].timeout, 1s);
    EXPECT_EQ(transport->requests[4].timeout, 90500ms);
}

TEST(AnthropicClientCost, PricesByModelFamilyWithSonnetRatesAsDefault) {
    EXPECT_EQ(AnthropicClient::costUSD("claude-sonnet-4-5", 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(AnthropicClient::costUSD("claude-sonnet-4-5", 1000, 500), 0.0105);
    // A model name that matches no known family is priced like Sonnet instead of failing or
    // costing nothing.
    EXPECT_DOUBLE_EQ(AnthropicClient::costUSD("some-future-model", 1000, 500), 0.0105);
    // With a million tokens each way, the result is the sum of the input and output prices per
    // million.
    EXPECT_DOUBLE_EQ(AnthropicClient::costUSD("claude-3-haiku-20240307", 1'000'000, 1'000'000), 1.5);
    EXPECT_DOUBLE_EQ(AnthropicClient::costUSD("claude-opus-4-1", 1'000'000, 1'000'000), 90.0);
    // Both names belong to the Opus family but the prices differ, so the family name alone can't
    // choose the rate.
    EXPECT_DOUBLE_EQ(AnthropicClient::costUSD("claude-opus-4-5", 1'000'000, 1'000'000), 30.0);
}
