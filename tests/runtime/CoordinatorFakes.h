#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/audit/AuditLogStore.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/CoordinatorContracts.h"

namespace vantrel::testing {

// A one-shot latch that a stopped wait can give up on.
class Signal {
public:
    // Notifies under the lock, so a waiter that wakes and destroys the signal never races it.
    void set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    // True once set; false when `stop` was requested first.
    bool wait(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return set_; });
    }
    bool isSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool set_ = false;
};

// The run engine as a test scripts it: each entry runs the function the test gave (called on the
// run thread with the flow, the progress handler and the stop token) and counts its calls.
class FakeRunEngine final : public GenericScriptWorkflowRunning {
public:
    using Progress = GenericScriptWorkflowProgressHandler;
    std::function<GenericScriptWorkflowRunResult(const std::string& flowID, int call, const Progress&, std::stop_token)>
        onRun;
    std::function<PreparedApprovalWorkflowRun(const std::string& flowID, const std::string& trigger, int call,
                                              const Progress&, std::stop_token)>
        onPrepare;
    std::function<FinalizedWorkflowRun(const PreparedApprovalWorkflowRun&, const std::vector<ApprovalProposal>&,
                                       const Progress&, std::stop_token)>
        onFinalize;

    GenericScriptWorkflowRunResult run(const std::string& flowID, const AppSettings&, const ClientProfileDocument&,
                                       const std::map<std::string, std::string>&, const Progress& progress,
                                       std::stop_token stop) const override {
        return onRun(flowID, runCalls_++, progress, std::move(stop));
    }
    PreparedApprovalWorkflowRun prepareApprovalRun(const std::string& flowID, const AppSettings&,
                                                   const ClientProfileDocument&, const std::string& trigger,
                                                   const std::map<std::string, std::string>&, const Progress& progress,
                                                   std::stop_token stop) const override {
        return onPrepare(flowID, trigger, prepareCalls_++, progress, std::move(stop));
    }
    FinalizedWorkflowRun finalizeApprovalRun(const PreparedApprovalWorkflowRun& prepared,
                                             const std::vector<ApprovalProposal>& approvedItems, const AppSettings&,
                                             const std::map<std::string, std::string>&, const Progress& progress,
                                             std::stop_token stop) const override {
        {
            std::lock_guard lock(mutex_);
            approved_.push_back(approvedItems);
        }
        return onFinalize(prepared, approvedItems, progress, std::move(stop));
    }

    int runCalls() const { return runCalls_; }
    // The approved rows of every finalize call, in call order.
    std::vector<std::vector<ApprovalProposal>> approvedCalls() const {
        std::lock_guard lock(mutex_);
        return approved_;
    }

private:
    mutable std::atomic<int> runCalls_{0};
    mutable std::atomic<int> prepareCalls_{0};
    mutable std::mutex mutex_;
    mutable std::vector<std::vector<ApprovalProposal>> approved_;
};

// A finalize step for the receipts workflow that files every approved row and says how many.
inline FinalizedWorkflowRun fileApprovedReceipts(const PreparedApprovalWorkflowRun& prepared,
                                                 const std::vector<ApprovalProposal>& approved,
                                                 const FakeRunEngine::Progress&, std::stop_token) {
    GenericScriptWorkflowRunResult result;
    result.flowID = "receipts";
    result.flowName = "Receipts";
    result.startedAt = prepared.startedAt;
    result.outputSummary = "Filed " + std::to_string(approved.size()) + " receipts";
    return makeFinalizedWorkflowRun(prepared, result);
}

// An audit store in memory that can be told to refuse every append.
class FakeAuditWriter final : public AuditLogWriting {
public:
    void append(const AuditRun& run) override {
        std::lock_guard lock(mutex_);
        if (refusing_) throw AuditLogStoreError("database is locked", 5);
        runs_.push_back(run);
    }
    void refuse(bool refusing) {
        std::lock_guard lock(mutex_);
        refusing_ = refusing;
    }
    std::vector<AuditRun> runs() const {
        std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    mutable std::mutex mutex_;
    bool refusing_ = false;
    std::vector<AuditRun> runs_;
};

// Workflow documents by id; an id it does not know is not found, and a given error is thrown.
class FakeWorkflowLoader final : public WorkflowDocumentLoading {
public:
    void add(FlowDefinition flow) {
        std::lock_guard lock(mutex_);
        errors_.erase(flow.id);
        std::string id = flow.id;
        flows_.insert_or_assign(std::move(id), std::move(flow));
    }
    void fail(const std::string& id, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        flows_.erase(id);
        errors_.insert_or_assign(id, std::move(error));
    }
    WorkflowDocument loadAvailableWorkflow(std::string_view workflowID, const ResourceBundle&) const override {
        std::lock_guard lock(mutex_);
        const std::string id(workflowID);
        if (const auto error = errors_.find(id); error != errors_.end()) std::rethrow_exception(error->second);
        const auto flow = flows_.find(id);
        if (flow == flows_.end()) throw WorkflowLoaderError::workflowNotFound(id);
        return WorkflowDocument{flow->second};
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, FlowDefinition> flows_;
    std::map<std::string, std::exception_ptr> errors_;
};

}  // namespace vantrel::testing
