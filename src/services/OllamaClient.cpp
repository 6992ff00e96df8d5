/*
 * Talks to an Ollama server over HTTP in two ways: one call lists its models, the other sends a
 * chat request and decodes the reply as a JSON object. Both build their address with endpoint()
 * and throw before sending when it is not valid, then judge the status, then take the body apart
 * member by member. Failures named here are OllamaClientError values made by its static factories.
 * Transport errors pass through generateJSON untouched, while listModels turns them into
 * notReachable unless the caller cancelled.
 */
#include "services/OllamaClient.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/base/Text.h"
#include "services/LLMClientSupport.h"

namespace vantrel {

namespace {

OllamaClientError apiErrorFrom(const HttpResponse& response) {
    return OllamaClientError::apiError(response.status, llm::bodyText(response.body));
}

}  // namespace

OllamaClientError::OllamaClientError(Kind kind, std::string message, int statusCode, std::string payload)
    : std::runtime_error(std::move(message)), kind_(kind), statusCode_(statusCode), payload_(std::move(payload)) {}

OllamaClientError OllamaClientError::invalidURL(std::string baseURL) {
    // The message copies baseURL, so it has to be built before the next line moves the string into
    // the payload.
    std::string message = "Ollama URL is invalid: " + baseURL;
    return OllamaClientError(Kind::InvalidURL, std::move(message), 0, std::move(baseURL));
}

OllamaClientError OllamaClientError::apiError(int statusCode, std::string body) {
    // The excerpt replaces the body first, so that what() and payload() carry the same text.
    body = Text::quotedExcerpt(std::move(body));
    std::string message = "Ollama API error (" + std::to_string(statusCode) + "): " + body;
    return OllamaClientError(Kind::ApiError, std::move(message), statusCode, std::move(body));
}

OllamaClientError OllamaClientError::invalidJSON(std::string content) {
    content = Text::quotedExcerpt(std::move(content));
    std::string message = "Ollama returned content that isn't valid JSON: " + content;
    return OllamaClientError(Kind::InvalidJSON, std::move(message), 0, std::move(content));
}

OllamaClientError OllamaClientError::invalidResponse() {
    return OllamaClientError(Kind::InvalidResponse, "Unexpected Ollama response format.", 0, {});
}

OllamaClientError OllamaClientError::noContent() {
    return OllamaClientError(Kind::NoContent, "Ollama returned no content.", 0, {});
}

OllamaClientError OllamaClientError::notReachable() {
    return OllamaClientError(Kind::NotReachable,
                             "Unable to reach Ollama. Make sure it's running (start it with ollama serve, "
                             "or set up the local LLM in Settings).",
                             0, {});
}

OllamaClient::OllamaClient(std::shared_ptr<HttpTransport> http) : http_(std::move(http)) {}

std::optional<std::string> OllamaClient::endpoint(std::string_view baseURL, std::string_view path) {
    // Blanks go before slashes, since a blank after the last slash would otherwise shield that
    // slash from the loops below. The path brings its own leading slash, so a base ending in none,
    // one or three slashes gives the same address. A base of slashes alone becomes empty, and the
    // validity check then judges the bare path.
    std::string_view base = llm::trimWhitespaceAndNewlines(baseURL);
    while (!base.empty() && base.front() == '/') base.remove_prefix(1);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string joined = std::string(base) + std::string(path);
    if (!isValidHttpURL(joined)) return std::nullopt;
    return joined;
}

std::vector<OllamaModelInfo> OllamaClient::listModels(const std::string& baseURL, std::stop_token stop) {
    std::optional<std::string> url = endpoint(baseURL, "/api/tags");
    if (!url) throw OllamaClientError::invalidURL(baseURL);
    HttpRequest tags;
    tags.url = *url;
    tags.timeout = std::chrono::seconds(2);

    HttpResponse response;
    try {
        response = http_->send(tags, stop);
    } catch (const HttpError& error) {
        // A cancelled call keeps its own error, so that the caller can tell its own stop from a
        // server that is down.
        if (error.kind() == HttpError::Kind::Cancelled) throw;
        throw OllamaClientError::notReachable();
    }
    // Zero or less is no HTTP status, so it is sorted out before apiErrorFrom could quote it as
    // one.
    if (response.status <= 0) throw OllamaClientError::invalidResponse();
    if (!response.isSuccess()) throw apiErrorFrom(response);

    nlohmann::json answer = llm::parseAnswer(response.body);
    const nlohmann::json& models = llm::requireArray(llm::requireMember(answer, "models", ""), "models");
    std::vector<OllamaModelInfo> result;
    result.reserve(models.size());
    for (std::size_t index = 0; index < models.size(); ++index) {
        // The path tells the helpers which entry is being read: index 2 gives models[2], then
        // models[2].name. An empty array skips the loop and gives an empty list, not an error.
        const std::string path = "models[" + std::to_string(index) + "]";
        result.push_back({llm::requireString(llm::requireMember(models[index], "name", path), path + ".name")});
    }
    return result;
}

WorkflowValueObject OllamaClient::generateJSON(const std::string& baseURL, const std::string& model,
                                               const std::string& systemPrompt, const std::string& userPrompt,
                                               std::optional<std::int64_t> maxTokens,
                                               std::optional<double> timeoutSeconds, std::stop_token stop) {
    std::optional<std::string> url = endpoint(baseURL, "/api/chat");
    if (!url) throw OllamaClientError::invalidURL(baseURL);
    HttpRequest chat;
    chat.method = "POST";
    chat.url = *url;
    chat.headers = {{"Content-Type", "application/json"}};
    chat.timeout = llm::generationTimeout(timeoutSeconds);

    auto message = [](const char* role, const std::string& content) {
        nlohmann::ordered_json entry;
        entry["role"] = role;
        entry["content"] = content;
        return entry;
    };
    nlohmann::ordered_json body;
    body["model"] = model;
    body["messages"] = nlohmann::ordered_json::array({message("system", systemPrompt), message("user", userPrompt)});
    // Ollama streams a chat answer in pieces unless told otherwise, and the body is parsed below
    // as one document.
    body["stream"] = false;
    body["format"] = "json";
    // Without a limit the options member is left out altogether, which leaves the length to the
    // server. A limit of 256 sends num_predict as 256.
    if (maxTokens) body["options"] = nlohmann::ordered_json{{"num_predict", *maxTokens}};
    chat.body = body.dump();  // throws for text that is not UTF-8

    HttpResponse response = http_->send(chat, stop);
    if (response.status <= 0) throw OllamaClientError::invalidResponse();
    if (!response.isSuccess()) throw apiErrorFrom(response);

    nlohmann::json answer = llm::parseAnswer(response.body);
    // Must come before find(), which returns end() on anything but an object: an array would then
    // pass for an answer without content.
    llm::requireObject(answer, "");
    auto messageMember = answer.find("message");
    // A message that is absent or null counts as no content, as does an empty content string
    // below. A message that lacks its content member is a fault of shape instead, left to
    // requireMember.
    if (messageMember == answer.end() || messageMember->is_null()) throw OllamaClientError::noContent();
    std::string content = llm::requireString(llm::requireMember(*messageMember, "content", "message"), "message.content");
    if (content.empty()) throw OllamaClientError::noContent();

    // The content is a string that holds JSON of its own, hence this second decoding after
    // parseAnswer.
    std::optional<WorkflowValueObject> value = llm::decodeJSONObject(content);
    if (!value) throw OllamaClientError::invalidJSON(std::move(content));
    // The move is needed because *value is not itself a local variable: a plain return would copy
    // the object.
    return std::move(*value);
}

}  // namespace vantrel
