#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/HttpClient.h"

namespace vantrel::GoogleAPIRequest {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes every byte except the unreserved characters (letters, digits, "-", ".", "_",
// "~"), so a "+" or "/" in a search query or an identifier reaches the server as itself.
std::string percentEncode(std::string_view text);

// `base` (scheme and host, optionally a port) + `path` + "?" + the encoded query items in order.
std::string buildURL(std::string_view base, std::string_view path, const QueryItems& query = {});

// A GET with the bearer token as its only header of its own and a 60-second timeout. Transport
// failures are thrown as HttpError, whose message never names the token.
HttpResponse get(HttpTransport& transport, const std::string& url, const std::string& accessToken,
                 std::stop_token stop);

// The body as text when it is valid UTF-8, else empty text.
std::string bodyTextOrEmpty(const std::string& body);

}  // namespace vantrel::GoogleAPIRequest
