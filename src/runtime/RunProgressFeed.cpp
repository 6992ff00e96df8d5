/*
 * Gathers a run's progress reports under a mutex and, on a draw, applies them in arrival order to
 * one kept session outside the lock.
 */
#include "runtime/RunProgressFeed.h"

#include <utility>

#include "runtime/RunSessionBuilder.h"

namespace vantrel {

RunProgressFeed::RunProgressFeed(FlowRunSession running) : shown_(SessionUpdatedEvent{std::move(running)}) {}

bool RunProgressFeed::add(const GenericScriptWorkflowProgress& report) {
    std::lock_guard lock(mutex_);
    queued_.push_back(report);
    return !std::exchange(drawQueued_, true);
}

const RunEvent& RunProgressFeed::draw() {
    {
        std::lock_guard lock(mutex_);
        // Relies on drawing_ being empty, as the last draw left it; otherwise old reports would go
        // back into the queue.
        drawing_.swap(queued_);
        drawQueued_ = false;
    }
    FlowRunSession& session = std::get<SessionUpdatedEvent>(shown_).session;
    for (const GenericScriptWorkflowProgress& report : drawing_) {
        RunSessionBuilder::applyGenericScriptProgressInPlace(session, report, shownStep_);
        shownStep_ = report.stepIndex;
    }
    drawing_.clear();
    return shown_;
}

}  // namespace vantrel
