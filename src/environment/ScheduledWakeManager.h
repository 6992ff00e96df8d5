#pragma once

#include <time.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "environment/LocalCalendar.h"

namespace vantrel {

// The system's wake-from-sleep events, identified by their time and name.
class WakeEventScheduling {
public:
    virtual ~WakeEventScheduling() = default;
    // Asks the system to wake at `date`; true when the event is scheduled.
    virtual bool schedulePowerEvent(TimePoint date, const std::string& eventName) = 0;
    // Withdraws the event scheduled at `date` under `eventName`; an unknown event is ignored.
    virtual void cancelScheduledPowerEvent(TimePoint date, const std::string& eventName) = 0;
};

// Wake events as armed timer descriptors on CLOCK_REALTIME_ALARM, which wakes a suspended machine
// when its timer expires. Arming one needs CAP_WAKE_ALARM; without it (or without an alarm-capable
// clock) scheduling reports failure and nothing is armed. An event lasts as long as its descriptor,
// so it ends with the process. Another clock can be given for tests, which must not arm real alarms.
class TimerfdWakeEventScheduler final : public WakeEventScheduling {
public:
    explicit TimerfdWakeEventScheduler(clockid_t clock = CLOCK_REALTIME_ALARM);
    ~TimerfdWakeEventScheduler() override;
    TimerfdWakeEventScheduler(const TimerfdWakeEventScheduler&) = delete;
    TimerfdWakeEventScheduler& operator=(const TimerfdWakeEventScheduler&) = delete;

    bool schedulePowerEvent(TimePoint date, const std::string& eventName) override;
    void cancelScheduledPowerEvent(TimePoint date, const std::string& eventName) override;

    // The descriptor armed for the event, if one is (for tests).
    std::optional<int> descriptor(TimePoint date, const std::string& eventName) const;

private:
    clockid_t clock_;
    mutable std::mutex mutex_;
    std::map<std::pair<TimePoint, std::string>, int> armed_;
};

// Keeps at most one wake event, set for the next scheduled workflow run. Failures to schedule are
// silent: the manager then holds no event and the next call tries again.
class ScheduledWakeManager {
public:
    static constexpr std::string_view eventName = "Vantrel Scheduled Workflow Wake";
    using Clock = std::function<TimePoint()>;

    // The process-wide manager over the system's alarm clock.
    static ScheduledWakeManager& shared();

    explicit ScheduledWakeManager(std::unique_ptr<WakeEventScheduling> system,
                                  Clock now = [] { return std::chrono::system_clock::now(); });

    // Cancels the recorded event, then schedules one at `date` when it lies more than 60 seconds
    // ahead. No date only cancels.
    void scheduleWake(std::optional<TimePoint> date);

    // The event this process scheduled and has not cancelled since.
    std::optional<TimePoint> scheduledDate() const;

private:
    std::unique_ptr<WakeEventScheduling> system_;
    Clock now_;
    mutable std::mutex mutex_;
    std::optional<TimePoint> scheduledDate_;
};

}  // namespace vantrel
