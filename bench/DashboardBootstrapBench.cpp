// The dashboard's start: from constructing the store until its flows and audit entries are
// published, over 100 installed workflows (beside the built-in ones) and 10,000 recorded runs of 5
// steps each. The other benchmarks split that time into its parts: the three small documents, the
// audit log read, the workflow listing, the summaries, the audit entries and the first fill of the
// audit model. Everything lives in a temporary data root; secrets stay in memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>

#include "core/base/AppSupportPaths.h"
#include "core/audit/AuditLogStore.h"
#include "core/profile/ClientProfileStore.h"
#include "core/install/WorkflowInstaller.h"
#include "core/workflow/WorkflowRegistry.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/DashboardStoreServices.h"
#include "dashboard/presentation/FlowSummary.h"
#include "dashboard/presentation/PresentationContext.h"
#include "dashboard/store/QtUiDispatcher.h"
#include "dashboard/presentation/RunHistory.h"
#include "dashboard/scheduling/SystemWakeSource.h"
#include "environment/AppSettingsStore.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "environment/LocalDataResetService.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/LoginItem.h"
#include "environment/ScheduledWakeManager.h"
#include "environment/ScriptDependencyInstaller.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/RunCoordinator.h"
#include "services/AnthropicClient.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/InMemorySecretStore.h"
#include "services/OllamaClient.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

constexpr int kInstalledWorkflows = 100;
constexpr int kRuns = 10'000;
constexpr int kSteps = 5;

class NoWakeEvents final : public WakeEventScheduling {
public:
    bool schedulePowerEvent(TimePoint, const std::string&) override { return true; }
    void cancelScheduledPowerEvent(TimePoint, const std::string&) override {}
};

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string workflowID(int index) { return "installed-" + std::to_string(index) + "-v1"; }

void installWorkflows(const fs::path& root) {
    for (int i = 0; i < kInstalledWorkflows; ++i) {
        const std::string id = workflowID(i);
        std::string flow = "flow:\n  id: " + id + "\n  name: Installed " + std::to_string(i) +
                           "\n  version: 1.0.0\n  description: A benchmark workflow.\n  triggers:\n"
                           "    - type: manual\n    - type: schedule\n      cron: \"" +
                           std::to_string(i % 60) + " 9 * * 1-5\"\n  steps:\n";
        for (int s = 0; s < kSteps; ++s) {
            flow += "    - id: step-" + std::to_string(s) + "\n      name: Step " + std::to_string(s) +
                    "\n      type: filesystem-output-folder\n      config:\n        create: false\n";
        }
        write(root / "bundles" / id / "1.0.0" / "flow.yaml", flow);
        write(root / "bundles" / id / "active.json",
              "{\"active_version\": \"1.0.0\", \"flow_id\": \"" + id + "\", \"installed_at\": \"2026-01-01T00:00:00Z\"}");
    }
}

AuditLogDocument makeAuditLog() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> workflow(0, kInstalledWorkflows - 1), day(1, 28), minute(0, 59), status(0, 9);
    AuditLogDocument document;
    for (int i = 0; i < kRuns; ++i) {
        AuditRun run(UUID::random());
        const int flow = workflow(random);
        run.flowID = workflowID(flow);
        run.flowName = "Installed " + std::to_string(flow);
        char timestamp[32];
        std::snprintf(timestamp, sizeof timestamp, "2026-%02d-%02d 10:%02d", 1 + i % 12, day(random), minute(random));
        run.timestamp = timestamp;
        run.trigger = i % 3 ? "Manual" : "Schedule";
        run.status = status(random) ? "Success" : "Failed";
        run.outputSummary = "Filed 12 receipts";
        run.minutesSaved = 15;
        run.llmCostUSD = 0.0123;
        run.durationSeconds = 42.5;
        for (int s = 0; s < kSteps; ++s) {
            const std::string id = "step-" + std::to_string(s);
            run.stepTimings.push_back(AuditStepTiming{id, "Step " + std::to_string(s), 1.25});
            run.stepRecords.push_back(
                AuditStepRecord{id, "Step " + std::to_string(s), R"({"query":"x"})", R"({"count":12})", std::nullopt});
        }
        document.runs.push_back(std::move(run));
    }
    return document;
}

// One data root and resources for the whole program.
struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/vantrel-bootstrap-bench-XXXXXX";
        root = fs::path(mkdtemp(pattern));
        setenv("VANTREL_APP_SUPPORT_ROOT", root.c_str(), 1);
        installWorkflows(root);
        AuditLogStore().save(makeAuditLog());
        resources = ResourceBundle::at(fs::path(VANTREL_SOURCE_DIR) / "resources");
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    DashboardServices services() const {
        auto http = std::make_shared<HttpClient>();
        DashboardServices services;
        services.resources = resources;
        services.appSettingsStore = std::make_shared<AppSettingsStore>(secrets, BuiltInGoogleClient{});
        services.clientProfileStore = std::make_shared<ClientProfileStore>();
        services.flowLibraryPreferencesStore = std::make_shared<FlowLibraryPreferencesStore>();
        services.auditStore = std::make_shared<AuditLogStore>();
        services.scriptDependencyInstaller = std::make_shared<ScriptDependencyInstaller>();
        services.workflowRegistry = std::make_shared<const WorkflowRegistry>();
        services.workflowInstaller = std::make_shared<WorkflowInstaller>();
        services.googleOAuthClient = std::make_shared<GoogleOAuthClient>(http, secrets, std::uint16_t{0},
                                                                         std::chrono::seconds(5), [](const std::string&) {});
        services.localDataResetService = std::make_shared<LocalDataResetService>(secrets);
        LocalLLMInstaller::Options localLLM;
        localLLM.http = http;
        services.localLLMInstaller = std::make_shared<LocalLLMInstaller>(std::move(localLLM));
        services.uiDispatcher = std::make_shared<QtUiDispatcher>();
        services.clock = std::shared_ptr<const RuntimeClock>(std::shared_ptr<void>(), &RuntimeClock::system());
        services.runCoordinator = std::make_shared<RunCoordinator>(
            GenericScriptWorkflowService::makeDefault(),
            std::make_shared<AuditLogStoreWriter>(std::make_shared<AuditLogStore>()),
            std::make_shared<WorkflowLoaderDocuments>(std::make_shared<const WorkflowLoader>()), services.uiDispatcher,
            services.clock, services.resources);
        services.ollamaClient = std::make_shared<OllamaClient>(http);
        services.anthropicClient = std::make_shared<AnthropicClient>(http);
        services.loginItemService =
            std::make_shared<XdgAutostartLoginItem>(root / "autostart", fs::path("/usr/bin/vantrel"));
        services.scheduledWakeManager = std::make_shared<ScheduledWakeManager>(std::make_unique<NoWakeEvents>());
        services.systemWakeSource = std::make_shared<SystemWakeSource>();
        return services;
    }

    fs::path root;
    ResourceBundle resources;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Constructs a store and runs the event loop until its bootstrap has published everything.
double bootstrapSeconds() {
    const auto started = std::chrono::steady_clock::now();
    DashboardStore store(fixture().services());
    QEventLoop loop;
    QObject::connect(&store, &DashboardStore::bootstrapFinished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto ended = std::chrono::steady_clock::now();
    if (store.flows().size() < kInstalledWorkflows || store.totalRuns() != kRuns) std::abort();
    return std::chrono::duration<double>(ended - started).count();
}

void BM_BootstrapUntilPublished(benchmark::State& state) {
    bootstrapSeconds();  // the first start writes the default documents; measure later starts
    for (auto _ : state) state.SetIterationTime(bootstrapSeconds());
}
BENCHMARK(BM_BootstrapUntilPublished)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Split_SettingsProfilePreferences(benchmark::State& state) {
    const DashboardServices services = fixture().services();
    for (auto _ : state) {
        benchmark::DoNotOptimize(services.appSettingsStore->loadWithOutcome());
        benchmark::DoNotOptimize(services.clientProfileStore->loadOrCreateDefault(services.resources));
        benchmark::DoNotOptimize(services.flowLibraryPreferencesStore->load());
    }
}
BENCHMARK(BM_Split_SettingsProfilePreferences)->Unit(benchmark::kMillisecond);

void BM_Split_AuditLogLoad(benchmark::State& state) {
    AuditLogStore store;
    for (auto _ : state) benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BM_Split_AuditLogLoad)->Unit(benchmark::kMillisecond);

void BM_Split_WorkflowListing(benchmark::State& state) {
    const WorkflowRegistry registry;
    for (auto _ : state) benchmark::DoNotOptimize(registry.availableEntries(fixture().resources));
}
BENCHMARK(BM_Split_WorkflowListing)->Unit(benchmark::kMillisecond);

struct DerivedInputs {
    AuditLogDocument audit = AuditLogStore().load();
    WorkflowListing listing = WorkflowRegistry().availableEntries(fixture().resources);
    AppSettings settings = AppSettings::defaults({});
    ClientProfileDocument profile = builtInDefaultClientProfile();
    ScriptDependencyState runtimes = ScriptDependencyState::defaultState();
    FlowLibraryPreferencesDocument preferences;
};

void BM_Split_FlowSummaries(benchmark::State& state) {
    const DerivedInputs inputs;
    const RunHistory history(inputs.audit);
    const PresentationContext context{inputs.settings,    inputs.profile, inputs.runtimes,
                                      inputs.preferences, history,        RuntimeClock::system()};
    for (auto _ : state) {
        for (const auto& entry : inputs.listing.entries) benchmark::DoNotOptimize(makeFlowSummary(entry, context));
    }
}
BENCHMARK(BM_Split_FlowSummaries)->Unit(benchmark::kMillisecond);

void BM_Split_RunHistoryAndAuditEntries(benchmark::State& state) {
    const DerivedInputs inputs;
    for (auto _ : state) {
        const RunHistory history(inputs.audit);
        benchmark::DoNotOptimize(auditEntries(history));
    }
}
BENCHMARK(BM_Split_RunHistoryAndAuditEntries)->Unit(benchmark::kMillisecond);

void BM_Split_AuditModelFirstFillAndIdenticalRebuild(benchmark::State& state) {
    const DerivedInputs inputs;
    const auto entries = auditEntries(RunHistory(inputs.audit));
    for (auto _ : state) {
        AuditEntryListModel model;
        model.replaceRows(entries);
        benchmark::DoNotOptimize(model.replaceRows(entries));
    }
}
BENCHMARK(BM_Split_AuditModelFirstFillAndIdenticalRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
