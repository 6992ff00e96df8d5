// The coordinator's contract as the real engine fulfils it: the two halves of an approval run,
// and a run cancelled while its script sleeps.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeStepDispatch.h"
#include "core/audit/AuditLogStore.h"
#include "core/scripts/DefaultScriptRunner.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/ManualClock.h"
#include "runtime/RunCoordinator.h"
#include "runtime/StepDispatch.h"
#include "support/TempDir.h"
#include "support/TestUiDispatcher.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantrel::testing::FakeStepDispatch;

// The ID serves as folder name, flow ID and flow name alike. The steps text is pasted in unchanged
// below "steps:", so callers must indent it as YAML list items. The 9 minutes come back as
// minutesSaved in the audit run.
void writeWorkflow(const fs::path& resources, const std::string& id, const std::string& steps) {
    vantrel::testing::writeFile(resources / "Workflows" / id / "flow.yaml",
                                "flow:\n  id: " + id + "\n  name: " + id +
                                    "\n  version: 1.0.0\n  roi:\n    replaces_manual_minutes_per_run: 9\n"
                                    "  triggers:\n    - type: manual\n  steps:\n" +
                                    steps);
}

// The system clock is handed out by reference and is not the pointer's to free, so the deleter
// does nothing.
std::shared_ptr<const RuntimeClock> systemClock() {
    return std::shared_ptr<const RuntimeClock>(&RuntimeClock::system(), [](const RuntimeClock*) {});
}

TEST(RunCoordinatorEngineTest, ThePausedRunAndItsFilingCarryTheWholeRun) {
    vantrel::testing::ScopedDataRoot root;
    vantrel::testing::TempDir resources;
    writeWorkflow(resources.path(), "gate-v1",
                  "    - id: search\n      name: Search\n      type: gmail-search\n"
                  "    - id: review\n      name: Review\n      type: batch-approval\n"
                  "    - id: file\n      name: File\n      type: native-file-write\n");
    auto clock = std::make_shared<ManualClock>();
    auto dispatch = std::make_shared<FakeStepDispatch>();
    // This is the cost before the gate. The file step adds 0.05 after it, as a string with blanks
    // around the number, so the expected 0.25 needs both halves and both forms to be counted.
    dispatch->returns("search", FakeStepDispatch::resultWithOutputs({{"llm_cost_usd", WorkflowValue::number(0.2)}}));
    ClientProfileDocument startProfile;
    startProfile.clientProfile.clientName = "Acme";
    std::vector<ApprovalProposal> filed;
    std::string filingProfile;
    dispatch->runs("file", [&](const WorkflowStepRequest& request) {
        // The approved rows reach later steps as the gate step's own output, approved_table.
        // Reading them back from JSON here shows what a filing step would receive.
        filed = approvalProposalsFromJSON(request.stepOutputs.at("review").at("approved_table").toJSON());
        filingProfile = request.clientProfile.clientProfile.clientName;
        // Only this call moves the manual clock, so the finished run must last exactly 40 seconds.
        clock->advance(40s);
        return FakeStepDispatch::resultWithOutputs({{"llm_cost_usd", WorkflowValue::string(" 0.05 ")}});
    });
    EngineServices services;
    services.loader = std::make_shared<const WorkflowLoader>();
    services.bundle = ResourceBundle::at(resources.path());
    services.clock = clock;
    const GenericScriptWorkflowService engine(services, dispatch);
    const GenericScriptWorkflowRunning& running = engine;

    const PreparedApprovalWorkflowRun prepared =
        running.prepareApprovalRun("gate-v1", AppSettings::defaults(), startProfile, "Schedule", {}, {}, {});
    EXPECT_EQ(prepared.approvalStepID, "review");
    // The index counts from zero: search is 0 and review is 1. Only search has ended at this
    // point, which is why there is a single timing below.
    EXPECT_EQ(prepared.approvalStepIndex, 1u);
    EXPECT_EQ(prepared.trigger, "Schedule");
    EXPECT_DOUBLE_EQ(prepared.llmCostUSD, 0.2);
    EXPECT_EQ(prepared.stepTimings.size(), 1u);
    EXPECT_EQ(prepared.clientProfile, startProfile);
    EXPECT_TRUE(fs::is_directory(prepared.checkpoint.stagingDirectory)) << "kept for the second half";

    // The row is built by hand, because the search result carries no proposals. It must come
    // through the filing step's JSON equal in every field.
    ApprovalProposal row;
    row.index = 1;
    row.originalName = "a.pdf";
    row.proposedName = "2026-01-03_acme.pdf";
    const FinalizedWorkflowRun finalized =
        running.finalizeApprovalRun(prepared, {row}, AppSettings::defaults(), {}, {}, {});
    EXPECT_EQ(filed, std::vector<ApprovalProposal>{row});
    EXPECT_EQ(filingProfile, "Acme") << "the second half runs with the profile the run started with";

    const AuditRun& run = finalized.auditRun;
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.trigger, "Schedule");
    EXPECT_EQ(run.minutesSaved, 9);
    EXPECT_DOUBLE_EQ(run.llmCostUSD, 0.25) << "both sides of the gate";
    EXPECT_DOUBLE_EQ(run.durationSeconds, 40);
    // The timing from before the gate, the gate's own and the filing step's, in workflow order, so
    // review is at index 1.
    ASSERT_EQ(run.stepTimings.size(), 3u);
    EXPECT_EQ(run.stepTimings[1].stepID, "review");
}

TEST(RunCoordinatorEngineTest, CancellingARunEndsItsSleepingScriptAndLeavesNoRecord) {
    vantrel::testing::ScopedDataRoot root;
    vantrel::testing::TempDir resources;
    vantrel::testing::TempDir temp;
    writeWorkflow(resources.path(), "sleepy-v1",
                  "    - id: nap\n      name: Nap\n      type: script-run\n      config:\n        runtime: python\n"
                  "        entrypoint: nap.py\n");
    // The script reads its input to the end, then opens the FIFO, which blocks until the test
    // opens the other end. Its process ID therefore arrives when only the long sleep is left, and
    // the cancel hits a script that is really running.
    vantrel::testing::writeFile(resources.path() / "Workflows/sleepy-v1/nap.py",
                                "import os, sys, time\n"
                                "sys.stdin.read()\n"
                                "with open(os.environ['VANTREL_TEST_PID_FIFO'], 'w') as fifo:\n"
                                "    fifo.write(str(os.getpid()))\n"
                                "time.sleep(600)\n");
    const fs::path fifo = temp / "pid.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const ResourceBundle bundle = ResourceBundle::at(resources.path());
    DefaultScriptRunner::Options options;
    // Ignores the requested runtime and the bundle, so the machine running the test needs a Python
    // at this path.
    options.runtimeURLProvider = [](ScriptRuntime, const ResourceBundle&) { return fs::path("/usr/bin/python3"); };
    options.terminateGrace = 300ms;
    auto loader = std::make_shared<const WorkflowLoader>();
    EngineServices services;
    services.loader = loader;
    services.runner = std::make_shared<const DefaultScriptRunner>(bundle, options);
    services.dependencyInstaller = std::make_shared<ScriptDependencyInstaller>();
    services.bundle = bundle;
    services.routeResolver = std::make_shared<const LLMRouteResolver>(*loader, bundle);
    services.clock = systemClock();
    auto engine = std::make_shared<const GenericScriptWorkflowService>(services, std::make_shared<const StepDispatch>());
    auto auditStore = std::make_shared<AuditLogStore>();
    auto ui = std::make_shared<vantrel::testing::TestUiDispatcher>();
    RunCoordinator coordinator(engine, std::make_shared<AuditLogStoreWriter>(auditStore),
                               std::make_shared<WorkflowLoaderDocuments>(loader), ui, systemClock(), bundle);

    RunContext context;
    context.appSettings = AppSettings::defaults();
    context.trigger = "Manual";
    // The script finds the FIFO through this override. Without it the script would fail on the
    // missing variable, and the test would stay blocked opening its own end.
    context.environmentOverrides = {{"VANTREL_TEST_PID_FIFO", fifo.string()}};
    coordinator.start("sleepy-v1", context, ui->recordingHandler("sleepy-v1"));

    pid_t child = 0;
    {
        std::ifstream reader(fifo);  // opens once the script opens its end
        // The script writes no newline, so the number is complete once it closes its end.
        reader >> child;
    }
    // If nothing was read, child would be 0, and kill with 0 addresses the test's own process
    // group, which exists. The check below would then say nothing about the script.
    ASSERT_GT(child, 0);
    // Cancel comes first, so the run ends as cancelled. Shutdown then waits for its task, and the
    // checks below depend on that.
    coordinator.cancel("sleepy-v1");
    coordinator.shutdown();

    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still exists, so ESRCH shows that it was reaped as well.
    EXPECT_EQ(kill(child, 0), -1) << "the script was ended and reaped";
    EXPECT_EQ(errno, ESRCH);
    // One update from the start and one from the step's running report. The cancel is the last
    // event: no failure, record or completion follows.
    EXPECT_EQ(ui->eventsOf("sleepy-v1"),
              (std::vector<std::string>{"sessionUpdated(running)", "sessionUpdated(running)", "cancelled"}));
    EXPECT_TRUE(auditStore->load().runs.empty());
    const fs::path staging = root.path() / "staging/generic/sleepy-v1";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging)) << "the stopped run's staging folder is gone";
}

}  // namespace
}  // namespace vantrel
