// The dashboard store as the recorded log grows: bootstrap time and resident memory with 100
// installed workflows and 0, 1,000, 10,000 and 100,000 recorded runs of 5 steps each, and the GUI-
// thread time of one finished run arriving. The empty log is the baseline of each figure. Every
// size lives in its own temporary data root; secrets stay in memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "core/audit/AuditLogStore.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/DashboardStoreServices.h"
#include "runtime/CoordinatorContracts.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "support/DashboardTestServices.h"

#include "SeededHistory.h"

using namespace vantrel;

namespace {

const bench::SeededHistory kHistory;

// One data root per size of the log, made once for the whole program: the store's test services
// over the application's own resources, with the real engine and the system's clock.
struct Fixture {
    explicit Fixture(int runs) {
        environment.useApplicationResources();
        environment.realEngine = GenericScriptWorkflowService::makeDefault();
        select();
        kHistory.installWorkflows(environment.dataRoot());
        AuditLogStore().save(kHistory.auditLog(runs));
    }
    // Points the data root at this size's folder.
    void select() const { setenv("VANTREL_APP_SUPPORT_ROOT", environment.dataRoot().c_str(), 1); }
    DashboardServices services() { return environment.services(); }

    testing::DashboardTestEnvironment environment;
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
    if (store.flows().size() < static_cast<std::size_t>(kHistory.workflows) || store.totalRuns() != runs) std::abort();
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
        run.flowID = kHistory.workflowID(recorded % kHistory.workflows);
        run.flowName = "Installed";
        run.timestamp = "2026-12-31 23:59";
        run.trigger = "Manual";
        run.status = "Success";
        run.outputSummary = "Filed 12 receipts";
        run.minutesSaved = 15;
        run.llmCostUSD = 0.0123;
        run.durationSeconds = 42.5;
        for (int s = 0; s < kHistory.stepsPerRun; ++s) run.stepTimings.push_back(AuditStepTiming{"step", "Step", 1.25});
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
