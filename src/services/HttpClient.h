#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// Header lines in the order they were given or received. Names compare case-insensitively.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of `name` in `headers`, compared case-insensitively.
std::optional<std::string> findHttpHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // An idle timeout: the connection must be made within it, and afterwards the transfer fails
    // once no byte has moved for this long. Below one second counts as one second.
    std::chrono::milliseconds timeout{60'000};
    // Off for requests whose headers carry a credential that must not reach another host: curl
    // withholds only "Authorization" and "Cookie" on a redirect elsewhere. A 3xx is then the answer.
    bool followRedirects = true;
    // Answers larger than this (in memory; downloads are not limited) fail the request.
    std::size_t maxBodyBytes = 256 * 1024 * 1024;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // of the final answer, after any redirects
    std::string body;     // decompressed when the server sent gzip or deflate
    std::string effectiveURL;

    bool isSuccess() const noexcept { return status >= 200 && status <= 299; }
    std::optional<std::string> header(std::string_view name) const { return findHttpHeader(headers, name); }
};

// The outcome of a download. With a 2xx status the body is in `file`, a new file (mode 0600)
// inside the folder the caller chose, which the caller moves or removes. With any other status
// no file is left behind and `errorBody` holds the start of the answer (at most 64 KiB).
struct HttpDownload {
    int status = 0;
    HttpHeaders headers;
    std::filesystem::path file;
    std::string errorBody;

    bool isSuccess() const noexcept { return status >= 200 && status <= 299; }
    std::optional<std::string> header(std::string_view name) const { return findHttpHeader(headers, name); }
};

// A transfer that did not produce an HTTP answer. The message names the host, never the path,
// query, headers or body, which may hold credentials.
class HttpError : public std::runtime_error {
public:
    enum class Kind { Timeout, Cancelled, ConnectionFailed, TLS, Other };

    HttpError(Kind kind, std::string host, std::string detail);

    Kind kind() const noexcept { return kind_; }
    const std::string& host() const noexcept { return host_; }
    const std::string& detail() const noexcept { return detail_; }
    static const char* typeName() noexcept { return "HttpError"; }

private:
    Kind kind_;
    std::string host_;
    std::string detail_;
};

// What the service clients need of HTTP; tests may hand a client a fake of their own.
// Both calls block the calling thread until the answer is complete, the transfer fails or
// `stop` is requested (HttpError::Kind::Cancelled, promptly).
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) = 0;
    virtual HttpDownload download(const HttpRequest& request, const std::filesystem::path& folder,
                                  std::stop_token stop = {}) = 0;
};

struct HttpClientOptions {
    // Trust only the certificates in this PEM file instead of the system's store (tests use a
    // certificate made on the fly). Verification itself is never turned off.
    std::optional<std::filesystem::path> caFile;
    std::string userAgent = "Vantrel/0.1";
    int maxRedirects = 10;
};

// The one HTTP client of the application, over libcurl. Thread-safe: every call uses its own
// transfer. Redirects are followed (staying on HTTPS once started on HTTPS), gzip and deflate
// are accepted, proxies come from the usual environment variables (never for loopback hosts).
class HttpClient final : public HttpTransport {
public:
    explicit HttpClient(HttpClientOptions options = {});

    HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) override;
    HttpDownload download(const HttpRequest& request, const std::filesystem::path& folder,
                          std::stop_token stop = {}) override;

    const HttpClientOptions& options() const noexcept { return options_; }

private:
    HttpClientOptions options_;
};

// Whether `url` is an absolute http or https address that the client accepts.
bool isValidHttpURL(const std::string& url);

}  // namespace vantrel
