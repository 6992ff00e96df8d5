// The run figures of a full rebuild of the dashboard: the audit log ordered and grouped once, the
// statistics of every workflow, and the audit log page's entries. 100 workflows share the runs;
// each run has 5 steps. The argument is the number of runs, so the complexity fit shows whether
// the rebuild stays linear (up to the one sort) in the size of the log.
#include "dashboard/presentation/RunHistory.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "SeededHistory.h"

using namespace vantrel;

namespace {

// 100 workflows of 5 steps each, named "workflow-<i>-v1".
const bench::SeededHistory kHistory{.seed = 42, .idPrefix = "workflow", .namePrefix = "Workflow"};

void BM_RebuildRunFigures(benchmark::State& state) {
    const AuditLogDocument document = kHistory.auditLog(static_cast<int>(state.range(0)));
    std::vector<std::string> ids;
    for (int i = 0; i < kHistory.workflows; ++i) ids.push_back(kHistory.workflowID(i));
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
    const AuditLogDocument document = kHistory.auditLog(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(RunHistory(document));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GroupRuns)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
