#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdint>

// Processor time: what a layout or a helper costs, whatever else the machine does.
namespace vantrel::testing {

// Spent by the calling thread on `work`.
template <typename Work>
std::int64_t processorMillisecondsOf(Work&& work) {
    const auto now = [] {
        timespec value{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &value);
        return std::int64_t{value.tv_sec} * 1000 + value.tv_nsec / 1'000'000;
    };
    const std::int64_t before = now();
    work();
    return now() - before;
}

// Spent by this process's children that have ended and been collected.
inline std::int64_t endedChildrenProcessorMs() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (std::int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

}  // namespace vantrel::testing
