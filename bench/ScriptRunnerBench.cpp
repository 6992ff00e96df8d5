// Script runner overhead: 200 runs of a trivial Python script block through DefaultScriptRunner,
// beside 200 bare `python3 -c pass` spawns. Runs against a temporary data root whose managed
// Python is a link to the system's /usr/bin/python3.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON
//   cmake --build build/bench --target ScriptRunnerBench && build/bench/bench/ScriptRunnerBench

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/base/AppSupportPaths.h"
#include "core/scripts/ChildProcess.h"
#include "core/scripts/DefaultScriptRunner.h"
#include "core/scripts/ScriptEnvelopes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

constexpr int kRuns = 200;
const char* const kPython = "/usr/bin/python3";

// A data root and a resources folder of our own, made once for the whole program.
struct Fixture {
    fs::path root;
    fs::path resources;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("VANTREL_APP_SUPPORT_ROOT", (root / "data").c_str(), 1);
        fs::path bin = root / "data/managed-runtimes/python/3.10.20+20260414/python/bin";
        fs::create_directories(bin);
        fs::create_symlink(kPython, bin / "python3");
        resources = root / "resources";
        fs::create_directories(resources / "Workflows/bench/scripts");
        std::ofstream(resources / "Workflows/bench/scripts/pass.py") << "pass\n";
        std::ofstream(resources / "Workflows/bench/scripts/echo.py")
            << "import json, sys\nenvelope = json.load(sys.stdin)\n"
               "json.dump({'outputs': {'count': len(envelope['inputs'])}}, sys.stdout)\n";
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

DefaultScriptRunner makeRunner() {
    DefaultScriptRunner::Options options;
    options.companionDirectory = std::nullopt;
    return DefaultScriptRunner(ResourceBundle::at(fixture().resources), options);
}

void BareSpawnPythonPass(benchmark::State& state) {
    char* argv[] = {const_cast<char*>(kPython), const_cast<char*>("-c"), const_cast<char*>("pass"), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, kPython, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(BareSpawnPythonPass)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void ChildProcessPythonPass(benchmark::State& state) {
    ChildProcessOptions options;
    options.executable = kPython;
    options.arguments = {"-c", "pass"};
    options.environment = ChildProcess::currentEnvironment();
    for (auto _ : state) benchmark::DoNotOptimize(ChildProcess::run(options));
}
BENCHMARK(ChildProcessPythonPass)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void RunnerTrivialScript(benchmark::State& state) {
    auto runner = makeRunner();
    ScriptInvocation invocation;
    invocation.workflowID = "bench";
    invocation.spec = ScriptSpec{ScriptRuntime::python, "scripts/pass.py", 30};
    for (auto _ : state) benchmark::DoNotOptimize(runner.run(invocation));
}
BENCHMARK(RunnerTrivialScript)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void RunnerTrivialScriptBlockThroughEnvelopes(benchmark::State& state) {
    auto runner = makeRunner();
    ScriptBlockInputEnvelope envelope;
    envelope.inputs = {{"a", WorkflowValue::integer(1)}};
    envelope.context = ScriptBlockExecutionContext{"bench", "Bench", "s", "bench.echo", "1.0.0", "/b", "/s", {}};
    for (auto _ : state) {
        ScriptInvocation invocation;
        invocation.workflowID = "bench";
        invocation.spec = ScriptSpec{ScriptRuntime::python, "scripts/echo.py", 30};
        invocation.inputJSON = encodeJSON(envelope);
        auto output = decodeScriptBlockOutputEnvelope(runner.run(invocation).standardOutput);
        benchmark::DoNotOptimize(output);
    }
}
BENCHMARK(RunnerTrivialScriptBlockThroughEnvelopes)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// The same script block run bare: what Python itself costs for the JSON work.
void BareSpawnPythonEnvelopeWork(benchmark::State& state) {
    std::string code = "import json, sys; json.dump({'outputs': {'count': len(json.loads('{\"a\": 1}'))}}, sys.stdout)";
    char* argv[] = {const_cast<char*>(kPython), const_cast<char*>("-c"), code.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, kPython, &actions, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BareSpawnPythonEnvelopeWork)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// Alternates three ways of starting Python in one loop, so load on a shared machine falls on all
// alike, and reports the mean wall time of each: the bare spawn of `python3 -c pass`, the same
// command line the runner builds (linked interpreter, script path, environment) started through
// ChildProcess, and the runner itself. runner - same_command is what the runner adds (lookups,
// environment, envelope); same_command - bare is Python's own cost of a script file over -c.
void InterleavedRunnerVersusBareSpawn(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto runner = makeRunner();
    ScriptBlockInputEnvelope envelope;
    envelope.context = ScriptBlockExecutionContext{"bench", "Bench", "s", "bench.pass", "1.0.0", "/b", "/s", {}};
    ScriptInvocation invocation;
    invocation.workflowID = "bench";
    invocation.spec = ScriptSpec{ScriptRuntime::python, "scripts/pass.py", 30};
    invocation.inputJSON = encodeJSON(envelope);

    ChildProcessOptions sameCommand;
    sameCommand.executable = fixture().root / "data/managed-runtimes/python/3.10.20+20260414/python/bin/python3";
    sameCommand.arguments = {(fixture().resources / "Workflows/bench/scripts/pass.py").string()};
    sameCommand.environment = ChildProcess::currentEnvironment();
    sameCommand.environment["PYTHONUNBUFFERED"] = "1";

    char* argv[] = {const_cast<char*>(kPython), const_cast<char*>("-c"), const_cast<char*>("pass"), nullptr};
    double bare = 0, same = 0, viaRunner = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, kPython, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(ChildProcess::run(sameCommand, invocation.inputJSON));
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(runner.run(invocation));
        auto t3 = Clock::now();
        bare += std::chrono::duration<double, std::milli>(t1 - t0).count();
        same += std::chrono::duration<double, std::milli>(t2 - t1).count();
        viaRunner += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare / runs;
    state.counters["same_command_ms"] = same / runs;
    state.counters["runner_ms"] = viaRunner / runs;
    state.counters["overhead_ms"] = (viaRunner - bare) / runs;
    state.counters["runner_only_ms"] = (viaRunner - same) / runs;
}
BENCHMARK(InterleavedRunnerVersusBareSpawn)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
