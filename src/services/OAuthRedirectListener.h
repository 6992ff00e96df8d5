#pragma once

#include "services/GoogleOAuthError.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace vantrel {

// What one redirect request means for the sign-in waiting on it.
struct AuthorizationCallbackOutcome {
    // False for a request that is not the redirect we wait for (not HTTP, no target, not our state):
    // it is answered with 400 and the wait goes on. True when it carries our state: `result` ends
    // the sign-in, with the authorization code or the error.
    bool endsSignIn = false;
    std::variant<std::string, GoogleOAuthError> result{GoogleOAuthError(GoogleOAuthError::Kind::invalidCallback)};
};

// Judges the request line of a redirect (anything after its first line break is ignored).
// The state is checked first: only a request carrying `expectedState` can end the sign-in. Then a
// non-empty "error" item fails it with tokenExchangeFailed, a non-empty "code" item succeeds, and
// anything else is missingAuthorizationCode.
AuthorizationCallbackOutcome parseAuthorizationCode(std::string_view request, std::string_view expectedState);

// The query of a request target: an absolute "http://" or "https://" address, or a path starting
// with "/". Anything else, or a target with characters no address can hold, gives nothing.
std::optional<std::string> callbackQuery(std::string_view requestTarget);

// The HTTP answer sent to the browser: status 200 with the success or failure page for an outcome
// that ends the sign-in, 400 with the failure page for any other request.
std::string authorizationReplyPage(bool success, bool badRequest = false);

// The first outcome delivered wins; later ones are dropped. Shared by the accept thread, which
// delivers the redirect's outcome, and the waiting thread, which delivers time-out and cancellation.
class AuthorizationCallbackWaiter {
public:
    using Outcome = std::variant<std::string, GoogleOAuthError>;

    // Returns true when this outcome was the first.
    bool resume(Outcome outcome);
    bool isResolved() const;
    // Waits for an outcome until `timeout` passes or `stop` is requested; in those cases it
    // delivers callbackTimedOut or callbackCancelled itself (unless something else came first).
    Outcome wait(std::chrono::nanoseconds timeout, std::stop_token stop);

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<Outcome> outcome_;
};

// How many connections the listener may hold open at once: `configured`, but no more than half the
// descriptors the process has left under `descriptorLimit` with `openDescriptors` in use, so that
// a flood of connections cannot leave the rest of the application unable to open a file; never
// fewer than one.
std::size_t connectionDescriptorBound(std::size_t configured, std::uint64_t descriptorLimit,
                                      std::size_t openDescriptors);

// Listens for the browser's redirect on 127.0.0.1 only (never on other interfaces). Construction
// binds the port and starts an accept thread; connections are served on that one thread, each
// with a short deadline, and only the request line (up to 16 KiB) is examined. Requests that do not
// carry the expected state are answered with 400 and listening goes on. Every connection waiting
// to be accepted is taken in at once, up to a bound on open descriptors, read as its bytes come,
// and closed at its deadline whatever it has sent by then. Beyond a few slots, connections are
// held only through their grace: once the grace is over, what they have sent is read, so a request
// that has arrived is answered, never dropped, and the rest are answered and dropped, silent ones
// first, then the ones held longest. All their graces run at once, so local clients holding
// connections open, silent or trickling bytes, keep the browser waiting one grace at most (a few
// when more are queued than the bound), however many they are.
class OAuthRedirectListener {
public:
    static constexpr std::size_t maximumRequestLineBytes = 16 * 1024;

    struct Options {
        // How long one connection may take to deliver its request line.
        std::chrono::milliseconds connectionDeadline{5000};
        // Connections held past their grace while their request lines arrive; beyond this, the
        // ones past their grace are dropped to make room.
        std::size_t maximumConnections = 16;
        // How long a new connection is held, silent or not, before it can be dropped to make room.
        std::chrono::milliseconds connectionGrace{500};
        // Connections held open at once, within their grace or not; lowered to what the process's
        // descriptor limit leaves room for (see connectionDescriptorBound).
        std::size_t maximumOpenConnections = 4096;
    };

    // `port` 0 takes any free port (see port()). Throws GoogleOAuthError callbackServerUnavailable
    // when the port cannot be bound, for example because it is in use.
    OAuthRedirectListener(std::uint16_t port, std::string expectedState, Options options);
    OAuthRedirectListener(std::uint16_t port, std::string expectedState)
        : OAuthRedirectListener(port, std::move(expectedState), Options{}) {}
    ~OAuthRedirectListener();
    OAuthRedirectListener(const OAuthRedirectListener&) = delete;
    OAuthRedirectListener& operator=(const OAuthRedirectListener&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // Returns the authorization code of the first redirect that carries the expected state, or
    // throws its GoogleOAuthError; callbackTimedOut after `timeout`, callbackCancelled when `stop`
    // is requested. When it returns, the port is closed.
    std::string awaitAuthorizationCode(std::chrono::nanoseconds timeout, std::stop_token stop);

private:
    void serve();
    void stop();

    std::string expectedState_;
    Options options_;
    std::uint16_t port_ = 0;
    int listenFD_ = -1;
    int wakeFD_ = -1;
    std::size_t connectionBound_ = 1;
    AuthorizationCallbackWaiter waiter_;
    std::thread thread_;
};

}  // namespace vantrel
