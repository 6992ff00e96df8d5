// The dashboard's start: from constructing the store until its flows and audit entries are
// published, over 100 installed workflows (beside the built-in ones) and 10,000 recorded runs of 5
// steps each. The other benchmarks split that time into its parts: the three small documents, the
// audit log read, the workflow listing, the summaries, the audit entries and the first fill of the
// audit model. Everything lives in a temporary data root; secrets stay in memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>

#include <QCoreApplication>
#include <QEventLoop>

#include "core/audit/AuditLogStore.h"
#include "core/profile/ClientProfileStore.h"
#include "core/workflow/WorkflowRegistry.h"
#include "dashboard/presentation/FlowSummary.h"
#include "dashboard/presentation/PresentationContext.h"
#include "dashboard/presentation/RunHistory.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/DashboardStoreServices.h"
#include "environment/AppSettingsStore.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "support/DashboardTestServices.h"

#include "SeededHistory.h"

using namespace vantrel;

namespace {

constexpr int kRuns = 10'000;

// One data root and resources for the whole program: the store's test services over the
// application's own resources, with the real engine and the system's clock.
struct Fixture {
    Fixture() {
        environment.useApplicationResources();
        environment.realEngine = GenericScriptWorkflowService::makeDefault();
        history.installWorkflows(environment.dataRoot());
        AuditLogStore().save(history.auditLog(kRuns));
    }

    DashboardServices services() { return environment.services(); }
    const ResourceBundle& resources() const { return environment.resources; }

    bench::SeededHistory history;
    testing::DashboardTestEnvironment environment;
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
    const auto workflows = static_cast<std::size_t>(fixture().history.workflows);
    if (store.flows().size() < workflows || store.totalRuns() != kRuns) std::abort();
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
    for (auto _ : state) benchmark::DoNotOptimize(registry.availableEntries(fixture().resources()));
}
BENCHMARK(BM_Split_WorkflowListing)->Unit(benchmark::kMillisecond);

struct DerivedInputs {
    AuditLogDocument audit = AuditLogStore().load();
    WorkflowListing listing = WorkflowRegistry().availableEntries(fixture().resources());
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
