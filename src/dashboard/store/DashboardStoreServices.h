#pragma once

#include <memory>

#include "core/base/AppSupportPaths.h"

namespace vantrel {

class AnthropicClient;
class AppSettingsStore;
class AuditLogStore;
class ClientProfileStore;
class FlowLibraryPreferencesStore;
class GenericScriptWorkflowService;
class GoogleOAuthClient;
class LocalDataResetService;
class LocalLLMInstaller;
class LoginItemService;
class OllamaClient;
class QtUiDispatcher;
class RunCoordinator;
class RunInputFilePicker;
class RuntimeClock;
class ScheduledWakeManager;
class ScriptDependencyInstaller;
class SystemWakeSource;
class WorkflowInstaller;
class WorkflowRegistry;

// Every service the dashboard store works with. The store takes them whole at construction and
// they go after it (its teardown first releases the run threads, then its own workers). The run
// pipeline has its own instances of the audit store, dependency installer and OAuth client; they
// share only the database, the marker files and the secret-store items with the store's.
//
// Build it on the GUI thread: the UI dispatcher and the wake source belong to the thread that
// makes them.
struct DashboardServices {
    DashboardServices();
    DashboardServices(DashboardServices&&) noexcept;
    DashboardServices& operator=(DashboardServices&&) noexcept;
    ~DashboardServices();

    // The application's services, in this order: settings, client profile, library preferences
    // and audit stores, the dependency installer, the workflow registry and installer, Google
    // sign-in (secret-store service "Vantrel.GoogleOAuth", redirect port 8765, 600 s), the reset
    // service, the local LLM installer, the run coordinator (with its engine, audit store and
    // loader), the local and hosted LLM clients; then the login item, the wake manager and the
    // system's wake source. The UI dispatcher and the clock come first: the coordinator uses them.
    static DashboardServices production();

    std::shared_ptr<AppSettingsStore> appSettingsStore;
    std::shared_ptr<ClientProfileStore> clientProfileStore;
    std::shared_ptr<FlowLibraryPreferencesStore> flowLibraryPreferencesStore;
    std::shared_ptr<AuditLogStore> auditStore;
    std::shared_ptr<ScriptDependencyInstaller> scriptDependencyInstaller;
    std::shared_ptr<const WorkflowRegistry> workflowRegistry;
    std::shared_ptr<WorkflowInstaller> workflowInstaller;
    std::shared_ptr<GoogleOAuthClient> googleOAuthClient;
    std::shared_ptr<LocalDataResetService> localDataResetService;
    std::shared_ptr<LocalLLMInstaller> localLLMInstaller;
    // Owns the live runs; over the run engine, an audit store and a loader of its own, and the
    // UI dispatcher below.
    std::shared_ptr<RunCoordinator> runCoordinator;
    std::shared_ptr<OllamaClient> ollamaClient;
    std::shared_ptr<AnthropicClient> anthropicClient;
    std::shared_ptr<LoginItemService> loginItemService;
    std::shared_ptr<ScheduledWakeManager> scheduledWakeManager;
    std::shared_ptr<SystemWakeSource> systemWakeSource;
    std::shared_ptr<const RuntimeClock> clock;
    std::shared_ptr<QtUiDispatcher> uiDispatcher;
    // Asks for a run's input file on the GUI thread. The application supplies its dialog; without
    // one, a run that needs a file picked is not started.
    std::shared_ptr<RunInputFilePicker> runInputFilePicker;
    // Where the built-in workflows and the example profile are found.
    ResourceBundle resources;
};

}  // namespace vantrel
