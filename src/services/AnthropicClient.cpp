/*
 * Checks API keys and asks a Claude model for one JSON object through an injected HTTP transport,
 * returning that object with its token counts and cost. Both calls build their request with the
 * same helper, which sets the key header and turns redirects off, then check the status before
 * reading anything else. A generation goes on to pick the first text block, cut the JSON object
 * out of it, decode it and price the call by model name. Transport failures are translated when a
 * key is checked but pass through unchanged from a generation.
 */
#include "services/AnthropicClient.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/base/Text.h"
#include "services/LLMClientSupport.h"

namespace vantrel {

namespace {

constexpr const char* kAPIVersion = "2023-06-01";

// The prefix is a view of a string literal, which lives as long as the program, so the table can
// be a compile-time constant.
struct ModelPrice {
    std::string_view modelPrefix;
    double inputPerMillion;
    double outputPerMillion;
};

// US dollars per million tokens by model family; the first matching prefix wins, so the more
// specific names come first. Models not listed are priced like the Sonnet family.
constexpr std::array<ModelPrice, 9> kPrices = {{
    {"claude-opus-4-5", 5.0, 25.0},
    {"claude-opus-4", 15.0, 75.0},
    {"claude-3-opus", 15.0, 75.0},
    {"claude-haiku-4-5", 1.0, 5.0},
    {"claude-3-5-haiku", 0.8, 4.0},
    {"claude-3-haiku", 0.25, 1.25},
    {"claude-sonnet-4", 3.0, 15.0},
    {"claude-3-7-sonnet", 3.0, 15.0},
    {"claude-3-5-sonnet", 3.0, 15.0},
}};
// The prefix of this entry is never compared: costUSD starts from it and replaces it when a listed
// family matches.
constexpr ModelPrice kDefaultPrice{"", 3.0, 15.0};

// Deletes each occurrence and puts nothing in its place. The search resumes at the same position
// because the following text has moved there. The searched text must not be empty, as an empty
// match would erase nothing and loop forever.
void replaceAll(std::string& text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

AnthropicClientError apiErrorFrom(const HttpResponse& response) {
    return AnthropicClientError::apiError(response.status, llm::bodyText(response.body));
}

}  // namespace

AnthropicClientError::AnthropicClientError(Kind kind, std::string message, int statusCode, std::string payload)
    : std::runtime_error(std::move(message)), kind_(kind), statusCode_(statusCode), payload_(std::move(payload)) {}

// The body is cut to an excerpt first, so the message and the stored payload hold the same text.
// The message has to be built before the body is moved into the error.
AnthropicClientError AnthropicClientError::apiError(int statusCode, std::string body) {
    body = Text::quotedExcerpt(std::move(body));
    std::string message = "Anthropic API error (" + std::to_string(statusCode) + "): " + body;
    return AnthropicClientError(Kind::ApiError, std::move(message), statusCode, std::move(body));
}

AnthropicClientError AnthropicClientError::invalidJSON(std::string text) {
    text = Text::quotedExcerpt(std::move(text));
    std::string message = "Claude's naming proposal isn't valid JSON: " + text;
    return AnthropicClientError(Kind::InvalidJSON, std::move(message), 0, std::move(text));
}

AnthropicClientError AnthropicClientError::invalidResponse() {
    return AnthropicClientError(Kind::InvalidResponse, "Unexpected Anthropic API response format.", 0, {});
}

AnthropicClientError AnthropicClientError::noTextContent() {
    return AnthropicClientError(Kind::NoTextContent, "Anthropic API returned no text content.", 0, {});
}

AnthropicClientError AnthropicClientError::invalidAPIKey() {
    return AnthropicClientError(Kind::InvalidAPIKey,
                                "API key is invalid or expired \u2014 check the Anthropic console.", 0, {});
}

AnthropicClientError AnthropicClientError::notReachable() {
    return AnthropicClientError(Kind::NotReachable,
                                "Unable to reach the Anthropic API. Check your network connection.", 0, {});
}

// Trailing slashes are dropped because request paths bring their own leading one: a base ending in
// "//" joined with "/v1/models" still has a single slash between them.
AnthropicClient::AnthropicClient(std::shared_ptr<HttpTransport> http, std::string baseURL)
    : http_(std::move(http)), baseURL_(std::move(baseURL)) {
    while (!baseURL_.empty() && baseURL_.back() == '/') baseURL_.pop_back();
}

// Expects a path that starts with a slash. Timeout, body and content type are left for the caller
// to set.
HttpRequest AnthropicClient::request(std::string method, std::string_view path, const std::string& apiKey) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = baseURL_ + std::string(path);
    request.headers = {{"x-api-key", apiKey}, {"anthropic-version", kAPIVersion}};
    request.followRedirects = false;  // the key must never travel to wherever a redirect points
    return request;
}

void AnthropicClient::ping(const std::string& apiKey, std::stop_token stop) {
    HttpRequest check = request("GET", "/v1/models", apiKey);
    check.timeout = std::chrono::seconds(8);
    HttpResponse response;
    try {
        response = http_->send(check, stop);
    } catch (const HttpError& error) {
        // A cancelled check keeps its own error, so a caller that stopped it is not told that the
        // network failed.
        if (error.kind() == HttpError::Kind::Cancelled) throw;
        throw AnthropicClientError::notReachable();
    }
    if (response.status <= 0) throw AnthropicClientError::invalidResponse();
    // Has to come before the general failure check, which would report a rejected key as an
    // ApiError.
    if (response.status == 401 || response.status == 403) throw AnthropicClientError::invalidAPIKey();
    if (!response.isSuccess()) throw apiErrorFrom(response);
}

AnthropicTextResult AnthropicClient::generateJSON(const std::string& apiKey, const std::string& model,
                                                  const std::string& systemPrompt, const std::string& userPrompt,
                                                  std::int64_t maxTokens, std::optional<double> timeoutSeconds,
                                                  std::stop_token stop) {
    HttpRequest generation = request("POST", "/v1/messages", apiKey);
    generation.headers.emplace_back("Content-Type", "application/json");
    generation.timeout = llm::generationTimeout(timeoutSeconds);

    // The ordered variant writes members in the order they are added; the plain JSON type would
    // sort them by key.
    nlohmann::ordered_json body;
    body["model"] = model;
    body["max_tokens"] = maxTokens;
    body["system"] = systemPrompt;
    nlohmann::ordered_json message;
    message["role"] = "user";
    message["content"] = userPrompt;
    body["messages"] = nlohmann::ordered_json::array({message});
    generation.body = body.dump();  // throws for text that is not UTF-8

    HttpResponse response = http_->send(generation, stop);
    if (response.status <= 0) throw AnthropicClientError::invalidResponse();
    // Unlike in ping, a 401 or 403 is not singled out here and surfaces as an ApiError with its
    // status code.
    if (!response.isSuccess()) throw apiErrorFrom(response);

    nlohmann::json answer = llm::parseAnswer(response.body);
    const nlohmann::json& content = llm::requireArray(llm::requireMember(answer, "content", ""), "content");
    std::optional<std::string> text;
    bool sawTextBlock = false;
    // Runs through every block even after the text has been found, so a malformed later block
    // still fails the whole answer.
    for (std::size_t index = 0; index < content.size(); ++index) {
        const std::string path = "content[" + std::to_string(index) + "]";
        const nlohmann::json& block = content[index];
        std::string type = llm::requireString(llm::requireMember(block, "type", path), path + ".type");
        auto textMember = block.find("text");
        std::optional<std::string> blockText;
        if (textMember != block.end() && !textMember->is_null())
            blockText = llm::requireString(*textMember, path + ".text");
        // The flag is kept apart from the text because the first text block counts even when its
        // text is missing or null. With a null first block and a filled second one, the result is
        // NoTextContent, not the second text.
        if (type == "text" && !sawTextBlock) {
            sawTextBlock = true;
            text = std::move(blockText);
        }
    }
    // Usage is decoded before the text is judged, so an answer lacking both is reported as a
    // decoding failure and not as NoTextContent.
    const nlohmann::json& usage = llm::requireMember(answer, "usage", "");
    AnthropicTextResult result;
    result.inputTokens = llm::requireInteger(llm::requireMember(usage, "input_tokens", "usage"), "usage.input_tokens");
    result.outputTokens =
        llm::requireInteger(llm::requireMember(usage, "output_tokens", "usage"), "usage.output_tokens");

    if (!text) throw AnthropicClientError::noTextContent();
    std::optional<WorkflowValueObject> value = llm::decodeJSONObject(extractJSONObject(*text));
    // Carries the model's full text, not the extracted span, so the error shows what surrounded
    // the JSON.
    if (!value) throw AnthropicClientError::invalidJSON(*text);
    result.value = std::move(*value);
    result.costUSD = costUSD(model, result.inputTokens, result.outputTokens);
    return result;
}

std::string AnthropicClient::extractJSONObject(std::string_view text) {
    std::string trimmed(llm::trimWhitespaceAndNewlines(text));
    if (trimmed.starts_with("```")) {
        // The fence with the language tag goes first; removing the bare fence before it would
        // leave the word "json" in the text.
        replaceAll(trimmed, "```json");
        replaceAll(trimmed, "```");
        trimmed = std::string(llm::trimWhitespaceAndNewlines(trimmed));
    }
    // Prose around the object is cut away: in 'Here: {"a":1} ok' the braces stand at 6 and 12, so
    // 7 characters are kept. A closing brace that comes before the first opening one gives no
    // span, and the trimmed text goes back for the decoder to reject.
    std::size_t first = trimmed.find('{');
    std::size_t last = trimmed.rfind('}');
    if (first == std::string::npos || last == std::string::npos || last < first) return trimmed;
    return trimmed.substr(first, last - first + 1);
}

// Example: "claude-opus-4-5" with 200,000 input and 10,000 output tokens costs 0.2 * 5 + 0.01 * 25
// = 1.25 dollars. It also starts with "claude-opus-4", so if that row stood first the price would
// be three times as high.
double AnthropicClient::costUSD(std::string_view model, std::int64_t inputTokens, std::int64_t outputTokens) {
    const ModelPrice* price = &kDefaultPrice;
    for (const ModelPrice& candidate : kPrices) {
        if (model.starts_with(candidate.modelPrefix)) {
            price = &candidate;
            break;
        }
    }
    // Token counts come from the answer: a negative one is no usage at all.
    const auto millions = [](std::int64_t tokens) {
        return static_cast<double>(std::max<std::int64_t>(tokens, 0)) / 1'000'000.0;
    };
    return millions(inputTokens) * price->inputPerMillion + millions(outputTokens) * price->outputPerMillion;
}

}  // namespace vantrel
