#pragma once

#include <functional>
#include <string_view>
#include <variant>

#include "core/audit/AuditRecords.h"
#include "runtime/RunRecords.h"

namespace vantrel {

// The flow's session changed: started, progressed, paused, moved stage, completed or failed.
struct SessionUpdatedEvent {
    FlowRunSession session;
};

// An audit run of the flow was stored.
struct AuditRunRecordedEvent {
    AuditRun run;
};

// The run failed or its start was refused; the failed session was sent as an update first.
struct RunFailedEvent {
    FlowRunSession session;
};

// The run was cancelled and the flow has no session any more.
struct RunCancelledEvent {};

// What the coordinator tells a flow's handler, on the UI thread. The flow is not part of the
// event: the store binds it into the handler it registers.
using RunEvent = std::variant<SessionUpdatedEvent, AuditRunRecordedEvent, RunFailedEvent, RunCancelledEvent>;

using RunEventHandler = std::function<void(const RunEvent&)>;

// The case's name, for test expectations and diagnostics.
inline std::string_view runEventName(const RunEvent& event) {
    struct Name {
        std::string_view operator()(const SessionUpdatedEvent&) const { return "sessionUpdated"; }
        std::string_view operator()(const AuditRunRecordedEvent&) const { return "auditRunRecorded"; }
        std::string_view operator()(const RunFailedEvent&) const { return "failed"; }
        std::string_view operator()(const RunCancelledEvent&) const { return "cancelled"; }
    };
    return std::visit(Name{}, event);
}

}  // namespace vantrel
