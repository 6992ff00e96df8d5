// Audit log store under contention: 8 processes append 500 runs each to one database at once,
// each through its own store, as the application's coordinator and other instances would. Reports
// the runs lost (appends that failed, and runs missing from the log afterwards), appends per
// second over the whole burst and the 99th-percentile latency of one append. The second case also
// kills one further appender with SIGKILL in the middle of its writing. In both, a reader loads the
// log during the burst and counts the runs it saw without all their steps.
#include "core/audit/AuditLogStore.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProcesses = 8;
constexpr int kAppendsEach = 500;
constexpr int kSteps = 5;

using bench::ScratchFolder;

AuditRun makeRun(const std::string& flowID, int index) {
    AuditRun run(UUID::random());
    run.flowID = flowID;
    run.flowName = "Receipts to folder";
    run.timestamp = "2026-03-01 09:30";
    run.trigger = "Schedule";
    run.status = index % 7 ? "Success" : "Failed";
    run.outputSummary = "Filed 12 receipts into 2026-02";
    run.minutesSaved = 15;
    run.llmCostUSD = 0.0123;
    run.durationSeconds = 42.5;
    for (int step = 0; step < kSteps; ++step) {
        std::string id = "step-" + std::to_string(step);
        run.stepTimings.push_back({id, "Step " + std::to_string(step), 0.25 * step});
        run.stepRecords.push_back({id, "Step " + std::to_string(step), R"({"query":"has:attachment"})",
                                   R"({"messages":[{"id":"18c1f2"}]})", std::nullopt});
    }
    return run;
}

// What one appender process sends back: its failures, then one latency per successful append.
struct AppenderReport {
    std::int64_t failures = 0;
    std::vector<std::int64_t> latenciesNanoseconds;
};

[[noreturn]] void appendInChild(const fs::path& database, const fs::path& legacy, int index, int writeFd) {
    AppenderReport report;
    AuditLogStore store(database, legacy);
    const std::string flow = "flow-" + std::to_string(index);
    for (int i = 0; i < kAppendsEach; ++i) {
        AuditRun run = makeRun(flow, i);
        auto started = Clock::now();
        try {
            store.append(run);
            report.latenciesNanoseconds.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count());
        } catch (const std::exception& error) {
            ++report.failures;
            fprintf(stderr, "appender %d: %s\n", index, error.what());
        }
    }
    std::vector<std::int64_t> message{report.failures};
    message.insert(message.end(), report.latenciesNanoseconds.begin(), report.latenciesNanoseconds.end());
    const char* bytes = reinterpret_cast<const char*>(message.data());
    std::size_t left = message.size() * sizeof(std::int64_t);
    while (left > 0) {
        ssize_t sent = ::write(writeFd, bytes, left);
        if (sent <= 0) _exit(2);
        bytes += sent;
        left -= static_cast<std::size_t>(sent);
    }
    _exit(0);
}

AppenderReport readReport(int readFd) {
    std::vector<std::int64_t> values;
    std::int64_t value = 0;
    while (::read(readFd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) values.push_back(value);
    AppenderReport report;
    if (values.empty()) {
        report.failures = kAppendsEach;  // the child died before reporting
        return report;
    }
    report.failures = values.front();
    report.latenciesNanoseconds.assign(values.begin() + 1, values.end());
    return report;
}

pid_t startAppender(const fs::path& database, const fs::path& legacy, int index, int& readFd) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        appendInChild(database, legacy, index, fds[1]);
    }
    ::close(fds[1]);
    readFd = fds[0];
    return pid;
}

void contendedAppends(benchmark::State& state, bool killOne) {
    double partialRunsSeen = 0, readerLoads = 0;
    double lost = 0, appendsPerSecond = 0, p99Milliseconds = 0, p50Milliseconds = 0, p90Milliseconds = 0, p95Milliseconds = 0, maxMilliseconds = 0;
    for (auto _ : state) {
        ScratchFolder folder;
        fs::path database = folder.path() / "vantrel.sqlite";
        fs::path legacy = folder.path() / "audit-log.json";
        AuditLogStore(database, legacy).load();  // the schema, made before the burst

        auto started = Clock::now();
        std::vector<pid_t> pids(kProcesses);
        std::vector<int> reads(kProcesses);
        for (int i = 0; i < kProcesses; ++i) pids[i] = startAppender(database, legacy, i, reads[i]);
        // A reader loads the log while the appenders write: every run it sees must have all its
        // steps. It reads until half the runs are in (with a ninth appender, until that one is
        // well into its writing, when it is killed).
        int victimRead = -1;
        pid_t victim = killOne ? startAppender(database, legacy, kProcesses, victimRead) : 0;
        {
            AuditLogStore watcher(database, legacy);
            const std::string victimFlow = "flow-" + std::to_string(kProcesses);
            while (true) {
                auto runs = watcher.load().runs;
                ++readerLoads;
                partialRunsSeen += std::count_if(runs.begin(), runs.end(), [](const AuditRun& run) {
                    return run.stepTimings.size() != kSteps || run.stepRecords.size() != kSteps;
                });
                const auto victimRuns = std::count_if(runs.begin(), runs.end(),
                                                      [&](const AuditRun& run) { return run.flowID == victimFlow; });
                if (killOne ? victimRuns >= 50 : runs.size() >= kProcesses * kAppendsEach / 2) break;
            }
        }
        if (killOne) {
            ::kill(victim, SIGKILL);
            ::waitpid(victim, nullptr, 0);
            ::close(victimRead);
        }

        std::vector<std::int64_t> latencies;
        std::int64_t failures = 0;
        for (int i = 0; i < kProcesses; ++i) {
            AppenderReport report = readReport(reads[i]);
            ::close(reads[i]);
            ::waitpid(pids[i], nullptr, 0);
            failures += report.failures;
            latencies.insert(latencies.end(), report.latenciesNanoseconds.begin(), report.latenciesNanoseconds.end());
        }
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();

        auto runs = AuditLogStore(database, legacy).load().runs;
        std::int64_t stored = std::count_if(runs.begin(), runs.end(), [](const AuditRun& run) {
            return run.flowID != "flow-" + std::to_string(kProcesses) && run.stepTimings.size() == kSteps &&
                   run.stepRecords.size() == kSteps;
        });
        lost = static_cast<double>(kProcesses * kAppendsEach - stored) + static_cast<double>(failures);
        appendsPerSecond = kProcesses * kAppendsEach / seconds;
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty()) {
            p99Milliseconds = latencies[latencies.size() * 99 / 100] / 1e6;
            p50Milliseconds = latencies[latencies.size() / 2] / 1e6;
            p90Milliseconds = latencies[latencies.size() * 90 / 100] / 1e6;
            p95Milliseconds = latencies[latencies.size() * 95 / 100] / 1e6;
            maxMilliseconds = latencies.back() / 1e6;
        }
    }
    state.counters["lost"] = lost;
    state.counters["partial_runs_seen"] = partialRunsSeen;
    state.counters["reader_loads"] = readerLoads;
    state.counters["appends_per_s"] = appendsPerSecond;
    state.counters["p50_ms"] = p50Milliseconds;
    state.counters["p90_ms"] = p90Milliseconds;
    state.counters["p95_ms"] = p95Milliseconds;
    state.counters["p99_ms"] = p99Milliseconds;
    state.counters["max_ms"] = maxMilliseconds;
}

void BM_EightProcessesAppendAtOnce(benchmark::State& state) { contendedAppends(state, false); }
void BM_EightProcessesAppendWhileANinthIsKilled(benchmark::State& state) { contendedAppends(state, true); }

}  // namespace

BENCHMARK(BM_EightProcessesAppendAtOnce)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EightProcessesAppendWhileANinthIsKilled)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
