// One scheduler pass over 100 enabled, runnable workflows with varied cron expressions: with none
// due and with 10 due, each including the next-wake search, and the next-wake search on its own.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dashboard/presentation/FlowSummary.h"
#include "dashboard/scheduling/WorkflowScheduler.h"
#include "environment/LocalCalendar.h"
#include "environment/ScheduledWakeManager.h"
#include "runtime/ManualClock.h"

using vantrel::FlowSummary;
using vantrel::LocalCalendar;
using vantrel::ManualClock;
using vantrel::RunStage;
using vantrel::ScheduledWakeManager;
using vantrel::TimePoint;
using vantrel::WakeEventScheduling;
using vantrel::WorkflowScheduler;

namespace {

// Accepts every wake event without asking the system.
class AcceptingWakeEvents final : public WakeEventScheduling {
public:
    bool schedulePowerEvent(TimePoint, const std::string&) override { return true; }
    void cancelScheduledPowerEvent(TimePoint, const std::string&) override {}
};

// 03:17 Berlin time on 400 days in a row from 1 March 2027, across both clock changes: a minute
// that none of the 90 background expressions names. A pass at each in turn finds the due
// workflows due again, since the minute differs from the one of their last start.
const std::vector<TimePoint>& passMoments() {
    static const std::vector<TimePoint> moments = [] {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        std::vector<TimePoint> out;
        for (int day = 0; day < 400; ++day) out.push_back(*LocalCalendar().date(2027, 3, 1 + day, 3, 17, 20));
        return out;
    }();
    return moments;
}

// 90 expressions that never match minute 17, and 10 that match 03:17 on every day.
std::vector<std::string> expressions(int due) {
    const std::vector<std::string> background = {
        "0 8 * * *",    "0 9 * * *",     "0 18 * * 1-5", "*/15 * * * *", "0 0 1 * *",     "30 2 * * *",
        "0 0 31 12 *",  "0 9 13 * 5",    "0 0 1 1 *",    "5 4 * * 0",    "0 */6 * * *",   "0 12 * * 6,0",
        "15 10 1-7 * 1", "0 0 31 * *",   "59 23 * * *",  "0 7 * 3-10 1-5", "0 0 15 */3 *", "0 0 29 2 *",
    };
    const std::vector<std::string> matching = {"17 3 * * *", "*/17 * * * *", "17 */3 * * *", "17 3 * * *",
                                               "10-20 3 * * *", "17 0-5 * * *", "7,17,27 * * * *",
                                               "17 3 * * 0-6", "17 3 1-31 * *", "17 * * 1-12 *"};
    std::vector<std::string> out(matching.begin(), matching.begin() + due);
    for (std::size_t index = 0; out.size() < 100; ++index) {
        if (index < background.size()) {
            out.push_back(background[index]);
        } else {
            // Daily runs at different times (never at minute 17), so the next wakes differ.
            const std::size_t minute = index % 60 == 17 ? 18 : index % 60;
            out.push_back(std::to_string(minute) + " " + std::to_string(index % 24) + " * * *");
        }
    }
    return out;
}

std::vector<FlowSummary> flows(int due) {
    std::vector<FlowSummary> out;
    int index = 0;
    for (const std::string& expression : expressions(due)) {
        FlowSummary flow;
        flow.id = "workflow-" + std::to_string(index++) + "-v1";
        flow.isRunnable = true;
        flow.schedule.isEnabled = true;
        // Half inherit their expression from the document, half have the user's own.
        if (index % 2 == 0) flow.schedule.cronExpression = expression;
        else flow.schedule.inheritedCronExpression = expression;
        out.push_back(std::move(flow));
    }
    return out;
}

struct Rig {
    explicit Rig(int due) : list(flows(due)), clock(passMoments().front()) {}

    TimePoint nextMoment() {
        const TimePoint moment = passMoments()[next];
        next = (next + 1) % passMoments().size();
        clock.setWall(moment);
        return moment;
    }

    std::vector<FlowSummary> list;
    ManualClock clock;
    ScheduledWakeManager wakeManager{std::make_unique<AcceptingWakeEvents>(), [this] { return clock.wallNow(); }};
    std::size_t next = 0;
    std::int64_t started = 0;
    WorkflowScheduler scheduler{{[this]() -> const std::vector<FlowSummary>& { return list; },
                                 [](const std::string&) { return std::optional<RunStage>(); },
                                 [this](const std::string&) { ++started; }},
                                clock,
                                wakeManager,
                                nullptr};
};

void BM_SchedulerPass(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rig.scheduler.runScheduledWorkflowsIfNeeded(rig.nextMoment());
    }
    if (rig.started != state.iterations() * state.range(0)) state.SkipWithError("wrong number of starts");
    state.counters["starts/pass"] = static_cast<double>(rig.started) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SchedulerPass)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_NextWakeSearch(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rig.scheduler.scheduleNextSystemWake(rig.nextMoment());
    }
}
BENCHMARK(BM_NextWakeSearch)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
