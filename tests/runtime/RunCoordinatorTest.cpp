/*
 * Checks the coordinator's events, sessions, audit runs and staging folders against a scripted
 * engine, audit writer and loader. The fixture gives the engine default behaviour, which a test
 * replaces before it starts a flow. Engine work runs apart from the test's own thread, so tests
 * wait for a total number of events, or for a signal set inside an engine call, before they look
 * at results. Where the end of a task itself matters they call shutdown, which waits for it.
 */
#include "runtime/RunCoordinator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CoordinatorFakes.h"
#include "runtime/ManualClock.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"
#include "support/TestUiDispatcher.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeAuditWriter;
using testing::FakeRunEngine;
using testing::FakeWorkflowLoader;
using testing::Signal;
using testing::TestUiDispatcher;
using Events = std::vector<std::string>;
using Progress = GenericScriptWorkflowProgressHandler;

constexpr auto running = GenericScriptWorkflowProgressState::running;
constexpr auto finished = GenericScriptWorkflowProgressState::finished;

// The texts that describe gives for events, with the session's stage or the run's status in
// brackets. A run waiting at its gate still reads as running; approval appears only once an
// advance has opened the table.
const std::string kUpdatedRunning = "sessionUpdated(running)";
const std::string kUpdatedApproval = "sessionUpdated(approval)";
const std::string kUpdatedFiling = "sessionUpdated(filing)";
const std::string kUpdatedFailed = "sessionUpdated(failed)";
const std::string kUpdatedComplete = "sessionUpdated(complete)";
const std::string kRecordedSuccess = "auditRunRecorded(Success)";
const std::string kRecordedFailed = "auditRunRecorded(Failed)";
const std::string kRecordedRejected = "auditRunRecorded(Rejected)";
const std::string kFailed = "failed(failed)";
const std::string kCancelled = "cancelled";
// Built from the error type itself, so session messages are compared with its real what() text and
// not with a copy of it.
const std::string kAuditRefusal = AuditLogStoreError("database is locked", 5).what();

FlowStep step(std::string id, std::string name, std::string type) {
    // FlowStep is filled by position: a field added or moved in the struct shifts these values
    // without necessarily failing to compile.
    return FlowStep{std::move(id), std::move(name), std::nullopt, std::move(type), std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt};
}

FlowDefinition flow(std::string id, std::string name, std::vector<FlowStep> steps,
                    std::optional<std::int64_t> minutes = std::nullopt) {
    FlowDefinition definition;
    definition.id = std::move(id);
    definition.name = std::move(name);
    definition.version = "1.0.0";
    definition.steps = std::move(steps);
    // Without minutes the flow has no roi at all, which differs from an roi of zero.
    if (minutes) definition.roi = ROIConfiguration{minutes, std::nullopt};
    return definition;
}

const FlowDefinition kPlain = flow("plain-v1", "Plain Flow",
                                   {step("prepare", "Prepare", "context-prepare"), step("write", "Write", "script-run")}, 7);
// The approval step sits in the middle, so search belongs to the engine's prepare call and file,
// index 2 of 3, to its finalize call.
const FlowDefinition kGate = flow("gate-v1", "Gate Flow",
                                  {step("search", "Search mail", "gmail-search"),
                                   step("review", "Review names", "batch-approval"),
                                   step("file", "File receipts", "native-file-write")},
                                  12);
// Loads without error but is refused at the start, because its only step is of a type the runner
// does not handle.
const FlowDefinition kOdd = flow("odd-v1", "Odd Flow", {step("shell", "Shell", "shell-run")});

// The original name follows from the index: proposal(2, ...) gets "attachment-2.pdf". Selection is
// left at the row's default.
ApprovalProposal proposal(std::int64_t index, std::string name) {
    ApprovalProposal row;
    row.index = index;
    row.originalName = "attachment-" + std::to_string(index) + ".pdf";
    row.proposedName = std::move(name);
    return row;
}

class RunCoordinatorTest : public ::testing::Test {
protected:
    // The coordinator already exists here, built by the member initialisers. Setting the engine's
    // behaviour afterwards works because no run has started. The handlers capture the fixture, so
    // tasks must have ended before it is destroyed.
    RunCoordinatorTest() {
        loader_->add(kPlain);
        loader_->add(kGate);
        loader_->add(kOdd);
        // Two reports, each drawn on its own, so a default run shows three running updates: the
        // start's and these two.
        engine_->onRun = [this](const std::string&, int, const Progress& progress, std::stop_token) {
            report(progress, {"prepare", running, 0, 2, std::nullopt});
            report(progress, {"prepare", finished, 0, 2, 1.25});
            return plainResult();
        };
        // With the start before them and the waiting gate after them, these two reports give the
        // four running updates that the approval tests wait for.
        engine_->onPrepare = [this](const std::string&, const std::string& trigger, int, const Progress& progress,
                                    std::stop_token) {
            report(progress, {"search", running, 0, 3, std::nullopt});
            report(progress, {"search", finished, 0, 3, 1.5});
            return pausedRun(trigger);
        };
        engine_->onFinalize = [this](const PreparedApprovalWorkflowRun& prepared,
                                     const std::vector<ApprovalProposal>& approved, const Progress& progress,
                                     std::stop_token) {
            report(progress, {"file", running, 2, 3, std::nullopt});  // a filing session shows none of these
            report(progress, {"file", finished, 2, 3, 0.5});
            return finalized(prepared, approved);
        };
    }

    void TearDown() override {
        // Ends tasks that still use the fixture through their captured this. Several tests have
        // shut the coordinator down already, so a second shutdown has to be accepted.
        coordinator_->shutdown();
        EXPECT_TRUE(ui_->allEventsOnUiThread());
    }

    RunContext context(std::string trigger = "Manual") const {
        RunContext context;
        context.appSettings = AppSettings::defaults();
        // The base for the session's total: a plain run that saves 7 minutes must show 107, and a
        // refused start stays at 100.
        context.totalMinutesSaved = 100;
        context.trigger = std::move(trigger);
        return context;
    }

    void start(const std::string& flowID, const std::string& trigger = "Manual",
               RunEventHandler onEvent = {}) {
        coordinator_->start(flowID, context(trigger), ui_->recordingHandler(flowID, std::move(onEvent)));
    }
    void advance(const std::string& flowID, std::optional<std::vector<ApprovalProposal>> rows = std::nullopt) {
        // The context here carries the trigger "Manual" whatever the run was started with, which
        // lets a test see that the start's trigger is the one recorded.
        coordinator_->advance(flowID, context(), std::move(rows));
    }
    // Sends a report and returns once the UI thread has drawn it. Reports the UI has not drawn yet
    // arrive together, so a test that counts updates lets each one be drawn before the next.
    void report(const Progress& progress, const GenericScriptWorkflowProgress& update) {
        progress(update);
        ui_->drain();
    }
    // Waits until the flow's handler has seen `count` events in all, then returns them.
    Events eventsAfter(const std::string& flowID, std::size_t count) {
        for (;;) {
            const auto all = ui_->events();
            Events events;
            for (const auto& recorded : all) {
                if (recorded.flowID == flowID) events.push_back(testing::describe(recorded.event));
            }
            if (events.size() >= count) return events;
            // Waits on the events of all flows together, then counts this flow's again, since the
            // new event may belong to another one.
            ui_->waitForEvents(all.size() + 1);
        }
    }

    // The durations are fixed figures that do not follow the manual clock. The 0.42, the folder
    // and the two timings are what the success test looks for in the audit run.
    GenericScriptWorkflowRunResult plainResult() const {
        GenericScriptWorkflowRunResult result;
        result.flowID = kPlain.id;
        result.flowName = kPlain.name;
        result.startedAt = clock_->wallNow();
        result.durationSeconds = 2.5;
        result.outputSummary = "Wrote 2 files";
        result.outputFolder = "/out/plain";
        result.stepTimings = {{"prepare", "Prepare", 1.25}, {"write", "Write", 1.25}};
        result.stepRecords = {{"prepare", "Prepare", "{}", "{}", std::nullopt}};
        result.llmCostUSD = 0.42;
        return result;
    }

    fs::path newStagingFolder() {
        // Numbers the folders in the order in which runs pause, so tests can name the first as
        // staging-1 and the second as staging-2.
        const fs::path folder = temp_ / ("staging-" + std::to_string(++stagingCount_));
        // The folder inside makes the staging folder non-empty, so removing it has to be
        // recursive.
        fs::create_directories(folder / "downloads");
        return folder;
    }

    const std::vector<ApprovalProposal>& proposals() const { return proposals_; }

    // Builds the run as it stands at the gate, with only search done. Its cost of 0.1, its single
    // timing and its start time show up again in the audit run when the proposals are rejected.
    PreparedApprovalWorkflowRun pausedRun(const std::string& trigger) {
        GenericWorkflowApprovalCheckpoint checkpoint;
        checkpoint.workflow = kGate;
        checkpoint.flowID = kGate.id;
        checkpoint.flowName = kGate.name;
        checkpoint.approvalStepID = "review";
        checkpoint.startedAt = clock_->wallNow();
        checkpoint.stagingDirectory = newStagingFolder();
        checkpoint.stepOutputs = {{"search", {{"llm_cost_usd", WorkflowValue::number(0.1)}}}};
        checkpoint.stepTimings = {{"search", "Search mail", 1.5}};
        checkpoint.stepRecords = {{"search", "Search mail", "{}", "{}", std::nullopt}};
        return makePreparedApprovalRun(checkpoint, trigger, proposals(), fs::path("/out/receipts"), {});
    }

    // The 0.3 is the cost of the whole run: the test expects 0.3 in the record, not 0.3 plus the
    // 0.1 spent before the gate. No output folder is set here, so the one shown at the end comes
    // from the paused run.
    FinalizedWorkflowRun finalized(const PreparedApprovalWorkflowRun& prepared,
                                   const std::vector<ApprovalProposal>& approved) const {
        GenericScriptWorkflowRunResult result;
        result.flowID = kGate.id;
        result.flowName = kGate.name;
        result.startedAt = prepared.startedAt;
        result.durationSeconds = 95;
        result.outputSummary = "Filed " + std::to_string(approved.size()) + " receipts";
        result.stepTimings = prepared.stepTimings;
        result.llmCostUSD = 0.3;
        return makeFinalizedWorkflowRun(prepared, result);
    }

    vantrel::testing::TempDir temp_;
    int stagingCount_ = 0;
    const std::vector<ApprovalProposal> proposals_ = {proposal(1, "2026-01-03_acme_1.pdf"),
                                                      proposal(2, "2026-01-09_globex_2.pdf"),
                                                      proposal(3, "2026-01-17_initech_3.pdf")};
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<FakeRunEngine> engine_ = std::make_shared<FakeRunEngine>();
    std::shared_ptr<FakeAuditWriter> audit_ = std::make_shared<FakeAuditWriter>();
    std::shared_ptr<FakeWorkflowLoader> loader_ = std::make_shared<FakeWorkflowLoader>();
    std::shared_ptr<TestUiDispatcher> ui_ = std::make_shared<TestUiDispatcher>();
    // Declared last because it is built from the members above it, and so that it is also
    // destroyed before them.
    std::unique_ptr<RunCoordinator> coordinator_ =
        std::make_unique<RunCoordinator>(engine_, audit_, loader_, ui_, clock_, ResourceBundle{});
};

// ---- Starting and failing.

TEST_F(RunCoordinatorTest, RefusedStartsShowRecordAndReportTheReason) {
    loader_->fail("broken-v1", std::make_exception_ptr(
                                   WorkflowLoaderError::invalidResourcePath("Missing entrypoint for step write")));
    struct Case {
        std::string flowID;
        std::string flowName;
        std::string message;
        std::optional<std::string> errorType;
    };
    const Case cases[] = {
        {"ghost-v1", "ghost-v1", "Workflow not found: ghost-v1", "WorkflowLoaderError"},
        {"broken-v1", "broken-v1", "Missing entrypoint for step write", "WorkflowLoaderError"},
        {"odd-v1", "Odd Flow", "This workflow isn't wired into the generic runner or has no runnable blocks.",
         std::nullopt},
    };
    // Each refused start must add exactly one audit run, which is why the case's index also finds
    // its run.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.flowID);
        start(c.flowID, "Schedule");

        // Read without waiting: a refusal has shown, recorded and reported itself by the time
        // start returns.
        EXPECT_EQ(ui_->eventsOf(c.flowID), (Events{kUpdatedFailed, kRecordedFailed, kFailed}));
        const FlowRunSession session = *coordinator_->session(c.flowID);
        EXPECT_EQ(session.flowName, c.flowName);
        EXPECT_EQ(session.trigger, "Schedule");
        EXPECT_EQ(session.failureMessage, c.message);
        EXPECT_FALSE(session.isRetryable);
        EXPECT_EQ(session.resultTotalMinutes, 100);
        // The run never reached its steps, so the session has one line, "bootstrap", and the audit
        // run names the same step.
        ASSERT_EQ(session.liveSteps.size(), 1u);
        EXPECT_EQ(session.liveSteps[0].id, "bootstrap");
        EXPECT_EQ(session.liveSteps[0].state, LiveStepState::running(0.35));

        const AuditRun run = audit_->runs().at(i);
        EXPECT_EQ(run.status, "Failed");
        EXPECT_EQ(run.flowName, c.flowName);
        EXPECT_EQ(run.trigger, "Schedule");
        EXPECT_EQ(run.outputSummary, "Failed: " + c.message);
        ASSERT_EQ(run.stepTimings.size(), 1u);
        EXPECT_EQ(run.stepTimings[0].stepID, "bootstrap");
        ASSERT_EQ(run.stepRecords.size(), 1u);
        const auto error = nlohmann::json::parse(run.stepRecords[0].errorJSON.value());
        EXPECT_EQ(error["message"], c.message);
        // The first two refusals come from a loader error, which has a type to record. The third
        // flow loads and is then turned down, so only a message exists.
        if (c.errorType) {
            EXPECT_EQ(error["errorType"], *c.errorType);
        } else {
            EXPECT_FALSE(error.contains("errorType"));
        }
    }
    EXPECT_EQ(engine_->runCalls(), 0);

    audit_->refuse(true);
    start("ghost-v1");
    // The list holds both starts: three events from the loop above, then the two of the refused
    // append, which lacks the record.
    EXPECT_EQ(ui_->eventsOf("ghost-v1"), (Events{kUpdatedFailed, kRecordedFailed, kFailed, kUpdatedFailed, kFailed}))
        << "a refusal the audit store cannot take is still reported";
}

TEST_F(RunCoordinatorTest, PlainRunReportsWithoutWaitingForTheUiShowsTheNewestProgressAndRecordsItsSuccess) {
    // The UI thread is held by the first event until the engine has sent every report: reports
    // that waited for it would never get there.
    std::promise<void> reportsSent;
    std::shared_future<void> sent = reportsSent.get_future().share();
    engine_->onRun = [&](const std::string&, int, const Progress& progress, std::stop_token) {
        // Calls progress directly and not through report, which would wait for the very UI thread
        // that the first event is holding.
        progress({"prepare", running, 0, 2, std::nullopt});
        progress({"prepare", finished, 0, 2, 1.25});
        progress({"write", running, 1, 2, std::nullopt});
        progress({"write", finished, 1, 2, 2.5});
        reportsSent.set_value();
        return plainResult();
    };
    bool firstEvent = true;
    coordinator_->start(kPlain.id, context("Schedule"), ui_->recordingHandler(kPlain.id, [&](const RunEvent&) {
        // exchange returns the old value, so the first event goes on to the wait below and later
        // events return at once.
        if (!std::exchange(firstEvent, false)) return;
        EXPECT_EQ(sent.wait_for(vantrel::testing::kStateTimeout), std::future_status::ready)
            << "a progress report waited for the UI thread";
    }));

    // The reports the UI had not drawn reach it as one update, in its place before the record.
    EXPECT_EQ(eventsAfter(kPlain.id, 4), (Events{kUpdatedRunning, kUpdatedRunning, kRecordedSuccess, kUpdatedComplete}));
    // Index 1 is that merged update. It shows the state after the last report, 2 of 2 steps,
    // though three earlier states were never drawn.
    const FlowRunSession drawn = std::get<SessionUpdatedEvent>(ui_->events().at(1).event).session;
    EXPECT_EQ(drawn.subtitle, "Running \u00B7 2 / 2 steps complete \u00B7 finalizing");
    ASSERT_EQ(drawn.liveSteps.size(), 2u);
    EXPECT_EQ(drawn.liveSteps[0].detail, "Done");
    EXPECT_EQ(drawn.liveSteps[1].detail, "Done \u00B7 2.5s");
    EXPECT_EQ(drawn.liveSteps[1].state, LiveStepState::done());

    const AuditRun run = audit_->runs().at(0);
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.trigger, "Schedule");
    EXPECT_EQ(run.minutesSaved, 7);
    EXPECT_DOUBLE_EQ(run.llmCostUSD, 0.42) << "a plain run records what its steps cost";
    EXPECT_EQ(run.outputFolder, "/out/plain");
    EXPECT_EQ(run.stepTimings.size(), 2u);

    const FlowRunSession session = *coordinator_->session(kPlain.id);
    EXPECT_EQ(session.stage, RunStage::complete);
    EXPECT_EQ(session.resultMinutes, 7);
    // The 100 minutes of the context plus the 7 this run saved.
    EXPECT_EQ(session.resultTotalMinutes, 107);
}

TEST_F(RunCoordinatorTest, FailedRunsAreRetryableAndCountTheirRetries) {
    engine_->onRun = [&](const std::string&, int call, const Progress& progress,
                         std::stop_token) -> GenericScriptWorkflowRunResult {
        report(progress, {"prepare", running, 0, 2, std::nullopt});
        // The clock moves 30 seconds while the failure below claims a duration of 3.5. The audit
        // run must show 3.5, so a duration worked out from the clock would fail the test.
        clock_->advance(30s);
        if (call == 0) {
            throw GenericScriptWorkflowFailure(kPlain.id, kPlain.name, clock_->wallNow() - 30s, 3.5, "/out/partial",
                                               {{"prepare", "Prepare", 3.5}},
                                               {{"prepare", "Prepare", "{}", std::nullopt, "{\"message\":\"boom\"}"}},
                                               "Script exited with status 2");
        }
        // From the second call on, the engine throws an ordinary exception without timings or
        // records, and the coordinator has to build the audit run from what it knows itself.
        throw std::runtime_error("Connection reset");
    };

    start(kPlain.id);
    EXPECT_EQ(eventsAfter(kPlain.id, 5),
              (Events{kUpdatedRunning, kUpdatedRunning, kUpdatedFailed, kRecordedFailed, kFailed}));
    FlowRunSession session = *coordinator_->session(kPlain.id);
    EXPECT_EQ(session.failureMessage, "Script exited with status 2");
    EXPECT_TRUE(session.isRetryable);
    EXPECT_EQ(session.retryCount, 0);
    AuditRun run = audit_->runs().at(0);
    EXPECT_EQ(run.outputSummary, "Failed: Script exited with status 2");
    EXPECT_DOUBLE_EQ(run.durationSeconds, 3.5) << "the engine's own facts are recorded";
    EXPECT_EQ(run.outputFolder, "/out/partial");
    EXPECT_EQ(run.stepRecords.at(0).errorJSON, "{\"message\":\"boom\"}");

    // The retry shows itself until the first report, then fails in a way the engine did not record.
    std::optional<FlowRunSession> retrying;
    // Only the first event is stored. Later ones skip the std::get, which would throw once the
    // event is no session update. The result can be checked right after start, so the retry's
    // first update arrives before start returns.
    start(kPlain.id, "Manual", [&](const RunEvent& event) {
        if (!retrying) retrying = std::get<SessionUpdatedEvent>(event).session;
    });
    ASSERT_TRUE(retrying);
    EXPECT_EQ(retrying->retryCount, 1);
    EXPECT_EQ(retrying->subtitle, "Retrying \u00B7 0 / 2 steps complete \u00B7 script workflow");
    // Five events of the first run and five of the retry.
    eventsAfter(kPlain.id, 10);
    session = *coordinator_->session(kPlain.id);
    EXPECT_EQ(session.retryCount, 1);
    EXPECT_EQ(session.failureMessage, "Connection reset");
    run = audit_->runs().at(1);
    ASSERT_EQ(run.stepRecords.size(), 1u);
    EXPECT_EQ(run.stepRecords[0].stepID, "prepare") << "the line that was running when it failed";
    EXPECT_EQ(nlohmann::json::parse(*run.stepRecords[0].errorJSON)["errorType"], "std::runtime_error");

    // A refused start carries the count on but cannot be retried, so the next start counts from 0.
    loader_->add(flow(kPlain.id, kPlain.name, {step("shell", "Shell", "shell-run")}));
    start(kPlain.id);
    // The count goes 0, 1, 2 over the failures, then back to 0, because the refusal in between is
    // not retryable.
    EXPECT_EQ(coordinator_->session(kPlain.id)->retryCount, 2);
    EXPECT_FALSE(coordinator_->session(kPlain.id)->isRetryable);
    loader_->add(kPlain);
    start(kPlain.id);
    EXPECT_EQ(coordinator_->session(kPlain.id)->retryCount, 0);
}

TEST_F(RunCoordinatorTest, AnAuditStoreRefusingEveryAppendTurnsASuccessIntoAFailure) {
    audit_->refuse(true);
    start(kPlain.id);
    EXPECT_EQ(eventsAfter(kPlain.id, 5),
              (Events{kUpdatedRunning, kUpdatedRunning, kUpdatedRunning, kUpdatedFailed, kFailed}));
    const FlowRunSession session = *coordinator_->session(kPlain.id);
    EXPECT_EQ(session.failureMessage, kAuditRefusal);
    EXPECT_TRUE(session.isRetryable);
    EXPECT_TRUE(audit_->runs().empty());
}

// ---- The approval gate.

TEST_F(RunCoordinatorTest, ApprovalRunOpensItsTableThenFilesOnlyTheReviewedRows) {
    start(kGate.id, "Schedule");
    EXPECT_EQ(eventsAfter(kGate.id, 4), (Events{kUpdatedRunning, kUpdatedRunning, kUpdatedRunning, kUpdatedRunning}));
    FlowRunSession session = *coordinator_->session(kGate.id);
    EXPECT_TRUE(session.isAwaitingApprovalGate());
    const fs::path staging = temp_ / "staging-1";

    // The opening advance ignores rows handed to it; a repeated one files nothing unreviewed.
    std::vector<ApprovalProposal> handed = proposals();
    // Deselects a row so that a wrongly accepted table would differ from the paused run's own
    // proposals, which the session must show.
    handed[0].isSelected = false;
    advance(kGate.id, handed);
    session = *coordinator_->session(kGate.id);
    EXPECT_EQ(session.stage, RunStage::approval);
    EXPECT_EQ(session.approvalItems, proposals());
    advance(kGate.id);
    // Four running updates and the opened table. The repeated advance without rows has added
    // nothing.
    EXPECT_EQ(ui_->eventsOf(kGate.id).size(), 5u);
    EXPECT_TRUE(engine_->approvedCalls().empty());

    std::vector<ApprovalProposal> reviewed = session.approvalItems;
    // Row 2 is dropped and row 3 renamed. The engine must receive rows 1 and 3 only, with the new
    // name: the coordinator removes deselected rows before it calls finalize.
    reviewed[1].isSelected = false;
    reviewed[2].proposedName = "initech-january.pdf";
    clock_->advance(90s);
    advance(kGate.id, reviewed);
    EXPECT_EQ(eventsAfter(kGate.id, 8), (Events{kUpdatedRunning, kUpdatedRunning, kUpdatedRunning, kUpdatedRunning,
                                                kUpdatedApproval, kUpdatedFiling, kRecordedSuccess, kUpdatedComplete}));
    ASSERT_EQ(engine_->approvedCalls().size(), 1u);
    EXPECT_EQ(engine_->approvedCalls()[0], (std::vector<ApprovalProposal>{reviewed[0], reviewed[2]}));

    const AuditRun run = audit_->runs().at(0);
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.trigger, "Schedule") << "the start's trigger, not the advance's";
    EXPECT_EQ(run.minutesSaved, 12);
    EXPECT_DOUBLE_EQ(run.llmCostUSD, 0.3);
    session = *coordinator_->session(kGate.id);
    EXPECT_EQ(session.stage, RunStage::complete);
    EXPECT_EQ(session.outputFolder, "/out/receipts");
    EXPECT_FALSE(fs::exists(staging)) << "the filed run's staging folder is gone";

    // The same rows sent once more must not file again, as the paused run was used up by the first
    // filing.
    advance(kGate.id, reviewed);
    EXPECT_EQ(ui_->eventsOf(kGate.id).size(), 8u) << "nothing is paused any more";
}

TEST_F(RunCoordinatorTest, TwoApprovingAdvancesAtOnceFileOnce) {
    Signal filing;
    Signal release;
    // Keeps a copy of the fixture's behaviour, because the replacement below still calls it after
    // its wait.
    const auto finalize = engine_->onFinalize;
    engine_->onFinalize = [&](const PreparedApprovalWorkflowRun& prepared,
                              const std::vector<ApprovalProposal>& approved, const Progress& progress,
                              std::stop_token stop) {
        filing.set();
        release.wait();
        return finalize(prepared, approved, progress, stop);
    };
    start(kGate.id);
    eventsAfter(kGate.id, 4);
    advance(kGate.id);

    // Either thread may win. Both are joined before release is set, so an advance has to return
    // without waiting for the filing to finish.
    std::jthread first([&] { advance(kGate.id, proposals()); });
    std::jthread second([&] { advance(kGate.id, proposals()); });
    first.join();
    second.join();
    filing.wait();

    // Rejecting while the rows are being filed changes nothing either.
    coordinator_->rejectAllApprovalItems(kGate.id, context());
    EXPECT_EQ(ui_->eventsOf(kGate.id).back(), kUpdatedFiling);
    release.set();

    // Four updates up to the gate, then table, filing, record and completion: 8. A second filing
    // would show as a second filing update or a second approved call.
    const Events events = eventsAfter(kGate.id, 8);
    EXPECT_EQ(std::count(events.begin(), events.end(), kUpdatedFiling), 1);
    EXPECT_EQ(events.back(), kUpdatedComplete);
    EXPECT_EQ(engine_->approvedCalls().size(), 1u);
    ASSERT_EQ(audit_->runs().size(), 1u);
    EXPECT_EQ(audit_->runs()[0].status, "Success");
}

TEST_F(RunCoordinatorTest, RejectingAPausedRunRecordsEveryProposalUnselected) {
    start(kGate.id, "Schedule");
    eventsAfter(kGate.id, 4);
    // The run started at the clock's earlier time and nothing else moves the clock, so the
    // recorded duration is exactly these 90 seconds.
    clock_->advance(90s);
    // The table was never opened: the paused run's own proposals are what was rejected.
    coordinator_->rejectAllApprovalItems(kGate.id, context());

    // The record and the completion are there as soon as the call returns. No approval or filing
    // update appears between the gate and the record.
    EXPECT_EQ(ui_->eventsOf(kGate.id), (Events{kUpdatedRunning, kUpdatedRunning, kUpdatedRunning, kUpdatedRunning,
                                               kRecordedRejected, kUpdatedComplete}));
    const AuditRun run = audit_->runs().at(0);
    EXPECT_EQ(run.trigger, "Schedule");
    EXPECT_EQ(run.outputSummary, "All proposals rejected; no files written.");
    EXPECT_EQ(run.minutesSaved, 0);
    EXPECT_DOUBLE_EQ(run.llmCostUSD, 0.1);
    EXPECT_DOUBLE_EQ(run.durationSeconds, 90) << "the pause counts";
    EXPECT_EQ(run.outputFolder, "/out/receipts");
    // The search timing from before the gate plus one of zero length for the review. The filing
    // step never ran and has none.
    ASSERT_EQ(run.stepTimings.size(), 2u);
    EXPECT_EQ(run.stepTimings[1], (AuditStepTiming{"review", "Review names", 0}));
    ASSERT_EQ(run.stepRecords.size(), 2u);
    const auto input = nlohmann::json::parse(run.stepRecords[1].inputJSON.value());
    EXPECT_EQ(input["totalCount"], 3);
    EXPECT_EQ(input["approvedCount"], 0);
    EXPECT_EQ(input["rejectedCount"], 3);
    ASSERT_EQ(input["proposals"].size(), 3u);
    // The record keeps every row but marks it unselected, in line with the counts of 3 in all, 0
    // approved and 3 rejected.
    for (const auto& row : input["proposals"]) EXPECT_EQ(row["isSelected"], false);
    EXPECT_EQ(nlohmann::json::parse(run.stepRecords[1].outputJSON.value())["status"], "rejected");

    const FlowRunSession session = *coordinator_->session(kGate.id);
    EXPECT_EQ(session.stage, RunStage::complete);
    EXPECT_EQ(session.resultOutput, "All proposals rejected; no files written.");
    EXPECT_FALSE(fs::exists(temp_ / "staging-1"));

    coordinator_->cancel(kGate.id);
    EXPECT_EQ(ui_->eventsOf(kGate.id).back(), kCancelled) << "the handler stays after a rejection";
}

TEST_F(RunCoordinatorTest, ARejectionTheAuditStoreRefusesKeepsThePausedRun) {
    start(kGate.id);
    eventsAfter(kGate.id, 4);
    advance(kGate.id);
    audit_->refuse(true);
    coordinator_->rejectAllApprovalItems(kGate.id, context());

    // Four updates up to the gate, the opened table, the failed update and the failure make 7; no
    // record event is among them.
    EXPECT_EQ(ui_->eventsOf(kGate.id).size(), 7u);
    EXPECT_EQ(ui_->eventsOf(kGate.id).back(), kFailed);
    FlowRunSession session = *coordinator_->session(kGate.id);
    EXPECT_EQ(session.stage, RunStage::failed);
    EXPECT_TRUE(session.isRetryable);
    EXPECT_EQ(session.failureMessage, kAuditRefusal);
    // The rows and the staging folder must outlast the refused append, because the second
    // rejection below works on the same paused run.
    EXPECT_EQ(session.approvalItems.size(), 3u);
    EXPECT_TRUE(fs::exists(temp_ / "staging-1"));

    audit_->refuse(false);
    coordinator_->rejectAllApprovalItems(kGate.id, context());
    EXPECT_EQ(ui_->eventsOf(kGate.id).back(), kUpdatedComplete);
    EXPECT_EQ(audit_->runs().at(0).status, "Rejected");
    EXPECT_FALSE(fs::exists(temp_ / "staging-1"));
}

TEST_F(RunCoordinatorTest, ANewerRunLeavesTheOlderPausedRunAloneUntilItsOwnGateReplacesIt) {
    Signal newerEntered;
    Signal releaseNewer;
    const auto prepare = engine_->onPrepare;
    engine_->onPrepare = [&](const std::string& flowID, const std::string& trigger, int call, const Progress& progress,
                             std::stop_token stop) {
        // Calls count from 0, so this holds back the second run before it reports anything and
        // leaves the first one paused at its gate.
        if (call == 1) {
            newerEntered.set();
            releaseNewer.wait();
        }
        return prepare(flowID, trigger, call, progress, stop);
    };
    start(kGate.id);
    eventsAfter(kGate.id, 4);
    start(kGate.id);
    newerEntered.wait();

    // The older run is still paused, but the screen shows the newer one working.
    advance(kGate.id);
    coordinator_->rejectAllApprovalItems(kGate.id, context());
    // The first run's four updates and the second run's start. Neither the advance nor the
    // rejection has added an event or touched the older run.
    EXPECT_EQ(ui_->eventsOf(kGate.id).size(), 5u);
    EXPECT_TRUE(audit_->runs().empty());

    releaseNewer.set();
    // The second run now brings its own two reports and its waiting gate: 5 + 3 = 8.
    eventsAfter(kGate.id, 8);
    coordinator_->shutdown();  // the newer run's task has ended
    // The older folder goes once the newer run reaches its gate. The newer run is still paused,
    // and its folder stays even after shutdown.
    EXPECT_FALSE(fs::exists(temp_ / "staging-1"));
    EXPECT_TRUE(fs::exists(temp_ / "staging-2"));
}

// ---- Cancelling and replacing runs.

TEST_F(RunCoordinatorTest, CancelDuringAStepLeavesNoRecordAndNoFurtherEvent) {
    Signal entered;
    engine_->onRun = [&](const std::string&, int, const Progress&, std::stop_token stop) -> GenericScriptWorkflowRunResult {
        entered.set();
        Signal never;
        // Nothing sets this signal, so only the stop request from cancel can end the wait. The
        // exception thrown afterwards must not be shown or recorded as a failure.
        never.wait(stop);
        throw std::runtime_error("Request was cancelled");  // how a stopped request ends
    };
    start(kPlain.id);
    entered.wait();
    coordinator_->cancel(kPlain.id);
    coordinator_->cancel("never-started-v1");
    coordinator_->shutdown();

    // Events are compared after shutdown, when the task has ended and could no longer add a late
    // one. The session is dropped with the run.
    EXPECT_EQ(ui_->eventsOf(kPlain.id), (Events{kUpdatedRunning, kCancelled}));
    EXPECT_TRUE(audit_->runs().empty());
    EXPECT_FALSE(coordinator_->session(kPlain.id));
    EXPECT_TRUE(ui_->eventsOf("never-started-v1").empty());
}

TEST_F(RunCoordinatorTest, CancellingAPausedRunDropsItAndItsStagingFolder) {
    start(kGate.id);
    eventsAfter(kGate.id, 4);
    coordinator_->cancel(kGate.id);
    EXPECT_EQ(ui_->eventsOf(kGate.id).back(), kCancelled);
    EXPECT_FALSE(fs::exists(temp_ / "staging-1"));

    advance(kGate.id);
    coordinator_->rejectAllApprovalItems(kGate.id, context());
    // Four updates up to the gate and the cancel. The advance and the rejection after it find
    // neither a paused run nor a handler.
    EXPECT_EQ(ui_->eventsOf(kGate.id).size(), 5u) << "nothing is paused and nobody listens";
    EXPECT_TRUE(audit_->runs().empty());
}

TEST_F(RunCoordinatorTest, CancelDuringFilingRemovesTheStagingFolderOnlyOnceTheTaskHasEnded) {
    Signal filing;
    Signal release;
    const auto finalize = engine_->onFinalize;
    engine_->onFinalize = [&](const PreparedApprovalWorkflowRun& prepared,
                              const std::vector<ApprovalProposal>& approved, const Progress& progress,
                              std::stop_token stop) {
        filing.set();
        // This wait takes no stop token, so the step keeps running after the cancel until the test
        // releases it.
        release.wait();  // a step that takes its time to notice the stop
        return finalize(prepared, approved, progress, stop);
    };
    start(kGate.id);
    eventsAfter(kGate.id, 4);
    advance(kGate.id);
    advance(kGate.id, proposals());
    filing.wait();

    coordinator_->cancel(kGate.id);
    EXPECT_TRUE(fs::exists(temp_ / "staging-1")) << "never removed under the task's feet";
    // Must come before shutdown, which waits for the task and would otherwise wait on a step that
    // nobody releases.
    release.set();
    coordinator_->shutdown();

    EXPECT_FALSE(fs::exists(temp_ / "staging-1"));
    EXPECT_EQ(ui_->eventsOf(kGate.id).back(), kCancelled);
    EXPECT_TRUE(audit_->runs().empty()) << "the stopped run files what it filed but records nothing";
}

TEST_F(RunCoordinatorTest, AStartWhileLiveSupersedesTheOldTaskWhoseLateReportsAndFailureChangeNothing) {
    Signal firstEntered;
    Signal releaseFirst;
    engine_->onRun = [&](const std::string&, int call, const Progress& progress,
                         std::stop_token) -> GenericScriptWorkflowRunResult {
        // Only the first run blocks. The second start goes through while the first task is still
        // inside its step, so two tasks of one flow overlap here.
        if (call == 0) {
            firstEntered.set();
            releaseFirst.wait();  // ignores its stop
            report(progress, {"write", running, 1, 2, std::nullopt});
            throw std::runtime_error("late failure");
        }
        return plainResult();
    };
    start(kPlain.id);
    firstEntered.wait();
    start(kPlain.id);
    // One update from each start, then the second run's record and completion, since that run
    // sends no progress reports.
    const Events second = eventsAfter(kPlain.id, 4);
    EXPECT_EQ(second, (Events{kUpdatedRunning, kUpdatedRunning, kRecordedSuccess, kUpdatedComplete}));

    releaseFirst.set();
    // Waits until the old task has sent its late report and thrown, so the comparison below would
    // catch anything it added.
    coordinator_->shutdown();
    EXPECT_EQ(ui_->eventsOf(kPlain.id), second);
    EXPECT_EQ(coordinator_->session(kPlain.id)->stage, RunStage::complete);
    ASSERT_EQ(audit_->runs().size(), 1u);
    EXPECT_EQ(audit_->runs()[0].status, "Success");
}

TEST_F(RunCoordinatorTest, ShutdownReturnsWithARunBlockedInAStepAndAnEmitPending) {
    Signal blockedEntered;
    engine_->onRun = [&](const std::string& flowID, int, const Progress& progress,
                         std::stop_token stop) -> GenericScriptWorkflowRunResult {
        if (flowID == kPlain.id) {
            blockedEntered.set();
            Signal never;
            // Ends only through the stop token, so shutdown has to request the stop before it
            // waits for this task.
            never.wait(stop);
            throw std::runtime_error("stopped");
        }
        progress({"prepare", running, 0, 2, std::nullopt});  // its handler holds the UI thread
        return plainResult();  // and the run waits for it to show its end
    };
    // A copy under its own ID runs beside the blocked flow, and its events can be told apart.
    FlowDefinition other = kPlain;
    other.id = "other-v1";
    loader_->add(other);

    start(kPlain.id);
    blockedEntered.wait();
    // The handler outlives this body on the UI thread, so what it uses is shared with it.
    auto uiHeld = std::make_shared<Signal>();
    auto releaseUi = std::make_shared<Signal>();
    auto seen = std::make_shared<int>(0);
    start(other.id, "Manual", [uiHeld, releaseUi, seen](const RunEvent&) {
        // The first event comes from the start itself, the second from the engine's report.
        // Holding the UI thread at the second leaves the run with an emit that cannot be
        // delivered.
        if (++*seen == 2) {
            uiHeld->set();
            releaseUi->wait();
        }
    });
    uiHeld->wait();

    coordinator_->shutdown();  // returns: the pending emit is released and the blocked step stopped
    // Set only after shutdown has returned, so shutdown cannot have depended on the UI thread
    // coming free.
    releaseUi->set();

    start(kPlain.id);
    // The one update is from the start before the shutdown. Shutdown, unlike cancel, sends the
    // stopped run's handler no cancelled event.
    EXPECT_EQ(ui_->eventsOf(kPlain.id), (Events{kUpdatedRunning})) << "nothing starts after shutdown";
    // The other run may have recorded its success before the shutdown; the stopped one records nothing.
    ASSERT_LE(audit_->runs().size(), 1u);
    for (const AuditRun& run : audit_->runs()) EXPECT_EQ(run.status, "Success");
}

}  // namespace
}  // namespace vantrel
