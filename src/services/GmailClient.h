#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/SharedText.h"
#include "services/GmailMessageReading.h"
#include "services/HttpClient.h"

namespace vantrel {

// One message found by a search.
struct GmailMessageSummary {
    std::string id;
    std::string date;     // "yyyyMMdd", local time
    std::string sender;   // normalised; "Unknown" without a From header
    std::string subject;  // "(no subject)" without a Subject header

    friend bool operator==(const GmailMessageSummary&, const GmailMessageSummary&) = default;

    // JSON keys are the field names; decoding requires all of them (DecodingError otherwise).
    nlohmann::json toJSON() const;
    static GmailMessageSummary fromJSON(const nlohmann::json& json);
};

// One attachment part of one message, with the message's details and body previews.
struct GmailAttachmentRecord {
    std::string emailID;
    std::string date;
    std::string sender;
    std::string subject;
    // The bodies are shared by every attachment record of one message.
    SharedText emailPreviewHTML;  // absent without HTML body text; left out of JSON then
    SharedText emailPreviewText = std::string();  // always present
    std::string originalName;
    std::string mimeType;
    std::string attachmentID;

    friend bool operator==(const GmailAttachmentRecord&, const GmailAttachmentRecord&) = default;

    nlohmann::json toJSON() const;
    static GmailAttachmentRecord fromJSON(const nlohmann::json& json);
};

class GmailClientError : public std::runtime_error {
public:
    enum class Kind { ApiError, MalformedAttachment, InvalidResponse, Unauthorized };

    static GmailClientError apiError(int status, std::string body);
    static GmailClientError malformedAttachment(std::string attachmentID);
    static GmailClientError invalidResponse();
    static GmailClientError unauthorized();

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }                       // ApiError
    const std::string& body() const noexcept { return body_; }            // ApiError
    const std::string& attachmentID() const noexcept { return attachmentID_; }  // MalformedAttachment
    static const char* typeName() noexcept { return "GmailClientError"; }

private:
    GmailClientError(Kind kind, std::string message);

    Kind kind_;
    int status_ = 0;
    std::string body_;
    std::string attachmentID_;
};

// Read-only client of the Gmail REST API for the signed-in user. Keeps no token and no cache:
// every call takes the OAuth access token. Stateless after construction, so any thread may call
// it; the requests of one call are sent strictly one after another. Calls block; `stop` cancels
// the request in flight (HttpError, Cancelled). Transport failures pass through as HttpError.
class GmailClient {
public:
    static constexpr const char* defaultBaseURL = "https://gmail.googleapis.com";

    explicit GmailClient(std::shared_ptr<HttpTransport> transport, std::string baseURL = defaultBaseURL);

    // The messages that match a Gmail search query, in the server's order. `maxResults` is sent
    // as given; no further page is asked for.
    std::vector<GmailMessageSummary> search(const std::string& query, const std::string& accessToken,
                                            std::int64_t maxResults, std::stop_token stop = {}) const;

    // The attachment parts of the given messages, messages in the given order.
    std::vector<GmailAttachmentRecord> listAttachments(const std::vector<std::string>& messageIDs,
                                                       const std::string& accessToken,
                                                       std::stop_token stop = {}) const;

    // The bytes of one attachment; nothing is written to disk.
    std::string downloadAttachment(const std::string& messageID, const std::string& attachmentID,
                                   const std::string& accessToken, std::stop_token stop = {}) const;

private:
    GmailMessageResponse getMessage(const std::string& id, const std::string& accessToken,
                                    const std::stop_token& stop) const;
    nlohmann::json sendRequest(const std::string& url, const std::string& accessToken,
                               const std::stop_token& stop) const;

    std::shared_ptr<HttpTransport> transport_;
    std::string baseURL_;
};

}  // namespace vantrel
