// Filing many approved rows of one name into a folder: each row after the first takes the next
// free " (n)" suffix. The time per row should stay flat as the number of rows grows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/steps/FileWriteStep.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

fs::path freshFolder() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-filing-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

void BM_FileRowsOfOneName(benchmark::State& state) {
    const auto rows = static_cast<std::int64_t>(state.range(0));
    const fs::path root = freshFolder();
    const fs::path staged = root / "staged.pdf";
    std::ofstream(staged) << "%PDF-1.4 receipt";
    const std::vector<DownloadedFileRow> stagedFiles{{1, "Shop", "receipt.pdf", staged.string()}};
    std::vector<ApprovalProposal> approved(static_cast<std::size_t>(rows));
    for (ApprovalProposal& proposal : approved) {
        proposal.index = 1;
        proposal.proposedName = "2024-05 Shop receipt.pdf";
        proposal.originalName = "receipt.pdf";
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = root / ("target-" + std::to_string(round++));
        fs::create_directories(target);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fileApprovedAttachments(approved, stagedFiles, target));
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    fs::remove_all(root);
}
BENCHMARK(BM_FileRowsOfOneName)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(3);

}  // namespace
