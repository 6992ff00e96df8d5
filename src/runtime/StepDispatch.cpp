/*
 * Chooses the code that runs one step and hands it the request. The script block is looked for
 * first, then the step type is matched against "script-run", the handler table and
 * "batch-approval", in that order. Table entries are thin adapters that unpack the request into
 * the arguments their step function takes, with the stop token where that function accepts one.
 * The table is built once and only read afterwards, so concurrent runs can share it.
 */
#include "runtime/StepDispatch.h"

#include <utility>

#include "core/workflow/BlockManifest.h"
#include "core/workflow/StepHandler.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/steps/CheckSteps.h"
#include "runtime/steps/ContextSteps.h"
#include "runtime/steps/FileWriteStep.h"
#include "runtime/steps/FolderFileSteps.h"
#include "runtime/steps/GmailAttachmentSteps.h"
#include "runtime/steps/LLMGenerateStructuredStep.h"
#include "runtime/steps/ScriptSteps.h"

namespace vantrel {
namespace {

// These two types are compared by name in runWorkflowStep and have no entry in the table, so a
// lookup in handlers() does not find them.
constexpr std::string_view scriptRunType = "script-run";
constexpr std::string_view approvalType = "batch-approval";

// The step's block when it runs a script; none for a step without a block or with a native one.
const WorkflowBlockResolution* scriptBlock(const WorkflowStepRequest& request) {
    // Three cases give null and send the step on to dispatch by type: no block under its id, a
    // block without an execution part, and an execution of another kind.
    const auto found = request.blockResolutions.find(request.step.id);
    if (found == request.blockResolutions.end()) return nullptr;
    const std::optional<BlockExecutionDefinition>& execution = found->second.definition.execution;
    if (!execution || execution->kind != BlockExecutionKind::Script) return nullptr;
    // Points into the request's own resolution map, so it is valid only as long as that map lives
    // and stays unchanged.
    return &found->second;
}

// Serves both "context-prepare" and "context-load". The stop token is left unnamed because
// runContextPrepareStep takes none.
GenericScriptStepRunResult contextStep(const WorkflowStepRequest& r, std::stop_token) {
    return runContextPrepareStep(r.reference, r.step, r.stepOutputs, r.clientProfile, r.stagingDirectory, r.services);
}

}  // namespace

// The transparent comparator std::less<> allows lookups by string_view or literal without building
// a std::string.
const std::map<std::string, StepDispatch::Handler, std::less<>>& StepDispatch::handlers() {
    static const std::map<std::string, Handler, std::less<>> table = {
        {"runtime-check",
         [](const WorkflowStepRequest& r, std::stop_token) { return runRuntimeCheckStep(r.workflow, r.step, r.services); }},
        {"dependency-check",
         [](const WorkflowStepRequest& r, std::stop_token stop) {
             return runDependencyCheckStep(r.workflow, r.step, r.services, std::move(stop));
         }},
        {"settings-gate",
         [](const WorkflowStepRequest& r, std::stop_token stop) {
             return runSettingsGateStep(r.step, r.settings, r.services, std::move(stop));
         }},
        {"native-google-read",
         [](const WorkflowStepRequest& r, std::stop_token stop) {
             return runNativeGoogleReadStep(r.step, r.settings, r.services, std::move(stop));
         }},
        {"filesystem-input-file",
         [](const WorkflowStepRequest& r, std::stop_token) {
             return runFilesystemInputFileStep(r.workflow, r.step, r.clientProfile, r.environmentOverrides, r.services);
         }},
        {"filesystem-input-folder",
         [](const WorkflowStepRequest& r, std::stop_token) {
             return runFilesystemInputFolderStep(r.workflow, r.step, r.clientProfile, r.environmentOverrides,
                                                 r.services);
         }},
        {"filesystem-output-folder",
         [](const WorkflowStepRequest& r, std::stop_token) {
             return runFilesystemOutputFolderStep(r.workflow, r.step, r.clientProfile, r.environmentOverrides,
                                                  r.services);
         }},
        {"context-prepare", contextStep},
        {"context-load", contextStep},
        {"llm-generate-structured",
         [](const WorkflowStepRequest& r, std::stop_token stop) { return runLLMGenerateStructuredStep(r, std::move(stop)); }},
        {"gmail-search",
         [](const WorkflowStepRequest& r, std::stop_token stop) {
             return runGmailSearchStep(r.clientProfile, r.settings, r.services, std::move(stop));
         }},
        {"gmail-list-attachments",
         [](const WorkflowStepRequest& r, std::stop_token stop) {
             return runGmailListAttachmentsStep(r.step, r.stepOutputs, r.settings, r.stagingDirectory, r.services,
                                                std::move(stop));
         }},
        {"gmail-download-attachments",
         [](const WorkflowStepRequest& r, std::stop_token stop) {
             return runGmailDownloadAttachmentsStep(r.step, r.stepOutputs, r.settings, r.stagingDirectory, r.services,
                                                    std::move(stop));
         }},
        {"native-file-write",
         [](const WorkflowStepRequest& r, std::stop_token) {
             return runNativeFileWriteStep(r.step, r.stepOutputs, r.services);
         }},
    };
    return table;
}

GenericScriptStepRunResult StepDispatch::runWorkflowStep(const WorkflowStepRequest& request,
                                                         std::stop_token stop) const {
    // Must come before every check of the type: a step of type "gmail-search" whose block is a
    // script runs that script, not the Gmail handler.
    if (const WorkflowBlockResolution* block = scriptBlock(request)) return runScriptBlockStep(request, *block, std::move(stop));

    const std::string& type = request.step.type;
    if (type == scriptRunType) return runScriptRunStep(request, std::move(stop));
    // Both handlers() calls return the same static map, so comparing the iterator from one with
    // the end of the other is valid.
    if (const auto handler = handlers().find(type); handler != handlers().end()) return handler->second(request, std::move(stop));
    // Approval is signalled by an exception rather than a result, so the caller has to catch it to
    // pause at the gate.
    if (type == approvalType) throw GenericWorkflowStepError::approvalRequired(request.step.id);
    // Reached only by a type that matched nothing above; an empty type or one in different case
    // ends here too.
    throw ExecutionEngineError::missingHandler(type);
}

}  // namespace vantrel
