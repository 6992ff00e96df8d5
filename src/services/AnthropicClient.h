#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/workflow/WorkflowValue.h"
#include "services/HttpClient.h"

namespace vantrel {

class AnthropicClientError : public std::runtime_error {
public:
    enum class Kind { ApiError, InvalidJSON, InvalidResponse, NoTextContent, InvalidAPIKey, NotReachable };

    static AnthropicClientError apiError(int statusCode, std::string body);
    static AnthropicClientError invalidJSON(std::string text);
    static AnthropicClientError invalidResponse();
    static AnthropicClientError noTextContent();
    static AnthropicClientError invalidAPIKey();
    static AnthropicClientError notReachable();

    Kind kind() const noexcept { return kind_; }
    int statusCode() const noexcept { return statusCode_; }      // apiError
    const std::string& body() const noexcept { return payload_; }  // apiError: the answer's text
    const std::string& text() const noexcept { return payload_; }  // invalidJSON: the model's text
    static const char* typeName() noexcept { return "AnthropicClientError"; }

private:
    AnthropicClientError(Kind kind, std::string message, int statusCode, std::string payload);

    Kind kind_;
    int statusCode_ = 0;
    std::string payload_;
};

// A model's JSON answer with what it cost.
struct AnthropicTextResult {
    WorkflowValueObject value;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    double costUSD = 0.0;
};

// Client of the hosted LLM's Messages API. Keeps nothing between calls: the API key comes with
// every call and is never stored, logged or put into an error. Thread-safe.
class AnthropicClient {
public:
    static constexpr std::string_view defaultBaseURL = "https://api.anthropic.com";

    explicit AnthropicClient(std::shared_ptr<HttpTransport> http, std::string baseURL = std::string(defaultBaseURL));

    // Returns when the key is accepted; throws AnthropicClientError otherwise.
    void ping(const std::string& apiKey, std::stop_token stop = {});

    // Sends one system prompt and one user message and decodes the JSON object of the first
    // text block of the answer. Transfer failures pass through as HttpError, an answer that does
    // not have the expected shape as DecodingError.
    AnthropicTextResult generateJSON(const std::string& apiKey, const std::string& model,
                                     const std::string& systemPrompt, const std::string& userPrompt,
                                     std::int64_t maxTokens, std::optional<double> timeoutSeconds,
                                     std::stop_token stop = {});

    // The JSON object inside a model's answer: fences removed, then from the first "{" to the
    // last "}"; the (trimmed) text itself when there is no such span.
    static std::string extractJSONObject(std::string_view text);

    // US dollars for a call, from the model family's price per million tokens.
    static double costUSD(std::string_view model, std::int64_t inputTokens, std::int64_t outputTokens);

private:
    HttpRequest request(std::string method, std::string_view path, const std::string& apiKey) const;

    std::shared_ptr<HttpTransport> http_;
    std::string baseURL_;
};

}  // namespace vantrel
