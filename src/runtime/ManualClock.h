#pragma once

#include "runtime/RuntimeClock.h"

#include <mutex>

namespace vantrel {

// A clock that moves only when told to, for tests. Safe to read on a run thread while the test
// thread moves it. Wall and steady time start at fixed points and advance together unless one is
// set on its own (a wall clock jumping back while the steady one keeps going).
class ManualClock final : public RuntimeClock {
public:
    explicit ManualClock(WallTime wallStart = WallTime(std::chrono::seconds(1'800'000'000)),
                         SteadyTime steadyStart = SteadyTime(std::chrono::hours(1)))
        : wall_(wallStart), steady_(steadyStart) {}

    WallTime wallNow() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    SteadyTime steadyNow() const override {
        std::lock_guard lock(mutex_);
        return steady_;
    }

    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> by) {
        std::lock_guard lock(mutex_);
        wall_ += std::chrono::duration_cast<WallTime::duration>(by);
        steady_ += std::chrono::duration_cast<SteadyTime::duration>(by);
    }
    void setWall(WallTime time) {
        std::lock_guard lock(mutex_);
        wall_ = time;
    }
    void setSteady(SteadyTime time) {
        std::lock_guard lock(mutex_);
        steady_ = time;
    }

private:
    mutable std::mutex mutex_;
    WallTime wall_;
    SteadyTime steady_;
};

}  // namespace vantrel
