/*
 * Builds percent-encoded URLs and sends GET requests with a bearer token, keeping no state of its
 * own; buildURL encodes the query but not the path, so a path has to arrive already encoded.
 */
#include "services/GoogleAPIRequest.h"

#include "core/base/Text.h"

namespace vantrel::GoogleAPIRequest {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, because a negative char would index outside `hex` below; a space, 0x20,
        // becomes "%20".
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string buildURL(std::string_view base, std::string_view path, const QueryItems& query) {
    std::string url(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += path;
    // The first item gets "?" and later ones "&"; without items neither is added and the URL ends
    // with the path.
    char separator = '?';
    for (const auto& [name, value] : query) {
        url += separator;
        url += percentEncode(name);
        url += '=';
        url += percentEncode(value);
        separator = '&';
    }
    return url;
}

HttpResponse get(HttpTransport& transport, const std::string& url, const std::string& accessToken,
                 std::stop_token stop) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers.emplace_back("Authorization", "Bearer " + accessToken);
    request.timeout = std::chrono::seconds(60);
    return transport.send(request, std::move(stop));
}

std::string bodyTextOrEmpty(const std::string& body) {
    return Text::isValidUTF8(body) ? body : std::string();
}

}  // namespace vantrel::GoogleAPIRequest
