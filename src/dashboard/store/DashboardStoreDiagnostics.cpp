// What is installed and what answers: the start-up diagnostics and the two connection checks.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>


#include "core/base/Text.h"
#include "dashboard/store/DashboardStore.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/ScriptDependencyInstaller.h"
#include "services/AnthropicClient.h"
#include "services/OllamaClient.h"

namespace vantrel {

namespace {

const std::string kDiagnosticsSlot = "startupDiagnostics";
constexpr int kLaunchReadinessAttempts = 4;
constexpr std::string_view kNoAPIKeyMessage = "No API key entered yet.";

}  // namespace

// Both status reads run side by side; a later bootstrap (after a reset) drops what an earlier
// diagnostics run still has to publish.
void DashboardStore::refreshStartupDiagnostics() {
    const ActionTicket ticket = beginAction(kDiagnosticsSlot);
    emit startupDiagnosticsStarted();

    struct Reads {
        std::optional<StoreOutcome<ScriptDependencyState>> runtimes;
        std::optional<StoreOutcome<LocalLLMState>> localLLM;
    };
    auto reads = std::make_shared<Reads>();
    const auto publishOnceBothArrived = [this, reads] {
        if (reads->runtimes && reads->localLLM)
            publishStartupDiagnostics(std::move(*reads->runtimes), std::move(*reads->localLLM));
    };

    runAsync(
        ticket, [installer = services_.scriptDependencyInstaller] { return installer->status(); },
        [reads, publishOnceBothArrived](StoreOutcome<ScriptDependencyState> outcome) {
            reads->runtimes = std::move(outcome);
            publishOnceBothArrived();
        });
    runAsync(
        ticket,
        [installer = services_.localLLMInstaller, address = appSettings_.ollamaURL, model = appSettings_.localLLMModel] {
            return installer->status(address, model);
        },
        [reads, publishOnceBothArrived](StoreOutcome<LocalLLMState> outcome) {
            reads->localLLM = std::move(outcome);
            publishOnceBothArrived();
        });
}

void DashboardStore::publishStartupDiagnostics(StoreOutcome<ScriptDependencyState> runtimes,
                                               StoreOutcome<LocalLLMState> localLLM) {
    if (runtimes.failed()) {
        setLastErrorMessage(describeError(runtimes.error));
    } else {
        setScriptDependencyState(std::move(*runtimes.value));
    }
    // The status read reports what it could not find in its text; it has no failure of its own.
    if (!localLLM.failed()) setLocalLLMState(std::move(*localLLM.value));
    refreshDerivedState();

    // The server start runs as its own task, so the key check never waits for it.
    if (appSettings_.startOllamaOnLaunch) {
        startOllama(false, kLaunchReadinessAttempts);
    } else {
        checkOllamaConnection();
    }
    // Tested as stored: a key of blanks is checked, and fails without a request.
    if (!appSettings_.anthropicAPIKey.empty()) checkAnthropicConnection();
    emit startupDiagnosticsFinished();
}

void DashboardStore::checkOllamaConnection() {
    const ActionTicket ticket = beginAction(kOllamaConnectionSlot);
    setOllamaConnectionStatus(OllamaConnectionStatus::checking());
    runAsync(
        ticket, [client = services_.ollamaClient, address = appSettings_.ollamaURL] { return client->listModels(address); },
        [this](StoreOutcome<std::vector<OllamaModelInfo>> outcome) {
            if (outcome.failed()) {
                // Emptied first: a model list must never stand beside a failed status.
                setOllamaInstalledModels({});
                setOllamaConnectionStatus(OllamaConnectionStatus::failed(describeError(outcome.error)));
                return;
            }
            std::vector<std::string> names;
            names.reserve(outcome.value->size());
            for (const auto& model : *outcome.value) names.push_back(model.name);
            setOllamaInstalledModels(std::move(names));
            setOllamaConnectionStatus(OllamaConnectionStatus::connected());
        });
}

void DashboardStore::checkAnthropicConnection() {
    const ActionTicket ticket = beginAction(kAnthropicConnectionSlot);
    const std::string key = appSettings_.anthropicAPIKey;
    if (Text::isBlank(key)) {
        setAnthropicConnectionStatus(OllamaConnectionStatus::failed(std::string(kNoAPIKeyMessage)));
        return;
    }
    setAnthropicConnectionStatus(OllamaConnectionStatus::checking());
    runAsync(
        ticket, [client = services_.anthropicClient, key] { client->ping(key); },
        [this](StoreOutcome<std::monostate> outcome) {
            setAnthropicConnectionStatus(outcome.failed()
                                             ? OllamaConnectionStatus::failed(describeError(outcome.error))
                                             : OllamaConnectionStatus::connected());
        });
}

}  // namespace vantrel
