#include "services/OAuthRedirectListener.h"
#include "support/StateTimeout.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vantrel::AuthorizationCallbackOutcome;
using vantrel::GoogleOAuthError;
using vantrel::OAuthRedirectListener;
using Kind = vantrel::GoogleOAuthError::Kind;
using vantrel::testing::kStateTimeout;
using vantrel::testing::kStateTimeoutMs;

namespace {

const std::string kState = "2F1C0F0E-9A4B-4C1D-8E2F-3A4B5C6D7E8F";
const char* kSuccessMessage = "Google authorization received. Return to Vantrel to finish sign-in.";
const char* kFailureMessage = "Google login failed. Return to Vantrel to review the error.";

// A plain TCP client on 127.0.0.1 playing the browser.
class BrowserConnection {
public:
    explicit BrowserConnection(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BrowserConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& data) { ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size())); }
    // Everything the listener answers until it closes the connection (or a generous time passes).
    std::string response() {
        std::string text;
        char chunk[4096];
        pollfd waitFor{fd_, POLLIN, 0};
        while (::poll(&waitFor, 1, kStateTimeoutMs) > 0) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string request(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

OAuthRedirectListener::Options fastOptions() {
    OAuthRedirectListener::Options options;
    // Short enough to keep the tests quick, long enough for a loaded machine between two writes.
    options.connectionDeadline = 1s;
    return options;
}

template <typename Body>
GoogleOAuthError expectOAuthError(Body&& body) {
    try {
        body();
    } catch (const GoogleOAuthError& error) {
        return error;
    }
    ADD_FAILURE() << "no GoogleOAuthError thrown";
    return GoogleOAuthError(Kind::userInfoFailed);
}

TEST(OAuthRedirectListenerTest, JudgesRequestsStateFirst) {
    struct Case {
        std::string request;
        bool endsSignIn;
        std::variant<std::string, Kind> expected;
    };
    const std::string s = "state=" + kState;
    const std::vector<Case> cases = {
        {"GET /?" + s + "&code=4%2F0Abc HTTP/1.1\r\nHost: x\r\n\r\n", true, std::string("4/0Abc")},
        {"GET /?code=abc&" + s + " HTTP/1.1\r\n", true, std::string("abc")},
        {"GET /any/path?" + s + "&code=abc&code=second HTTP/1.1\r\n", true, std::string("abc")},
        {"GET http://127.0.0.1:8765?" + s + "&code=abs HTTP/1.1\r\n", true, std::string("abs")},
        {"\r\nGET /?" + s + "&code=lf HTTP/1.1\n", true, std::string("lf")},
        {"GET /?" + s + "&code=a+b HTTP/1.1\r\n", true, std::string("a+b")},
        {"GET /?" + s + "&error=access_denied&code=abc HTTP/1.1\r\n", true, Kind::tokenExchangeFailed},
        {"GET /?" + s + " HTTP/1.1\r\n", true, Kind::missingAuthorizationCode},
        {"GET /?" + s + "&code= HTTP/1.1\r\n", true, Kind::missingAuthorizationCode},
        {"GET /?" + s + "&error&code=abc HTTP/1.1\r\n", true, std::string("abc")},
        // Not our redirect: these never end the sign-in, whatever else they carry.
        {"GET /?state=other&code=abc HTTP/1.1\r\n", false, Kind::invalidState},
        {"GET /?state=other&error=access_denied HTTP/1.1\r\n", false, Kind::invalidState},
        {"GET /?" + s + "x&code=abc HTTP/1.1\r\n", false, Kind::invalidState},
        {"GET /?code=abc HTTP/1.1\r\n", false, Kind::invalidCallback},
        {"GET /?state=&code=abc HTTP/1.1\r\n", false, Kind::invalidCallback},
        {"GET /favicon.ico HTTP/1.1\r\n", false, Kind::invalidCallback},
        {"GET\r\n", false, Kind::invalidCallback},
        {"OPTIONS * HTTP/1.1\r\n", false, Kind::invalidCallback},
        {"GET ftp://host/?" + s + "&code=abc HTTP/1.1\r\n", false, Kind::invalidCallback},
        {"GET /?" + s + "&code=%zz HTTP/1.1\r\n", false, Kind::invalidCallback},
        {"GET /?" + s + "&code=a\"b HTTP/1.1\r\n", false, Kind::invalidCallback},
        {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", false, Kind::invalidCallback},
        {"", false, Kind::invalidCallback},
        {"\r\n\r\n", false, Kind::invalidCallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        AuthorizationCallbackOutcome outcome = vantrel::parseAuthorizationCode(c.request, kState);
        EXPECT_EQ(outcome.endsSignIn, c.endsSignIn);
        if (const auto* code = std::get_if<std::string>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::string>(outcome.result));
            EXPECT_EQ(std::get<std::string>(outcome.result), *code);
        } else {
            ASSERT_TRUE(std::holds_alternative<GoogleOAuthError>(outcome.result));
            EXPECT_EQ(std::get<GoogleOAuthError>(outcome.result).kind(), std::get<Kind>(c.expected));
        }
    }
    auto denied = vantrel::parseAuthorizationCode("GET /?" + s + "&error=access_denied HTTP/1.1\r\n", kState);
    EXPECT_STREQ(std::get<GoogleOAuthError>(denied.result).what(), "Google token exchange failed: access_denied");
}

TEST(OAuthRedirectListenerTest, ReplyPagesHaveTheirFixedForm) {
    EXPECT_EQ(vantrel::authorizationReplyPage(true),
              std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
                          "<html><body style=\"font-family:-apple-system;padding:32px;\"><h2>") +
                  kSuccessMessage + "</h2></body></html>");
    EXPECT_EQ(vantrel::authorizationReplyPage(false, true),
              std::string("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
                          "<html><body style=\"font-family:-apple-system;padding:32px;\"><h2>") +
                  kFailureMessage + "</h2></body></html>");
}

TEST(OAuthRedirectListenerTest, RedirectWithCodeEndsTheWaitAndFreesThePort) {
    OAuthRedirectListener listener(0, kState, fastOptions());
    const std::uint16_t port = listener.port();
    ASSERT_NE(port, 0);
    auto browser = std::async(std::launch::async, [port] {
        BrowserConnection connection(port);
        connection.send(request("/?state=" + kState + "&code=4%2F0AbcDEF&scope=email"));
        return connection.response();
    });
    EXPECT_EQ(listener.awaitAuthorizationCode(kStateTimeout, {}), "4/0AbcDEF");
    std::string page = browser.get();
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
    EXPECT_NE(page.find(kSuccessMessage), std::string::npos);

    // Nothing listens any more, and the next sign-in can have the same port at once.
    EXPECT_FALSE(BrowserConnection(port).connected());
    EXPECT_NO_THROW(OAuthRedirectListener(port, kState, fastOptions()));
}

TEST(OAuthRedirectListenerTest, RefusedConsentFailsWithGooglesErrorCode) {
    OAuthRedirectListener listener(0, kState, fastOptions());
    auto browser = std::async(std::launch::async, [port = listener.port()] {
        BrowserConnection connection(port);
        connection.send(request("/?error=access_denied&state=" + kState));
        return connection.response();
    });
    GoogleOAuthError error = expectOAuthError([&] { listener.awaitAuthorizationCode(kStateTimeout, {}); });
    EXPECT_EQ(error.kind(), Kind::tokenExchangeFailed);
    EXPECT_STREQ(error.what(), "Google token exchange failed: access_denied");
    std::string page = browser.get();
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
    EXPECT_NE(page.find(kFailureMessage), std::string::npos);
}

TEST(OAuthRedirectListenerTest, StrayConnectionsAreAnswered400AndTheWaitGoesOn) {
    OAuthRedirectListener listener(0, kState, fastOptions());
    const std::uint16_t port = listener.port();
    auto outcome = std::async(std::launch::async, [&] { return listener.awaitAuthorizationCode(kStateTimeout, {}); });

    // A browser's preconnect that never sends anything is turned away after its deadline.
    BrowserConnection preconnect(port);
    ASSERT_TRUE(preconnect.connected());

    // Requests from anything that does not know our state.
    const std::vector<std::string> strays = {
        request("/?state=WRONG&code=stolen"),
        request("/?error=access_denied&state=WRONG"),
        request("/?code=nostate"),
        "not http at all\r\n",
        std::string(OAuthRedirectListener::maximumRequestLineBytes + 10, 'A'),
    };
    for (const std::string& stray : strays) {
        BrowserConnection connection(port);
        connection.send(stray);
        std::string page = connection.response();
        EXPECT_TRUE(page.starts_with("HTTP/1.1 400 Bad Request\r\n")) << stray.substr(0, 60) << " got " << page;
    }
    std::string silent = preconnect.response();
    EXPECT_TRUE(silent.starts_with("HTTP/1.1 400 Bad Request\r\n")) << silent;
    // A browser that connects and leaves without a word changes nothing either.
    { BrowserConnection leaves(port); }
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout);

    // The real redirect, its request line split over two TCP writes.
    BrowserConnection browser(port);
    browser.send("GET /?state=" + kState + "&co");
    std::this_thread::sleep_for(50ms);
    browser.send("de=real-code HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(outcome.get(), "real-code");
    EXPECT_NE(browser.response().find(kSuccessMessage), std::string::npos);
}

// Local clients that connect and connect again as soon as they are dropped. Silent ones send
// nothing; trickling ones send a request that is not the redirect, one byte every `trickle`, so
// that none of them is ever silent for long.
class ConnectionFlood {
public:
    ConnectionFlood(std::uint16_t port, int clients, std::optional<std::chrono::milliseconds> trickle = std::nullopt)
        : port_(port), trickle_(trickle), thread_([this, clients](std::stop_token stop) { run(clients, stop); }) {}
    ~ConnectionFlood() {
        thread_.request_stop();
        thread_.join();
    }
    // Waits until the listener has dropped `count` of the clients (or `patience` passes).
    int awaitDrops(int count, std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, patience, [&] { return drops_ >= count; });
        return drops_;
    }

private:
    struct Client {
        int fd = -1;
        std::size_t sent = 0;
    };

    int connect() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // in progress is fine
        return fd;
    }
    void run(int clients, std::stop_token stop) {
        // Longer than any test lets them trickle, so that none of them ever ends its request.
        static const std::string wrong = request("/?state=WRONG&code=" + std::string(2000, 'x'));
        std::vector<Client> held(static_cast<std::size_t>(clients));
        std::vector<pollfd> fds;
        for (Client& client : held) {
            client.fd = connect();
            fds.push_back({client.fd, POLLIN, 0});
        }
        auto nextByte = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            if (trickle_ && std::chrono::steady_clock::now() >= nextByte) {
                nextByte += *trickle_;
                for (Client& client : held) {
                    if (client.sent < wrong.size() &&
                        ::send(client.fd, wrong.data() + client.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                        ++client.sent;
                }
            }
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                char scratch[4096];
                if (::recv(fds[i].fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) continue;
                ::close(fds[i].fd);
                held[i] = Client{connect(), 0};
                fds[i].fd = held[i].fd;
                {
                    std::lock_guard lock(mutex_);
                    ++drops_;
                }
                changed_.notify_all();
            }
        }
        for (const pollfd& entry : fds) ::close(entry.fd);
    }

    std::uint16_t port_;
    std::optional<std::chrono::milliseconds> trickle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int drops_ = 0;
    std::jthread thread_;
};

TEST(OAuthRedirectListenerTest, RedirectGetsThroughWhileLocalClientsHoldAndRetakeEverySlot) {
    OAuthRedirectListener::Options options;
    options.connectionDeadline = 60s;  // idle clients are never timed out during the test
    OAuthRedirectListener listener(0, kState, options);
    const std::uint16_t port = listener.port();
    ConnectionFlood flood(port, 2 * static_cast<int>(options.maximumConnections));
    // The slots are full and being fought over before the browser comes.
    EXPECT_GE(flood.awaitDrops(32, kStateTimeout), 32);

    // Like a browser, it connects first and writes a moment later: a connection that has just
    // arrived and not yet sent must not be the one dropped to make room.
    auto browser = std::async(std::launch::async, [port] {
        BrowserConnection connection(port);
        std::this_thread::sleep_for(20ms);
        connection.send(request("/?state=" + kState + "&code=flooded"));
        return connection.response();
    });
    EXPECT_EQ(listener.awaitAuthorizationCode(kStateTimeout, {}), "flooded");
    EXPECT_NE(browser.get().find(kSuccessMessage), std::string::npos);
}

TEST(OAuthRedirectListenerTest, RedirectIsAnsweredSoonWhileLocalClientsTrickleIntoEverySlot) {
    OAuthRedirectListener::Options options;
    options.connectionDeadline = 2s;
    options.connectionGrace = 100ms;
    options.maximumConnections = 4;
    OAuthRedirectListener listener(0, kState, options);
    const std::uint16_t port = listener.port();
    // Ten times as many clients as slots, none ever silent for long and none ever done: held to
    // their deadlines, they would keep the browser in the backlog for about ten deadlines.
    ConnectionFlood flood(port, 10 * static_cast<int>(options.maximumConnections), 100ms);
    EXPECT_GE(flood.awaitDrops(static_cast<int>(options.maximumConnections), kStateTimeout),
              static_cast<int>(options.maximumConnections));

    auto browser = std::async(std::launch::async, [port] {
        BrowserConnection connection(port);
        connection.send(request("/?state=" + kState + "&code=trickled"));
        return connection.response();
    });
    // A deadline and a grace, with room for a loaded machine; half of ten deadlines.
    const auto patience = options.connectionDeadline + options.connectionGrace + 8s;
    std::string code;
    EXPECT_NO_THROW(code = listener.awaitAuthorizationCode(patience, {}));
    EXPECT_EQ(code, "trickled");
    EXPECT_NE(browser.get().find(kSuccessMessage), std::string::npos);
}

// Local connections opened at once and held open without a byte sent.
class SilentConnections {
public:
    SilentConnections(std::uint16_t port, std::size_t count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            fds_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
            ++connected_;
        }
    }
    ~SilentConnections() {
        for (int fd : fds_) ::close(fd);
    }
    std::size_t connected() const { return connected_; }

    // How the listener has ended each of them.
    struct Endings {
        int answered400 = 0;  // dropped with the failure page
        int closed = 0;       // closed without a word: held when the sign-in ended
        int reset = 0;        // never taken from the queue before the port closed
        int other = 0;        // anything else, the success page among them
    };
    Endings endings() const {
        Endings endings;
        for (int fd : fds_) {
            std::string text;
            char chunk[4096];
            pollfd waitFor{fd, POLLIN, 0};
            ssize_t n = -1;
            while (::poll(&waitFor, 1, kStateTimeoutMs) > 0 && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
                text.append(chunk, static_cast<std::size_t>(n));
            }
            if (n == 0 && text.empty()) ++endings.closed;
            else if (n == 0 && text.starts_with("HTTP/1.1 400 Bad Request\r\n")) ++endings.answered400;
            else if (n < 0 && errno == ECONNRESET && text.empty()) ++endings.reset;
            else ++endings.other;
        }
        return endings;
    }

private:
    std::vector<int> fds_;
    std::size_t connected_ = 0;
};

// Each held connection takes a descriptor on both sides, all in this process.
bool descriptorsFor(std::size_t connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t needed = 2 * connections + 128;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min<rlim_t>(needed, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed;
}

std::string redirectBehind(std::uint16_t port, const std::string& code) {
    BrowserConnection connection(port);
    connection.send(request("/?state=" + kState + "&code=" + code));
    return connection.response();
}

TEST(OAuthRedirectListenerTest, RedirectIsAnsweredSoonBehindManySilentConnectionsOpenedAtOnce) {
    constexpr std::size_t held = 400;
    if (!descriptorsFor(held)) GTEST_SKIP() << "the descriptor limit is too low for " << held << " connections";
    OAuthRedirectListener::Options options;
    options.connectionDeadline = 2s;
    OAuthRedirectListener listener(0, kState, options);
    const std::uint16_t port = listener.port();
    // Queued ahead of the browser: taken in one slot at a time, each after its grace, they would
    // keep it waiting for many deadlines.
    SilentConnections silent(port, held);
    ASSERT_EQ(silent.connected(), held);

    auto browser = std::async(std::launch::async, [port] { return redirectBehind(port, "behind-silent"); });
    // A deadline and a grace, with room for a loaded machine.
    const auto patience = options.connectionDeadline + options.connectionGrace + 8s;
    std::string code;
    EXPECT_NO_THROW(code = listener.awaitAuthorizationCode(patience, {}));
    EXPECT_EQ(code, "behind-silent");
    EXPECT_NE(browser.get().find(kSuccessMessage), std::string::npos);

    // The port is closed and every silent connection has been ended, none with the success page.
    EXPECT_FALSE(BrowserConnection(port).connected());
    SilentConnections::Endings endings = silent.endings();
    EXPECT_EQ(endings.other, 0);
    EXPECT_EQ(endings.answered400 + endings.closed + endings.reset, static_cast<int>(held));
}

TEST(OAuthRedirectListenerTest, HeldConnectionsStayWithinTheDescriptorBound) {
    constexpr std::size_t queued = 300;
    if (!descriptorsFor(queued)) GTEST_SKIP() << "the descriptor limit is too low for " << queued << " connections";
    OAuthRedirectListener::Options options;
    options.connectionDeadline = 2s;
    options.connectionGrace = 100ms;
    options.maximumConnections = 4;
    options.maximumOpenConnections = 64;
    OAuthRedirectListener listener(0, kState, options);
    const std::uint16_t port = listener.port();
    SilentConnections silent(port, queued);
    ASSERT_EQ(silent.connected(), queued);

    // Taken in 64 at a time, a grace apart, the browser comes through within a few graces.
    auto browser = std::async(std::launch::async, [port] { return redirectBehind(port, "bounded"); });
    const auto patience = options.connectionDeadline + options.connectionGrace + 8s;
    std::string code;
    EXPECT_NO_THROW(code = listener.awaitAuthorizationCode(patience, {}));
    EXPECT_EQ(code, "bounded");
    EXPECT_NE(browser.get().find(kSuccessMessage), std::string::npos);

    // Those still held when the sign-in ended are closed without a word; there are never more
    // than the bound leaves beside the browser's own connection.
    SilentConnections::Endings endings = silent.endings();
    EXPECT_EQ(endings.other, 0);
    EXPECT_LT(endings.closed, 64);
    EXPECT_EQ(endings.answered400 + endings.closed + endings.reset, static_cast<int>(queued));
}

TEST(OAuthRedirectListenerTest, DescriptorBoundLeavesHalfOfWhatIsSpare) {
    struct Case {
        std::size_t configured;
        std::uint64_t limit;
        std::size_t open;
        std::size_t bound;
    };
    const std::vector<Case> cases = {
        {4096, 20000, 100, 4096},
        {4096, RLIM_INFINITY, 100, 4096},
        {4096, 1024, 24, 500},
        {16, 1024, 24, 16},
        {4096, 1024, 1024, 1},
        {4096, 1024, 2000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.configured) + " " + std::to_string(c.limit) + " " + std::to_string(c.open));
        EXPECT_EQ(vantrel::connectionDescriptorBound(c.configured, c.limit, c.open), c.bound);
    }
}

TEST(OAuthRedirectListenerTest, TimeOutAndCancellationEndTheWaitAndFreeThePort) {
    {
        OAuthRedirectListener listener(0, kState, fastOptions());
        const std::uint16_t port = listener.port();
        BrowserConnection idle(port);  // a connection in progress does not hold the wait open
        auto started = std::chrono::steady_clock::now();
        GoogleOAuthError error = expectOAuthError([&] { listener.awaitAuthorizationCode(150ms, {}); });
        EXPECT_EQ(error.kind(), Kind::callbackTimedOut);
        EXPECT_STREQ(error.what(), "Google sign-in timed out — try again.");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // not held open by the idle connection
        EXPECT_FALSE(BrowserConnection(port).connected());
    }
    {
        OAuthRedirectListener listener(0, kState, fastOptions());
        const std::uint16_t port = listener.port();
        std::stop_source cancel;
        std::thread canceller([&] {
            std::this_thread::sleep_for(100ms);
            cancel.request_stop();
        });
        GoogleOAuthError error = expectOAuthError([&] { listener.awaitAuthorizationCode(60s, cancel.get_token()); });
        canceller.join();
        EXPECT_EQ(error.kind(), Kind::callbackCancelled);
        EXPECT_STREQ(error.what(), "Google sign-in cancelled.");
        EXPECT_FALSE(BrowserConnection(port).connected());
        EXPECT_NO_THROW(OAuthRedirectListener(port, kState, fastOptions()));
    }
    {
        OAuthRedirectListener listener(0, kState, fastOptions());
        std::stop_source cancelled;
        cancelled.request_stop();
        EXPECT_EQ(expectOAuthError([&] { listener.awaitAuthorizationCode(60s, cancelled.get_token()); }).kind(),
                  Kind::callbackCancelled);
    }
}

TEST(OAuthRedirectListenerTest, PortInUseMeansCallbackServerUnavailable) {
    OAuthRedirectListener first(0, kState, fastOptions());
    GoogleOAuthError error = expectOAuthError([&] { OAuthRedirectListener second(first.port(), kState); });
    EXPECT_EQ(error.kind(), Kind::callbackServerUnavailable);
    EXPECT_STREQ(error.what(),
                 "Couldn't start the local Google OAuth callback server. Make sure 127.0.0.1:8765 is free.");
}

TEST(OAuthRedirectListenerTest, OnlyTheFirstOutcomeCounts) {
    vantrel::AuthorizationCallbackWaiter waiter;
    EXPECT_TRUE(waiter.resume(std::string("first")));
    EXPECT_FALSE(waiter.resume(GoogleOAuthError(Kind::callbackCancelled)));
    std::stop_source stopped;
    stopped.request_stop();
    auto outcome = waiter.wait(0ns, stopped.get_token());
    EXPECT_EQ(std::get<std::string>(outcome), "first");
}

}  // namespace
