/*
 * Builds the complete set of services the dashboard runs on and wires together the objects they
 * have in common. One HTTP client serves Google sign-in, the local LLM installer and both LLM
 * clients, and one keychain store serves the settings, sign-in and the data reset. The UI
 * dispatcher, clock and resources are set first and then passed on to the run coordinator. The
 * clock and the wake manager are process-wide objects that the set points to without owning.
 * production() leaves the input file picker null, for the application to fill in.
 */
#include "dashboard/store/DashboardStoreServices.h"

#include <chrono>
#include <string>

#include "core/audit/AuditLogStore.h"
#include "core/install/WorkflowInstaller.h"
#include "core/profile/ClientProfileStore.h"
#include "core/workflow/WorkflowLoader.h"
#include "core/workflow/WorkflowRegistry.h"
#include "dashboard/scheduling/LogindWakeSource.h"
#include "dashboard/store/QtUiDispatcher.h"
#include "environment/AppSettingsStore.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "environment/LocalDataResetService.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/LoginItem.h"
#include "environment/ScheduledWakeManager.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/RunCoordinator.h"
#include "runtime/RuntimeClock.h"
#include "services/AnthropicClient.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/KeychainStore.h"
#include "services/OllamaClient.h"

namespace vantrel {

namespace {

// Taken from the OAuth client's own constant, so the port is defined in one place.
constexpr std::uint16_t kGoogleCallbackPort = GoogleOAuthClient::applicationCallbackPort;
constexpr std::chrono::seconds kGoogleAuthorizationTimeout{600};

// Shares an object that lives as long as the process without owning it.
template <class T>
std::shared_ptr<T> unowned(T& object) {
    // The aliasing constructor with an empty owner gives a pointer that is not null but has a use
    // count of 0 and never deletes. The object must therefore outlive every copy, so pass only
    // process-wide objects, not locals.
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

}  // namespace

DashboardServices::DashboardServices() = default;
// Declaring the move operations removes the implicit copy ones, so a set of services can be handed
// over but not duplicated.
DashboardServices::DashboardServices(DashboardServices&&) noexcept = default;
DashboardServices& DashboardServices::operator=(DashboardServices&&) noexcept = default;
DashboardServices::~DashboardServices() = default;

DashboardServices DashboardServices::production() {
    DashboardServices services;
    auto http = std::make_shared<HttpClient>();
    auto googleKeychain = std::make_shared<KeychainStore>(std::string(kKeychainService));
    services.resources = VantrelResources::bundle();
    services.uiDispatcher = std::make_shared<QtUiDispatcher>();
    services.clock = unowned(RuntimeClock::system());

    services.appSettingsStore = std::make_shared<AppSettingsStore>(googleKeychain);
    services.clientProfileStore = std::make_shared<ClientProfileStore>();
    services.flowLibraryPreferencesStore = std::make_shared<FlowLibraryPreferencesStore>();
    services.auditStore = std::make_shared<AuditLogStore>();
    services.scriptDependencyInstaller = std::make_shared<ScriptDependencyInstaller>();
    services.workflowRegistry = std::make_shared<const WorkflowRegistry>();
    services.workflowInstaller = std::make_shared<WorkflowInstaller>();
    services.googleOAuthClient =
        std::make_shared<GoogleOAuthClient>(http, googleKeychain, kGoogleCallbackPort, kGoogleAuthorizationTimeout);
    services.localDataResetService = std::make_shared<LocalDataResetService>(googleKeychain);
    LocalLLMInstaller::Options localLLM;
    // Must be set before the options are moved into the installer below; the options not set here
    // keep their defaults.
    localLLM.http = http;
    services.localLLMInstaller = std::make_shared<LocalLLMInstaller>(std::move(localLLM));
    // The arguments are read at this point: if the dispatcher or the clock were assigned further
    // down, the coordinator would receive a null pointer. The audit store made here is a second
    // instance, separate from services.auditStore.
    services.runCoordinator = std::make_shared<RunCoordinator>(
        GenericScriptWorkflowService::makeDefault(),
        std::make_shared<AuditLogStoreWriter>(std::make_shared<AuditLogStore>()),
        std::make_shared<WorkflowLoaderDocuments>(std::make_shared<const WorkflowLoader>()), services.uiDispatcher,
        services.clock, services.resources);
    services.ollamaClient = std::make_shared<OllamaClient>(http);
    services.anthropicClient = std::make_shared<AnthropicClient>(http);

    services.loginItemService = std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::mainApp());
    services.scheduledWakeManager = unowned(ScheduledWakeManager::shared());
    services.systemWakeSource = std::make_shared<LogindWakeSource>();
    return services;
}

}  // namespace vantrel
