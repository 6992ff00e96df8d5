/*
 * Takes each flow from its start, through an approval gate if it has one, to a completed, failed,
 * rejected or cancelled run. Sessions, paused runs, tasks and event handlers sit in maps keyed by
 * flow ID under one mutex. Engine calls, audit appends and folder removal happen outside that
 * lock, so a returning task takes it again and checks its generation before it changes anything.
 * Events are posted under the lock, in the order of the state changes they report, and are waited
 * for only after it is released.
 */
#include "runtime/RunCoordinator.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/RunCoordinatorRecords.h"
#include "runtime/RunSessionBuilder.h"

namespace fs = std::filesystem;

namespace vantrel {

namespace {

constexpr std::string_view kApprovalStepType = "batch-approval";

// A flow without steps passes, since all_of holds for an empty list; it has no gate either, so it
// takes the plain path.
bool isRunnable(const FlowDefinition& workflow) {
    return std::all_of(workflow.steps.begin(), workflow.steps.end(), [](const FlowStep& step) {
        return GenericScriptWorkflowService::isSupportedStepType(step.type);
    });
}

bool hasApprovalGate(const FlowDefinition& workflow) {
    return std::any_of(workflow.steps.begin(), workflow.steps.end(),
                       [](const FlowStep& step) { return step.type == kApprovalStepType; });
}

// "Running · 0 / 3 steps complete · script workflow" becomes "Retrying · 0 / 3 steps complete ·
// script workflow".
std::string retryingSubtitle(std::string subtitle) {
    // Each erase moves the rest of the text up, so the search goes on from the same position. A
    // subtitle without the prefix still gets the new one: "Queued" would become "Retrying ·
    // Queued".
    static const std::string running = "Running \u00B7 ";
    for (auto at = subtitle.find(running); at != std::string::npos; at = subtitle.find(running, at)) {
        subtitle.erase(at, running.size());
    }
    return "Retrying \u00B7 " + subtitle;
}

// Keeps the order of the rows. With nothing selected the result is an empty list, which advance
// still files.
std::vector<ApprovalProposal> selectedRows(const std::vector<ApprovalProposal>& rows) {
    std::vector<ApprovalProposal> selected;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(selected),
                 [](const ApprovalProposal& row) { return row.isSelected; });
    return selected;
}

bool isSamePausedRun(const PreparedApprovalWorkflowRun& lhs, const PreparedApprovalWorkflowRun& rhs) {
    // Every paused run has a staging folder of its own.
    return lhs.checkpoint.stagingDirectory == rhs.checkpoint.stagingDirectory;
}

// Call this without holding mutex_: a handler that calls session() needs the same lock, and each
// side would then wait for the other.
void waitAll(std::initializer_list<UiDispatchTicket> tickets) {
    for (const UiDispatchTicket& ticket : tickets) ticket.wait();
}

}  // namespace

RunCoordinator::RunCoordinator(std::shared_ptr<const GenericScriptWorkflowRunning> engine,
                               std::shared_ptr<AuditLogWriting> auditStore,
                               std::shared_ptr<const WorkflowDocumentLoading> workflowLoader,
                               std::shared_ptr<UiDispatcher> dispatcher, std::shared_ptr<const RuntimeClock> clock,
                               ResourceBundle bundle)
    : engine_(std::move(engine)),
      auditStore_(std::move(auditStore)),
      workflowLoader_(std::move(workflowLoader)),
      dispatcher_(std::move(dispatcher)),
      clock_(std::move(clock)),
      bundle_(std::move(bundle)) {
    // Tests the members, not the parameters, which are null once moved from. As all five are
    // checked here, the other methods use them without a test of their own.
    if (!engine_ || !auditStore_ || !workflowLoader_ || !dispatcher_ || !clock_) {
        throw std::invalid_argument("The run coordinator needs an engine, an audit store, a loader, a UI dispatcher "
                                    "and a clock");
    }
}

// Run tasks and progress handlers capture this, so none of them may still be running when the
// members are destroyed.
RunCoordinator::~RunCoordinator() { shutdown(); }

// ---- Public calls.

void RunCoordinator::start(const std::string& flowID, const RunContext& context, RunEventHandler eventHandler) {
    joinFinishedTasks();
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return;
        // Registered before loading, so that a refused start has a handler to report to. It
        // replaces the handler of an earlier run, and later events of this flow go to the new one.
        eventHandlers_.insert_or_assign(flowID, std::move(eventHandler));
    }

    std::optional<WorkflowDocument> document;
    std::exception_ptr loadError;
    try {
        document = workflowLoader_->loadAvailableWorkflow(flowID, bundle_);
    } catch (...) {
        // A loader that throws and one that returns nothing both leave document empty and end in a
        // refusal; only the first leaves an error to pass on.
        loadError = std::current_exception();
    }
    if (!document) {
        // Without a document there is no flow name to show, so the ID stands in for it.
        refuseStart(flowID, flowID, context, RunCoordinatorRecords::refusedLoadMessage(flowID, loadError), nullptr,
                    loadError);
        return;
    }
    const FlowDefinition& workflow = document->flow;
    if (!isRunnable(workflow)) {
        refuseStart(flowID, workflow.name, context, RunCoordinatorRecords::notRunnableMessage(), &workflow, nullptr);
        return;
    }

    UiDispatchTicket shown;
    Launch launch;
    {
        std::lock_guard lock(mutex_);
        // Asked again because the lock was not held while the document was loading.
        if (shutDown_) return;
        FlowRunSession session = RunSessionBuilder::makeGenericScriptRunningSession(
            workflow, context.totalMinutesSaved, context.trigger, *clock_);
        // Must read the stored session before it is overwritten below, since the retry count is
        // worked out from that earlier one.
        session.retryCount = RunCoordinatorRecords::retryCount(storedSession(flowID));
        if (session.retryCount >= 1 && session.stage == RunStage::running) {
            session.subtitle = retryingSubtitle(session.subtitle);
        }
        sessions_.insert_or_assign(flowID, session);
        shown = post(flowID, SessionUpdatedEvent{std::move(session)});

        // The session is stored and its event posted before the task is launched, and the lock is
        // held throughout. A task that reports at once has to wait for the lock, so its events
        // come after the "running" one.
        if (hasApprovalGate(workflow)) {
            launch = launchRunTask(flowID, [this, flowID, context](std::uint64_t generation, std::stop_token stop) {
                runUntilGate(flowID, context, generation, std::move(stop));
            });
        } else {
            // The lambda holds copies because the task outlives this call: the caller's context
            // and the local document may be gone while it still runs.
            launch = launchRunTask(flowID, [this, flowID, context, workflow](std::uint64_t generation,
                                                                             std::stop_token stop) {
                runPlain(flowID, workflow, context, generation, std::move(stop));
            });
        }
    }
    shown.wait();
    failUnstartedTask(flowID, launch);
}

void RunCoordinator::advance(const std::string& flowID, const RunContext& context,
                             std::optional<std::vector<ApprovalProposal>> approvalItems) {
    joinFinishedTasks();
    UiDispatchTicket shown;
    Launch launch;
    {
        // The stage check and the session it leads to are one step: a second advance that comes
        // in at once already finds the table open, or the run filing.
        std::lock_guard lock(mutex_);
        if (shutDown_) return;
        const auto paused = preparedApprovalRuns_.find(flowID);
        const auto stored = sessions_.find(flowID);
        // Both entries are needed: the paused run holds what is to be filed, the session tells
        // which step comes next. From a waiting session, a first advance opens the table and
        // ignores approvalItems; a second one with three rows, two of them selected, files those
        // two.
        if (paused == preparedApprovalRuns_.end() || stored == sessions_.end()) return;
        const PreparedApprovalWorkflowRun& prepared = paused->second;

        if (stored->second.stage == RunStage::running) {
            // Only a session that waits at the gate opens the table; a newer run still working
            // towards its own gate is left alone.
            if (!stored->second.isAwaitingApprovalGate()) return;
            FlowRunSession table = RunSessionBuilder::makeApprovalSession(prepared, context.totalMinutesSaved);
            stored->second = table;
            shown = post(flowID, SessionUpdatedEvent{std::move(table)});
        } else if (stored->second.stage == RunStage::approval) {
            // Only rows the user was shown and handed back are filed; an opening advance that
            // arrives twice must never file the table unreviewed.
            if (!approvalItems || rejecting_.contains(flowID)) return;
            std::vector<ApprovalProposal> approved = selectedRows(*approvalItems);
            FlowRunSession filing = RunSessionBuilder::makeFilingSession(prepared, context.totalMinutesSaved);
            stored->second = filing;
            shown = post(flowID, SessionUpdatedEvent{std::move(filing)});
            // prepared refers into the map, but the capture copies it, so the task keeps its data
            // even if a cancel erases the entry. The entry itself stays in the map until the
            // filing is done.
            launch = launchRunTask(
                flowID,
                [this, flowID, prepared, approved = std::move(approved), context](std::uint64_t generation,
                                                                                  std::stop_token stop) {
                    fileApproved(flowID, prepared, approved, context, generation, std::move(stop));
                },
                prepared.checkpoint.stagingDirectory);
        } else {
            return;
        }
    }
    shown.wait();
    failUnstartedTask(flowID, launch);
}

void RunCoordinator::rejectAllApprovalItems(const std::string& flowID, const RunContext& context) {
    joinFinishedTasks();
    PreparedApprovalWorkflowRun prepared;
    FlowRunSession stored;
    {
        // A unique_lock, because with nothing paused the rejection turns into a cancel, and cancel
        // takes the same mutex: it has to be free before that call.
        std::unique_lock lock(mutex_);
        if (shutDown_) return;
        const auto paused = preparedApprovalRuns_.find(flowID);
        const auto session = sessions_.find(flowID);
        if (paused == preparedApprovalRuns_.end() || session == sessions_.end()) {
            lock.unlock();
            cancel(flowID);
            return;
        }
        // While the approved rows are being filed the run is no longer the user's to reject; nor
        // while a newer run of the flow works towards its own gate.
        const FlowRunSession& shown = session->second;
        if (shown.stage == RunStage::filing || rejecting_.contains(flowID)) return;
        if (shown.stage == RunStage::running && !shown.isAwaitingApprovalGate()) return;
        // Copies, because the lock is released during the append and a cancel or a newer run may
        // change both entries meanwhile.
        prepared = paused->second;
        stored = session->second;
        // While this mark stands, a second rejection returns early and advance does not file the
        // rows, although the session still shows the table.
        rejecting_.insert(flowID);
    }

    const std::vector<ApprovalProposal> rows = RunCoordinatorRecords::rejectedRows(stored, prepared);
    const AuditRun auditRun = RunCoordinatorRecords::rejectedAuditRun(prepared, rows, clock_->wallNow());
    std::exception_ptr appendError;
    try {
        // The exception is kept instead of leaving the method, so that the mark above is taken off
        // on failure too.
        auditStore_->append(auditRun);
    } catch (...) {
        appendError = std::current_exception();
    }

    UiDispatchTicket first;
    UiDispatchTicket second;
    {
        std::lock_guard lock(mutex_);
        // Comes before the early return below; otherwise the flow would stay marked, and later
        // rejections and filings of it would be turned away.
        rejecting_.erase(flowID);
        // Cancelled or replaced meanwhile: that paused run is no longer shown.
        const auto paused = preparedApprovalRuns_.find(flowID);
        const auto session = sessions_.find(flowID);
        if (paused == preparedApprovalRuns_.end() || !isSamePausedRun(paused->second, prepared) ||
            session == sessions_.end()) {
            return;
        }
        // After a failed append the paused run stays in the map and its folder is not cleaned up,
        // so the proposals are not lost along with the record.
        if (appendError) {
            FlowRunSession failed = RunCoordinatorRecords::failedRejectionSession(
                session->second, RunCoordinatorRecords::errorMessage(appendError));
            session->second = failed;
            first = post(flowID, SessionUpdatedEvent{failed});
            second = post(flowID, RunFailedEvent{std::move(failed)});
        } else {
            first = post(flowID, AuditRunRecordedEvent{auditRun});
            // Ends the life of the map entry; what follows works on the copy in prepared.
            preparedApprovalRuns_.erase(paused);
            const FinalizedWorkflowRun finalized{auditRun, prepared.outputFolder, {}};
            FlowRunSession complete = RunSessionBuilder::makeCompletedSession(finalized, context.totalMinutesSaved);
            session->second = complete;
            second = post(flowID, SessionUpdatedEvent{std::move(complete)});
        }
    }
    // Done after the lock is released, so that removing files does not hold up other flows.
    if (!appendError) cleanupPreparedApprovalRun(prepared);
    waitAll({first, second});
}

void RunCoordinator::cancel(const std::string& flowID) {
    joinFinishedTasks();
    std::optional<PreparedApprovalWorkflowRun> paused;
    UiDispatchTicket told;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return;
        retire(flowID);
        if (const auto found = preparedApprovalRuns_.find(flowID); found != preparedApprovalRuns_.end()) {
            // Moved out under the lock so that its cleanup can run after the lock is released.
            paused = std::move(found->second);
            preparedApprovalRuns_.erase(found);
        }
        sessions_.erase(flowID);
        // Has to come before the handler is erased: post looks the handler up in the map and posts
        // nothing if it is gone.
        told = post(flowID, RunCancelledEvent{});
        eventHandlers_.erase(flowID);
    }
    if (paused) cleanupPreparedApprovalRun(*paused);
    told.wait();
}

std::optional<FlowRunSession> RunCoordinator::session(const std::string& flowID) const {
    std::lock_guard lock(mutex_);
    // The pointer is good only while the lock is held, so the caller gets a copy of the session.
    const FlowRunSession* stored = storedSession(flowID);
    return stored ? std::optional<FlowRunSession>(*stored) : std::nullopt;
}

// ---- Bookkeeping under the lock.

bool RunCoordinator::isCurrent(const std::string& flowID, std::uint64_t generation) const {
    // False once the flow has no task or a newer one. If generation 4 is registered, a late task
    // of generation 3 gets false and must leave the flow's session and events alone.
    const auto found = runTasks_.find(flowID);
    return found != runTasks_.end() && found->second.generation == generation;
}

const FlowRunSession* RunCoordinator::storedSession(const std::string& flowID) const {
    const auto found = sessions_.find(flowID);
    return found == sessions_.end() ? nullptr : &found->second;
}

UiDispatchTicket RunCoordinator::post(const std::string& flowID, RunEvent event) {
    const auto handler = eventHandlers_.find(flowID);
    if (handler == eventHandlers_.end() || !handler->second) return {};
    // The closure holds its own copy of the handler, so an event already posted still reaches it
    // after cancel has erased the map entry.
    return dispatcher_->post([handler = handler->second, event = std::move(event)] { handler(event); });
}

UiDispatchTicket RunCoordinator::postProgressDraw(const std::string& flowID, std::shared_ptr<RunProgressFeed> feed) {
    const auto handler = eventHandlers_.find(flowID);
    if (handler == eventHandlers_.end() || !handler->second) return {};
    // The event is made when the dispatcher runs this, from the feed as it stands then, not as it
    // stood when posted. The shared pointer keeps the feed alive even if the task is gone by then.
    return dispatcher_->post([handler = handler->second, feed = std::move(feed)] { handler(feed->draw()); });
}

// ---- Run operations.

void RunCoordinator::refuseStart(const std::string& flowID, const std::string& flowName, const RunContext& context,
                                 const std::string& message, const FlowDefinition* workflow,
                                 std::exception_ptr error) {
    FlowRunSession failed;
    UiDispatchTicket shown;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return;
        failed = RunCoordinatorRecords::refusedStartSession(
            flowID, flowName, context.trigger, context.totalMinutesSaved, message,
            RunCoordinatorRecords::retryCount(storedSession(flowID)), clock_->wallNow());
        // Replaces the session of an earlier run, whose retry count was read just above.
        sessions_.insert_or_assign(flowID, failed);
        shown = post(flowID, SessionUpdatedEvent{failed});
    }
    shown.wait();

    // The failed session is already on show, so a slow append does not hold it back. The recorded
    // event, if there is one, comes before the failure event.
    const std::optional<AuditRun> recorded = recordFailureAuditRun(failed, workflow, message, error);
    UiDispatchTicket told;
    UiDispatchTicket reported;
    {
        std::lock_guard lock(mutex_);
        if (recorded) told = post(flowID, AuditRunRecordedEvent{*recorded});
        reported = post(flowID, RunFailedEvent{std::move(failed)});
    }
    waitAll({told, reported});
}

void RunCoordinator::runPlain(const std::string& flowID, const FlowDefinition& workflow, const RunContext& context,
                              std::uint64_t generation, std::stop_token stop) {
    const GenericScriptWorkflowRunResult result =
        engine_->run(flowID, context.appSettings, context.clientProfile, context.environmentOverrides,
                     progressForwarder(flowID, generation), stop);
    // A stopped run ends here without a record or an event; its result is dropped.
    if (stop.stop_requested()) return;
    const AuditRun auditRun = RunCoordinatorRecords::plainRunAuditRun(result, workflow, context.trigger);
    auditStore_->append(auditRun);  // a run whose record cannot be stored is shown as failed

    UiDispatchTicket told;
    UiDispatchTicket shown;
    {
        std::lock_guard lock(mutex_);
        // A run replaced during the append keeps its record but no longer touches what the flow
        // shows.
        if (!isCurrent(flowID, generation)) return;
        told = post(flowID, AuditRunRecordedEvent{auditRun});
        // The total in the context was taken when the run was started, so this run's own minutes
        // are passed beside it.
        FlowRunSession complete = RunSessionBuilder::makeGenericScriptCompletedSession(
            result, context.totalMinutesSaved, auditRun.minutesSaved, context.trigger);
        sessions_.insert_or_assign(flowID, complete);
        shown = post(flowID, SessionUpdatedEvent{std::move(complete)});
    }
    waitAll({told, shown});
}

void RunCoordinator::runUntilGate(const std::string& flowID, const RunContext& context, std::uint64_t generation,
                                  std::stop_token stop) {
    PreparedApprovalWorkflowRun prepared =
        engine_->prepareApprovalRun(flowID, context.appSettings, context.clientProfile, context.trigger,
                                    context.environmentOverrides, progressForwarder(flowID, generation), stop);
    // Copied now because prepared is moved into the map below, while the path is still needed
    // after that.
    const fs::path staging = prepared.checkpoint.stagingDirectory;

    std::optional<PreparedApprovalWorkflowRun> replaced;
    UiDispatchTicket shown;
    bool kept = false;
    {
        std::lock_guard lock(mutex_);
        // The check and the storing share one lock, so a cancel comes either before both, and the
        // run is dropped, or after both, and finds the paused run in the map.
        if (isCurrent(flowID, generation) && !stop.stop_requested()) {
            if (const auto earlier = preparedApprovalRuns_.find(flowID); earlier != preparedApprovalRuns_.end()) {
                replaced = std::move(earlier->second);
            }
            // Built before the next line moves prepared away.
            FlowRunSession waiting = RunSessionBuilder::makeApprovalWaitingSession(prepared, context.totalMinutesSaved);
            preparedApprovalRuns_.insert_or_assign(flowID, std::move(prepared));
            sessions_.insert_or_assign(flowID, waiting);
            shown = post(flowID, SessionUpdatedEvent{std::move(waiting)});
            kept = true;
        }
    }
    if (!kept) {
        // Nobody will see this paused run: its folder goes with it.
        removeFolder(staging);
        return;
    }
    // The comparison matters: if both runs named the same folder, cleaning up the earlier one
    // would delete the files of the run just stored.
    if (replaced && replaced->checkpoint.stagingDirectory != staging) cleanupPreparedApprovalRun(*replaced);
    shown.wait();
    // Returning releases the context and with it the run's folder grants; an advance brings fresh ones.
}

void RunCoordinator::fileApproved(const std::string& flowID, const PreparedApprovalWorkflowRun& prepared,
                                  const std::vector<ApprovalProposal>& approved, const RunContext& context,
                                  std::uint64_t generation, std::stop_token stop) {
    const FinalizedWorkflowRun finalized = engine_->finalizeApprovalRun(
        prepared, approved, context.appSettings, context.environmentOverrides, progressForwarder(flowID, generation),
        stop);
    if (stop.stop_requested()) return;
    // Comes before the folder is removed and the paused run erased: if the append throws, both are
    // still there.
    auditStore_->append(finalized.auditRun);

    UiDispatchTicket told;
    {
        std::lock_guard lock(mutex_);
        if (!isCurrent(flowID, generation)) return;
        told = post(flowID, AuditRunRecordedEvent{finalized.auditRun});
    }
    told.wait();

    // This task is the only one working in the paused run's folder, and it is done with it.
    std::error_code ignored;
    // With the error_code overload a folder that cannot be removed raises no filesystem exception,
    // so a run already filed and recorded does not turn into a failed one.
    fs::remove_all(prepared.checkpoint.stagingDirectory, ignored);

    UiDispatchTicket shown;
    {
        std::lock_guard lock(mutex_);
        // The lock was free while the folder was removed, so the run may have been replaced or
        // cancelled since the first check.
        if (!isCurrent(flowID, generation)) return;
        // Comparing staging folders makes sure that only the run just filed is erased, not a newer
        // one paused under the same flow ID.
        if (const auto paused = preparedApprovalRuns_.find(flowID);
            paused != preparedApprovalRuns_.end() && isSamePausedRun(paused->second, prepared)) {
            preparedApprovalRuns_.erase(paused);
        }
        FlowRunSession complete = RunSessionBuilder::makeCompletedSession(finalized, context.totalMinutesSaved);
        sessions_.insert_or_assign(flowID, complete);
        shown = post(flowID, SessionUpdatedEvent{std::move(complete)});
    }
    shown.wait();
}

// The generation is bound into the handler, so a report that arrives late from a replaced run is
// told apart and dropped in handleProgress.
GenericScriptWorkflowProgressHandler RunCoordinator::progressForwarder(const std::string& flowID,
                                                                       std::uint64_t generation) {
    return [this, flowID, generation](const GenericScriptWorkflowProgress& report) {
        handleProgress(flowID, generation, report);
    };
}

void RunCoordinator::handleProgress(const std::string& flowID, std::uint64_t generation,
                                    const GenericScriptWorkflowProgress& report) {
    std::lock_guard lock(mutex_);
    if (!isCurrent(flowID, generation)) return;
    const auto stored = sessions_.find(flowID);
    // A paused, filing, failed or completed session keeps what it shows.
    if (stored == sessions_.end() || stored->second.stage != RunStage::running) return;
    // Cannot throw: isCurrent has just found this entry under the same lock.
    RunTask& task = runTasks_.at(flowID);
    // The feed starts from the session as it was before the first report, which add() brings in
    // further down, so it has to be made before the session is updated in place.
    if (!task.progress) task.progress = std::make_shared<RunProgressFeed>(stored->second);
    // Needs the step of the previous report, so reportedStep is overwritten only afterwards: when
    // step 2 follows step 1, this call gets 1 and the next line stores 2.
    RunSessionBuilder::applyGenericScriptProgressInPlace(stored->second, report, task.reportedStep);
    task.reportedStep = report.stepIndex;
    // Posted here, under the lock, so the draw keeps its place among the flow's events; the run
    // goes on without waiting for it.
    if (task.progress->add(report)) postProgressDraw(flowID, task.progress);
}

void RunCoordinator::failRunTask(const std::string& flowID, std::uint64_t generation, std::exception_ptr error,
                                 const std::stop_token& stop) {
    const std::string message = RunCoordinatorRecords::errorMessage(error);
    FlowRunSession failed;
    UiDispatchTicket shown;
    {
        std::lock_guard lock(mutex_);
        // The failure of a run that was replaced or cancelled meanwhile is dropped without an
        // event or a record.
        if (!isCurrent(flowID, generation)) return;
        failed = RunCoordinatorRecords::failedRunSession(storedSession(flowID), flowID, message, clock_->wallNow());
        sessions_.insert_or_assign(flowID, failed);
        shown = post(flowID, SessionUpdatedEvent{failed});
    }
    shown.wait();

    // Checked again right before the append: a run cancelled meanwhile leaves no record.
    if (stop.stop_requested()) return;
    // No flow definition is at hand here, unlike in some refused starts, so the record is made
    // from the session, the message and the error.
    const std::optional<AuditRun> recorded = recordFailureAuditRun(failed, nullptr, message, error);
    UiDispatchTicket told;
    UiDispatchTicket reported;
    {
        std::lock_guard lock(mutex_);
        // Checked once more after the append: the record stays, but a newer run's handler is not
        // told about this failure.
        if (!isCurrent(flowID, generation)) return;
        if (recorded) told = post(flowID, AuditRunRecordedEvent{*recorded});
        reported = post(flowID, RunFailedEvent{std::move(failed)});
    }
    waitAll({told, reported});
}

// Call without holding mutex_, since the append may take time. Both callers post the recorded
// event only if a value comes back.
std::optional<AuditRun> RunCoordinator::recordFailureAuditRun(const FlowRunSession& session,
                                                              const FlowDefinition* workflow,
                                                              const std::string& message, std::exception_ptr error) {
    AuditRun auditRun = RunCoordinatorRecords::failureAuditRun(session, workflow, message, error);
    try {
        auditStore_->append(auditRun);
    } catch (...) {
        return std::nullopt;  // the failure is still reported, only without its record
    }
    return auditRun;
}

}  // namespace vantrel
