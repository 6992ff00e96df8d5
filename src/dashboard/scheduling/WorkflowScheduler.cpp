/*
 * Polls the clock instead of keeping a timer per workflow: a pass tests the published workflows
 * against the current minute, starts those that match and plans the next system wake. Timer ticks
 * and resume signals share that pass, and the recorded start minutes keep the two from starting a
 * workflow twice in one minute.
 */
#include "dashboard/scheduling/WorkflowScheduler.h"

#include <stdexcept>
#include <utility>

#include "dashboard/scheduling/SystemWakeSource.h"
#include "environment/CronSchedule.h"

namespace vantrel {

namespace {

// Shared by the due check and the wake planning, so a disabled or unrunnable workflow neither
// starts nor wakes the machine.
bool isScheduled(const FlowSummary& flow) { return flow.schedule.isEnabled && flow.isRunnable; }

}  // namespace

bool isLiveRunStage(RunStage stage) {
    return stage == RunStage::running || stage == RunStage::approval || stage == RunStage::filing;
}

WorkflowScheduler::WorkflowScheduler(Hooks hooks, const RuntimeClock& clock, ScheduledWakeManager& wakeManager,
                                     SystemWakeSource* wakeSource, std::chrono::milliseconds interval,
                                     QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), clock_(clock), wakeManager_(wakeManager), interval_(interval) {
    // Checked up front because the passes call the hooks untested, and an empty std::function
    // would throw from inside a timer slot.
    if (!hooks_.flows || !hooks_.runStage || !hooks_.startScheduledRun)
        throw std::invalid_argument("WorkflowScheduler needs the flows, the run stages and a start action");
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &WorkflowScheduler::runLoopPass);
    // Queued: the wake is handled in a turn of its own, after whatever delivered the signal.
    if (wakeSource != nullptr)
        connect(wakeSource, &SystemWakeSource::woke, this, &WorkflowScheduler::handleWake, Qt::QueuedConnection);
}

WorkflowScheduler::~WorkflowScheduler() = default;

void WorkflowScheduler::start() {
    if (started_) return;
    started_ = true;
    timer_.start(0);
}

void WorkflowScheduler::runLoopPass() {
    runScheduledWorkflowsIfNeeded(clock_.wallNow());
    // Armed again only after the pass, so the interval counts from its end: a pass of 2 seconds
    // puts the next one 32 seconds after its start by default.
    timer_.start(interval_);
}

void WorkflowScheduler::handleWake() {
    runScheduledWorkflowsIfNeeded(clock_.wallNow());
    // The pass has planned a wake from the time it began; this plans again from a clock reading
    // taken after the starts.
    scheduleNextSystemWake(clock_.wallNow());
}

bool WorkflowScheduler::isDue(const FlowSummary& flow, const std::string& minuteKey, TimePoint now) const {
    if (!isScheduled(flow)) return false;
    // A workflow skipped for a live run gets no minute recorded, so it can still start if that run
    // ends within the matching minute.
    if (const auto stage = hooks_.runStage(flow.id); stage && isLiveRunStage(*stage)) return false;
    // Passes at 09:00:05 and 09:00:35 share the key ending in "09:00", so the second is refused.
    if (const auto last = lastScheduledRunMinuteKeys_.find(flow.id);
        last != lastScheduledRunMinuteKeys_.end() && last->second == minuteKey)
        return false;
    const std::optional<std::string> expression = effectiveCronExpression(flow.schedule);
    if (!expression) return false;
    const std::optional<CronSchedule> schedule = CronSchedule::parse(*expression);
    // An expression that does not parse makes the workflow not due, without an error.
    return schedule && schedule->matches(now, calendar_);
}

void WorkflowScheduler::runScheduledWorkflowsIfNeeded(TimePoint now) {
    // A moment the C library cannot represent has no minute: nothing can be due in it.
    if (const std::optional<std::string> minuteKey = calendar_.minuteKey(now)) {
        // Decide first, start afterwards: a start may change what the store publishes.
        std::vector<std::string> due;
        for (const FlowSummary& flow : hooks_.flows())
            if (isDue(flow, *minuteKey, now)) due.push_back(flow.id);
        for (const std::string& flowID : due) {
            // Recorded before the start, so a refused start is not repeated within the minute.
            lastScheduledRunMinuteKeys_[flowID] = *minuteKey;
            hooks_.startScheduledRun(flowID);
        }
    }
    scheduleNextSystemWake(now);
}

std::optional<TimePoint> WorkflowScheduler::nextRun(const FlowSummary& flow, TimePoint after) const {
    const std::optional<std::string> expression = effectiveCronExpression(flow.schedule);
    if (!expression) return std::nullopt;
    const std::optional<CronSchedule> schedule = CronSchedule::parse(*expression);
    if (!schedule) return std::nullopt;
    return schedule->nextRun(after, calendar_);
}

void WorkflowScheduler::scheduleNextSystemWake(TimePoint after) {
    std::optional<TimePoint> earliest;
    for (const FlowSummary& flow : hooks_.flows()) {
        if (!isScheduled(flow)) continue;
        // Live runs are not excluded here, as they may be over by then. Of next runs at 09:00 and
        // 08:30, 08:30 is kept.
        if (const auto next = nextRun(flow, after); next && (!earliest || *next < *earliest)) earliest = next;
    }
    wakeManager_.scheduleWake(earliest);
}

std::optional<std::string> WorkflowScheduler::lastScheduledRunMinuteKey(const std::string& flowID) const {
    const auto found = lastScheduledRunMinuteKeys_.find(flowID);
    if (found == lastScheduledRunMinuteKeys_.end()) return std::nullopt;
    return found->second;
}

}  // namespace vantrel
