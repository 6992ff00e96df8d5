// The dashboard store as the recorded log grows: bootstrap time and resident memory with 100
// installed workflows and 0, 1,000, 10,000 and 100,000 recorded runs of 5 steps each, and the GUI-
// thread time of one finished run arriving. The empty log is the baseline of each figure. Every
// size lives in its own temporary data root; secrets stay in memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <map>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "core/base/AppSupportPaths.h"
#include "core/audit/AuditLogStore.h"
#include "core/profile/ClientProfileStore.h"
#include "core/install/WorkflowInstaller.h"
#include "core/workflow/WorkflowRegistry.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/DashboardStoreServices.h"
#include "dashboard/store/QtUiDispatcher.h"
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

AuditLogDocument makeAuditLog(int runs) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> workflow(0, kInstalledWorkflows - 1), day(1, 28), minute(0, 59), status(0, 9);
    AuditLogDocument document;
    for (int i = 0; i < runs; ++i) {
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

// One data root per size of the log, made once for the whole program.
struct Fixture {
    explicit Fixture(int runs) {
        char pattern[] = "/tmp/vantrel-scale-bench-XXXXXX";
        root = fs::path(mkdtemp(pattern));
        select();
        installWorkflows(root);
        AuditLogStore().save(makeAuditLog(runs));
        resources = ResourceBundle::at(fs::path(VANTREL_SOURCE_DIR) / "resources");
    }
    void select() const { setenv("VANTREL_APP_SUPPORT_ROOT", root.c_str(), 1); }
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


Fixture& fixture(int runs) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[runs];
    if (!slot) slot = std::make_unique<Fixture>(runs);
    slot->select();
    return *slot;
}

// Resident memory now, in bytes, after handing freed heap back to the system.
double residentBytes() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void waitForBootstrap(DashboardStore& store) {
    QEventLoop loop;
    QObject::connect(&store, &DashboardStore::bootstrapFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

void checkPublished(const DashboardStore& store, int runs) {
    if (store.flows().size() < static_cast<std::size_t>(kInstalledWorkflows) || store.totalRuns() != runs) std::abort();
}

// From constructing the store until its flows and run figures are published, with the growth of
// resident memory while the store lives (over the process before the store). The argument is the
// number of recorded runs; 0 is the empty log every other size is compared with.
void BM_BootstrapAtLogSize(benchmark::State& state) {
    const int runs = static_cast<int>(state.range(0));
    Fixture& data = fixture(runs);
    {  // the first start writes the default documents; measure later starts
        DashboardStore warm(data.services());
        waitForBootstrap(warm);
    }
    double growth = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        const auto started = std::chrono::steady_clock::now();
        auto store = std::make_unique<DashboardStore>(data.services());
        waitForBootstrap(*store);
        const auto ended = std::chrono::steady_clock::now();
        checkPublished(*store, runs);
        growth = std::max(growth, residentBytes() - before);
        state.SetIterationTime(std::chrono::duration<double>(ended - started).count());
        store.reset();
    }
    state.counters["rss_growth_MB"] = growth / 1e6;
}
BENCHMARK(BM_BootstrapAtLogSize)->Arg(0)->Arg(1000)->Arg(10'000)->Arg(100'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(5);

// GUI-thread time of one finished run arriving at a store that has the argument's number of runs:
// the recorded event, until every screen's figures are up to date.
void BM_RecordedRunAtLogSize(benchmark::State& state) {
    const int runs = static_cast<int>(state.range(0));
    Fixture& data = fixture(runs);
    DashboardStore store(data.services());
    waitForBootstrap(store);
    checkPublished(store, runs);
    int recorded = 0;
    for (auto _ : state) {
        AuditRun run(UUID::random());
        run.flowID = workflowID(recorded % kInstalledWorkflows);
        run.flowName = "Installed";
        run.timestamp = "2026-12-31 23:59";
        run.trigger = "Manual";
        run.status = "Success";
        run.outputSummary = "Filed 12 receipts";
        run.minutesSaved = 15;
        run.llmCostUSD = 0.0123;
        run.durationSeconds = 42.5;
        for (int s = 0; s < kSteps; ++s) run.stepTimings.push_back(AuditStepTiming{"step", "Step", 1.25});
        const AuditRunRecordedEvent event{std::move(run)};
        const std::string flowID = event.run.flowID;
        const auto started = std::chrono::steady_clock::now();
        store.handleRunEvent(event, flowID);
        const auto ended = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(ended - started).count());
        ++recorded;
    }
    if (store.totalRuns() != runs + recorded) std::abort();
}
BENCHMARK(BM_RecordedRunAtLogSize)->Arg(1000)->Arg(10'000)->Arg(100'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
