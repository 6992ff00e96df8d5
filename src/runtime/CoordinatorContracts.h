#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/audit/AuditRecords.h"
#include "core/base/AppSupportPaths.h"
#include "core/profile/ClientProfile.h"
#include "core/workflow/WorkflowDocument.h"
#include "environment/AppSettings.h"
#include "runtime/ApprovalGate.h"
#include "runtime/EngineResults.h"
#include "runtime/RunRecords.h"

namespace vantrel {

class AuditLogStore;
class WorkflowLoader;

// Called on the run thread before and after each step; the run goes on once it returns.
using GenericScriptWorkflowProgressHandler = std::function<void(const GenericScriptWorkflowProgress&)>;

// What the run coordinator needs of the run engine. Every call blocks on the run thread, passes
// `stop` on to every wait, and throws the run's error (a step's failure as
// GenericScriptWorkflowFailure, earlier errors unchanged).
class GenericScriptWorkflowRunning {
public:
    virtual ~GenericScriptWorkflowRunning() = default;

    // Runs every step of the flow.
    virtual GenericScriptWorkflowRunResult run(const std::string& flowID, const AppSettings& settings,
                                               const ClientProfileDocument& clientProfile,
                                               const std::map<std::string, std::string>& environmentOverrides,
                                               const GenericScriptWorkflowProgressHandler& progress,
                                               std::stop_token stop) const = 0;

    // Runs the flow up to its first batch-approval step and returns the run paused there.
    virtual PreparedApprovalWorkflowRun prepareApprovalRun(
        const std::string& flowID, const AppSettings& settings, const ClientProfileDocument& clientProfile,
        const std::string& trigger, const std::map<std::string, std::string>& environmentOverrides,
        const GenericScriptWorkflowProgressHandler& progress, std::stop_token stop) const = 0;

    // Resumes a paused run behind its gate with the approved proposals and files them.
    virtual FinalizedWorkflowRun finalizeApprovalRun(const PreparedApprovalWorkflowRun& prepared,
                                                     const std::vector<ApprovalProposal>& approvedItems,
                                                     const AppSettings& settings,
                                                     const std::map<std::string, std::string>& environmentOverrides,
                                                     const GenericScriptWorkflowProgressHandler& progress,
                                                     std::stop_token stop) const = 0;
};

// What the run coordinator needs of the workflow loader.
class WorkflowDocumentLoading {
public:
    virtual ~WorkflowDocumentLoading() = default;
    // The document of the workflow available under the id (installed, else built in), or throws.
    virtual WorkflowDocument loadAvailableWorkflow(std::string_view workflowID, const ResourceBundle& bundle) const = 0;
};

// What the run coordinator needs of the audit store.
class AuditLogWriting {
public:
    virtual ~AuditLogWriting() = default;
    // Stores one run, or throws.
    virtual void append(const AuditRun& run) = 0;
};

// The loader as the coordinator sees it.
class WorkflowLoaderDocuments final : public WorkflowDocumentLoading {
public:
    explicit WorkflowLoaderDocuments(std::shared_ptr<const WorkflowLoader> loader);
    WorkflowDocument loadAvailableWorkflow(std::string_view workflowID, const ResourceBundle& bundle) const override;

private:
    std::shared_ptr<const WorkflowLoader> loader_;
};

// The audit store as the coordinator sees it.
class AuditLogStoreWriter final : public AuditLogWriting {
public:
    explicit AuditLogStoreWriter(std::shared_ptr<AuditLogStore> store);
    void append(const AuditRun& run) override;

private:
    std::shared_ptr<AuditLogStore> store_;
};

// ---- Payloads of the audit records the coordinator writes itself. `encoded()` is the audit JSON
// text (pretty-printed, sorted keys), or nothing when the payload cannot be encoded; the record
// is written without that field then.

// The error JSON of a failure recorded from live steps.
struct WorkflowFailureAuditError {
    std::string message;
    std::optional<std::string> errorType;  // the error's type name; left out when absent

    nlohmann::json toJSON() const;
    std::optional<std::string> encoded() const noexcept;
};

// The input JSON of the record written when every proposal of a paused run is rejected.
struct ApprovalRejectionAuditInput {
    std::int64_t totalCount = 0;
    std::int64_t approvedCount = 0;
    std::int64_t rejectedCount = 0;
    std::vector<ApprovalProposal> proposals;

    nlohmann::json toJSON() const;
    std::optional<std::string> encoded() const noexcept;
};

// The output JSON of that record.
struct ApprovalRejectionAuditOutput {
    std::string status;
    std::string message;

    nlohmann::json toJSON() const;
    std::optional<std::string> encoded() const noexcept;
};

// ---- Audit steps of a run that failed outside any engine step, from its live step lines.

// One timing per line that is still running, in order. A running line has taken no measurable
// time of its own (its progress fraction is a bar position, not a duration), so each records 0 s.
std::vector<AuditStepTiming> stepTimings(const std::vector<LiveStep>& liveSteps);

// Exactly one record, with the failure as its error JSON ("message", and "errorType" when an
// error is given): for the first running line, else for "workflow" / "Workflow execution".
std::vector<AuditStepRecord> stepRecords(const std::vector<LiveStep>& liveSteps, const std::string& message,
                                         std::exception_ptr error = nullptr);

}  // namespace vantrel
