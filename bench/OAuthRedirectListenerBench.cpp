// How long the browser's redirect waits for its answer on a listener with its real options (16
// slots, a 5 s deadline, a 500 ms grace):
// - redirectAnswered: while 100 local clients each trickle a request that is not the redirect, one
//   byte every 300 ms, and reconnect as soon as they are dropped; against the same redirect on an
//   idle listener (argument 0);
// - redirectBehindSilentConnections: right after N local connections were opened at once and are
//   held open without a byte sent.
// One redirect per iteration, timed from its connect to the end of the answer. The process's soft
// descriptor limit is raised to its hard limit first, as the held connections need one each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "services/OAuthRedirectListener.h"

using namespace std::chrono_literals;
using vantrel::OAuthRedirectListener;

namespace {

const std::string kState = "2F1C0F0E-9A4B-4C1D-8E2F-3A4B5C6D7E8F";
using Clock = std::chrono::steady_clock;

int connectTo(std::uint16_t port, int flags) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // in progress is fine
    return fd;
}

// Clients that trickle a wrong request far longer than any deadline, and reconnect when dropped.
void trickle(std::uint16_t port, int clients, std::chrono::milliseconds every, std::stop_token stop) {
    const std::string wrong = "GET /?state=WRONG&code=" + std::string(4000, 'x') + " HTTP/1.1\r\n\r\n";
    std::vector<pollfd> fds;
    std::vector<std::size_t> sent(static_cast<std::size_t>(clients), 0);
    for (int i = 0; i < clients; ++i) fds.push_back({connectTo(port, SOCK_NONBLOCK), POLLIN, 0});
    auto nextByte = Clock::now();
    while (!stop.stop_requested()) {
        if (Clock::now() >= nextByte) {
            nextByte += every;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (sent[i] < wrong.size() &&
                    ::send(fds[i].fd, wrong.data() + sent[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++sent[i];
            }
        }
        if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            char scratch[4096];
            if (::recv(fds[i].fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) continue;
            ::close(fds[i].fd);
            fds[i].fd = connectTo(port, SOCK_NONBLOCK);
            sent[i] = 0;
        }
    }
    for (const pollfd& entry : fds) ::close(entry.fd);
}

// The browser: connects, sends the redirect at once, reads the answer to its end.
double redirectSeconds(std::uint16_t port) {
    const auto start = Clock::now();
    int fd = connectTo(port, 0);
    const std::string request = "GET /?state=" + kState + "&code=bench HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char chunk[4096];
    while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void redirectAnswered(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        OAuthRedirectListener listener(0, kState);
        std::jthread flood;
        if (clients > 0) {
            flood = std::jthread([&, port = listener.port()](std::stop_token stop) { trickle(port, clients, 300ms, stop); });
            // Every slot held and the backlog filled, as when the user comes back from the consent page.
            std::this_thread::sleep_for(6s);
        }
        auto code = std::async(std::launch::async, [&] { return listener.awaitAuthorizationCode(120s, {}); });
        state.SetIterationTime(redirectSeconds(listener.port()));
        benchmark::DoNotOptimize(code.get());
    }
}

bool raiseDescriptorLimit(std::size_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed;
}

void redirectBehindSilentConnections(benchmark::State& state) {
    const auto held = static_cast<std::size_t>(state.range(0));
    // The held connections, the listener's side of them and the rest of the process.
    if (!raiseDescriptorLimit(2 * held + 256)) {
        state.SkipWithError("the descriptor limit is too low for the held connections");
        return;
    }
    for (auto _ : state) {
        OAuthRedirectListener listener(0, kState);
        std::vector<int> silent;
        for (std::size_t i = 0; i < held; ++i) silent.push_back(connectTo(listener.port(), 0));
        auto code = std::async(std::launch::async, [&] { return listener.awaitAuthorizationCode(120s, {}); });
        state.SetIterationTime(redirectSeconds(listener.port()));
        benchmark::DoNotOptimize(code.get());
        for (int fd : silent) ::close(fd);
    }
}

}  // namespace

BENCHMARK(redirectAnswered)->Arg(0)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(redirectBehindSilentConnections)
    ->Arg(300)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
