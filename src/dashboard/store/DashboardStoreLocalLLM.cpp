// The local LLM server: its status, the model choice, start, stop and the workflow set-up.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

#include <QtGlobal>

#include "core/profile/ClientProfile.h"
#include "dashboard/store/DashboardStore.h"
#include "environment/LocalLLMInstaller.h"

namespace vantrel {

namespace {

// Status reads share this one slot, so a new read takes over from the one begun before it.
const std::string kLocalLLMStatusSlot = "localLLMStatus";
// A server that has just answered may still be loading; the status read waits a moment for it.
constexpr std::chrono::milliseconds kAfterStartPause{1500};
constexpr std::string_view kStoppingText = "Stopping local AI background service…";
constexpr std::string_view kStoppedText = "Local AI background service stopped.";
constexpr std::string_view kSettingUpText = "Setting up Local LLM; will apply to workflows when ready…";
constexpr std::string_view kNamingProposalRole = "naming_proposal";
// Joined directly to the model name: a model called `small` becomes the provider `ollama:small`.
constexpr std::string_view kLocalProviderPrefix = "ollama:";

// Returns early, without an error, when the store is torn down.
void pause(std::chrono::milliseconds span, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // The predicate is always false, so a spurious wake goes back to waiting, and the call ends
    // only when the span has passed or a stop is requested. The mutex guards no data; it is here
    // because the wait needs a lock.
    wakeUp.wait_for(lock, stop, span, [] { return false; });
}

// What one worker job brings back: the action's text and the status read straight after it, so
// that both reach the store together.
struct ActionResult {
    std::string report;
    LocalLLMState status;
};

}  // namespace

// The address and the model are copied into the worker's lambda, which therefore never touches the
// store; only the completion does. A later change of the settings does not alter a read already
// under way.
void DashboardStore::refreshLocalLLMState() {
    const ActionTicket ticket = beginAction(kLocalLLMStatusSlot);
    runAsync(
        ticket,
        [installer = services_.localLLMInstaller, address = appSettings_.ollamaURL, model = appSettings_.localLLMModel] {
            return installer->status(address, model);
        },
        [this](StoreOutcome<LocalLLMState> outcome) {
            // A failed read leaves the last known state in place.
            if (!outcome.failed()) setLocalLLMState(std::move(*outcome.value));
        });
}

// The settings must be replaced before the refresh, because the refresh takes the model from
// `appSettings_`.
void DashboardStore::updateLocalLLMModel(const QString& modelText) {
    const std::string model = modelText.toStdString();
    AppSettings settings = appSettings_;
    settings.localLLMModel = model;
    setAppSettings(std::move(settings));
    LocalLLMState state = localLLMState_;
    state.defaultModel = model;
    // Whether the new model is installed is not known yet, so it counts as missing until the
    // refresh reports back.
    state.defaultModelInstalled = false;
    setLocalLLMState(std::move(state));
    saveAppSettings();
    refreshLocalLLMState();
}

// Runs two jobs in a row: the first starts the server and pauses, the second reads its status.
// With `showProgress` off no progress flag is set, and a failed start goes to the log alone.
void DashboardStore::startOllama(bool showProgress, int readinessAttempts) {
    if (showProgress) {
        LocalLLMState state = localLLMState_;
        state.isStartingServer = true;
        setLocalLLMState(std::move(state));
    }
    runAsync(
        [installer = services_.localLLMInstaller, address = appSettings_.ollamaURL, readinessAttempts,
         stop = workerStop_.get_token()] {
            std::string report = installer->startOllama(address, readinessAttempts, stop);
            pause(kAfterStartPause, stop);
            return report;
        },
        [this, showProgress](StoreOutcome<std::string> started) {
            if (started.failed()) {
                if (showProgress) {
                    failLocalLLMAction(started.error, &LocalLLMState::isStartingServer);
                } else {
                    // Optional start-up work: the diagnostics' status stays, and no check follows.
                    qWarning("[quarix] Starting the local LLM server failed: %s", describeError(started.error).c_str());
                }
                return;
            }
            // Read again now: the settings may have changed while the server came up.
            runAsync(
                [installer = services_.localLLMInstaller, address = appSettings_.ollamaURL,
                 model = appSettings_.localLLMModel] { return installer->status(address, model); },
                [this, report = std::move(*started.value)](StoreOutcome<LocalLLMState> outcome) {
                    if (outcome.failed()) return;
                    LocalLLMState state = std::move(*outcome.value);
                    // The fresh status replaces the whole state, so the first job's report is
                    // carried across and put back in here.
                    state.lastActionLog = report;
                    setLocalLLMState(std::move(state));
                    checkOllamaConnection();
                });
        });
}

void DashboardStore::stopOllama() {
    LocalLLMState state = localLLMState_;
    state.isStoppingServer = true;
    state.lastActionLog = std::string(kStoppingText);
    setLocalLLMState(std::move(state));
    runAsync(
        [installer = services_.localLLMInstaller, address = appSettings_.ollamaURL, model = appSettings_.localLLMModel,
         stop = workerStop_.get_token()] {
            ActionResult result;
            result.report = installer->stopOllama(address, stop);
            // Read in the same job, after the stop has returned, so the status describes the
            // server as the stop left it. If the stop throws, this read is skipped and the
            // completion takes its failure path.
            result.status = installer->status(address, model);
            return result;
        },
        [this](StoreOutcome<ActionResult> outcome) {
            if (outcome.failed()) return failLocalLLMAction(outcome.error, &LocalLLMState::isStoppingServer);
            LocalLLMState stopped = std::move(outcome.value->status);
            stopped.lastActionLog = std::move(outcome.value->report);
            setLocalLLMState(std::move(stopped));
            // A check begun before the stop would otherwise show the stopped server as connected.
            beginAction(kOllamaConnectionSlot);
            setOllamaInstalledModels({});
            setOllamaConnectionStatus(OllamaConnectionStatus::failed(std::string(kStoppedText)));
        });
}

void DashboardStore::setupLocalLLMForWorkflow() {
    LocalLLMState state = localLLMState_;
    state.isSettingUp = true;
    state.lastActionLog = std::string(kSettingUpText);
    setLocalLLMState(std::move(state));
    // One copy serves the set-up, the status read and the routing, so choosing another model while
    // the set-up runs cannot route workflows to a model that was not set up.
    const std::string model = appSettings_.localLLMModel;
    runAsync(
        [installer = services_.localLLMInstaller, address = appSettings_.ollamaURL, model,
         stop = workerStop_.get_token()] {
            ActionResult result;
            result.report = installer->setupForWorkflow(address, model, stop);
            result.status = installer->status(address, model);
            return result;
        },
        [this, model](StoreOutcome<ActionResult> outcome) {
            // The routing changes only once the model is there to route to.
            if (outcome.failed()) return failLocalLLMAction(outcome.error, &LocalLLMState::isSettingUp);
            LocalLLMState ready = std::move(outcome.value->status);
            ready.lastActionLog = std::move(outcome.value->report);
            ready.isSettingUp = false;
            setLocalLLMState(std::move(ready));
            // The route goes into the profile before the save, so that the save has it to write.
            applyLocalLLMRoute(model);
            saveClientProfile();
        });
}

// Works on a copy of the profile and sets it once at the end, so the routes change together. The
// provider goes to the naming role and, as the workflow default, to each workflow with LLM
// requirements or steps.
void DashboardStore::applyLocalLLMRoute(const std::string& model) {
    const std::string provider = std::string(kLocalProviderPrefix) + model;
    ClientProfileDocument document = clientProfile_;
    LLMRouting routing = document.clientProfile.llmRouting.setting(kNamingProposalRole, provider);
    for (const FlowSummary& flow : flows()) {
        // Either list is enough: a workflow with one step and no requirements is routed, and one
        // with both empty keeps the routing it had.
        if (flow.llmRequirements.empty() && flow.llmSteps.empty()) continue;
        routing = routing.settingWorkflowDefault(flow.id, provider);
    }
    document.clientProfile.llmRouting = std::move(routing);
    setClientProfile(std::move(document));
}

// `flag` picks the progress flag of the action that failed, and only that one is cleared. The
// state is copied now, not when the action began, so changes made in the meantime are kept.
void DashboardStore::failLocalLLMAction(const std::exception_ptr& error, bool LocalLLMState::*flag) {
    const std::string message = describeError(error);
    LocalLLMState state = localLLMState_;
    state.*flag = false;
    state.lastActionLog = message;
    setLocalLLMState(std::move(state));
    setLastErrorMessage(message);
}

}  // namespace vantrel
