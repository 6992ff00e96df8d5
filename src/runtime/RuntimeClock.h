#pragma once

#include <chrono>

namespace vantrel {

// The run engine's and the coordinator's source of time. Wall time is what gets recorded or shown
// (start times, run durations); steady time measures step durations and time-outs. Tests pass a
// ManualClock instead.
class RuntimeClock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    RuntimeClock() = default;
    RuntimeClock(const RuntimeClock&) = delete;
    RuntimeClock& operator=(const RuntimeClock&) = delete;
    virtual ~RuntimeClock() = default;

    virtual WallTime wallNow() const;
    virtual SteadyTime steadyNow() const;

    // The process's clock, shared by everything that is not under test.
    static const RuntimeClock& system();
};

// Seconds from `start` to `end` as a double; negative when the clock went backwards.
double secondsBetween(RuntimeClock::WallTime start, RuntimeClock::WallTime end);
double secondsBetween(RuntimeClock::SteadyTime start, RuntimeClock::SteadyTime end);

}  // namespace vantrel
