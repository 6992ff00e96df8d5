/*
 * Checks wake-up planning on two levels: the manager's rules for replacing and refusing dates, and
 * the timers below it. The manager tests use a recording scheduler and a fixed clock, so a list of
 * calls with second offsets shows what was asked of the system and in which order. The timer tests
 * arm real descriptors and wait on them with poll. The last test joins both levels and lets a
 * failing timer reach the manager.
 */
#include <poll.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedTimeZone.h"
#include "environment/ScheduledWakeManager.h"
#include "support/StateTimeout.h"

using vantrel::ScheduledWakeManager;
using vantrel::TimePoint;
using vantrel::TimerfdWakeEventScheduler;
using vantrel::WakeEventScheduling;
using vantrel::testing::utc;
using namespace std::chrono_literals;

namespace {

// Records every call as "schedule <seconds after now>" or "cancel <seconds after now>".
class RecordingWakeScheduler final : public WakeEventScheduling {
public:
    // The list and the flag are references because the manager takes ownership of this object,
    // while the tests go on reading the one and flipping the other from outside.
    RecordingWakeScheduler(std::vector<std::string>& calls, TimePoint now, bool& succeeds)
        : calls_(calls), now_(now), succeeds_(succeeds) {}

    bool schedulePowerEvent(TimePoint date, const std::string& eventName) override {
        EXPECT_EQ(eventName, "Vantrel Scheduled Workflow Wake");
        calls_.push_back("schedule " + offset(date));
        return succeeds_;
    }
    void cancelScheduledPowerEvent(TimePoint date, const std::string& eventName) override {
        EXPECT_EQ(eventName, "Vantrel Scheduled Workflow Wake");
        calls_.push_back("cancel " + offset(date));
    }

private:
    std::string offset(TimePoint date) const {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(date - now_).count());
    }
    std::vector<std::string>& calls_;
    TimePoint now_;
    bool& succeeds_;
};

struct WakeFixture : ::testing::Test {
    // now, calls and succeeds must stay above manager: its initializer hands them on, and members
    // are built in declaration order and destroyed in reverse.
    const TimePoint now = utc(2026, 12, 14, 9, 0);
    std::vector<std::string> calls;
    bool succeeds = true;
    ScheduledWakeManager manager{std::make_unique<RecordingWakeScheduler>(calls, now, succeeds),
                                 [this] { return now; }};
};

}  // namespace

TEST_F(WakeFixture, SchedulesOnlyMoreThanAMinuteAheadAndAlwaysCancelsFirst) {
    manager.scheduleWake(now + 3600s);
    EXPECT_EQ(manager.scheduledDate(), now + 3600s);

    manager.scheduleWake(now + 3600s);  // the same time: cancelled and scheduled again
    manager.scheduleWake(now + 30s);    // too close: the old one goes, nothing new
    EXPECT_EQ(manager.scheduledDate(), std::nullopt);
    manager.scheduleWake(now + 60s);    // exactly a minute is not enough
    manager.scheduleWake(now - 10s);
    manager.scheduleWake(now + 61s);
    manager.scheduleWake(std::nullopt);  // no time only cancels
    manager.scheduleWake(std::nullopt);

    // The 30 s date leaves just the cancel of the older wake. The 60 s and -10 s dates leave no
    // trace, and neither does the second empty date, since the first one has already cleared the
    // 61 s wake.
    EXPECT_EQ(calls, (std::vector<std::string>{"schedule 3600", "cancel 3600", "schedule 3600", "cancel 3600",
                                               "schedule 61", "cancel 61"}));
    EXPECT_EQ(manager.scheduledDate(), std::nullopt);
}

TEST_F(WakeFixture, AFailedSchedulingIsSilentAndLeavesNothingToCancel) {
    succeeds = false;
    manager.scheduleWake(now + 600s);
    EXPECT_EQ(manager.scheduledDate(), std::nullopt);
    succeeds = true;
    manager.scheduleWake(now + 900s);
    // There is no "cancel 600" between the two entries, because a date the scheduler refused is
    // not kept as scheduled.
    EXPECT_EQ(calls, (std::vector<std::string>{"schedule 600", "schedule 900"}));
    EXPECT_EQ(manager.scheduledDate(), now + 900s);
}

namespace {

bool firesWithin(int descriptor, std::chrono::milliseconds wait) {
    pollfd entry{descriptor, POLLIN, 0};
    // A timerfd turns readable when it expires and stays so until it is read, so a timer that
    // fired before this call counts too. A timeout gives 0 and an error -1, and both come out as
    // false.
    return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1 && (entry.revents & POLLIN) != 0;
}

}  // namespace

// The real timer layer, on the ordinary real-time clock so no machine alarm is ever armed.
TEST(TimerfdWakeEventScheduler, ArmsAnAbsoluteTimerPerEventAndDisarmsOnCancel) {
    TimerfdWakeEventScheduler scheduler(CLOCK_REALTIME);
    const TimePoint soon = std::chrono::system_clock::now() + 150ms;
    const TimePoint later = std::chrono::system_clock::now() + 1h;
    ASSERT_TRUE(scheduler.schedulePowerEvent(soon, "wake"));
    // The name is the same and the date differs, so this must arm a second timer and leave the
    // first one running.
    ASSERT_TRUE(scheduler.schedulePowerEvent(later, "wake"));

    EXPECT_TRUE(firesWithin(*scheduler.descriptor(soon, "wake"), vantrel::testing::kStateTimeout));
    EXPECT_FALSE(firesWithin(*scheduler.descriptor(later, "wake"), 50ms));

    scheduler.cancelScheduledPowerEvent(later, "wake");
    scheduler.cancelScheduledPowerEvent(later, "wake");  // unknown by now: ignored
    // The date matches but the name does not, so the timer for soon has to survive. An event is
    // identified by both values together.
    scheduler.cancelScheduledPowerEvent(soon, "other");
    EXPECT_EQ(scheduler.descriptor(later, "wake"), std::nullopt);
    EXPECT_TRUE(scheduler.descriptor(soon, "wake"));
}

TEST(TimerfdWakeEventScheduler, ReportsFailureWhenTheClockCannotBeUsed) {
    TimerfdWakeEventScheduler scheduler(static_cast<clockid_t>(4242));  // as when the capability is missing
    const TimePoint later = std::chrono::system_clock::now() + 1h;
    EXPECT_FALSE(scheduler.schedulePowerEvent(later, "wake"));
    EXPECT_EQ(scheduler.descriptor(later, "wake"), std::nullopt);

    // An hour ahead clears the one-minute limit, so the empty date below comes from the
    // scheduler's refusal and not from the manager's own check.
    ScheduledWakeManager manager(std::make_unique<TimerfdWakeEventScheduler>(static_cast<clockid_t>(4242)));
    manager.scheduleWake(later);
    EXPECT_EQ(manager.scheduledDate(), std::nullopt);
}
