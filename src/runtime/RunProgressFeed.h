#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/EngineResults.h"
#include "runtime/RunEvent.h"
#include "runtime/RunRecords.h"

namespace vantrel {

// The progress reports of one run task on their way to the UI thread.
//
// The run thread adds each report and posts a draw only when none is queued yet, so it never
// waits for the UI thread and copies no session per report. A draw, on the UI thread, brings the
// feed's own copy of the running session up to date with every report added since the last draw
// and shows it once: reports the UI has not drawn yet are shown together, as the newest.
class RunProgressFeed {
public:
    // `running` is the session as it stood before the first report.
    explicit RunProgressFeed(FlowRunSession running);

    RunProgressFeed(const RunProgressFeed&) = delete;
    RunProgressFeed& operator=(const RunProgressFeed&) = delete;

    // Any thread: queues the report. True when the caller must post a draw (none is queued).
    bool add(const GenericScriptWorkflowProgress& report);

    // UI thread: the session with every report added so far, as a session update for the
    // handler. Valid until the next draw.
    const RunEvent& draw();

private:
    std::mutex mutex_;
    std::vector<GenericScriptWorkflowProgress> queued_;
    bool drawQueued_ = false;

    // Only draws touch these, one at a time on the UI thread.
    std::vector<GenericScriptWorkflowProgress> drawing_;
    RunEvent shown_;
    std::optional<std::size_t> shownStep_;
};

}  // namespace vantrel
