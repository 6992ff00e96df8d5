#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile/ClientProfile.h"
#include "environment/AppSettings.h"
#include "runtime/ApprovalGate.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/EngineResults.h"
#include "runtime/RunRecords.h"
#include "runtime/StepDispatching.h"

namespace vantrel {

// Called on the run thread before (`running`) and after (`finished`) each step; the engine goes on
// once it has returned. An exception it throws ends the run unchanged.
using WorkflowProgressHandler = std::function<void(const GenericScriptWorkflowProgress&)>;

// The run engine: runs one workflow's steps in document order through the step dispatch, keeps
// each step's outputs for the references of later steps, records a timing and an audit record per
// step, and pauses a run at its first batch-approval step and resumes it from the checkpoint.
//
// Immutable after construction and safe to use from any number of run threads at once: each run
// keeps its bookkeeping on its own stack. Every entry blocks the calling thread. `stop` is checked
// before each step (RunCancelled) and handed to the dispatch.
//
// What the entries throw: the loader's errors, a staging folder that cannot be made, RunCancelled
// and ExecutionEngineError (an unsupported step type) pass through with nothing recorded; a step
// that fails ends the run with GenericScriptWorkflowFailure, which carries the timings and records
// so far, the failed step last. The user's secrets in the settings never reach a recorded text.
class GenericScriptWorkflowService final : public GenericScriptWorkflowRunning {
public:
    // The services must hold a loader and a clock; throws std::invalid_argument otherwise.
    GenericScriptWorkflowService(EngineServices services, std::shared_ptr<const StepDispatching> dispatch);

    // The engine of the application: the built-in block catalogue and resources, the managed
    // runtimes, one HTTP client for Gmail, Drive, both LLMs and Google sign-in (the secret store
    // "Vantrel.GoogleOAuth", redirect port 8765, 600 s sign-in time-out) and the system clock.
    // Without a dispatch, the engine's own StepDispatch runs the steps.
    static std::shared_ptr<const GenericScriptWorkflowService> makeDefault(
        std::shared_ptr<const StepDispatching> dispatch = nullptr);

    // The sixteen step types the engine runs.
    static const std::set<std::string, std::less<>>& supportedStepTypes();
    static bool isSupportedStepType(std::string_view type);

    // Runs every step. Removes the run's staging folder when it ends, however it ends, unless the
    // run's output folder lies inside it.
    GenericScriptWorkflowRunResult run(const std::string& flowID, const AppSettings& settings,
                                       const ClientProfileDocument& clientProfile,
                                       const EnvironmentOverrides& environmentOverrides,
                                       const WorkflowProgressHandler& progress = {},
                                       std::stop_token stop = {}) const override;

    // Runs the steps before the gate (runUntilApproval) and returns the paused run with its
    // proposals table, the LLM cost so far and the output folder the steps named. The staging
    // folder stays for finalizeApprovalRun, unless this fails, when it is removed.
    PreparedApprovalWorkflowRun prepareApprovalRun(const std::string& flowID, const AppSettings& settings,
                                                   const ClientProfileDocument& clientProfile,
                                                   const std::string& trigger,
                                                   const EnvironmentOverrides& environmentOverrides,
                                                   const WorkflowProgressHandler& progress = {},
                                                   std::stop_token stop = {}) const override;

    // Resumes the paused run behind its gate with the approved proposals, under the profile the
    // run started with, and returns its "Success" audit run (makeFinalizedWorkflowRun). The
    // staging folder is the caller's to remove.
    FinalizedWorkflowRun finalizeApprovalRun(const PreparedApprovalWorkflowRun& prepared,
                                             const std::vector<ApprovalProposal>& approvedItems,
                                             const AppSettings& settings,
                                             const EnvironmentOverrides& environmentOverrides,
                                             const WorkflowProgressHandler& progress = {},
                                             std::stop_token stop = {}) const override;

    // Runs the steps before the first batch-approval step and returns the paused run. A workflow
    // without such a step is refused right after loading, before anything runs
    // (GenericWorkflowStepError::approvalRequired("batch-approval")). The staging folder stays for
    // the second half, unless the first half fails, when it is removed like a plain run's.
    GenericWorkflowApprovalCheckpoint runUntilApproval(const std::string& flowID, const AppSettings& settings,
                                                       const ClientProfileDocument& clientProfile,
                                                       const EnvironmentOverrides& environmentOverrides,
                                                       const WorkflowProgressHandler& progress = {},
                                                       std::stop_token stop = {}) const;

    // Loads the workflow again, records the approved proposals (in the order given, as given) as
    // the gate's result and runs the steps after the gate. The result counts from the first half's
    // start and holds both halves and the gate. The staging folder is the caller's to remove.
    GenericScriptWorkflowRunResult resumeFromApproval(const GenericWorkflowApprovalCheckpoint& checkpoint,
                                                      const std::vector<ApprovalProposal>& approvedItems,
                                                      const AppSettings& settings,
                                                      const ClientProfileDocument& clientProfile,
                                                      const EnvironmentOverrides& environmentOverrides,
                                                      const WorkflowProgressHandler& progress = {},
                                                      std::stop_token stop = {}) const;

    // The access token for the Google steps (see liveGoogleAccessToken in StepInputs.h).
    std::string liveGoogleAccessToken(const AppSettings& settings, std::stop_token stop = {}) const;

    const EngineServices& services() const noexcept { return services_; }

private:
    struct LoadedWorkflow;
    struct RunState;
    struct RunArguments;

    LoadedWorkflow load(const std::string& flowID) const;
    void checkBeforeStep(const FlowStep& step, const std::stop_token& stop) const;
    void runStep(const LoadedWorkflow& loaded, std::size_t index, RunState& state, const RunArguments& arguments) const;
    void join(const FlowStep& step, GenericScriptStepRunResult result, RunState& state) const;
    [[noreturn]] void fail(const LoadedWorkflow& loaded, const FlowStep& step, RuntimeClock::SteadyTime stepStart,
                           std::exception_ptr error, RunState& state) const;
    GenericScriptWorkflowRunResult finish(const LoadedWorkflow& loaded, RunState& state) const;
    std::optional<std::string> stepOutputsFolder(const RunState& state) const;
    // What a paused run shows: its proposals table and the folder its steps named.
    std::vector<ApprovalProposal> approvalTable(const GenericWorkflowApprovalCheckpoint& checkpoint) const;
    std::optional<std::filesystem::path> pausedRunOutputFolder(const GenericWorkflowApprovalCheckpoint& checkpoint) const;
    double secondsSince(RuntimeClock::WallTime startedAt) const;

    EngineServices services_;
    std::shared_ptr<const StepDispatching> dispatch_;
};

}  // namespace vantrel
