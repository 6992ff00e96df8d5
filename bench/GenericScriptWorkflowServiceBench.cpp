// Run engine overhead: 20-step workflows through GenericScriptWorkflowService::run with a trivial
// step dispatch (each step builds a one-output built-in result), beside the same dispatch called
// 20 times directly. The difference, per step, is what the engine adds: loading and checking the
// workflow document, the staging folder, progress reports, bookkeeping, audit records and the
// summary. Goal: under 0.5 ms a step.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF
//   cmake --build build/bench --target GenericScriptWorkflowServiceBench
//   build/bench/bench/GenericScriptWorkflowServiceBench

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepInputs.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

constexpr int kSteps = 20;
constexpr int kRuns = 500;

class TrivialDispatch final : public StepDispatching {
public:
    GenericScriptStepRunResult runWorkflowStep(const WorkflowStepRequest& request, std::stop_token) const override {
        const RuntimeClock& clock = *request.services.clock;
        return nativeStepResult({}, {{"step", WorkflowValue::string(request.step.id)}}, clock.steadyNow(), clock);
    }
};

// A data root and a resources folder of our own, made once for the whole program.
struct Fixture {
    fs::path root;
    std::shared_ptr<const StepDispatching> dispatch = std::make_shared<TrivialDispatch>();
    std::unique_ptr<GenericScriptWorkflowService> engine;
    WorkflowDocument document;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("VANTREL_APP_SUPPORT_ROOT", (root / "data").c_str(), 1);
        const fs::path flow = root / "resources/Workflows/bench-v1/flow.yaml";
        fs::create_directories(flow.parent_path());
        std::ofstream yaml(flow);
        yaml << "flow:\n  id: bench-v1\n  name: Bench\n  version: 1.0.0\n  triggers:\n    - type: manual\n  steps:\n";
        for (int step = 0; step < kSteps; ++step) {
            yaml << "    - id: step" << step << "\n      name: Step " << step << "\n      type: context-prepare\n"
                 << "      inputs:\n        earlier: \"{{ steps.step" << (step > 0 ? step - 1 : 0) << ".outputs }}\"\n";
        }
        yaml.close();

        EngineServices services;
        services.loader = std::make_shared<const WorkflowLoader>();
        services.bundle = ResourceBundle::at(root / "resources");
        services.clock = std::shared_ptr<const RuntimeClock>(&RuntimeClock::system(), [](const RuntimeClock*) {});
        engine = std::make_unique<GenericScriptWorkflowService>(services, dispatch);
        document = services.loader->loadWorkflow(flow);
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The handler alone: the 20 steps' dispatch calls with the bookkeeping a caller must do anyway.
void dispatchAlone(const Fixture& f) {
    static const AppSettings settings = AppSettings::defaults();
    static const ClientProfileDocument profile;
    static const EnvironmentOverrides overrides;
    static const BlockResolutionsByStep resolutions;
    static const WorkflowBundleReference reference("bench-v1", "1.0.0", WorkflowSourceKind::bundled, f.root, std::nullopt,
                                                   true);
    static const fs::path staging = f.root;
    PreviousOutputsByStep previous;
    StepOutputsByStep outputs;
    for (const FlowStep& step : f.document.flow.steps) {
        const WorkflowStepRequest request{f.document.flow, reference, resolutions, step,     previous, outputs,
                                          settings,        profile,   overrides,   staging, f.engine->services()};
        GenericScriptStepRunResult result = f.dispatch->runWorkflowStep(request, {});
        previous[step.id] = result.previousOutput;
        outputs[step.id] = std::move(result.outputs);
    }
    benchmark::DoNotOptimize(outputs);
}

void engineRun(const Fixture& f) {
    static const AppSettings settings = AppSettings::defaults();
    static const ClientProfileDocument profile;
    int reports = 0;
    auto result = f.engine->run("bench-v1", settings, profile, {}, [&](const GenericScriptWorkflowProgress&) { ++reports; });
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(reports);
}

void HandlerAlone20Steps(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) dispatchAlone(f);
}
BENCHMARK(HandlerAlone20Steps)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void EngineRun20Steps(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) engineRun(f);
}
BENCHMARK(EngineRun20Steps)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// Both in one loop, so load on a shared machine falls on each alike; reports the engine's own
// cost per step.
void InterleavedEngineVersusHandler(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Fixture& f = fixture();
    double handler = 0, engine = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dispatchAlone(f);
        const auto t1 = Clock::now();
        engineRun(f);
        const auto t2 = Clock::now();
        handler += std::chrono::duration<double, std::milli>(t1 - t0).count();
        engine += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["handler_ms"] = handler / runs;
    state.counters["engine_ms"] = engine / runs;
    state.counters["overhead_ms_per_step"] = (engine - handler) / runs / kSteps;
}
BENCHMARK(InterleavedEngineVersusHandler)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
