#pragma once

// Header-only: only tests that link the dashboard include it.
//
// The dashboard store over test services: a temporary data root, secrets in memory, Google and
// both LLMs at a fake peer on 127.0.0.1, the real run coordinator over a fake engine (or a real one
// the test gives), a manual clock, a recording wake scheduler, a wake source the test fires itself,
// and a resources folder the test fills with the workflows it needs.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/audit/AuditLogStore.h"
#include "core/install/WorkflowInstaller.h"
#include "core/profile/ClientProfileStore.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "core/workflow/WorkflowLoader.h"
#include "core/workflow/WorkflowRegistry.h"
#include "dashboard/scheduling/SystemWakeSource.h"
#include "dashboard/store/DashboardStoreServices.h"
#include "dashboard/store/QtUiDispatcher.h"
#include "environment/AppSettingsStore.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "environment/LocalDataResetService.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/LoginItem.h"
#include "environment/ScheduledWakeManager.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/CoordinatorFakes.h"
#include "runtime/ManualClock.h"
#include "runtime/RunCoordinator.h"
#include "services/AnthropicClient.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/InMemorySecretStore.h"
#include "services/OllamaClient.h"
#include "support/FakePeer.h"
#include "support/PatientTransport.h"
#include "support/TempDir.h"

namespace vantrel::testing {

// Records the wake events the store asks the system for.
class RecordingWakeScheduling final : public WakeEventScheduling {
public:
    struct Log {
        std::mutex mutex;
        std::vector<std::string> calls;  // "schedule" or "cancel"

        std::size_t size() {
            std::lock_guard lock(mutex);
            return calls.size();
        }
        std::size_t count(const std::string& call) {
            std::lock_guard lock(mutex);
            return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
        }
    };

    explicit RecordingWakeScheduling(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    bool schedulePowerEvent(TimePoint, const std::string&) override {
        std::lock_guard lock(log_->mutex);
        log_->calls.push_back("schedule");
        return true;
    }
    void cancelScheduledPowerEvent(TimePoint, const std::string&) override {
        std::lock_guard lock(log_->mutex);
        log_->calls.push_back("cancel");
    }

private:
    std::shared_ptr<Log> log_;
};

// A minimal workflow document; `extra` is inserted after the triggers line (e.g. a schedule).
inline std::string testFlowYaml(const std::string& id, const std::string& triggers = "[]") {
    return "flow:\n  id: " + id + "\n  name: " + id + " flow\n  version: 1.0.0\n  triggers: " + triggers +
           "\n  steps: []\n";
}

class DashboardTestEnvironment {
public:
    DashboardTestEnvironment() {
        const auto example = std::filesystem::path(VANTREL_SOURCE_DIR) / "resources" / "Defaults" /
                             "client_profile.example.yaml";
        std::filesystem::create_directories(resourcesDir_ / "Defaults");
        std::filesystem::create_directories(resourcesDir_ / "Workflows");
        std::filesystem::copy_file(example, resourcesDir_ / "Defaults" / "client_profile.example.yaml");
        resources = ResourceBundle::at(resourcesDir_.path());
    }

    // The application's own resources (its built-in workflows) in place of the test's folder.
    void useApplicationResources() {
        resources = ResourceBundle::at(std::filesystem::path(VANTREL_SOURCE_DIR) / "resources");
    }

    // A built-in workflow in the test's resources.
    void addBuiltInWorkflow(const std::string& id, const std::string& flowYaml) {
        writeFile(resourcesDir_ / "Workflows" / id / "flow.yaml", flowYaml);
    }
    void addBuiltInWorkflow(const std::string& id) { addBuiltInWorkflow(id, testFlowYaml(id)); }

    const std::filesystem::path& dataRoot() const { return dataRoot_.path(); }
    std::filesystem::path autostartEntry() const { return autostartDir_ / "vantrel.desktop"; }

    // Fresh services over this environment; call on the GUI thread.
    DashboardServices services() {
        // The screens and the store wait for the fake peer however busy the machine: none of their
        // tests is about a client's own time-out.
        auto http = std::make_shared<PatientTransport>();
        auto uiDispatcher = std::make_shared<QtUiDispatcher>();
        DashboardServices services;
        services.resources = resources;
        services.appSettingsStore = std::make_shared<AppSettingsStore>(secrets, BuiltInGoogleClient{});
        services.clientProfileStore = std::make_shared<ClientProfileStore>();
        services.flowLibraryPreferencesStore = std::make_shared<FlowLibraryPreferencesStore>();
        services.auditStore = std::make_shared<AuditLogStore>();
        // The runtimes and the local LLM server download from the peer, which has none of them: a
        // download that a screen starts fails there instead of reaching the internet.
        const std::string downloads = peer.url("/downloads/");
        ScriptDependencyInstaller::Options runtimes;
        runtimes.http = http;
        runtimes.descriptor = [downloads](ScriptRuntime runtime) {
            ManagedRuntimeDescriptor descriptor = ManagedRuntimeCatalog::descriptor(runtime, currentManagedRuntimeArchitecture);
            descriptor.archiveURL = downloads + descriptor.archiveFileName();
            return descriptor;
        };
        services.scriptDependencyInstaller = std::make_shared<ScriptDependencyInstaller>(std::move(runtimes));
        services.workflowRegistry = std::make_shared<const WorkflowRegistry>();
        services.workflowInstaller = std::make_shared<WorkflowInstaller>();
        GoogleOAuthEndpoints endpoints;
        endpoints.authorization = peer.url("/o/oauth2/v2/auth");
        endpoints.token = peer.url("/token");
        endpoints.userInfo = peer.url("/oauth2/v2/userinfo");
        services.googleOAuthClient = std::make_shared<GoogleOAuthClient>(
            http, secrets, std::uint16_t{0}, std::chrono::seconds(5), [](const std::string&) {}, endpoints);
        const auto root = dataRoot();
        services.localDataResetService = std::make_shared<LocalDataResetService>(secrets, [root] { return root; });
        LocalLLMInstaller::Options localLLM;
        localLLM.http = http;
        localLLM.systemCLIPaths = {};
        localLLM.download = PinnedArchive{downloads + "ollama-linux.tgz", "", downloads + "sha256sum.txt"};
        services.localLLMInstaller = std::make_shared<LocalLLMInstaller>(std::move(localLLM));
        // A real engine keeps real time: its steps take as long as they take.
        const std::shared_ptr<const RuntimeClock> runClock =
            realEngine ? std::shared_ptr<const RuntimeClock>(&RuntimeClock::system(), [](const RuntimeClock*) {})
                       : std::shared_ptr<const RuntimeClock>(clock);
        services.runCoordinator = std::make_shared<RunCoordinator>(
            realEngine ? realEngine : std::shared_ptr<const GenericScriptWorkflowRunning>(engine),
            std::make_shared<AuditLogStoreWriter>(std::make_shared<AuditLogStore>()),
            std::make_shared<WorkflowLoaderDocuments>(std::make_shared<const WorkflowLoader>()), uiDispatcher,
            runClock, resources);
        services.ollamaClient = std::make_shared<OllamaClient>(http);
        services.anthropicClient = std::make_shared<AnthropicClient>(http, peer.baseURL());
        services.loginItemService =
            std::make_shared<XdgAutostartLoginItem>(autostartDir_.path(), std::filesystem::path("/usr/bin/vantrel"));
        auto clockCopy = clock;
        services.scheduledWakeManager = std::make_shared<ScheduledWakeManager>(
            std::make_unique<RecordingWakeScheduling>(wakes), [clockCopy] { return clockCopy->wallNow(); });
        services.systemWakeSource = wakeSource;
        services.clock = runClock;
        services.uiDispatcher = uiDispatcher;
        services.runInputFilePicker = runInputFilePicker;
        return services;
    }

private:
    ScopedDataRoot dataRoot_;
    TempDir resourcesDir_;
    TempDir autostartDir_;

public:
    FakePeer peer;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingWakeScheduling::Log> wakes = std::make_shared<RecordingWakeScheduling::Log>();
    std::shared_ptr<SystemWakeSource> wakeSource = std::make_shared<SystemWakeSource>();
    // The engine behind the real coordinator; a run of it does what the test scripts.
    std::shared_ptr<FakeRunEngine> engine = std::make_shared<FakeRunEngine>();
    // When set, the coordinator runs this engine in place of the fake one, and the store and the
    // coordinator read the system's clock in place of the manual one.
    std::shared_ptr<const GenericScriptWorkflowRunning> realEngine;
    // What asks for a run's input file; none: a workflow that needs one refuses a manual start.
    std::shared_ptr<RunInputFilePicker> runInputFilePicker;
    ResourceBundle resources;
};

}  // namespace vantrel::testing
