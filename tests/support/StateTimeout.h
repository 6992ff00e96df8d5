#pragma once

#include <chrono>
#include <thread>

namespace vantrel::testing {

// How long a test waits for a state it needs: a file written by a child, a request that reached a
// fake peer, a save finished on a worker, a page shown, a frame. Generous, so that a loaded
// machine under the sanitizers only slows a passing test: just a test that fails anyway waits this
// long. The QML component tests see it as `stateTimeout`.
inline constexpr int kStateTimeoutMs = 60000;
inline constexpr std::chrono::milliseconds kStateTimeout{kStateTimeoutMs};

// Checks `ready()` every few milliseconds, from the calling thread, until it holds or `timeout`
// passes; whether it holds. For tests without an event loop that wait for the work of another
// thread or process (the screen tests turn their event loop with waitUntil instead).
template <typename Predicate>
bool pollUntil(Predicate ready, std::chrono::milliseconds timeout = kStateTimeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vantrel::testing
