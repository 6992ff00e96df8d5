// Run coordinator overhead: a finished run of 20 trivial built-in steps (output folders that are
// not created) from RunCoordinator::start until its complete session has reached the UI thread,
// which is after its "Success" audit run was stored, beside a bare AuditLogStore::append of the
// same run. The difference is what the coordinator, the engine and the UI hops add to storing the
// record. Goal: under 5 ms for the whole run.
//
// CoordinatorCostPerStep runs flows of 20, 100, 300 and 1,000 steps in turn, each beside a bare
// append of its record, and prints the time outside the append per step for each length, its
// ratio to the 20-step figure (flat means near 1), and what each step beyond the twentieth adds.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF
//   cmake --build build/bench --target RunCoordinatorBench
//   build/bench/bench/RunCoordinatorBench

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <vector>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/audit/AuditLogStore.h"
#include "core/base/FileSystem.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/RunCoordinator.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepDispatch.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

constexpr int kSteps = 20;
constexpr int kRuns = 300;
constexpr int kStepCounts[] = {20, 100, 300, 1000};
constexpr int kGrowthRounds = 10;

double processCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string flowIDFor(int steps) { return steps == kSteps ? "bench-v1" : "bench-" + std::to_string(steps) + "-v1"; }

// A UI thread of its own that runs the posted jobs in order, as the application's event loop does.
class ThreadUiDispatcher final : public UiDispatcher {
public:
    ThreadUiDispatcher() : thread_([this] { drain(); }) {}
    ~ThreadUiDispatcher() override {
        close();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

protected:
    void requestDrain() override {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        wake_.notify_one();
    }

private:
    void drain() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || pending_ > 0; });
            if (stopping_) return;
            --pending_;
            lock.unlock();
            runNextJob();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

struct Fixture {
    fs::path root;
    std::shared_ptr<AuditLogStore> auditStore;
    std::shared_ptr<ThreadUiDispatcher> ui = std::make_shared<ThreadUiDispatcher>();
    std::unique_ptr<RunCoordinator> coordinator;
    RunContext context;

    std::mutex mutex;
    std::condition_variable completed;
    int completeRuns = 0;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("VANTREL_APP_SUPPORT_ROOT", (root / "data").c_str(), 1);
        fs::create_directories(root / "out");
        for (int steps : kStepCounts) writeFlow(steps);

        const ResourceBundle bundle = ResourceBundle::at(root / "resources");
        auto clock = std::shared_ptr<const RuntimeClock>(&RuntimeClock::system(), [](const RuntimeClock*) {});
        auto loader = std::make_shared<const WorkflowLoader>();
        EngineServices services;
        services.loader = loader;
        services.bundle = bundle;
        services.clock = clock;
        auto engine = std::make_shared<const GenericScriptWorkflowService>(services,
                                                                           std::make_shared<const StepDispatch>());
        auditStore = std::make_shared<AuditLogStore>();
        coordinator = std::make_unique<RunCoordinator>(engine, std::make_shared<AuditLogStoreWriter>(auditStore),
                                                       std::make_shared<WorkflowLoaderDocuments>(loader), ui, clock,
                                                       bundle);
        context.appSettings = AppSettings::defaults();
        context.trigger = "Manual";
    }
    ~Fixture() {
        coordinator->shutdown();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void writeFlow(int steps) {
        const std::string id = flowIDFor(steps);
        const fs::path flow = root / "resources/Workflows" / id / "flow.yaml";
        fs::create_directories(flow.parent_path());
        // Every shipped and installed bundle has a manifest, which is what finding a workflow by
        // its id reads; without one each run would parse all four flows to learn their ids.
        std::ofstream(flow.parent_path() / "manifest.yaml")
            << "plugin:\n  id: " << id << "\n  version: 1.0.0\n  display_name: Bench\n  entrypoint: flow.yaml\n"
            << "  author: Bench\n  runtime_requirements: []\n  permissions: []\n  artifacts: []\n";
        std::ofstream yaml(flow);
        yaml << "flow:\n  id: " << id << "\n  name: Bench\n  version: 1.0.0\n  triggers:\n    - type: manual\n"
             << "  steps:\n";
        for (int step = 0; step < steps; ++step) {
            yaml << "    - id: out" << step << "\n      name: Output " << step
                 << "\n      type: filesystem-output-folder\n      config:\n        create: false\n"
                 << "        default_path: " << (root / "out").string() << "\n";
        }
    }

    RunEventHandler handler() {
        return [this](const RunEvent& event) {
            const auto* updated = std::get_if<SessionUpdatedEvent>(&event);
            if (!updated || updated->session.stage != RunStage::complete) return;
            std::lock_guard lock(mutex);
            ++completeRuns;
            completed.notify_all();
        };
    }

    void runOnce(int steps = kSteps) {
        int before;
        {
            std::lock_guard lock(mutex);
            before = completeRuns;
        }
        coordinator->start(flowIDFor(steps), context, handler());
        std::unique_lock lock(mutex);
        completed.wait(lock, [&] { return completeRuns > before; });
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void CoordinatorRun20Steps(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.runOnce();
}
BENCHMARK(CoordinatorRun20Steps)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareAuditAppend(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.auditStore->load().runs.empty()) f.runOnce();
    AuditRun run = f.auditStore->load().runs.back();  // the record of one finished run
    for (auto _ : state) {
        run.id = UUID::random();
        f.auditStore->append(run);
    }
}
BENCHMARK(BareAuditAppend)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in one loop, so load on a shared machine (the disk above all) falls on each alike.
void InterleavedCoordinatorVersusAppend(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = fixture();
    if (f.auditStore->load().runs.empty()) f.runOnce();
    AuditRun run = f.auditStore->load().runs.back();
    std::vector<double> coordinator, append, coordinatorCPU, appendCPU;
    for (auto _ : state) {
        const double c0 = processCPUMilliseconds();
        const auto t0 = Clock::now();
        f.runOnce();
        const auto t1 = Clock::now();
        const double c1 = processCPUMilliseconds();
        run.id = UUID::random();
        f.auditStore->append(run);
        const auto t2 = Clock::now();
        const double c2 = processCPUMilliseconds();
        coordinator.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        append.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        coordinatorCPU.push_back(c1 - c0);
        appendCPU.push_back(c2 - c1);
    }
    auto sorted = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values;
    };
    const std::vector<double> runs = sorted(coordinator), appends = sorted(append);
    state.counters["coordinator_ms"] = runs[runs.size() / 2];
    state.counters["coordinator_p10_ms"] = runs[runs.size() / 10];
    state.counters["coordinator_p90_ms"] = runs[runs.size() * 9 / 10];
    state.counters["append_ms"] = appends[appends.size() / 2];
    state.counters["ratio"] = runs[runs.size() / 2] / appends[appends.size() / 2];
    // CPU time of every thread of the process, which the scheduling delays of a busy machine
    // leave out.
    const std::vector<double> runsCPU = sorted(coordinatorCPU), appendsCPU = sorted(appendCPU);
    state.counters["coordinator_cpu_ms"] = runsCPU[runsCPU.size() / 2];
    state.counters["coordinator_cpu_p10_ms"] = runsCPU[runsCPU.size() / 10];
    state.counters["coordinator_cpu_p90_ms"] = runsCPU[runsCPU.size() * 9 / 10];
    state.counters["append_cpu_ms"] = appendsCPU[appendsCPU.size() / 2];
}
BENCHMARK(InterleavedCoordinatorVersusAppend)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

// Per step: (whole run - bare append of its record) / steps, for each flow length in every round.
void CoordinatorCostPerStep(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = fixture();
    std::map<int, AuditRun> records;
    for (int steps : kStepCounts) {
        f.runOnce(steps);
        records.emplace(steps, f.auditStore->load().runs.back());
    }
    std::map<int, std::vector<double>> perStep;  // microseconds
    std::map<int, std::vector<double>> outsideOf;  // whole runs, microseconds
    // CPU time of every thread of the process outside the append, which scheduling delays on a
    // busy machine leave out.
    std::map<int, std::vector<double>> cpuPerStep;  // microseconds
    auto cpuNow = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    };
    for (auto _ : state) {
        for (int steps : kStepCounts) {
            const double c0 = cpuNow();
            const auto t0 = Clock::now();
            f.runOnce(steps);
            const auto t1 = Clock::now();
            const double c1 = cpuNow();
            AuditRun& run = records.at(steps);
            run.id = UUID::random();
            f.auditStore->append(run);
            const auto t2 = Clock::now();
            const double c2 = cpuNow();
            cpuPerStep[steps].push_back(((c1 - c0) - (c2 - c1)) / steps);
            const double outside = std::chrono::duration<double, std::micro>((t1 - t0) - (t2 - t1)).count();
            perStep[steps].push_back(outside / steps);
            outsideOf[steps].push_back(outside);
        }
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double base = median(perStep.at(kSteps));
    for (int steps : kStepCounts) {
        const auto& values = perStep.at(steps);
        const std::string name = std::to_string(steps);
        state.counters["us_per_step_" + name] = median(values);
        state.counters["min_" + name] = *std::min_element(values.begin(), values.end());
        state.counters["max_" + name] = *std::max_element(values.begin(), values.end());
        state.counters["ratio_" + name] = median(values) / base;
        state.counters["cpu_us_per_step_" + name] = median(cpuPerStep.at(steps));
        state.counters["cpu_ratio_" + name] = median(cpuPerStep.at(steps)) / median(cpuPerStep.at(kSteps));
        // What each step beyond the first 20 adds: the per-run costs drop out.
        if (steps != kSteps) {
            state.counters["added_us_per_step_" + name] =
                (median(outsideOf.at(steps)) - median(outsideOf.at(kSteps))) / (steps - kSteps);
        }
    }
}
BENCHMARK(CoordinatorCostPerStep)->Iterations(kGrowthRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
