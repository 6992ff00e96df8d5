/*
 * Runs blocking HTTP requests over libcurl and returns the answer in memory or as a file. send and
 * download each build a sink and a Transfer for one request; perform drives it on the calling
 * thread, while curl calls back into the Transfer, which collects headers, notes activity and
 * passes body bytes to the sink. A sink that refuses bytes makes curl report a plain write error,
 * so send and download consult the sink's flags afterwards to name the real cause. An answer with
 * an error status is a normal result, not an exception.
 */
#include "services/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

namespace vantrel {

namespace {

// Caps how much of an unsuccessful download's answer FileSink keeps; the rest is received and
// dropped.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Folds ASCII letters only, so the result does not depend on the process locale as tolower would.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The result is a view into the caller's text and must not outlive it. For "  a b \r\n" first is 2
// and last is 4, giving the three characters "a b"; text made only of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Concurrent first callers wait in call_once until the initialisation has finished, so none of
// them goes on with a half-initialised library.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// With flags 0 curl insists on a scheme, so "example.com/a" gives null instead of being guessed to
// be http.
UrlHandle parseURL(const std::string& text) {
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    return url;
}

// A part the URL lacks comes back as an empty string. curl allocates the value, so it is copied
// and then released with curl_free.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string result(value);
    curl_free(value);
    return result;
}

// "host" or "host:port": enough to tell the user which peer failed, and free of secrets.
std::string hostOf(const std::string& urlText) {
    UrlHandle url = parseURL(urlText);
    if (!url) return {};
    std::string host = urlPart(url.get(), CURLUPART_HOST);
    std::string port = urlPart(url.get(), CURLUPART_PORT);
    return port.empty() ? host : host + ":" + port;
}

bool isHttpScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

std::string messageFor(HttpError::Kind kind, const std::string& host, const std::string& detail) {
    // The host is empty when the URL could not be parsed, and the sentence still has to read well.
    const std::string peer = host.empty() ? std::string("the server") : host;
    switch (kind) {
    case HttpError::Kind::Timeout: return "The request to " + peer + " timed out.";
    case HttpError::Kind::Cancelled: return "The request to " + peer + " was cancelled.";
    case HttpError::Kind::ConnectionFailed: return "Could not connect to " + peer + ": " + detail;
    case HttpError::Kind::TLS: return "A secure connection to " + peer + " could not be made: " + detail;
    case HttpError::Kind::Other: break;
    }
    return "The request to " + peer + " failed: " + detail;
}

// A curl timeout is the connect limit running out; perform raises the idle timeout itself. An
// abort by callback comes from onProgress after a stop request. A write error falls to Other,
// which send and download replace when their sink knows the cause.
HttpError::Kind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Kind::Timeout;
    case CURLE_ABORTED_BY_CALLBACK: return HttpError::Kind::Cancelled;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return HttpError::Kind::ConnectionFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return HttpError::Kind::TLS;
    default: return HttpError::Kind::Other;
    }
}

bool isHeaderNameChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Only capital letters pass, so "get" and an empty method are refused. The text goes into the
// request line through CURLOPT_CUSTOMREQUEST, where a space or line break would alter the request.
bool isMethodToken(const std::string& method) {
    return !method.empty() &&
           std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Loopback peers (the local LLM server, the sign-in listener) are never reached through a proxy.
std::string noProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            list += ",";
            list += value;
            break;
        }
    }
    return list;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where the body of an answer goes while it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Returns false to abort the transfer.
    virtual bool write(CURL* easy, const char* data, std::size_t size) = 0;
};

class MemorySink final : public BodySink {
public:
    explicit MemorySink(std::size_t limit) : limit_(limit) {}
    bool write(CURL*, const char* data, std::size_t size) override {
        // A chunk that would pass the limit is refused whole, never cut: with a limit of 100 and
        // 90 bytes held, 20 more are rejected, while 10 more still fit. The count is of decoded
        // bytes, since curl unpacks compressed answers before the write callback.
        if (body.size() + size > limit_) {
            overflowed = true;
            return false;
        }
        body.append(data, size);
        return true;
    }
    std::string body;
    bool overflowed = false;

private:
    std::size_t limit_;
};

// Streams a successful answer into a fresh file; keeps the start of an unsuccessful one in memory.
class FileSink final : public BodySink {
public:
    explicit FileSink(const std::filesystem::path& folder) {
        std::string pattern = (folder / ".download-XXXXXX").string();
        // mkostemp replaces the six X characters in place, so it needs a writable, NUL-terminated
        // copy of the pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw std::filesystem::filesystem_error("Cannot create a download file in the folder", folder,
                                                    std::error_code(errno, std::generic_category()));
        path = name.data();
    }
    // Removes the file unless download marked it kept, which covers failed transfers, write errors
    // and unsuccessful statuses alike. The error_code overload keeps remove from throwing out of a
    // destructor.
    ~FileSink() override {
        closeFile();
        if (!kept && !path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write(CURL* easy, const char* data, std::size_t size) override {
        // The status is known once body bytes arrive, so the first chunk settles the destination
        // for all later ones. An answer without a body never gets here, and its file stays empty.
        if (!decided_) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            toFile_ = status >= 200 && status <= 299;
            decided_ = true;
        }
        if (!toFile_) {
            // Appends only what still fits: with 65,000 bytes held, 536 more are taken, and at the
            // limit none. Returning true lets the transfer run to its end, so the caller still
            // gets the status and headers.
            errorBody.append(data, std::min(size, kErrorBodyLimit - std::min(kErrorBodyLimit, errorBody.size())));
            return true;
        }
        while (size > 0) {
            // write may take fewer bytes than offered: if 10,000 of 16,384 are written, the loop
            // goes round again for the other 6,384. An interrupted call is simply repeated.
            ssize_t written = ::write(fd_, data, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                writeErrno = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Flushes and closes the file; returns false (with writeErrno set) when that fails.
    bool finish() {
        if (fd_ < 0) return true;
        // EINVAL means the file does not support syncing, which is not counted as a failure.
        bool ok = ::fsync(fd_) == 0 || errno == EINVAL;
        if (!ok) writeErrno = errno;
        // close runs even after a failed fsync so the descriptor is released, but the first error
        // is the one reported.
        if (::close(fd_) != 0 && ok) {
            ok = false;
            writeErrno = errno;
        }
        // Cleared even when close failed, so the destructor cannot close a number that another
        // thread may have been given since.
        fd_ = -1;
        return ok;
    }

    std::filesystem::path path;
    std::string errorBody;
    int writeErrno = 0;
    // Set by download once the caller owns the file; until then the destructor deletes it.
    bool kept = false;

private:
    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    bool decided_ = false;
    bool toFile_ = false;
};

// One request and its curl handle. curl holds pointers to this object, its error buffer and the
// request's body, so the object must stay at one address, and the request and sink must outlive
// it.
class Transfer {
public:
    Transfer(const HttpRequest& request, const HttpClientOptions& options, BodySink& sink)
        : request_(request), sink_(sink), host_(hostOf(request.url)) {
        initialiseCurlOnce();
        UrlHandle url = parseURL(request.url);
        if (!url || !isHttpScheme(urlPart(url.get(), CURLUPART_SCHEME)))
            throw HttpError(HttpError::Kind::Other, host_, "the address is not a valid http or https URL");
        const bool startedOnHttps = urlPart(url.get(), CURLUPART_SCHEME) == "https";
        if (!isMethodToken(request.method))
            throw HttpError(HttpError::Kind::Other, host_, "the request method is not valid");

        easy_.reset(curl_easy_init());
        if (!easy_) throw HttpError(HttpError::Kind::Other, host_, "the HTTP library could not start a transfer");
        CURL* e = easy_.get();
        errorBuffer_[0] = '\0';

        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
        // A request that began on https may not be redirected down to plain http; one that began
        // on http may go to either.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, startedOnHttps ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (options.caFile) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile->c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy_.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
        // Keeps curl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);

        // curl's own low-speed limit averages over several seconds, which stretches short
        // timeouts; idleness after connecting is measured here instead (see perform).
        idleTimeout_ = std::max<std::chrono::milliseconds>(std::chrono::seconds(1), request.timeout);
        // The one-second floor above also keeps this value from being 0, which curl would take as
        // its default connect timeout rather than as no waiting.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idleTimeout_.count()));

        setMethodAndBody();
        setHeaders();

        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        // Without this curl never calls onProgress, and neither upload activity nor a stop request
        // during a quiet transfer would be seen there.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    }

    // Runs the transfer to its end; throws HttpError when no complete answer came.
    void perform(std::stop_token stop) {
        stop_ = stop;
        // The idle clock starts here and not in the constructor, so time between building and
        // running the transfer does not count.
        lastActivity_ = Clock::now();
        if (stop.stop_requested()) throw error(HttpError::Kind::Cancelled, "");

        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        if (!multi) throw error(HttpError::Kind::Other, "the HTTP library could not start a transfer");
        curl_multi_add_handle(multi.get(), easy_.get());
        // The block below ends before multi is destroyed. The stop_callback's destructor waits for
        // a callback running on another thread, so the wake-up cannot touch a freed handle.
        CURLcode result = CURLE_OK;
        {
            // Wakes the poll below at once when the caller asks to stop.
            std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
            int running = 1;
            while (running > 0) {
                if (stop.stop_requested()) {
                    curl_multi_remove_handle(multi.get(), easy_.get());
                    throw error(HttpError::Kind::Cancelled, "");
                }
                // The header, body and progress callbacks run inside this call on the same thread,
                // so lastActivity_ needs no lock.
                CURLMcode code = curl_multi_perform(multi.get(), &running);
                if (code != CURLM_OK) {
                    curl_multi_remove_handle(multi.get(), easy_.get());
                    throw error(HttpError::Kind::Other, curl_multi_strerror(code));
                }
                // Leaves before the idle check, so a transfer that has just finished is not
                // reported as timed out.
                if (running == 0) break;
                // Time is counted from the last activity, not from the start: a slow download that
                // keeps moving has no overall limit.
                auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity_);
                if (idle >= idleTimeout_) {
                    curl_multi_remove_handle(multi.get(), easy_.get());
                    throw error(HttpError::Kind::Timeout, "");
                }
                // Sleeps at most 250 ms, or less when the limit is near: with a limit of 60,000 ms
                // and 59,900 ms idle, the wait is 100 ms.
                auto wait = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(250), idleTimeout_ - idle);
                curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())),
                                nullptr);
            }
            int pending = 0;
            // Read before the handle is removed, because the messages do not survive
            // curl_multi_remove_handle.
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
        }
        curl_multi_remove_handle(multi.get(), easy_.get());

        if (result == CURLE_OK) return;
        // A stop noticed in onBody surfaces as a write error, so the token is checked again before
        // the curl code is translated.
        if (stop.stop_requested()) throw error(HttpError::Kind::Cancelled, "");
        const std::string detail = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(result);
        throw error(kindOf(result), detail);
    }

    int status() const {
        // curl writes a long through this pointer; an int would be too small on 64-bit Linux.
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        return static_cast<int>(status);
    }

    std::string effectiveURL() const {
        // The string belongs to the curl handle and is therefore copied.
        char* url = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
        return url != nullptr ? std::string(url) : std::string();
    }

    // Moves the headers out, so a second call would not return them again.
    HttpHeaders takeHeaders() { return std::move(headers_); }
    HttpError error(HttpError::Kind kind, const std::string& detail) const { return HttpError(kind, host_, detail); }

private:
    // A body given with GET or HEAD is ignored. HEAD uses NOBODY so that curl does not wait for a
    // body that never comes.
    void setMethodAndBody() {
        CURL* e = easy_.get();
        const std::string& method = request_.method;
        if (method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // POSTFIELDS alone would make the request a POST; CUSTOMREQUEST replaces just the
            // method word. DELETE with an empty body sets only the word, while an empty POST, PUT
            // or PATCH still sends a body of length 0.
            if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (method == "POST" || method == "PUT" || method == "PATCH" || !request_.body.empty()) {
                // The explicit size lets the body contain NUL bytes. curl does not copy the data
                // given to POSTFIELDS.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data());
            }
        }
    }

    // Until headerList_ takes the list over, it is a raw pointer, so both error paths free it
    // before throwing.
    void setHeaders() {
        curl_slist* list = nullptr;
        auto append = [&](const std::string& line) {
            curl_slist* grown = curl_slist_append(list, line.c_str());
            if (grown == nullptr) {
                curl_slist_free_all(list);
                throw error(HttpError::Kind::Other, "the HTTP library ran out of memory");
            }
            list = grown;
        };
        for (const auto& [name, value] : request_.headers) {
            // A line break in a value would let it smuggle further headers into the request.
            bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), isHeaderNameChar);
            // The length 3 keeps the NUL in the searched set; a NUL in a value would cut the line
            // short at c_str().
            bool valueOk = value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
            if (!nameOk || !valueOk) {
                curl_slist_free_all(list);
                throw error(HttpError::Kind::Other, "a request header is not valid");
            }
            // curl drops "Name:" with nothing after it; "Name;" sends an empty value.
            append(value.empty() ? name + ";" : name + ": " + value);
        }
        // Removes the "Expect: 100-continue" that curl may add to larger bodies, which can delay
        // them while it waits for an interim answer.
        append("Expect:");
        headerList_.reset(list);
        curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, list);
    }

    // Receives one line per call, not NUL-terminated. "Content-Type: text/html\r\n" becomes the
    // pair "Content-Type" and "text/html"; the blank closing line has no colon and is skipped.
    // Repeated headers are kept in order of arrival.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->lastActivity_ = Clock::now();
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            transfer->headers_.clear();  // a new answer: redirect hop or an interim 1xx
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            transfer->headers_.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                            std::string(trimmed(line.substr(colon + 1))));
        }
        return size * count;
    }

    // Returning 0 for a non-empty chunk makes curl abort with a write error, whether the cause is
    // a stop request or a sink that refused.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->lastActivity_ = Clock::now();
        if (transfer->stop_.stop_requested()) return 0;
        return transfer->sink_.write(transfer->easy_.get(), data, size * count) ? size * count : 0;
    }

    // curl also calls this while nothing moves, so only a changed counter counts as activity. This
    // is what keeps a long upload alive, as it triggers neither of the other callbacks. A non-zero
    // return aborts the transfer.
    static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto* transfer = static_cast<Transfer*>(self);
        if (downloaded != transfer->downloaded_ || uploaded != transfer->uploaded_) {
            transfer->downloaded_ = downloaded;
            transfer->uploaded_ = uploaded;
            transfer->lastActivity_ = Clock::now();
        }
        return transfer->stop_.stop_requested() ? 1 : 0;
    }

    const HttpRequest& request_;
    BodySink& sink_;
    std::string host_;
    std::string noProxy_ = noProxyList();
    std::unique_ptr<CURL, EasyDeleter> easy_;
    std::unique_ptr<curl_slist, SlistDeleter> headerList_;
    char errorBuffer_[CURL_ERROR_SIZE];
    HttpHeaders headers_;
    std::stop_token stop_;
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds idleTimeout_{60'000};
    Clock::time_point lastActivity_;
    curl_off_t downloaded_ = 0;
    curl_off_t uploaded_ = 0;
};

}  // namespace

// The first match wins when a header is repeated.
std::optional<std::string> findHttpHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

// The message is built in the base initialiser, before host and detail are moved into the members.
HttpError::HttpError(Kind kind, std::string host, std::string detail)
    : std::runtime_error(messageFor(kind, host, detail)),
      kind_(kind),
      host_(std::move(host)),
      detail_(std::move(detail)) {}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) { initialiseCurlOnce(); }

HttpResponse HttpClient::send(const HttpRequest& request, std::stop_token stop) {
    MemorySink sink(request.maxBodyBytes);
    Transfer transfer(request, options_, sink);
    try {
        transfer.perform(stop);
    } catch (const HttpError& error) {
        // The overflow shows up as a general write error and is renamed here; a cancellation keeps
        // its own kind.
        if (sink.overflowed && error.kind() != HttpError::Kind::Cancelled)
            throw transfer.error(HttpError::Kind::Other, "the answer is larger than the allowed size");
        throw;
    }
    HttpResponse response;
    response.status = transfer.status();
    response.headers = transfer.takeHeaders();
    response.body = std::move(sink.body);
    response.effectiveURL = transfer.effectiveURL();
    return response;
}

HttpDownload HttpClient::download(const HttpRequest& request, const std::filesystem::path& folder,
                                  std::stop_token stop) {
    // The folder must already exist, since mkostemp creates only the file.
    FileSink sink(folder);
    Transfer transfer(request, options_, sink);
    try {
        transfer.perform(stop);
    } catch (const HttpError& error) {
        if (sink.writeErrno != 0 && error.kind() != HttpError::Kind::Cancelled)
            throw std::filesystem::filesystem_error("Cannot write the downloaded file", sink.path,
                                                    std::error_code(sink.writeErrno, std::generic_category()));
        throw;
    }
    // Done before any result is returned, because a full disk may show itself only at fsync or
    // close.
    if (!sink.finish())
        throw std::filesystem::filesystem_error("Cannot write the downloaded file", sink.path,
                                                std::error_code(sink.writeErrno, std::generic_category()));
    HttpDownload result;
    result.status = transfer.status();
    result.headers = transfer.takeHeaders();
    if (result.isSuccess()) {
        result.file = sink.path;
        // Set after the path has been copied, so an exception from the copy still leaves the
        // destructor to delete the file.
        sink.kept = true;
    } else {
        result.errorBody = std::move(sink.errorBody);
    }
    return result;
}

// Applies the same URL test as Transfer's constructor, so an address can be checked before a
// request is built.
bool isValidHttpURL(const std::string& url) {
    UrlHandle parsed = parseURL(url);
    return parsed && isHttpScheme(urlPart(parsed.get(), CURLUPART_SCHEME));
}

}  // namespace vantrel
