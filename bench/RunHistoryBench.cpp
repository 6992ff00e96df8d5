// The run figures of a full rebuild of the dashboard: the audit log ordered and grouped once, the
// statistics of every workflow, and the audit log page's entries. 100 workflows share the runs;
// each run has 5 steps. The argument is the number of runs, so the complexity fit shows whether
// the rebuild stays linear (up to the one sort) in the size of the log.
#include "dashboard/presentation/RunHistory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

constexpr int kWorkflows = 100;
constexpr int kSteps = 5;

std::string workflowID(int index) { return "workflow-" + std::to_string(index) + "-v1"; }

AuditLogDocument makeDocument(int runs) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> workflow(0, kWorkflows - 1), day(1, 28), minute(0, 59), status(0, 9);
    AuditLogDocument document;
    document.runs.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        AuditRun run(UUID::random());
        const int flow = workflow(random);
        run.flowID = workflowID(flow);
        run.flowName = "Workflow " + std::to_string(flow);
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
            run.stepRecords.push_back(AuditStepRecord{id, "Step " + std::to_string(s), R"({"query":"x"})",
                                                      R"({"count":12})", std::nullopt});
        }
        document.runs.push_back(std::move(run));
    }
    return document;
}

void BM_RebuildRunFigures(benchmark::State& state) {
    const AuditLogDocument document = makeDocument(static_cast<int>(state.range(0)));
    std::vector<std::string> ids;
    for (int i = 0; i < kWorkflows; ++i) ids.push_back(workflowID(i));
    for (auto _ : state) {
        const RunHistory history(document);
        for (const auto& id : ids) benchmark::DoNotOptimize(runStats(history, id));
        benchmark::DoNotOptimize(auditEntries(history));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RebuildRunFigures)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Complexity();

// The grouping alone: ordering and bucketing without building any presentation record.
void BM_GroupRuns(benchmark::State& state) {
    const AuditLogDocument document = makeDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(RunHistory(document));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GroupRuns)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
