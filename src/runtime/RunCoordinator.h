#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/base/AppSupportPaths.h"
#include "runtime/ApprovalGate.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/RunContext.h"
#include "runtime/RunEvent.h"
#include "runtime/RunProgressFeed.h"
#include "runtime/RunRecords.h"
#include "runtime/RuntimeClock.h"
#include "runtime/UiDispatcher.h"

namespace vantrel {

// Owns every live run of the application, one per workflow: starts runs on threads of their own,
// keeps each flow's session and its run paused at an approval gate, turns the engine's progress
// and results into sessions, tells the flow's handler every change on the UI thread (and goes on
// once the handler has returned), and writes the run's audit record when it ends.
//
// Progress reports are the exception: a run goes on without waiting for the UI thread, and the
// reports the UI has not drawn yet reach the handler together, as one update with the newest
// session. Every event still reaches the handler in order.
//
// Thread-safe; call it from any thread but the UI thread (its calls wait for the UI thread).
// Handlers must never call back into the coordinator.
//
// Runs of one flow replace each other: every run task carries a generation, and a task whose
// generation is no longer its flow's changes nothing and tells nobody. A task whose stop was
// requested (cancel, a newer start, shutdown) ends silently, whatever it throws, and records
// nothing. A paused run's staging folder is removed when it is filed, rejected, cancelled or
// replaced by a newer paused run, never while a task still works in it.
class RunCoordinator {
public:
    RunCoordinator(std::shared_ptr<const GenericScriptWorkflowRunning> engine,
                   std::shared_ptr<AuditLogWriting> auditStore,
                   std::shared_ptr<const WorkflowDocumentLoading> workflowLoader,
                   std::shared_ptr<UiDispatcher> dispatcher, std::shared_ptr<const RuntimeClock> clock,
                   ResourceBundle bundle = VantrelResources::bundle());
    // Shuts down.
    ~RunCoordinator();

    RunCoordinator(const RunCoordinator&) = delete;
    RunCoordinator& operator=(const RunCoordinator&) = delete;

    // Starts a run of the flow: registers the handler, loads and checks the workflow, shows the
    // running session and launches the run; returns once that session was shown (or, for a
    // refused start, once the refusal was shown and recorded). Never throws: a refusal is a
    // failed session and a "Failed" audit run.
    void start(const std::string& flowID, const RunContext& context, RunEventHandler eventHandler);

    // Moves a run paused at its gate on: the first advance opens the proposals table; the next one,
    // handed the reviewed table, files the selected rows under their names. An advance in any
    // other state, or in the table without rows handed over, does nothing.
    void advance(const std::string& flowID, const RunContext& context,
                 std::optional<std::vector<ApprovalProposal>> approvalItems);

    // Ends a paused run without filing anything and records it "Rejected". While the run is being
    // filed it does nothing; without a paused run it cancels the flow.
    void rejectAllApprovalItems(const std::string& flowID, const RunContext& context);

    // Drops everything kept for the flow: stops its task (without waiting for it), removes its
    // paused run, session and handler, and tells the handler `cancelled` first. Records nothing.
    void cancel(const std::string& flowID);

    // Closes the UI dispatcher (so pending emits return), stops every run and joins every run
    // thread. Later calls do nothing. Idempotent.
    void shutdown();

    // The flow's current (or last) session.
    std::optional<FlowRunSession> session(const std::string& flowID) const;

private:
    // The work of a run task, on its own thread. It throws to fail the run.
    using Operation = std::function<void(std::uint64_t generation, std::stop_token stop)>;

    struct RunTask {
        std::uint64_t generation = 0;
        std::string flowID;
        std::jthread thread;
        // The paused run's staging folder a filing task works in; removed only once it is done.
        std::optional<std::filesystem::path> stagingInUse;
        std::vector<std::filesystem::path> removeWhenDone;
        bool operationDone = false;  // no longer works in any staging folder
        bool finished = false;       // the thread is about to return; joining it does not wait
        // The task's progress on its way to the UI, from its first report on, and the step of the
        // report its flow's session was last brought up to date with.
        std::shared_ptr<RunProgressFeed> progress;
        std::optional<std::size_t> reportedStep;
    };

    // ---- Under the lock.
    bool isCurrent(const std::string& flowID, std::uint64_t generation) const;
    const FlowRunSession* storedSession(const std::string& flowID) const;
    // Queues the event for the flow's handler; an empty ticket when it has none.
    UiDispatchTicket post(const std::string& flowID, RunEvent event);
    // Queues a draw of the task's progress feed for the flow's handler.
    UiDispatchTicket postProgressDraw(const std::string& flowID, std::shared_ptr<RunProgressFeed> feed);
    // The new task's generation, and the error when no thread could be started for it (the task
    // then stays without one, for failUnstartedTask).
    struct Launch {
        std::uint64_t generation = 0;
        std::exception_ptr error;
    };
    Launch launchRunTask(const std::string& flowID, Operation operation,
                         std::optional<std::filesystem::path> stagingInUse = std::nullopt);
    void retire(const std::string& flowID);
    RunTask* taskOf(std::uint64_t generation);
    RunTask* taskWorkingIn(const std::filesystem::path& folder);

    // ---- Outside the lock.
    void joinFinishedTasks();
    void runTask(const std::string& flowID, std::uint64_t generation, const Operation& operation,
                 std::stop_token stop);
    void finishRunTask(std::uint64_t generation);
    void failUnstartedTask(const std::string& flowID, const Launch& launch);
    void refuseStart(const std::string& flowID, const std::string& flowName, const RunContext& context,
                     const std::string& message, const FlowDefinition* workflow, std::exception_ptr error);
    void runPlain(const std::string& flowID, const FlowDefinition& workflow, const RunContext& context,
                  std::uint64_t generation, std::stop_token stop);
    void runUntilGate(const std::string& flowID, const RunContext& context, std::uint64_t generation,
                      std::stop_token stop);
    void fileApproved(const std::string& flowID, const PreparedApprovalWorkflowRun& prepared,
                      const std::vector<ApprovalProposal>& approved, const RunContext& context,
                      std::uint64_t generation, std::stop_token stop);
    GenericScriptWorkflowProgressHandler progressForwarder(const std::string& flowID, std::uint64_t generation);
    void handleProgress(const std::string& flowID, std::uint64_t generation,
                        const GenericScriptWorkflowProgress& report);
    void failRunTask(const std::string& flowID, std::uint64_t generation, std::exception_ptr error,
                     const std::stop_token& stop);
    // Appends the "Failed" audit run of the session; whether it was stored.
    std::optional<AuditRun> recordFailureAuditRun(const FlowRunSession& session, const FlowDefinition* workflow,
                                                  const std::string& message, std::exception_ptr error);
    // Removes a paused run's staging folder now, or once the task working in it is done.
    void cleanupPreparedApprovalRun(const PreparedApprovalWorkflowRun& prepared);
    void removeFolder(const std::filesystem::path& folder);

    std::shared_ptr<const GenericScriptWorkflowRunning> engine_;
    std::shared_ptr<AuditLogWriting> auditStore_;
    std::shared_ptr<const WorkflowDocumentLoading> workflowLoader_;
    std::shared_ptr<UiDispatcher> dispatcher_;
    std::shared_ptr<const RuntimeClock> clock_;
    ResourceBundle bundle_;

    mutable std::mutex mutex_;
    std::map<std::string, PreparedApprovalWorkflowRun> preparedApprovalRuns_;
    std::map<std::string, RunTask> runTasks_;
    std::map<std::string, RunEventHandler> eventHandlers_;
    std::map<std::string, FlowRunSession> sessions_;
    std::set<std::string> rejecting_;  // flows whose rejection is being recorded
    std::list<RunTask> endedTasks_;    // stopped or ended, not joined yet
    std::uint64_t lastGeneration_ = 0;
    bool shutDown_ = false;
};

}  // namespace vantrel
