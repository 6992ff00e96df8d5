/*
 * Searches a Gmail mailbox, lists the attachments of chosen messages and downloads a single
 * attachment. A search yields message ids, these feed the attachment listing, and each record it
 * returns holds the message and attachment ids that a download needs. Every request passes through
 * one method that sorts out failures by status and parses the body, and answers are decoded inside
 * a wrapper that turns decoding failures into InvalidResponse. Messages are fetched one after
 * another, and the first failure ends the call without partial results.
 */
#include "services/GmailClient.h"

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"
#include "core/yaml/JSONText.h"
#include "services/GmailMessageReading.h"
#include "services/GoogleAPIRequest.h"

namespace vantrel {

namespace {

const std::string messagesPath = "/gmail/v1/users/me/messages";

// The id is percent-encoded so that a slash or question mark in it stays part of one path segment
// and cannot change which resource is addressed.
std::string messagePath(const std::string& messageID) {
    return messagesPath + "/" + GoogleAPIRequest::percentEncode(messageID);
}

// Marked as not returning, which tells the compiler that requiredString reaches its dereference
// only with a value present.
[[noreturn]] void keyNotFound(const std::string& key) {
    throw DecodingError(DecodingError::Kind::KeyNotFound, key, "Missing key " + key + ".");
}

// A string member, nullopt when missing or null; DecodingError for another type.
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    // Keeps a wrong type apart from a missing key: a lookup in a non-object would find nothing and
    // look like an absent member.
    if (!object.is_object()) throw DecodingError(DecodingError::Kind::TypeMismatch, key, "Expected an object.");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        throw DecodingError(DecodingError::Kind::TypeMismatch, key, std::string("Expected a string at ") + key + ".");
    }
    return found->get<std::string>();
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    auto value = optionalString(object, key);
    if (!value) keyNotFound(key);
    return std::move(*value);
}

// The identifiers of a list answer; a missing or null `messages` means none.
std::vector<std::string> decodeMessageIDs(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError(DecodingError::Kind::TypeMismatch, "", "Expected an object.");
    std::vector<std::string> ids;
    auto messages = json.find("messages");
    // A search without matches therefore ends as an empty result and not as an error.
    if (messages == json.end() || messages->is_null()) return ids;
    if (!messages->is_array()) {
        throw DecodingError(DecodingError::Kind::TypeMismatch, "messages", "Expected an array at messages.");
    }
    // An entry without a string id fails the whole list, as dropping it would silently hide a
    // match.
    for (const nlohmann::json& entry : *messages) ids.push_back(requiredString(entry, "id"));
    return ids;
}

// Runs a decoding step, turning any decoding failure into the client's own error.
template <typename Decode>
auto decodeOrInvalid(Decode decode) -> decltype(decode()) {
    // Converts decoding failures and nothing else; other exceptions pass through. Callers in this
    // client do their network request before entering, so the step holds pure decoding.
    try {
        return decode();
    } catch (const DecodingError&) {
        throw GmailClientError::invalidResponse();
    } catch (const nlohmann::json::exception&) {
        throw GmailClientError::invalidResponse();
    }
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------

nlohmann::json GmailMessageSummary::toJSON() const {
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, not
    // an array.
    return {{"id", id}, {"date", date}, {"sender", sender}, {"subject", subject}};
}

GmailMessageSummary GmailMessageSummary::fromJSON(const nlohmann::json& json) {
    return {requiredString(json, "id"), requiredString(json, "date"), requiredString(json, "sender"),
            requiredString(json, "subject")};
}

// The two previews are treated differently when absent: the text is written as an empty string,
// the HTML is left out. This matches fromJSON, which requires the text and not the HTML. After a
// round trip an absent preview text comes back as present but empty.
nlohmann::json GmailAttachmentRecord::toJSON() const {
    nlohmann::json json = {{"emailID", emailID},
                           {"date", date},
                           {"sender", sender},
                           {"subject", subject},
                           {"emailPreviewText", emailPreviewText.value_or("")},
                           {"originalName", originalName},
                           {"mimeType", mimeType},
                           {"attachmentID", attachmentID}};
    if (emailPreviewHTML) json["emailPreviewHTML"] = *emailPreviewHTML;
    return json;
}

// Fields are assigned by name, so their order here is free, unlike in the positional list that
// listAttachments uses. The first required key that is missing or null throws DecodingError, and
// no half-filled record is returned.
GmailAttachmentRecord GmailAttachmentRecord::fromJSON(const nlohmann::json& json) {
    GmailAttachmentRecord record;
    record.emailID = requiredString(json, "emailID");
    record.date = requiredString(json, "date");
    record.sender = requiredString(json, "sender");
    record.subject = requiredString(json, "subject");
    record.emailPreviewHTML = optionalString(json, "emailPreviewHTML");
    record.emailPreviewText = requiredString(json, "emailPreviewText");
    record.originalName = requiredString(json, "originalName");
    record.mimeType = requiredString(json, "mimeType");
    record.attachmentID = requiredString(json, "attachmentID");
    return record;
}

// ---- Errors -------------------------------------------------------------------------------

GmailClientError::GmailClientError(Kind kind, std::string message)
    : std::runtime_error(std::move(message)), kind_(kind) {}

// The excerpt is copied into the message first and moved into the error afterwards; the other
// order would leave the message without its text.
GmailClientError GmailClientError::apiError(int status, std::string body) {
    body = Text::quotedExcerpt(std::move(body));
    GmailClientError error(Kind::ApiError, "Gmail API error (" + std::to_string(status) + "): " + body);
    error.status_ = status;
    error.body_ = std::move(body);
    return error;
}

// The id goes into both the message and its own field, so a caller handling several downloads can
// tell which one failed without parsing the message.
GmailClientError GmailClientError::malformedAttachment(std::string attachmentID) {
    GmailClientError error(Kind::MalformedAttachment, "Couldn't parse Gmail attachment data: " + attachmentID);
    error.attachmentID_ = std::move(attachmentID);
    return error;
}

GmailClientError GmailClientError::invalidResponse() {
    return GmailClientError(Kind::InvalidResponse, "Unexpected Gmail API response format.");
}

GmailClientError GmailClientError::unauthorized() {
    return GmailClientError(Kind::Unauthorized, "Gmail access token is invalid or expired.");
}

// ---- Client -------------------------------------------------------------------------------

GmailClient::GmailClient(std::shared_ptr<HttpTransport> transport, std::string baseURL)
    : transport_(std::move(transport)), baseURL_(std::move(baseURL)) {}

nlohmann::json GmailClient::sendRequest(const std::string& url, const std::string& accessToken,
                                        const std::stop_token& stop) const {
    HttpResponse response = GoogleAPIRequest::get(*transport_, url, accessToken, stop);
    // Sorted from least to most usable: no real HTTP status, a rejected token, any other failure,
    // then a body to parse. The token check must precede the general one, or a 401 would become an
    // ApiError.
    if (response.status < 100) throw GmailClientError::invalidResponse();
    if (response.status == 401) throw GmailClientError::unauthorized();
    if (!response.isSuccess()) {
        throw GmailClientError::apiError(response.status, GoogleAPIRequest::bodyTextOrEmpty(response.body));
    }
    return decodeOrInvalid([&] { return JSONText::parse(response.body); });
}

// Costs one list request plus one request per match, so 20 matches mean 21 requests in sequence.
// No further result page is requested, and maxResults is sent as given.
std::vector<GmailMessageSummary> GmailClient::search(const std::string& query, const std::string& accessToken,
                                                     std::int64_t maxResults, std::stop_token stop) const {
    std::string url = GoogleAPIRequest::buildURL(baseURL_, messagesPath,
                                                 {{"q", query}, {"maxResults", std::to_string(maxResults)}});
    nlohmann::json list = sendRequest(url, accessToken, stop);
    std::vector<std::string> ids = decodeOrInvalid([&] { return decodeMessageIDs(list); });

    std::vector<GmailMessageSummary> summaries;
    summaries.reserve(ids.size());
    for (const std::string& id : ids) {
        // Only the id is taken from the list answer; date, sender and subject come from the full
        // message. The order of the summaries is that of the list.
        GmailMessageResponse message = getMessage(id, accessToken, stop);
        auto from = GmailMessageReading::headerValue("From", message.payload.headers);
        summaries.push_back({message.id,
                             GmailMessageReading::normalizeDate(message.internalDate),
                             from ? GmailMessageReading::normalizedSenderWithEmail(*from) : "Unknown",
                             GmailMessageReading::headerValue("Subject", message.payload.headers)
                                 .value_or("(no subject)")});
    }
    return summaries;
}

// Records follow the order of the given ids, and within a message the order of its collected
// attachments. A message without attachments adds nothing, and an id given twice is fetched twice
// and yields its records twice.
std::vector<GmailAttachmentRecord> GmailClient::listAttachments(const std::vector<std::string>& messageIDs,
                                                                const std::string& accessToken,
                                                                std::stop_token stop) const {
    std::vector<GmailAttachmentRecord> records;
    for (const std::string& id : messageIDs) {
        GmailMessageResponse message = getMessage(id, accessToken, stop);
        GmailMessageContent content = GmailMessageReading::readMessage(message);
        // Built once per message, outside the inner loop, because each of its attachments gets the
        // same previews. Just these two members of the content are moved from; date, sender and
        // subject are still read below.
        const SharedText html(std::move(content.emailPreviewHTML));
        const SharedText text(std::move(content.emailPreviewText));
        for (CollectedAttachment& attachment : content.attachments) {
            // The values are positional, with the HTML preview before the text one; swapping them
            // would still compile, as both have the same type. Name, MIME type and attachment id
            // belong to one record and can be moved, while the message's own values are needed
            // again for the next attachment.
            records.push_back({message.id, content.date, content.sender, content.subject, html, text,
                               std::move(attachment.filename), std::move(attachment.mimeType),
                               std::move(attachment.attachmentID)});
        }
    }
    return records;
}

// Needs both ids, since the attachment is addressed beneath its message.
std::string GmailClient::downloadAttachment(const std::string& messageID, const std::string& attachmentID,
                                            const std::string& accessToken, std::stop_token stop) const {
    std::string url = GoogleAPIRequest::buildURL(
        baseURL_, messagePath(messageID) + "/attachments/" + GoogleAPIRequest::percentEncode(attachmentID));
    nlohmann::json answer = sendRequest(url, accessToken, stop);
    // The kind of error depends on what is wrong: data of another type is an InvalidResponse,
    // while data that is missing, null or not decodable is a MalformedAttachment naming the id.
    std::optional<std::string> data = decodeOrInvalid([&] { return optionalString(answer, "data"); });
    if (!data) throw GmailClientError::malformedAttachment(attachmentID);
    std::optional<std::string> bytes = GmailMessageReading::decodeBase64URL(*data);
    if (!bytes) throw GmailClientError::malformedAttachment(attachmentID);
    // The string holds raw bytes and may contain zeros, so its length must come from size() and
    // not from a terminator.
    return std::move(*bytes);
}

// Shared by search and listAttachments. It asks for the full format because both read beyond the
// ids: one needs the headers, the other the content and attachments.
GmailMessageResponse GmailClient::getMessage(const std::string& id, const std::string& accessToken,
                                             const std::stop_token& stop) const {
    std::string url = GoogleAPIRequest::buildURL(baseURL_, messagePath(id), {{"format", "full"}});
    nlohmann::json answer = sendRequest(url, accessToken, stop);
    return decodeOrInvalid([&] { return GmailMessageReading::decodeMessage(answer); });
}

}  // namespace vantrel
