#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "dashboard/presentation/FlowSummary.h"
#include "environment/LocalCalendar.h"
#include "environment/ScheduledWakeManager.h"
#include "runtime/RunRecords.h"
#include "runtime/RuntimeClock.h"

namespace vantrel {

class SystemWakeSource;

// A run in one of these stages is still going: it blocks a new start of its workflow.
bool isLiveRunStage(RunStage stage);

// Starts every enabled, runnable workflow whose cron expression matches the current local minute,
// at most once in that minute, and keeps the system's wake event on the earliest next scheduled
// run. Lives on the GUI thread: the loop, the wake handler and the passes all run there, and a pass
// never waits, so passes cannot interleave.
class WorkflowScheduler final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultInterval{30'000};

    // What the scheduler reads and does through its owner (the store).
    struct Hooks {
        // The published summaries, read afresh at every use.
        std::function<const std::vector<FlowSummary>&()> flows;
        // The stage of the workflow's live or last run; none without a session.
        std::function<std::optional<RunStage>(const std::string& flowID)> runStage;
        // Starts a run with the trigger "Schedule", revealing nothing and without an input file.
        std::function<void(const std::string& flowID)> startScheduledRun;
    };

    // Every hook must be set (std::invalid_argument otherwise). `wakeSource` may be null (no wake
    // events); it must outlive the scheduler or be destroyed first, which ends its connection.
    WorkflowScheduler(Hooks hooks, const RuntimeClock& clock, ScheduledWakeManager& wakeManager,
                      SystemWakeSource* wakeSource, std::chrono::milliseconds interval = kDefaultInterval,
                      QObject* parent = nullptr);
    ~WorkflowScheduler() override;

    // Starts the loop: a first pass as soon as the event loop gets to it, then one `interval` after
    // each pass ends. Calling it again changes nothing.
    void start();
    bool isStarted() const { return started_; }

    // One pass at `now`: starts the due workflows, then hands the next wake to the wake manager.
    void runScheduledWorkflowsIfNeeded(TimePoint now);

    // Hands the earliest next run after `after` of the enabled, runnable workflows to the wake
    // manager, or none, which only cancels the recorded wake.
    void scheduleNextSystemWake(TimePoint after);

    // The minute of the workflow's last scheduled start ("yyyy-MM-dd HH:mm"), if any.
    std::optional<std::string> lastScheduledRunMinuteKey(const std::string& flowID) const;

private:
    void runLoopPass();
    void handleWake();
    bool isDue(const FlowSummary& flow, const std::string& minuteKey, TimePoint now) const;
    std::optional<TimePoint> nextRun(const FlowSummary& flow, TimePoint after) const;

    Hooks hooks_;
    const RuntimeClock& clock_;
    ScheduledWakeManager& wakeManager_;
    std::chrono::milliseconds interval_;
    LocalCalendar calendar_;
    QTimer timer_;
    bool started_ = false;
    std::unordered_map<std::string, std::string> lastScheduledRunMinuteKeys_;
};

}  // namespace vantrel
