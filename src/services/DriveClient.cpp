/*
 * Lists Google Drive files that match a query and maps the answer to typed rows. A listing builds
 * its URL, sends it through one shared request method that sorts out failures by status and parses
 * the body, then decodes the rows. Decoding failures on this path become InvalidResponse, so
 * callers deal with the client's own errors and the transport's. The JSON conversion of a single
 * row stands apart from this path and lets DecodingError through to its caller.
 */
#include "services/DriveClient.h"

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"
#include "core/yaml/JSONText.h"
#include "services/GoogleAPIRequest.h"

namespace vantrel {

namespace {

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    // Looking up a key in an array or a number finds nothing, so without this check a value of the
    // wrong type would pass as an object that lacks the key.
    if (!object.is_object()) throw DecodingError(DecodingError::Kind::TypeMismatch, key, "Expected an object.");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        throw DecodingError(DecodingError::Kind::TypeMismatch, key, std::string("Expected a string at ") + key + ".");
    }
    return found->get<std::string>();
}

// Null counts as missing here too, because optionalString gives no value for either.
std::string requiredString(const nlohmann::json& object, const char* key) {
    auto value = optionalString(object, key);
    if (!value) throw DecodingError(DecodingError::Kind::KeyNotFound, key, std::string("Missing key ") + key + ".");
    return std::move(*value);
}

// The rows of a files-list answer; `files` is required.
std::vector<DriveFileSummary> decodeFiles(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError(DecodingError::Kind::TypeMismatch, "", "Expected an object.");
    auto files = json.find("files");
    if (files == json.end() || files->is_null()) {
        throw DecodingError(DecodingError::Kind::KeyNotFound, "files", "Missing key files.");
    }
    if (!files->is_array()) throw DecodingError(DecodingError::Kind::TypeMismatch, "files", "Expected an array at files.");
    std::vector<DriveFileSummary> rows;
    rows.reserve(files->size());
    for (const nlohmann::json& file : *files) {
        // One row without an id, name or MIME type fails the whole listing; no row is skipped. A
        // missing modification time is tolerated and becomes an empty string. The values are
        // positional and must follow the field order of DriveFileSummary.
        rows.push_back({requiredString(file, "id"), requiredString(file, "name"), requiredString(file, "mimeType"),
                        optionalString(file, "modifiedTime").value_or(""), optionalString(file, "webViewLink")});
    }
    return rows;
}

}  // namespace

nlohmann::json DriveFileSummary::toJSON() const {
    nlohmann::json json = {{"id", id}, {"name", name}, {"mimeType", mimeType}, {"modifiedTime", modifiedTime}};
    if (webViewLink) json["webViewLink"] = *webViewLink;
    return json;
}

// Stricter than the decoding of a server row, since modifiedTime must be present. What toJSON
// writes meets this, because it includes that key even when the time is empty.
DriveFileSummary DriveFileSummary::fromJSON(const nlohmann::json& json) {
    return {requiredString(json, "id"), requiredString(json, "name"), requiredString(json, "mimeType"),
            requiredString(json, "modifiedTime"), optionalString(json, "webViewLink")};
}

DriveClientError::DriveClientError(Kind kind, std::string message)
    : std::runtime_error(std::move(message)), kind_(kind) {}

DriveClientError DriveClientError::apiError(int status, std::string body) {
    body = Text::quotedExcerpt(std::move(body));
    // Copies the excerpt into the message, so this must come before the body is moved into the
    // error below.
    DriveClientError error(Kind::ApiError, "Google Drive API error (" + std::to_string(status) + "): " + body);
    error.status_ = status;
    error.body_ = std::move(body);
    return error;
}

DriveClientError DriveClientError::invalidResponse() {
    return DriveClientError(Kind::InvalidResponse, "Unexpected Google Drive API response format.");
}

DriveClientError DriveClientError::unauthorized() {
    return DriveClientError(Kind::Unauthorized, "Google Drive access token is invalid or expired.");
}

DriveClient::DriveClient(std::shared_ptr<HttpTransport> transport, std::string baseURL)
    : transport_(std::move(transport)), baseURL_(std::move(baseURL)) {}

nlohmann::json DriveClient::sendRequest(const std::string& url, const std::string& accessToken,
                                        const std::stop_token& stop) const {
    HttpResponse response = GoogleAPIRequest::get(*transport_, url, accessToken, stop);
    // HTTP status codes start at 100, so a lower number means that no real answer arrived.
    if (response.status < 100) throw DriveClientError::invalidResponse();
    // Tested ahead of the general failure check so that callers can tell an expired token, which a
    // new one may cure, from other API errors.
    if (response.status == 401) throw DriveClientError::unauthorized();
    if (!response.isSuccess()) {
        throw DriveClientError::apiError(response.status, GoogleAPIRequest::bodyTextOrEmpty(response.body));
    }
    try {
        return JSONText::parse(response.body);
    } catch (const DecodingError&) {
        throw DriveClientError::invalidResponse();
    }
}

std::vector<DriveFileSummary> DriveClient::listFiles(const std::string& query, const std::string& accessToken,
                                                     std::int64_t pageSize, std::stop_token stop) const {
    // The field list asks for just what decodeFiles reads. A new field in DriveFileSummary has to
    // be added here as well, or the server will leave it out.
    std::string url = GoogleAPIRequest::buildURL(baseURL_, "/drive/v3/files",
                                                 {{"q", query},
                                                  {"pageSize", std::to_string(pageSize)},
                                                  {"fields", "files(id,name,mimeType,modifiedTime,webViewLink)"}});
    // Stays outside the try block: its errors are already in their final form and pass to the
    // caller as they are.
    nlohmann::json answer = sendRequest(url, accessToken, stop);
    try {
        return decodeFiles(answer);
    } catch (const DecodingError&) {
        throw DriveClientError::invalidResponse();
    } catch (const nlohmann::json::exception&) {
        throw DriveClientError::invalidResponse();
    }
}

}  // namespace vantrel
