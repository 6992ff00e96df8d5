#include "services/OAuthRedirectListener.h"

#include "core/base/Text.h"

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace vantrel {

namespace {

using Kind = GoogleOAuthError::Kind;
using Clock = std::chrono::steady_clock;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexDigit(text[i + 1]);
        int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

bool isAddressCharacter(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return false;
    return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

// Query items with names and values percent-decoded; nothing when an escape is malformed.
std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    if (query.empty()) return items;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        std::size_t equals = piece.find('=');
        QueryItem item;
        auto name = percentDecoded(piece.substr(0, equals));
        if (!name) return std::nullopt;
        item.name = *name;
        if (equals != std::string_view::npos) {
            auto value = percentDecoded(piece.substr(equals + 1));
            if (!value) return std::nullopt;
            item.value = *value;
        }
        items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

// The value of the first item named `name` when it has a non-empty one.
std::optional<std::string> firstValue(const std::vector<QueryItem>& items, std::string_view name) {
    for (const QueryItem& item : items) {
        if (item.name == name) {
            if (item.value && !item.value->empty()) return item.value;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

AuthorizationCallbackOutcome notTheRedirect(Kind kind) {
    return AuthorizationCallbackOutcome{false, GoogleOAuthError(kind)};
}

AuthorizationCallbackOutcome endsWith(AuthorizationCallbackWaiter::Outcome result) {
    return AuthorizationCallbackOutcome{true, std::move(result)};
}

bool sameState(std::string_view received, std::string_view expected) {
    return received.size() == expected.size() && !expected.empty() &&
           CRYPTO_memcmp(received.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

std::optional<std::string> callbackQuery(std::string_view target) {
    std::string_view rest;
    if (target.starts_with("http://") || target.starts_with("https://")) {
        rest = target.substr(target.find("://") + 3);
    } else if (target.starts_with("/")) {
        rest = target;
    } else {
        return std::nullopt;
    }
    if (!std::all_of(target.begin(), target.end(), [](char c) { return isAddressCharacter(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    std::size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    std::size_t question = rest.find('?');
    if (question == std::string_view::npos) return std::string();
    return std::string(rest.substr(question + 1));
}

AuthorizationCallbackOutcome parseAuthorizationCode(std::string_view request, std::string_view expectedState) {
    std::size_t lineStart = request.find_first_not_of("\r\n");
    if (lineStart == std::string_view::npos) return notTheRedirect(Kind::invalidCallback);
    std::string_view line = request.substr(lineStart);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!Text::isValidUTF8(line)) return notTheRedirect(Kind::invalidCallback);

    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) parts.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() < 2) return notTheRedirect(Kind::invalidCallback);

    auto query = callbackQuery(parts[1]);
    if (!query) return notTheRedirect(Kind::invalidCallback);
    auto items = queryItems(*query);
    if (!items) return notTheRedirect(Kind::invalidCallback);

    // Only a request that carries our state may end the sign-in; anyone on this machine can
    // reach the port, so everything else is turned away before "error" or "code" is looked at.
    auto state = firstValue(*items, "state");
    if (!state) return notTheRedirect(Kind::invalidCallback);
    if (!sameState(*state, expectedState)) return notTheRedirect(Kind::invalidState);

    if (auto error = firstValue(*items, "error")) {
        if (!Text::isValidUTF8(*error)) return endsWith(GoogleOAuthError(Kind::invalidCallback));
        return endsWith(GoogleOAuthError(Kind::tokenExchangeFailed, *error));
    }
    if (auto code = firstValue(*items, "code")) {
        if (!Text::isValidUTF8(*code)) return endsWith(GoogleOAuthError(Kind::invalidCallback));
        return endsWith(*code);
    }
    return endsWith(GoogleOAuthError(Kind::missingAuthorizationCode));
}

std::string authorizationReplyPage(bool success, bool badRequest) {
    const char* message = success ? "Google authorization received. Return to Vantrel to finish sign-in."
                                  : "Google login failed. Return to Vantrel to review the error.";
    std::string page = badRequest ? "HTTP/1.1 400 Bad Request\r\n" : "HTTP/1.1 200 OK\r\n";
    page += "Content-Type: text/html; charset=utf-8\r\n";
    page += "Connection: close\r\n";
    page += "\r\n";
    page += "<html><body style=\"font-family:-apple-system;padding:32px;\"><h2>";
    page += message;
    page += "</h2></body></html>";
    return page;
}

// --- AuthorizationCallbackWaiter ---

bool AuthorizationCallbackWaiter::resume(Outcome outcome) {
    {
        std::lock_guard lock(mutex_);
        if (outcome_) return false;
        outcome_ = std::move(outcome);
    }
    changed_.notify_all();
    return true;
}

bool AuthorizationCallbackWaiter::isResolved() const {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
}

AuthorizationCallbackWaiter::Outcome AuthorizationCallbackWaiter::wait(std::chrono::nanoseconds timeout,
                                                                      std::stop_token stop) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, stop, deadline, [this] { return outcome_.has_value(); });
    if (!outcome_) {
        outcome_ = stop.stop_requested() ? GoogleOAuthError(Kind::callbackCancelled)
                                         : GoogleOAuthError(Kind::callbackTimedOut);
    }
    return *outcome_;
}

// --- OAuthRedirectListener ---

namespace {

struct Connection {
    int fd = -1;
    std::string buffer;
    Clock::time_point deadline;
    Clock::time_point accepted;
};

void sendAll(int fd, const std::string& data) {
    // The pages are small enough for the socket buffer; a peer that does not take them is dropped.
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Ends a connection politely: whatever the peer still sent is read away first, so that closing does
// not reset the connection before the browser has shown the page.
void closeConnection(int fd) {
    ::shutdown(fd, SHUT_WR);
    char scratch[4096];
    while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}

void reply(int fd, const AuthorizationCallbackOutcome& outcome) {
    bool success = outcome.endsSignIn && std::holds_alternative<std::string>(outcome.result);
    sendAll(fd, authorizationReplyPage(success, !outcome.endsSignIn));
    closeConnection(fd);
}

std::size_t openDescriptorCount() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

std::size_t processConnectionBound(std::size_t configured) {
    std::uint64_t softLimit = 1024;  // the usual default, should the limit be unreadable
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        softLimit = limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : limit.rlim_cur;
    }
    return connectionDescriptorBound(configured, softLimit, openDescriptorCount());
}

// Connections taken from the queue before those already held are read again, so that a flood of
// connects cannot keep the loop from them.
constexpr std::size_t acceptBatch = 64;
// How long the queue is left alone when the process or the system has no descriptor or buffer to
// spare for a connection: it stays readable, and polling it again at once would spin.
constexpr std::chrono::milliseconds acceptPause{100};

bool outOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

std::size_t connectionDescriptorBound(std::size_t configured, std::uint64_t descriptorLimit,
                                      std::size_t openDescriptors) {
    const std::uint64_t spare = descriptorLimit > openDescriptors ? (descriptorLimit - openDescriptors) / 2 : 0;
    const std::uint64_t bound = std::min<std::uint64_t>(configured, spare);
    return static_cast<std::size_t>(std::max<std::uint64_t>(bound, 1));
}

OAuthRedirectListener::OAuthRedirectListener(std::uint16_t port, std::string expectedState, Options options)
    : expectedState_(std::move(expectedState)), options_(options) {
    auto unavailable = [this] {
        if (listenFD_ >= 0) ::close(listenFD_);
        if (wakeFD_ >= 0) ::close(wakeFD_);
        listenFD_ = wakeFD_ = -1;
        return GoogleOAuthError(Kind::callbackServerUnavailable);
    };
    // Close-on-exec keeps the port from being held open by the browser we start.
    listenFD_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFD_ < 0) throw unavailable();
    int yes = 1;
    // Lets a new sign-in bind again while old connections linger in TIME_WAIT; a live listener on
    // the port still makes the bind fail.
    ::setsockopt(listenFD_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFD_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw unavailable();
    if (::listen(listenFD_, SOMAXCONN) != 0) throw unavailable();
    socklen_t length = sizeof address;
    if (::getsockname(listenFD_, reinterpret_cast<sockaddr*>(&address), &length) != 0) throw unavailable();
    port_ = ntohs(address.sin_port);
    wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFD_ < 0) throw unavailable();
    connectionBound_ = processConnectionBound(options_.maximumOpenConnections);
    thread_ = std::thread([this] { serve(); });
}

OAuthRedirectListener::~OAuthRedirectListener() {
    stop();
    if (wakeFD_ >= 0) ::close(wakeFD_);
}

void OAuthRedirectListener::stop() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        ssize_t written = ::write(wakeFD_, &one, sizeof one);
        (void)written;
        thread_.join();
    }
}

std::string OAuthRedirectListener::awaitAuthorizationCode(std::chrono::nanoseconds timeout, std::stop_token stop) {
    AuthorizationCallbackWaiter::Outcome outcome = waiter_.wait(timeout, std::move(stop));
    // The accept thread closes the port on its way out; joining it means the port is free on return.
    this->stop();
    if (auto* error = std::get_if<GoogleOAuthError>(&outcome)) throw *error;
    return std::get<std::string>(outcome);
}

void OAuthRedirectListener::serve() {
    std::vector<Connection> connections;
    bool finished = false;
    // Set when accepting failed for want of resources: the queue is not polled again until then.
    Clock::time_point acceptPausedUntil{};

    auto process = [&](Connection& connection, std::string_view request) {
        AuthorizationCallbackOutcome outcome = parseAuthorizationCode(request, expectedState_);
        reply(connection.fd, outcome);
        connection.fd = -1;
        if (outcome.endsSignIn) {
            waiter_.resume(std::move(outcome.result));
            finished = true;
        }
    };

    // Reads what the peer has sent so far; answers the request once its line is complete, and
    // closes a connection the peer ended without one.
    auto readFrom = [&](Connection& connection) {
        while (connection.fd >= 0) {
            char chunk[4096];
            std::size_t room = maximumRequestLineBytes - connection.buffer.size();
            ssize_t n = ::recv(connection.fd, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                // The peer went away (a browser's unused preconnect) or the connection broke.
                if (n == 0 && connection.buffer.find_first_not_of("\r\n") != std::string::npos) {
                    process(connection, connection.buffer);
                } else {
                    ::close(connection.fd);
                    connection.fd = -1;
                }
                return;
            }
            connection.buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t lineStart = connection.buffer.find_first_not_of("\r\n");
            bool lineComplete =
                lineStart != std::string::npos && connection.buffer.find('\n', lineStart) != std::string::npos;
            if (lineComplete || connection.buffer.size() >= maximumRequestLineBytes) {
                process(connection, lineComplete ? std::string_view(connection.buffer) : std::string_view());
            }
        }
    };

    auto forgetClosed = [&] {
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });
    };

    // A connection may be dropped to make room only once its grace is over: a browser connects
    // first and writes its request line a moment later.
    auto withinGrace = [&](const Connection& connection, Clock::time_point now) {
        return now < connection.accepted + options_.connectionGrace;
    };

    // Drops connections past their grace until no more than `keep` are held. Whatever they have
    // sent is read first, so a request that has arrived is answered rather than dropped. Of the
    // rest, silent ones go first, the longest silent first; then the ones held longest, whatever
    // they have sent: clients that trickle bytes would otherwise keep their places until their
    // deadlines. Connections still within their grace are kept, however many they are.
    auto dropPastGrace = [&](std::size_t keep) {
        if (connections.size() <= keep) return;
        const auto now = Clock::now();
        std::vector<Connection*> candidates;
        for (Connection& connection : connections) {
            if (finished) return;
            if (withinGrace(connection, now)) continue;
            readFrom(connection);
            if (connection.fd >= 0) candidates.push_back(&connection);
        }
        if (finished) return;
        // Held in the order they were accepted: the stable sort keeps the oldest first in each group.
        std::stable_sort(candidates.begin(), candidates.end(), [](const Connection* a, const Connection* b) {
            return a->buffer.empty() && !b->buffer.empty();
        });
        auto held = static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                           [](const Connection& connection) { return connection.fd >= 0; }));
        for (Connection* connection : candidates) {
            if (held <= keep) break;
            reply(connection->fd, AuthorizationCallbackOutcome{});
            connection->fd = -1;
            --held;
        }
        forgetClosed();
    };

    // Takes in what waits in the queue, a batch at a time, up to the bound on open connections;
    // at the bound, one past its grace makes room for each newcomer. A browser sends its request
    // line right after connecting, so it is often here already and answered at once.
    auto acceptQueued = [&] {
        for (std::size_t taken = 0; taken < acceptBatch && !finished; ++taken) {
            if (connections.size() >= connectionBound_) {
                dropPastGrace(connectionBound_ - 1);
                if (finished || connections.size() >= connectionBound_) return;
            }
            int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (outOfResources(errno)) acceptPausedUntil = Clock::now() + acceptPause;
                return;
            }
            const auto accepted = Clock::now();
            Connection connection{fd, {}, accepted + options_.connectionDeadline, accepted};
            readFrom(connection);
            if (connection.fd >= 0) connections.push_back(std::move(connection));
        }
    };

    while (!finished && !waiter_.isResolved()) {
        // Beyond the slots, connections are held through their grace only, and all their graces
        // run at once: a crowd that arrives together is gone one grace later, not one slot at a time.
        dropPastGrace(options_.maximumConnections);
        if (finished) break;

        const auto now = Clock::now();
        const bool atBound = connections.size() >= connectionBound_;
        const bool gracesPending = atBound || connections.size() > options_.maximumConnections;
        // At the bound, the queue is only watched while a held connection may make room;
        // otherwise the loop wakes when the next grace ends.
        bool canTakeNewcomer = !atBound;
        std::optional<Clock::time_point> wakeAt;
        auto wakeBy = [&](Clock::time_point at) {
            if (!wakeAt || at < *wakeAt) wakeAt = at;
        };
        for (const Connection& connection : connections) {
            wakeBy(connection.deadline);
            if (!withinGrace(connection, now)) canTakeNewcomer = true;
            else if (gracesPending) wakeBy(connection.accepted + options_.connectionGrace);
        }
        if (now < acceptPausedUntil) {
            canTakeNewcomer = false;
            wakeBy(acceptPausedUntil);
        }

        std::vector<pollfd> fds;
        fds.reserve(connections.size() + 2);
        fds.push_back({wakeFD_, POLLIN, 0});
        fds.push_back({canTakeNewcomer ? listenFD_ : -1, POLLIN, 0});
        for (const Connection& connection : connections) fds.push_back({connection.fd, POLLIN, 0});

        int timeoutMs = -1;
        if (wakeAt) {
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(remaining, 0, 60'000));
        }
        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready < 0) continue;
        if (fds[0].revents != 0) break;

        for (std::size_t i = 0; i < connections.size() && !finished; ++i) {
            if (fds[i + 2].revents != 0) readFrom(connections[i]);
        }

        const auto afterPoll = Clock::now();
        for (Connection& connection : connections) {
            if (connection.fd >= 0 && afterPoll >= connection.deadline) {
                // Silent or too slow: answer like any request that is not the redirect.
                reply(connection.fd, AuthorizationCallbackOutcome{});
                connection.fd = -1;
            }
        }
        forgetClosed();

        if (!finished && (fds[1].revents & POLLIN) != 0) acceptQueued();
    }

    // Whoever ended the wait joins this thread, so the port is free once the wait returns.
    ::close(listenFD_);
    listenFD_ = -1;
    for (const Connection& connection : connections) {
        if (connection.fd >= 0) ::close(connection.fd);
    }
}

}  // namespace vantrel
