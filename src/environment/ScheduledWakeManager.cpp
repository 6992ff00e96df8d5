/*
 * Turns a requested wake time into an armed timer descriptor and remembers it so that it can be
 * withdrawn. scheduleWake drops the recorded event, checks the lead time and hands the new date to
 * the scheduler, which arms a timerfd and files it in a map keyed by date and name. Cancelling
 * therefore needs the same date and name that were used for scheduling. Manager and scheduler each
 * guard their own state with a mutex, the manager's being taken first.
 */
#include "environment/ScheduledWakeManager.h"

#include <sys/timerfd.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr std::chrono::seconds kMinimumLeadTime{60};

timespec timespecOf(TimePoint date) {
    const auto since = date.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
    timespec result{};
    result.tv_sec = static_cast<time_t>(whole.count());
    result.tv_nsec = static_cast<long>(fraction.count());
    return result;
}

}  // namespace

TimerfdWakeEventScheduler::TimerfdWakeEventScheduler(clockid_t clock) : clock_(clock) {}

TimerfdWakeEventScheduler::~TimerfdWakeEventScheduler() {
    for (const auto& [key, descriptor] : armed_) ::close(descriptor);
}

bool TimerfdWakeEventScheduler::schedulePowerEvent(TimePoint date, const std::string& eventName) {
    if (date.time_since_epoch().count() < 0) return false;
    // Close-on-exec keeps child processes from inheriting the descriptor; an inherited copy would
    // leave the timer armed after our close.
    const int descriptor = ::timerfd_create(clock_, TFD_CLOEXEC | TFD_NONBLOCK);
    if (descriptor < 0) return false;  // EPERM without CAP_WAKE_ALARM, EINVAL without an alarm clock
    itimerspec setting{};
    setting.it_value = timespecOf(date);
    if (::timerfd_settime(descriptor, TFD_TIMER_ABSTIME, &setting, nullptr) != 0) {
        ::close(descriptor);
        return false;
    }
    std::lock_guard lock(mutex_);
    auto [entry, inserted] = armed_.try_emplace({date, eventName}, descriptor);
    if (!inserted) {
        ::close(entry->second);  // the same event scheduled again replaces the earlier timer
        entry->second = descriptor;
    }
    return true;
}

void TimerfdWakeEventScheduler::cancelScheduledPowerEvent(TimePoint date, const std::string& eventName) {
    std::lock_guard lock(mutex_);
    const auto entry = armed_.find({date, eventName});
    if (entry == armed_.end()) return;
    ::close(entry->second);  // closing the last descriptor disarms the timer
    armed_.erase(entry);
}

std::optional<int> TimerfdWakeEventScheduler::descriptor(TimePoint date, const std::string& eventName) const {
    std::lock_guard lock(mutex_);
    const auto entry = armed_.find({date, eventName});
    if (entry == armed_.end()) return std::nullopt;
    return entry->second;
}

ScheduledWakeManager& ScheduledWakeManager::shared() {
    static ScheduledWakeManager manager(std::make_unique<TimerfdWakeEventScheduler>());
    return manager;
}

ScheduledWakeManager::ScheduledWakeManager(std::unique_ptr<WakeEventScheduling> system, Clock now)
    : system_(std::move(system)), now_(std::move(now)) {}

void ScheduledWakeManager::scheduleWake(std::optional<TimePoint> date) {
    // Held across cancel and schedule, so concurrent callers cannot interleave and leave two
    // events armed.
    std::lock_guard lock(mutex_);
    const std::string name(eventName);
    if (scheduledDate_) {
        system_->cancelScheduledPowerEvent(*scheduledDate_, name);
        scheduledDate_.reset();
    }
    // A date exactly 60 seconds ahead is still too near; 61 seconds is scheduled.
    if (!date || *date - now_() <= kMinimumLeadTime) return;
    if (system_->schedulePowerEvent(*date, name)) scheduledDate_ = date;
}

std::optional<TimePoint> ScheduledWakeManager::scheduledDate() const {
    std::lock_guard lock(mutex_);
    return scheduledDate_;
}

}  // namespace vantrel
