#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <optional>

// How far the resident memory of a piece of work rises above where it started. The work runs in a
// forked child, so the peak is its own and not whatever the test process reached before; the
// child writes its growth to a pipe and ends without running any destructor of the parent's.
namespace vantrel::testing {

// What AddressSanitizer holds of freed memory before it reuses it (its quarantine, 256 MiB unless
// ASAN_OPTIONS says otherwise) counts in a sanitized build's peak, but is none of the work's own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t sanitizerQuarantineBytes = std::size_t{256} * 1024 * 1024;
#else
inline constexpr std::size_t sanitizerQuarantineBytes = 0;
#endif

inline long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The growth in bytes, or none when the child failed (a crash, a failed fork). Exceptions that
// `work` throws are swallowed in the child.
template <typename Work>
std::optional<std::size_t> peakMemoryGrowth(Work work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeEnds[0]);
        const long before = residentKiB();
        try {
            work();
        } catch (...) {
            // What the work throws is the parent's to check; only its memory is measured here.
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long growth = usage.ru_maxrss > before ? usage.ru_maxrss - before : 0;
        const ssize_t ignored = ::write(pipeEnds[1], &growth, sizeof growth);
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long growth = -1;
    const ssize_t read = ::read(pipeEnds[0], &growth, sizeof growth);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (read != sizeof growth || growth < 0 || !WIFEXITED(status)) return std::nullopt;
    return static_cast<std::size_t>(growth) * 1024;
}

}  // namespace vantrel::testing
