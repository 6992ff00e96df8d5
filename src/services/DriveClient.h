#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/HttpClient.h"

namespace vantrel {

// One Drive file as the callers see it.
struct DriveFileSummary {
    std::string id;
    std::string name;
    std::string mimeType;
    std::string modifiedTime;                // as the server sends it; empty when it sends none
    std::optional<std::string> webViewLink;  // left out of JSON when absent

    friend bool operator==(const DriveFileSummary&, const DriveFileSummary&) = default;

    // JSON keys are the field names; decoding requires all but `webViewLink` (DecodingError).
    nlohmann::json toJSON() const;
    static DriveFileSummary fromJSON(const nlohmann::json& json);
};

class DriveClientError : public std::runtime_error {
public:
    enum class Kind { ApiError, InvalidResponse, Unauthorized };

    static DriveClientError apiError(int status, std::string body);
    static DriveClientError invalidResponse();
    static DriveClientError unauthorized();

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }             // ApiError
    const std::string& body() const noexcept { return body_; }  // ApiError
    static const char* typeName() noexcept { return "DriveClientError"; }

private:
    DriveClientError(Kind kind, std::string message);

    Kind kind_;
    int status_ = 0;
    std::string body_;
};

// Read-only client of the Google Drive REST API (v3). Keeps no token and no cache; stateless
// after construction, so any thread may call it. Calls block; `stop` cancels the request in
// flight (HttpError, Cancelled). Transport failures pass through as HttpError.
class DriveClient {
public:
    static constexpr const char* defaultBaseURL = "https://www.googleapis.com";

    explicit DriveClient(std::shared_ptr<HttpTransport> transport, std::string baseURL = defaultBaseURL);

    // The files that match a Drive search query, in the server's order; one page of `pageSize`,
    // which is sent as given.
    std::vector<DriveFileSummary> listFiles(const std::string& query, const std::string& accessToken,
                                            std::int64_t pageSize, std::stop_token stop = {}) const;

private:
    nlohmann::json sendRequest(const std::string& url, const std::string& accessToken,
                               const std::stop_token& stop) const;

    std::shared_ptr<HttpTransport> transport_;
    std::string baseURL_;
};

}  // namespace vantrel
