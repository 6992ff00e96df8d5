#pragma once

// The dashboard store over test services with the real run coordinator in front of a scripted
// engine, and a file picker the test answers. Workflows are built-in ones the test writes into its
// resources; the engine never runs their steps.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QSignalSpy>
#include <QtTest/QtTest>

#include "core/workflow/WorkflowLoader.h"
#include "dashboard/inputs/RunInputFilePicker.h"
#include "dashboard/store/DashboardStore.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/RunCoordinator.h"
#include "support/DashboardTestServices.h"
#include "support/StateTimeout.h"

namespace vantrel::testing {

// A latch a stopped run can give up on.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // True once opened; false when `stop` was requested first.
    bool wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
};

// The engine as the test scripts it. Plain runs and the steps before a gate finish at once unless
// `holdRuns` is set, when they wait for `release` (or their stop); plain runs fail while `failRuns`
// is set. Paused runs carry three
// proposals; filing records the rows it was handed.
class ScriptedRunEngine final : public GenericScriptWorkflowRunning {
public:
    struct Call {
        std::string flowID;
        std::string trigger;  // "" for plain runs, which are not told theirs
        std::map<std::string, std::string> environmentOverrides;
    };

    bool holdRuns = false;
    Gate release;
    // Plain runs fail with this text while it is set.
    std::optional<std::string> failRuns;

    GenericScriptWorkflowRunResult run(const std::string& flowID, const AppSettings&, const ClientProfileDocument&,
                                       const std::map<std::string, std::string>& environmentOverrides,
                                       const GenericScriptWorkflowProgressHandler&, std::stop_token stop) const override {
        record({flowID, "", environmentOverrides});
        hold(stop);
        if (failRuns) throw std::runtime_error(*failRuns);
        GenericScriptWorkflowRunResult result;
        result.flowID = flowID;
        result.flowName = flowID + " flow";
        result.outputSummary = "Done";
        return result;
    }

    PreparedApprovalWorkflowRun prepareApprovalRun(const std::string& flowID, const AppSettings&,
                                                   const ClientProfileDocument& clientProfile,
                                                   const std::string& trigger,
                                                   const std::map<std::string, std::string>& environmentOverrides,
                                                   const GenericScriptWorkflowProgressHandler&,
                                                   std::stop_token stop) const override {
        record({flowID, trigger, environmentOverrides});
        hold(stop);
        GenericWorkflowApprovalCheckpoint checkpoint;
        checkpoint.workflow = WorkflowLoader().loadAvailableWorkflow(flowID, resources).flow;
        checkpoint.flowID = flowID;
        checkpoint.flowName = checkpoint.workflow.name;
        checkpoint.approvalStepID = "review";
        checkpoint.startedAt = std::chrono::system_clock::now();
        checkpoint.stagingDirectory = staging / flowID;
        std::filesystem::create_directories(checkpoint.stagingDirectory);
        std::vector<ApprovalProposal> items;
        for (int row = 1; row <= 3; ++row) {
            ApprovalProposal item;
            item.index = row;
            item.originalName = "invoice-" + std::to_string(row) + ".pdf";
            item.proposedName = "2024-05-0" + std::to_string(row) + "_Shop.pdf";
            items.push_back(item);
        }
        return makePreparedApprovalRun(std::move(checkpoint), trigger, std::move(items), std::nullopt, clientProfile);
    }

    FinalizedWorkflowRun finalizeApprovalRun(const PreparedApprovalWorkflowRun& prepared,
                                             const std::vector<ApprovalProposal>& approvedItems, const AppSettings&,
                                             const std::map<std::string, std::string>&,
                                             const GenericScriptWorkflowProgressHandler&,
                                             std::stop_token) const override {
        {
            std::lock_guard lock(mutex_);
            filed_.push_back(approvedItems);
        }
        GenericScriptWorkflowRunResult result;
        result.flowID = prepared.workflow.id;
        result.flowName = prepared.workflow.name;
        result.outputSummary = "Filed";
        return makeFinalizedWorkflowRun(prepared, result);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The rows handed to each filing, in order.
    std::vector<std::vector<ApprovalProposal>> filed() const {
        std::lock_guard lock(mutex_);
        return filed_;
    }

    ResourceBundle resources;
    std::filesystem::path staging;

private:
    void record(Call call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    void hold(std::stop_token stop) const {
        if (holdRuns && !const_cast<Gate&>(release).wait(stop)) throw RunCancelled();
    }

    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
    mutable std::vector<std::vector<ApprovalProposal>> filed_;
};

// Answers the store's file dialogs from a queue; an empty queue cancels. `whileOpen` runs once,
// inside the next "dialog", as events would while a real one runs its own loop.
class FakeRunInputFilePicker final : public RunInputFilePicker {
public:
    std::optional<std::filesystem::path> chooseFile(const RunInputFileRequest& request) override {
        requests.push_back(request);
        if (auto once = std::exchange(whileOpen, nullptr)) once();
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<RunInputFileRequest> requests;
    std::deque<std::optional<std::filesystem::path>> answers;
    std::function<void()> whileOpen;
};

// Workflow documents the run tests use.
inline std::string flowYaml(const std::string& id, const std::string& steps, const std::string& triggers = "[]") {
    return "flow:\n  id: " + id + "\n  name: " + id + " flow\n  version: 1.0.0\n  triggers: " + triggers +
           "\n  steps:\n" + steps;
}
inline const std::string kApprovalSteps = "    - {id: review, name: Review, type: batch-approval}\n";
inline std::string inputFileStep(const std::string& id, const std::string& name, const std::string& extensions = "") {
    std::string config = extensions.empty() ? "{}" : "{allowed_extensions: '" + extensions + "'}";
    return "    - {id: " + id + ", name: " + name + ", type: filesystem-input-file, block: filesystem.input-file@0.1.0, "
           "config: " + config + "}\n";
}

class StoreActionsFixture {
public:
    StoreActionsFixture() {
        engine->resources = environment.resources;
        engine->staging = stagingDir.path();
    }

    // Builds the store once every workflow is written, and waits for its bootstrap.
    DashboardStore& makeStore() {
        DashboardServices services = environment.services();
        auto audit = std::make_shared<AuditLogStoreWriter>(std::make_shared<AuditLogStore>());
        auto loader = std::make_shared<WorkflowLoaderDocuments>(std::make_shared<const WorkflowLoader>());
        // A dispatcher of its own: the coordinator replaced here closes the one it was given.
        auto dispatcher = std::make_shared<QtUiDispatcher>();
        services.runCoordinator = std::make_shared<RunCoordinator>(engine, audit, loader, dispatcher, environment.clock,
                                                                   environment.resources);
        services.uiDispatcher = dispatcher;
        services.runInputFilePicker = picker;
        store = std::make_unique<DashboardStore>(std::move(services));
        QSignalSpy finished(store.get(), &DashboardStore::bootstrapFinished);
        if (!finished.wait(vantrel::testing::kStateTimeoutMs)) qFatal("The store's bootstrap did not finish");
        return *store;
    }

    // Waits until the workflow's session is in the stage (or, with none, gone).
    bool waitForStage(const std::string& flowID, std::optional<RunStage> stage) {
        return QTest::qWaitFor(
            [&] {
                const FlowRunSession* session = store->runSession(flowID);
                return stage ? session != nullptr && session->stage == *stage : session == nullptr;
            },
            vantrel::testing::kStateTimeoutMs);
    }
    // Waits until the run paused at its gate waits for the user.
    bool waitForGate(const std::string& flowID) {
        return QTest::qWaitFor(
            [&] {
                const FlowRunSession* session = store->runSession(flowID);
                return session != nullptr && session->stage == RunStage::running && session->isAwaitingApprovalGate();
            },
            vantrel::testing::kStateTimeoutMs);
    }

    DashboardTestEnvironment environment;
    TempDir stagingDir;
    std::shared_ptr<ScriptedRunEngine> engine = std::make_shared<ScriptedRunEngine>();
    std::shared_ptr<FakeRunInputFilePicker> picker = std::make_shared<FakeRunInputFilePicker>();
    // Last, so the store goes first.
    std::unique_ptr<DashboardStore> store;
};

}  // namespace vantrel::testing
