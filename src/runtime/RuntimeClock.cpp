/*
 * Reads the platform's wall and steady clocks, and turns the gap between two time points of the
 * same clock into fractional seconds.
 */
#include "runtime/RuntimeClock.h"

namespace vantrel {

RuntimeClock::WallTime RuntimeClock::wallNow() const { return std::chrono::system_clock::now(); }

RuntimeClock::SteadyTime RuntimeClock::steadyNow() const { return std::chrono::steady_clock::now(); }

// Built on first use; C++ guarantees one initialisation even when threads race here.
const RuntimeClock& RuntimeClock::system() {
    static const RuntimeClock clock;
    return clock;
}

double secondsBetween(RuntimeClock::WallTime start, RuntimeClock::WallTime end) {
    return std::chrono::duration<double>(end - start).count();
}

double secondsBetween(RuntimeClock::SteadyTime start, RuntimeClock::SteadyTime end) {
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace vantrel
