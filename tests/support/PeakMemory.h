#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator interface; GCC ships the library but not its header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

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

namespace detail {

// Runs `work`, leaving what it throws to the parent to check: only its memory is measured here.
template <typename Work>
void runSwallowing(Work& work) {
    try {
        work();
    } catch (...) {
    }
}

// Runs `measure` in a forked child and answers the byte count it returns, or none when the child
// failed (a crash, a failed fork) or answered nothing.
template <typename Measure>
std::optional<std::size_t> measuredInChild(Measure measure) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::int64_t bytes = measure();
        const ssize_t ignored = ::write(pipeEnds[1], &bytes, sizeof bytes);
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::int64_t bytes = -1;
    const ssize_t read = ::read(pipeEnds[0], &bytes, sizeof bytes);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (read != sizeof bytes || bytes < 0 || !WIFEXITED(status)) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

}  // namespace detail

// The growth in bytes, or none when the child failed (a crash, a failed fork). Exceptions that
// `work` throws are swallowed in the child.
template <typename Work>
std::optional<std::size_t> peakMemoryGrowth(Work work) {
    return detail::measuredInChild([&]() -> std::int64_t {
        const long before = residentKiB();
        detail::runSwallowing(work);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long growthKiB = usage.ru_maxrss > before ? usage.ru_maxrss - before : 0;
        return static_cast<std::int64_t>(growthKiB) * 1024;
    });
}

#if defined(__SANITIZE_ADDRESS__)
namespace detail {

inline std::atomic<std::int64_t> heldBytes{0};
inline std::atomic<std::int64_t> peakHeldBytes{0};

inline void countAllocation(const volatile void*, std::size_t size) {
    const std::int64_t held = heldBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
                              static_cast<std::int64_t>(size);
    std::int64_t peak = peakHeldBytes.load(std::memory_order_relaxed);
    while (held > peak && !peakHeldBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

inline void countRelease(const volatile void* pointer) {
    heldBytes.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)), std::memory_order_relaxed);
}

}  // namespace detail
#endif

// How far the bytes that a piece of work holds allocated rise above where they started: what it
// keeps, not what the allocator does with what it gave back. Under AddressSanitizer every
// allocation and release is counted through the sanitizer's hooks, so that its quarantine and
// redzones (hundreds of megabytes of resident memory that are none of the work's) cannot hide a
// growth of a few; elsewhere it is the growth of resident memory, as peakMemoryGrowth measures it.
// The work runs in a forked child as there; exceptions that it throws are swallowed in the child.
template <typename Work>
std::optional<std::size_t> peakAllocationGrowth(Work work) {
#if defined(__SANITIZE_ADDRESS__)
    return detail::measuredInChild([&]() -> std::int64_t {
        // Hooks cannot be taken out again; this process ends with the work.
        ::__sanitizer_install_malloc_and_free_hooks(&detail::countAllocation, &detail::countRelease);
        detail::runSwallowing(work);
        return detail::peakHeldBytes.load();
    });
#else
    return peakMemoryGrowth(std::move(work));
#endif
}

}  // namespace vantrel::testing
