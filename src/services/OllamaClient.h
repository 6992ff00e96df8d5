#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/WorkflowValue.h"
#include "services/HttpClient.h"

namespace vantrel {

class OllamaClientError : public std::runtime_error {
public:
    enum class Kind { InvalidURL, ApiError, InvalidJSON, InvalidResponse, NoContent, NotReachable };

    static OllamaClientError invalidURL(std::string baseURL);
    static OllamaClientError apiError(int statusCode, std::string body);
    static OllamaClientError invalidJSON(std::string content);
    static OllamaClientError invalidResponse();
    static OllamaClientError noContent();
    static OllamaClientError notReachable();

    Kind kind() const noexcept { return kind_; }
    int statusCode() const noexcept { return statusCode_; }  // apiError
    // invalidURL: the base URL as passed in; apiError: the answer's text; invalidJSON: the content.
    const std::string& payload() const noexcept { return payload_; }
    static const char* typeName() noexcept { return "OllamaClientError"; }

private:
    OllamaClientError(Kind kind, std::string message, int statusCode, std::string payload);

    Kind kind_;
    int statusCode_ = 0;
    std::string payload_;
};

struct OllamaModelInfo {
    std::string name;
    friend bool operator==(const OllamaModelInfo&, const OllamaModelInfo&) = default;
};

// Client of a local Ollama server's HTTP API. The server address comes with every call.
// Thread-safe; keeps nothing between calls.
class OllamaClient {
public:
    explicit OllamaClient(std::shared_ptr<HttpTransport> http);

    // The installed models in the server's order. A transfer failure is notReachable; an answer
    // without the expected shape is a DecodingError.
    std::vector<OllamaModelInfo> listModels(const std::string& baseURL, std::stop_token stop = {});

    // Asks a model in JSON mode; its answer must itself be one JSON object. Transfer failures
    // pass through as HttpError, an answer without the expected shape as DecodingError.
    WorkflowValueObject generateJSON(const std::string& baseURL, const std::string& model,
                                     const std::string& systemPrompt, const std::string& userPrompt,
                                     std::optional<std::int64_t> maxTokens, std::optional<double> timeoutSeconds,
                                     std::stop_token stop = {});

    // The base URL trimmed of blanks and then of slashes at both ends, followed by `path`;
    // nothing when that is not a valid http(s) address.
    static std::optional<std::string> endpoint(std::string_view baseURL, std::string_view path);

private:
    std::shared_ptr<HttpTransport> http_;
};

}  // namespace vantrel
