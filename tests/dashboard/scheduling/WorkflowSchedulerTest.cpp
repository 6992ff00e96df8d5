/*
 * Runs the scheduler against recorded starts, recorded wake events and a clock that the tests move
 * by hand. In Rig, the hooks read the flows and stages a test sets and append to starts, while the
 * wake manager writes to wakeCalls through RecordingWakeEvents. A test sets its flows, triggers a
 * pass directly, through start() or by emitting woke(), and compares the recorded lines. Times are
 * given in UTC but compared as Berlin local minutes, so the zone is set before the first test.
 */
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QtTest/QtTest>

#include "dashboard/scheduling/SystemWakeSource.h"
#include "dashboard/scheduling/WorkflowScheduler.h"
#include "environment/ScheduledWakeManager.h"
#include "environment/ScopedTimeZone.h"
#include "runtime/ManualClock.h"
#include "support/StateTimeout.h"

using namespace std::chrono_literals;
using vantrel::FlowSummary;
using vantrel::LocalCalendar;
using vantrel::ManualClock;
using vantrel::RunStage;
using vantrel::ScheduledWakeManager;
using vantrel::SystemWakeSource;
using vantrel::TimePoint;
using vantrel::WakeEventScheduling;
using vantrel::WorkflowScheduler;
using vantrel::testing::kStateTimeoutMs;
using vantrel::testing::utc;

namespace {

std::string minuteKey(TimePoint moment) { return LocalCalendar{}.minuteKey(moment).value_or("?"); }

QStringList qt(const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& text : texts) out << QString::fromStdString(text);
    return out;
}

// The system's wake events as "schedule <local minute>" and "cancel <local minute>" lines.
class RecordingWakeEvents final : public WakeEventScheduling {
public:
    // The list is only referenced, so it must outlive this object.
    explicit RecordingWakeEvents(std::vector<std::string>& calls) : calls_(calls) {}
    bool schedulePowerEvent(TimePoint date, const std::string&) override {
        calls_.push_back("schedule " + minuteKey(date));
        return true;
    }
    void cancelScheduledPowerEvent(TimePoint date, const std::string&) override {
        calls_.push_back("cancel " + minuteKey(date));
    }

private:
    std::vector<std::string>& calls_;
};

FlowSummary scheduledFlow(const std::string& id, const std::string& ownExpression,
                          std::optional<std::string> inherited = std::nullopt, bool isEnabled = true,
                          bool isRunnable = true) {
    FlowSummary flow;
    flow.id = id;
    flow.schedule.isEnabled = isEnabled;
    flow.schedule.cronExpression = ownExpression;
    flow.schedule.inheritedCronExpression = std::move(inherited);
    flow.isRunnable = isRunnable;
    return flow;
}

// A scheduler over recorded starts, run stages the test sets, a manual clock and recorded wake
// events. Starts are recorded as "<flow> <local minute>".
struct Rig {
    explicit Rig(std::chrono::milliseconds interval = WorkflowScheduler::kDefaultInterval,
                 TimePoint now = utc(2026, 12, 14, 7, 0, 5))  // 08:00:05 in Berlin
        : clock(now) {
        // The scheduler is made in the body, once the members that the hooks reach through this
        // are ready; the captured pointer also ties a Rig to its address.
        scheduler = std::make_unique<WorkflowScheduler>(
            WorkflowScheduler::Hooks{[this]() -> const std::vector<FlowSummary>& {
                                         // The return type is spelled out above because a deduced
                                         // one would return a copy of flows and leave the caller
                                         // with a reference to a temporary.
                                         ++flowReads;
                                         return flows;
                                     },
                                     [this](const std::string& id) -> std::optional<RunStage> {
                                         const auto found = stages.find(id);
                                         if (found == stages.end()) return std::nullopt;
                                         return found->second;
                                     },
                                     [this](const std::string& id) {
                                         // Logged before onStart runs, since onStart may move the
                                         // clock and the line must show the minute of the start.
                                         starts.push_back(id + " " + minuteKey(clock.wallNow()));
                                         if (onStart) onStart(id);
                                     }},
            clock, wakeManager, &wakeSource, interval);
    }

    void pass() { scheduler->runScheduledWorkflowsIfNeeded(clock.wallNow()); }

    // Members are destroyed in reverse order: the scheduler, declared last, goes first, while the
    // clock, manager and wake source it was given still exist, and wakeCalls outlives the manager
    // that writes to it.
    ManualClock clock;
    std::vector<FlowSummary> flows;
    std::map<std::string, RunStage> stages;
    std::vector<std::string> starts;
    std::function<void(const std::string&)> onStart;
    std::vector<std::string> wakeCalls;
    int flowReads = 0;
    ScheduledWakeManager wakeManager{std::make_unique<RecordingWakeEvents>(wakeCalls), [this] { return clock.wallNow(); }};
    SystemWakeSource wakeSource;
    std::unique_ptr<WorkflowScheduler> scheduler;
};

}  // namespace

class WorkflowSchedulerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<vantrel::testing::ScopedTimeZone> zone_;

private slots:
    void initTestCase() { zone_ = std::make_unique<vantrel::testing::ScopedTimeZone>("Europe/Berlin"); }
    void cleanupTestCase() { zone_.reset(); }

    void firstPassIsImmediateAndTheLoopRepeats() {
        // With an hour between passes, a start within the timeout has to come from the immediate
        // first one. start() is called twice and must still yield a single line.
        Rig rig(1h);
        rig.flows = {scheduledFlow("daily", "", "0 8 * * *")};
        rig.scheduler->start();
        rig.scheduler->start();
        QCOMPARE(rig.flowReads, 0);  // the pass waits for the event loop, not for the interval
        QTRY_COMPARE_WITH_TIMEOUT(qt(rig.starts), QStringList{"daily 2026-12-14 08:00"}, kStateTimeoutMs);

        // No flows are set here, so the reads are the only trace of a pass; six of them mean three
        // passes, more than the first one alone.
        Rig fast(1ms);
        fast.scheduler->start();
        // Each pass reads the flows twice: starts and next wake.
        QTRY_VERIFY_WITH_TIMEOUT(fast.flowReads >= 6, kStateTimeoutMs);
    }

    void aWorkflowStartsOnceInItsMinute_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("run ended at once") << false;
        QTest::newRow("start refused") << true;
    }
    void aWorkflowStartsOnceInItsMinute() {
        QFETCH(bool, refused);
        Rig rig;
        rig.flows = {scheduledFlow("five", "*/5 * * * *")};
        // A finished run does not block, and a refused start leaves no session, so in both rows it
        // is the remembered minute alone that prevents a second start.
        if (!refused) rig.onStart = [&rig](const std::string& id) { rig.stages[id] = RunStage::complete; };

        rig.pass();
        rig.clock.advance(30s);
        rig.pass();
        // With no new start to wait for, the renewed wake request is the visible trace of the
        // wake's pass, so a growing count serves as the signal.
        const auto wakeCallsBefore = rig.wakeCalls.size();
        emit rig.wakeSource.woke();
        QTRY_VERIFY_WITH_TIMEOUT(rig.wakeCalls.size() > wakeCallsBefore, kStateTimeoutMs);  // the wake's pass has run
        QCOMPARE(qt(rig.starts), QStringList{"five 2026-12-14 08:00"});
        // The minute is used up even by a refused start, which is therefore not tried again until
        // the next matching minute.
        QCOMPARE(rig.scheduler->lastScheduledRunMinuteKey("five"), std::optional<std::string>("2026-12-14 08:00"));

        rig.clock.advance(1min);  // 08:01 does not match
        rig.pass();
        rig.clock.advance(4min);  // 08:05 does
        rig.pass();
        QCOMPARE(qt(rig.starts), (QStringList{"five 2026-12-14 08:00", "five 2026-12-14 08:05"}));
    }

    void liveRunsBlockAStart_data() {
        QTest::addColumn<std::optional<RunStage>>("stage");
        QTest::addColumn<bool>("starts");
        QTest::newRow("no session") << std::optional<RunStage>() << true;
        QTest::newRow("running") << std::optional(RunStage::running) << false;
        QTest::newRow("approval") << std::optional(RunStage::approval) << false;
        QTest::newRow("filing") << std::optional(RunStage::filing) << false;
        QTest::newRow("failed") << std::optional(RunStage::failed) << true;
        QTest::newRow("complete") << std::optional(RunStage::complete) << true;
    }
    void liveRunsBlockAStart() {
        QFETCH(std::optional<RunStage>, stage);
        QFETCH(bool, starts);
        Rig rig;
        rig.flows = {scheduledFlow("daily", "", "0 8 * * *")};
        if (stage) rig.stages["daily"] = *stage;
        rig.pass();
        QCOMPARE(rig.starts.size(), starts ? 1u : 0u);
        // A blocked workflow has not used up its minute.
        QCOMPARE(rig.scheduler->lastScheduledRunMinuteKey("daily").has_value(), starts);
    }

    void onlyEnabledRunnableMatchingWorkflowsStart() {
        Rig rig;
        // 14 December 2026 is a Monday, cron weekday 1, so weekday 1 is due and weekday 2 is not.
        // An own expression that is not blank hides the inherited one, while one of just a space
        // and a line break falls back to it. "invalid" has four fields instead of five and does
        // not start; the due flows start in list order.
        rig.flows = {scheduledFlow("own-wins", "0 8 * * *", "0 9 * * *"),
                     scheduledFlow("inherited-elsewhere", "", "0 9 * * *"),
                     scheduledFlow("disabled", "0 8 * * *", std::nullopt, false),
                     scheduledFlow("not-runnable", "0 8 * * *", std::nullopt, true, false),
                     scheduledFlow("invalid", "0 8 * *"),
                     scheduledFlow("manual", "  "),
                     scheduledFlow("blank-own-inherits", " \n", "0 8 * * 1"),
                     scheduledFlow("other-weekday", "0 8 * * 2")};
        rig.pass();
        QCOMPARE(qt(rig.starts), (QStringList{"own-wins 2026-12-14 08:00", "blank-own-inherits 2026-12-14 08:00"}));
    }

    void aRepeatedLocalMinuteDoesNotStartAgain() {
        Rig back;
        back.flows = {scheduledFlow("daily", "0 8 * * *")};
        back.clock.advance(45s);  // 08:00:50
        back.pass();
        back.clock.setWall(utc(2026, 12, 14, 7, 0, 10));  // set back to 08:00:10
        back.pass();
        QCOMPARE(back.starts.size(), 1u);

        // Berlin's autumn change repeats 02:00-02:59: 02:30 summer time, then 02:30 winter time.
        Rig autumn(WorkflowScheduler::kDefaultInterval, utc(2026, 10, 25, 0, 30));
        autumn.flows = {scheduledFlow("night", "30 2 * * *")};
        autumn.pass();
        // An hour passes, yet the key is the same: 00:30 UTC is 02:30 summer time and 01:30 UTC is
        // 02:30 winter time, both "2026-10-25 02:30".
        autumn.clock.advance(1h);
        autumn.pass();
        autumn.clock.advance(24h);
        autumn.pass();
        QCOMPARE(qt(autumn.starts), (QStringList{"night 2026-10-25 02:30", "night 2026-10-26 02:30"}));
    }

    void theWakeFollowsTheEarliestScheduledRun() {
        Rig rig;
        // Two flows qualify, at 09:00 and at the inherited 08:45. 31 February never comes, so the
        // search for that one must end without a date.
        rig.flows = {scheduledFlow("nine", "0 9 * * *"),
                     scheduledFlow("disabled", "10 8 * * *", std::nullopt, false),
                     scheduledFlow("not-runnable", "15 8 * * *", std::nullopt, true, false),
                     scheduledFlow("invalid", "0 8 * *"),
                     scheduledFlow("never", "0 8 31 2 *"),
                     scheduledFlow("manual", ""),
                     scheduledFlow("quarter-to", "", "45 8 * * *")};
        rig.stages["nine"] = RunStage::running;  // live runs and minute keys play no part
        rig.pass();
        QCOMPARE(qt(rig.wakeCalls), QStringList{"schedule 2026-12-14 08:45"});

        rig.clock.setWall(utc(2026, 12, 14, 7, 43, 59));  // 61 s before 08:45
        rig.scheduler->scheduleNextSystemWake(rig.clock.wallNow());
        // At 61 s the wake is cancelled and set anew, at 60 s it is only cancelled, so a wake
        // needs more than 60 s of lead. The old event goes first in both calls.
        rig.clock.setWall(utc(2026, 12, 14, 7, 44));  // exactly 60 s before
        rig.scheduler->scheduleNextSystemWake(rig.clock.wallNow());
        QCOMPARE(qt(rig.wakeCalls), (QStringList{"schedule 2026-12-14 08:45", "cancel 2026-12-14 08:45",
                                                 "schedule 2026-12-14 08:45", "cancel 2026-12-14 08:45"}));
        QCOMPARE(rig.wakeManager.scheduledDate(), std::nullopt);
    }

    void withoutFlowsAPassOnlyCancelsTheWake() {
        Rig rig;
        // A wake set earlier: with no run to come, the pass must remove it, or the system would
        // wake for nothing.
        rig.wakeManager.scheduleWake(rig.clock.wallNow() + 1h);
        rig.pass();
        QCOMPARE(rig.flowReads, 2);
        QVERIFY(rig.starts.empty());
        QCOMPARE(qt(rig.wakeCalls), (QStringList{"schedule 2026-12-14 09:00", "cancel 2026-12-14 09:00"}));
    }

    void aWakeRunsAPassAndSchedulesFromTheTimeReadAgain() {
        Rig rig(WorkflowScheduler::kDefaultInterval, utc(2026, 12, 14, 7, 0, 30));  // 08:00:30
        // The pass matches flows against the one time it was given, 08:00:30, so "one-past" does
        // not start although the clock moves on to 08:01:30 meanwhile.
        rig.flows = {scheduledFlow("eight", "0 8 * * *"), scheduledFlow("one-past", "1 8 * * *")};
        // The start takes a minute: by the end of the pass "one-past" is due no more today.
        rig.onStart = [&rig](const std::string&) { rig.clock.advance(1min); };
        emit rig.wakeSource.woke();
        QVERIFY(rig.starts.empty());  // handled in a turn of its own
        QTRY_COMPARE_WITH_TIMEOUT(qt(rig.starts), QStringList{"eight 2026-12-14 08:00"}, kStateTimeoutMs);
        // The pass asked for 08:01, 30 s before the clock then: too close, nothing set. The wake
        // handler asked again from 08:01:30 and got tomorrow's 08:00.
        QCOMPARE(qt(rig.wakeCalls), QStringList{"schedule 2026-12-15 08:00"});
    }

    void everyHookIsRequired() {
        ManualClock clock;
        std::vector<std::string> wakeCalls;
        ScheduledWakeManager wakeManager(std::make_unique<RecordingWakeEvents>(wakeCalls));
        const std::vector<FlowSummary> none;
        // Two hooks are set and the third is null, so the constructor itself must refuse, before
        // any run is due.
        WorkflowScheduler::Hooks hooks{[&none]() -> const std::vector<FlowSummary>& { return none; },
                                       [](const std::string&) { return std::optional<RunStage>(); }, nullptr};
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, WorkflowScheduler(hooks, clock, wakeManager, nullptr));
    }

    void nothingHappensOnceTheSchedulerIsGone() {
        Rig rig;
        rig.flows = {scheduledFlow("daily", "0 8 * * *")};
        // The flow is due in this very minute, so a pass that outlived the scheduler would show as
        // a read or a start.
        rig.scheduler->start();
        emit rig.wakeSource.woke();  // queued before the scheduler goes
        rig.scheduler.reset();
        emit rig.wakeSource.woke();
        // Events are worked through more than once, so that anything still queued for the
        // scheduler gets its turn before the counts are checked.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(rig.flowReads, 0);
        QVERIFY(rig.starts.empty());
        QVERIFY(rig.wakeCalls.empty());
    }
};

// Supplies main with a QCoreApplication, whose event loop the queued passes need. The .moc file is
// included below because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(WorkflowSchedulerTest)
#include "WorkflowSchedulerTest.moc"
