// Run coordinator overhead: a finished run of 20 trivial built-in steps (output folders that are
// not created) from RunCoordinator::start until its complete session has reached the UI thread,
// which is after its "Success" audit run was stored, beside a bare AuditLogStore::append of the
// same run. The difference is what the coordinator, the engine and one UI hop per event add to
// storing the record. Goal: under 20 ms for the whole run.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF
//   cmake --build build/bench --target RunCoordinatorBench
//   build/bench/bench/RunCoordinatorBench

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/AuditLogStore.h"
#include "core/FileSystem.h"
#include "core/WorkflowLoader.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/RunCoordinator.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepDispatch.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

constexpr int kSteps = 20;
constexpr int kRuns = 300;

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
        const fs::path flow = root / "resources/Workflows/bench-v1/flow.yaml";
        fs::create_directories(flow.parent_path());
        std::ofstream yaml(flow);
        yaml << "flow:\n  id: bench-v1\n  name: Bench\n  version: 1.0.0\n  triggers:\n    - type: manual\n  steps:\n";
        for (int step = 0; step < kSteps; ++step) {
            yaml << "    - id: out" << step << "\n      name: Output " << step
                 << "\n      type: filesystem-output-folder\n      config:\n        create: false\n"
                 << "        default_path: " << (root / "out").string() << "\n";
        }
        yaml.close();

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

    RunEventHandler handler() {
        return [this](const RunEvent& event) {
            const auto* updated = std::get_if<SessionUpdatedEvent>(&event);
            if (!updated || updated->session.stage != RunStage::complete) return;
            std::lock_guard lock(mutex);
            ++completeRuns;
            completed.notify_all();
        };
    }

    void runOnce() {
        int before;
        {
            std::lock_guard lock(mutex);
            before = completeRuns;
        }
        coordinator->start("bench-v1", context, handler());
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
    double coordinator = 0, append = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        f.runOnce();
        const auto t1 = Clock::now();
        run.id = UUID::random();
        f.auditStore->append(run);
        const auto t2 = Clock::now();
        coordinator += std::chrono::duration<double, std::milli>(t1 - t0).count();
        append += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["coordinator_ms"] = coordinator / runs;
    state.counters["append_ms"] = append / runs;
}
BENCHMARK(InterleavedCoordinatorVersusAppend)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
