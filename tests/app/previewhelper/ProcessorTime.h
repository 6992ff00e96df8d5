#pragma once

#include <time.h>

#include <cstdint>

// Processor time spent by the calling thread: what a layout costs, whatever else the machine does.
namespace vantrel::testing {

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

}  // namespace vantrel::testing
