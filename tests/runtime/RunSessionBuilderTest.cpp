/*
 * Builds the session shown at each point of a run and compares it field by field: freshly started,
 * progressing, paused at a gate, reviewing proposals, filing, and finished. Helpers create
 * workflows, a prepared run paused at its gate, and a plain script result, which the builder
 * functions turn into sessions. Progress reports are fed in sequence, the session from one report
 * being the input to the next. Start times are formatted in local time, so the fixture pins the
 * process time zone before each test and restores it afterwards.
 */
#include "runtime/RunSessionBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/ManualClock.h"

namespace vantrel {

// Readable failures for step lines.
void PrintTo(const LiveStep& step, std::ostream* out) {
    // Both tables are indexed by the enum's integer value, so their order must follow the
    // enumerators' order; a reordered or added enumerator would print a wrong name or read past
    // the end.
    static const char* const states[] = {"running", "done", "waiting", "pending"};
    static const char* const accents[] = {"deterministic", "llm", "human"};
    *out << "{" << step.id << " | " << step.title << " | " << step.detail << " | "
         << accents[static_cast<int>(step.accent)] << " | " << states[static_cast<int>(step.state.kind)];
    // Progress takes part in equality just for running lines, so it is printed just for those.
    if (step.state.kind == LiveStepState::Case::running) *out << "(" << step.state.progress << ")";
    *out << "}";
}

namespace {

using namespace RunSessionBuilder;

const LiveStepState pending = LiveStepState::pending();
const LiveStepState done = LiveStepState::done();
const LiveStepState waiting = LiveStepState::waiting();
constexpr StepAccent det = StepAccent::deterministic;

// The id appears in the name, so step("gate", ...) is called "Step gate" and its line title
// becomes "1. Step gate" when it comes first.
FlowStep step(std::string id, std::string type, std::optional<WorkflowValueObject> config = std::nullopt,
              std::optional<WorkflowValueObject> action = std::nullopt) {
    FlowStep s;
    // The name must be built before id is moved from on the next line.
    s.name = "Step " + id;
    s.id = std::move(id);
    s.type = std::move(type);
    s.config = std::move(config);
    s.action = std::move(action);
    return s;
}

// Without minutesPerRun the roi block stays absent altogether, which is a different input from a
// block with an empty value.
FlowDefinition workflow(std::vector<FlowStep> steps, std::optional<std::int64_t> minutesPerRun = std::nullopt) {
    FlowDefinition flow;
    flow.id = "receipts-to-folder-v1";
    flow.name = "Receipts to folder";
    flow.version = "1.0.0";
    flow.steps = std::move(steps);
    if (minutesPerRun) {
        // roi is an optional and has to hold a value before its member can be assigned.
        flow.roi.emplace();
        flow.roi->replacesManualMinutesPerRun = minutesPerRun;
    }
    return flow;
}

// Used both as a config and as an action, to show that the llm_role key is honoured in either
// place.
const WorkflowValueObject llmRole{{"llm_role", WorkflowValue::string("naming")}};

// Local time is a fixed zone 5:30 ahead of UTC for every test here, so timestamps are known.
class RunSessionBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied into a string because the pointer from getenv may stop being valid
        // once setenv replaces the variable. In a POSIX TZ value the sign is what must be added to
        // local time to reach UTC, so "-5:30" means ahead of UTC. With it the clock's 08:00 UTC
        // reads 13:30.
        if (const char* previous = std::getenv("TZ")) previousTZ_ = previous;
        ::setenv("TZ", "IST-5:30", 1);
        ::tzset();
    }
    void TearDown() override {
        // A variable that was unset before must be unset again, as an empty TZ is not the same as
        // none. The closing tzset makes the C library reread the value, so that later tests in
        // this process do not keep the fixed zone.
        if (previousTZ_) {
            ::setenv("TZ", previousTZ_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // 2027-01-15 08:00 UTC.
    ManualClock clock{RuntimeClock::WallTime(std::chrono::seconds(1'800'000'000))};

private:
    // Empty means TZ was not set when the test began.
    std::optional<std::string> previousTZ_;
};

// Accents depend on exact, case-sensitive type text first: "batch-approval" gives human but
// "BATCH-APPROVAL" falls through to deterministic. A type that settles nothing can still become
// llm through an llm_role key, as "filesystem-input-file" does by config and the second "LLM-Call"
// by action. A config with the key "role" does not count, even when its value is "llm".
TEST_F(RunSessionBuilderTest, NewRunLinesTakeTheirAccentFromTypeThenConfigThenAction) {
    const auto flow = workflow({
        step("gate", "batch-approval"),
        step("check", "code-review"),
        step("name", "llm-generate-structured"),
        step("file", "filesystem-input-file", llmRole),
        step("upper-gate", "BATCH-APPROVAL"),
        step("upper-llm", "LLM-Call"),
        step("upper-llm-role", "LLM-Call", std::nullopt, llmRole),
        step("script", "script-run", WorkflowValueObject{{"role", WorkflowValue::string("llm")}}),
    });
    const FlowRunSession session = makeGenericScriptRunningSession(flow, 120, "Schedule", clock);

    EXPECT_EQ(session.flowID, "receipts-to-folder-v1");
    EXPECT_EQ(session.flowName, "Receipts to folder");
    EXPECT_EQ(session.trigger, "Schedule");
    EXPECT_EQ(session.startedAt, "2027-01-15 13:30");
    EXPECT_EQ(session.stage, RunStage::running);
    EXPECT_EQ(session.subtitle, "Running · 0 / 8 steps complete · script workflow");
    // The first line starts as running at 0.35 before a progress report exists, the others are
    // pending, and the detail column shows the step type until a report or a later stage replaces
    // it.
    const std::vector<LiveStep> expected = {
        {"gate", "1. Step gate", "batch-approval", StepAccent::human, LiveStepState::running(0.35)},
        {"check", "2. Step check", "code-review", StepAccent::human, pending},
        {"name", "3. Step name", "llm-generate-structured", StepAccent::llm, pending},
        {"file", "4. Step file", "filesystem-input-file", StepAccent::llm, pending},
        {"upper-gate", "5. Step upper-gate", "BATCH-APPROVAL", det, pending},
        {"upper-llm", "6. Step upper-llm", "LLM-Call", det, pending},
        {"upper-llm-role", "7. Step upper-llm-role", "LLM-Call", StepAccent::llm, pending},
        {"script", "8. Step script", "script-run", det, pending},
    };
    EXPECT_EQ(session.liveSteps, expected);
    EXPECT_TRUE(session.approvalItems.empty());
    EXPECT_EQ(session.resultOutput, "");
    EXPECT_EQ(session.resultMinutes, 0);
    // A run that has just started adds nothing, so the total stays at the 120 passed in.
    EXPECT_EQ(session.resultTotalMinutes, 120);
    EXPECT_EQ(session.resultCost, "$0.00");
    EXPECT_FALSE(session.outputFolder || session.privacyNote || session.failureMessage);
    EXPECT_EQ(session.retryCount, 0);
    EXPECT_FALSE(session.isRetryable);
}

TEST_F(RunSessionBuilderTest, WorkflowWithoutStepsStartsWithNoLines) {
    const auto session = makeGenericScriptRunningSession(workflow({}, 30), 7, "Manual", clock);
    EXPECT_TRUE(session.liveSteps.empty());
    EXPECT_EQ(session.subtitle, "Running · 0 / 0 steps complete · script workflow");
    // The workflow declares 30 minutes per run, yet a started session claims none of them and the
    // total stays 7. Savings are not credited at this point.
    EXPECT_EQ(session.resultMinutes, 0);
    EXPECT_EQ(session.resultTotalMinutes, 7);
}

TEST_F(RunSessionBuilderTest, ProgressReportsMoveTheLinesAndOnlyTheLatestFinishedStepShowsItsDuration) {
    const auto flow = workflow({step("a", "context-prepare"), step("b", "gmail-search"),
                                step("c", "llm-generate-structured"), step("d", "native-file-write")});
    FlowRunSession session = makeGenericScriptRunningSession(flow, 50, "Manual", clock);
    session.subtitle = "Starting runtime";  // the coordinator may change it; the first report replaces it

    using State = GenericScriptWorkflowProgressState;
    struct Report {
        GenericScriptWorkflowProgress progress;
        std::vector<std::pair<std::string, LiveStepState>> lines;  // detail and state per line
        std::string subtitle;
    };
    // The completed count is the step's index while it is running and index plus one when it has
    // finished: "b" finishing at index 1 gives 2 / 4. Lines before the reported one become done
    // even without a finish report of their own, as "a" does here. The duration 2.34 shows as 2.3s
    // on "b", then disappears when "c" starts. A finish without a duration shows plain "Done", and
    // a full count switches the ending to finalizing.
    const std::vector<Report> reports = {
        {{"a", State::running, 0, 4, std::nullopt},
         {{"Running", LiveStepState::running(0.55)}, {"gmail-search", pending}, {"llm-generate-structured", pending},
          {"native-file-write", pending}},
         "Running · 0 / 4 steps complete · script workflow"},
        {{"b", State::finished, 1, 4, 2.34},
         {{"Done", done}, {"Done · 2.3s", done}, {"llm-generate-structured", pending}, {"native-file-write", pending}},
         "Running · 2 / 4 steps complete · script workflow"},
        {{"c", State::running, 2, 4, std::nullopt},
         {{"Done", done}, {"Done", done}, {"Running", LiveStepState::running(0.55)}, {"native-file-write", pending}},
         "Running · 2 / 4 steps complete · script workflow"},
        {{"d", State::finished, 3, 4, std::nullopt},
         {{"Done", done}, {"Done", done}, {"Done", done}, {"Done", done}},
         "Running · 4 / 4 steps complete · finalizing"},
    };
    for (const auto& report : reports) {
        SCOPED_TRACE(report.subtitle + " after " + report.progress.stepID);
        // The snapshot lets the loop prove that a report leaves id, title, accent and start time
        // as they were.
        const FlowRunSession before = session;
        session = applyGenericScriptProgress(session, report.progress);
        // Must be an ASSERT: the loop below indexes both vectors, and a shorter session would be
        // read out of bounds.
        ASSERT_EQ(session.liveSteps.size(), report.lines.size());
        for (std::size_t i = 0; i < report.lines.size(); ++i) {
            EXPECT_EQ(session.liveSteps[i].id, before.liveSteps[i].id);
            EXPECT_EQ(session.liveSteps[i].title, before.liveSteps[i].title);
            EXPECT_EQ(session.liveSteps[i].accent, before.liveSteps[i].accent);
            EXPECT_EQ(session.liveSteps[i].detail, report.lines[i].first) << "line " << i;
            EXPECT_EQ(session.liveSteps[i].state, report.lines[i].second) << "line " << i;
        }
        EXPECT_EQ(session.subtitle, report.subtitle);
        EXPECT_EQ(session.stage, RunStage::running);
        EXPECT_EQ(session.startedAt, before.startedAt);
        EXPECT_EQ(session.resultTotalMinutes, 50);
    }
}

// approvalStepIndex counts from zero, so 2 means two steps precede the gate and two follow it. It
// has to agree with the position of approvalStepID in the workflow.
PreparedApprovalWorkflowRun pausedAtSecondOfFive(std::optional<std::int64_t> minutesPerRun) {
    PreparedApprovalWorkflowRun prepared;
    prepared.workflow = workflow({step("setup", "context-prepare"), step("search", "gmail-search"),
                                  step("approve", "batch-approval"), step("download", "gmail-download-attachments"),
                                  step("file", "native-file-write")},
                                 minutesPerRun);
    prepared.approvalStepID = "approve";
    prepared.approvalStepIndex = 2;
    prepared.startedAt = RuntimeClock::WallTime(std::chrono::seconds(1'800'000'000));
    prepared.trigger = "Manual";
    for (int i = 1; i <= 3; ++i) {
        ApprovalProposal proposal;
        proposal.index = i;
        proposal.originalName = "receipt-" + std::to_string(i) + ".pdf";
        proposal.proposedName = "2027-01 Receipt " + std::to_string(i) + ".pdf";
        prepared.approvalItems.push_back(proposal);
    }
    prepared.llmCostUSD = 0.0349;
    // "search" has no timing: its line shows "-".
    prepared.stepTimings = {{"setup", "Run context", 1.26}, {"setup", "Run context again", 9.0}};
    prepared.outputFolder = "/home/user/Receipts/2027-01";
    return prepared;
}

// The in-place variant receives the index of the previous report and must leave the same lines and
// subtitle as the whole update, whatever the order of reports. The cases cover jumps forward,
// jumps backward, a late first report, and an index beyond the six lines.
TEST_F(RunSessionBuilderTest, ProgressAppliedInPlaceFromTheLastReportedStepMatchesTheWholeUpdate) {
    std::vector<FlowStep> steps;
    for (int i = 0; i < 6; ++i) steps.push_back(step("s" + std::to_string(i), "context-prepare"));
    const FlowRunSession start = makeGenericScriptRunningSession(workflow(steps), 50, "Manual", clock);

    using State = GenericScriptWorkflowProgressState;
    // A duration accompanies finished reports but not running ones, so each case also covers the
    // old duration text being cleared from a line.
    auto report = [](std::size_t index, State state) {
        return GenericScriptWorkflowProgress{"s" + std::to_string(index), state, index, 6,
                                             state == State::finished ? std::optional<double>(1.5) : std::nullopt};
    };
    const auto r = State::running;
    const auto f = State::finished;
    struct Case {
        std::string name;
        std::vector<GenericScriptWorkflowProgress> reports;
    };
    const Case cases[] = {
        {"in order", {report(0, r), report(0, f), report(1, r), report(1, f), report(2, r)}},
        {"skipping ahead", {report(0, r), report(4, r), report(4, f), report(5, f)}},
        {"going back", {report(4, f), report(1, r), report(5, r), report(0, f)}},
        {"first report late in the run", {report(3, r)}},
        {"past the last line", {report(2, f), report(9, r), report(1, r)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both copies begin equal and receive identical reports, so a difference can come just
        // from how the two functions update.
        FlowRunSession whole = start;
        FlowRunSession inPlace = start;
        // Empty for the first report, as no line has been touched by progress yet.
        std::optional<std::size_t> previous;
        for (const auto& each : c.reports) {
            whole = applyGenericScriptProgress(whole, each);
            applyGenericScriptProgressInPlace(inPlace, each, previous);
            // Updated after the call, because the function needs the index of the report before
            // this one.
            previous = each.stepIndex;
            // Stopping at the first mismatch keeps the trace at the report that caused it, since
            // later reports build on the same sessions.
            ASSERT_EQ(inPlace.liveSteps, whole.liveSteps) << "after " << each.stepID;
            ASSERT_EQ(inPlace.subtitle, whole.subtitle) << "after " << each.stepID;
        }
    }
}

TEST_F(RunSessionBuilderTest, RunPausedAtItsGateWaitsThenShowsTheProposalsThenFiles) {
    const auto prepared = pausedAtSecondOfFive(15);

    // The stage is still running while paused; the gate is recognised from the waiting "approve"
    // line. The proposals are held back here even though the prepared run already has three, and
    // appear with the approval stage.
    const auto waitingSession = makeApprovalWaitingSession(prepared, 100);
    EXPECT_EQ(waitingSession.stage, RunStage::running);
    EXPECT_EQ(waitingSession.subtitle, "Running · 2 / 5 steps complete · waiting for approval");
    EXPECT_EQ(waitingSession.liveSteps, (std::vector<LiveStep>{
        {"setup", "1. Step setup", "Done · 1.3s", det, done},
        {"search", "2. Step search", "Done · -", det, done},
        {"approve", "3. Step approve", "Next step opens the proposals table", StepAccent::human, waiting},
        {"download", "4. Step download", "Waiting for approval", det, pending},
        {"file", "5. Step file", "Waiting for approval", det, pending},
    }));
    EXPECT_TRUE(waitingSession.isAwaitingApprovalGate());
    EXPECT_TRUE(waitingSession.approvalItems.empty());
    EXPECT_EQ(waitingSession.privacyNote,
              "Paused at the human-approval gate; remaining workflow steps run after approval.");

    // This stage swaps the two lists: step lines are emptied and the proposals are filled in.
    const auto approval = makeApprovalSession(prepared, 100);
    EXPECT_EQ(approval.stage, RunStage::approval);
    EXPECT_EQ(approval.subtitle, "Review proposals · 3 items · approve all or edit individually");
    EXPECT_TRUE(approval.liveSteps.empty());
    EXPECT_EQ(approval.approvalItems, prepared.approvalItems);
    EXPECT_EQ(approval.privacyNote, "Post-approval workflow steps run on the next click and may write locally or "
                                    "call external services per workflow permissions.");

    // The step after the gate is running at 0.78 and the later ones wait. An audit line that is
    // not part of the workflow is appended as number 6. The subtitle's count leaves it out: five
    // steps minus two before the gate minus the gate itself is 2.
    const auto filing = makeFilingSession(prepared, 100);
    EXPECT_EQ(filing.stage, RunStage::filing);
    EXPECT_EQ(filing.subtitle, "Post-approval steps running · 2 steps remaining");
    EXPECT_EQ(filing.liveSteps, (std::vector<LiveStep>{
        {"setup", "1. Step setup", "Done · 1.3s", det, done},
        {"search", "2. Step search", "Done · -", det, done},
        {"approve", "3. Step approve", "Approved", StepAccent::human, done},
        {"download", "4. Step download", "Running", det, LiveStepState::running(0.78)},
        {"file", "5. Step file", "Waiting for previous step", det, waiting},
        {"audit", "6. Write to audit log", "Updates list when done", det, waiting},
    }));
    // "file" and "audit" are waiting lines, but the filing stage rules out a gate.
    EXPECT_FALSE(filing.isAwaitingApprovalGate());
    EXPECT_TRUE(filing.approvalItems.empty());
    EXPECT_EQ(filing.privacyNote,
              "This step runs the post-approval workflow steps and writes to the audit log when finished.");

    // Fields that must not change between the three sessions. The minutes are already credited
    // before the run has finished, 100 + 15 = 115, unlike in a freshly started session. The cost
    // 0.0349 is shown with two decimals as $0.03. Pointers avoid copying the sessions into the
    // list.
    for (const FlowRunSession* session : {&waitingSession, &approval, &filing}) {
        SCOPED_TRACE(session->subtitle);
        EXPECT_EQ(session->flowID, "receipts-to-folder-v1");
        EXPECT_EQ(session->flowName, "Receipts to folder");
        EXPECT_EQ(session->trigger, "Manual");
        EXPECT_EQ(session->startedAt, "2027-01-15 13:30");
        EXPECT_EQ(session->resultOutput, "3 items");
        EXPECT_EQ(session->resultMinutes, 15);
        EXPECT_EQ(session->resultTotalMinutes, 115);
        EXPECT_EQ(session->resultCost, "$0.03");
        EXPECT_EQ(session->outputFolder, "/home/user/Receipts/2027-01");
        EXPECT_FALSE(session->failureMessage);
        EXPECT_FALSE(session->isRetryable);
    }
}

// A missing roi block must count as zero minutes and leave the total at 40 rather than fail, in
// the started session as well as the three built from a prepared run.
TEST_F(RunSessionBuilderTest, WorkflowWithoutROISavesNoMinutesInAnySession) {
    const auto prepared = pausedAtSecondOfFive(std::nullopt);
    for (const auto& session : {makeGenericScriptRunningSession(prepared.workflow, 40, "Manual", clock),
                                makeApprovalWaitingSession(prepared, 40), makeApprovalSession(prepared, 40),
                                makeFilingSession(prepared, 40)}) {
        SCOPED_TRACE(session.subtitle);
        EXPECT_EQ(session.resultMinutes, 0);
        EXPECT_EQ(session.resultTotalMinutes, 40);
    }
}

TEST_F(RunSessionBuilderTest, FinishedApprovalRunCountsItsMinutesAndNamesItsOutputFolder) {
    AuditRun run(UUID::random());
    run.flowID = "receipts-to-folder-v1";
    run.flowName = "Receipts to folder";
    // Deliberately unlike the fixture clock's 13:30: the stored text has to appear unchanged as
    // startedAt, without another time zone conversion.
    run.timestamp = "2027-01-15 09:41";
    run.trigger = "Manual";
    run.status = "Success";
    run.outputSummary = "Filed 2 receipts";
    run.minutesSaved = 15;
    run.llmCostUSD = 0.0419;
    run.durationSeconds = 12.34;

    FinalizedWorkflowRun finalized{run, std::filesystem::path("/home/user/Receipts/2027-01"), {}};
    // The minutes come from the audit record and are added to the earlier total, 100 + 15 = 115.
    // Duration 12.34 becomes 12.3s and cost 0.0419 becomes $0.04.
    auto session = makeCompletedSession(finalized, 100);
    EXPECT_EQ(session.flowID, "receipts-to-folder-v1");
    EXPECT_EQ(session.flowName, "Receipts to folder");
    EXPECT_EQ(session.trigger, "Manual");
    EXPECT_EQ(session.startedAt, "2027-01-15 09:41");
    EXPECT_EQ(session.stage, RunStage::complete);
    EXPECT_EQ(session.subtitle, "Run complete · 12.3s total");
    EXPECT_TRUE(session.liveSteps.empty());
    EXPECT_TRUE(session.approvalItems.empty());
    EXPECT_EQ(session.resultOutput, "Filed 2 receipts");
    EXPECT_EQ(session.resultMinutes, 15);
    EXPECT_EQ(session.resultTotalMinutes, 115);
    EXPECT_EQ(session.resultCost, "$0.04");
    EXPECT_EQ(session.outputFolder, "/home/user/Receipts/2027-01");
    EXPECT_EQ(session.privacyNote, "Output written to /home/user/Receipts/2027-01; audit log updated.");

    // Without a folder the note has to drop the path and use its other wording.
    finalized.outputFolder.reset();
    session = makeCompletedSession(finalized, 100);
    EXPECT_FALSE(session.outputFolder);
    EXPECT_EQ(session.privacyNote, "Workflow complete; audit log updated.");
}

GenericScriptWorkflowRunResult plainResult(std::string stdoutText, std::string stderrText) {
    GenericScriptWorkflowRunResult result;
    result.flowID = "python-hello-world-v1";
    result.flowName = "Python hello world";
    // The extra 59 seconds show that the start time is cut to the minute, not rounded: 13:30:59
    // still reads 13:30.
    result.startedAt = RuntimeClock::WallTime(std::chrono::seconds(1'800'000'000 + 59));
    // Rounds up across the whole second, so the subtitle must read 1.0s rather than 0.9s or 1s.
    result.durationSeconds = 0.96;
    result.outputSummary = "Done — 12 items collected";
    result.outputFolder = "/tmp/out";
    result.llmCostUSD = 0.125;
    result.stdout = std::move(stdoutText);
    result.stderr = std::move(stderrText);
    return result;
}

TEST_F(RunSessionBuilderTest, FinishedPlainRunShowsItsCostAndItsOutputTextsAsTheNote) {
    // The caller supplies the earlier total and this run's minutes, 100 and 20, since the plain
    // result built above sets no minutes of its own. They add up to 120.
    const auto session = makeGenericScriptCompletedSession(plainResult("hello", "warn"), 100, 20, "Schedule");
    EXPECT_EQ(session.flowID, "python-hello-world-v1");
    EXPECT_EQ(session.flowName, "Python hello world");
    EXPECT_EQ(session.trigger, "Schedule");
    EXPECT_EQ(session.startedAt, "2027-01-15 13:30");
    EXPECT_EQ(session.stage, RunStage::complete);
    EXPECT_EQ(session.subtitle, "Run complete · 1.0s total");
    EXPECT_TRUE(session.liveSteps.empty());
    EXPECT_EQ(session.resultOutput, "Done — 12 items collected");
    EXPECT_EQ(session.resultMinutes, 20);
    EXPECT_EQ(session.resultTotalMinutes, 120);
    EXPECT_EQ(session.resultCost, "$0.12");  // the run's summed LLM cost; printf rounds the tie the same way
    EXPECT_EQ(session.outputFolder, "/tmp/out");

    struct Case {
        const char* stdoutText;
        const char* stderrText;
        const char* note;
    };
    // Error text comes first, then a blank line, then standard output. Whitespace is trimmed from
    // both ends of each text, including tabs and carriage returns. The separator appears just when
    // both texts have something left, so " \n " beside "done" gives plain "done".
    const Case cases[] = {
        {"\n  done: 3 files \n", "\t warning: slow \r\n", "warning: slow\n\ndone: 3 files"},
        {"done", " \n ", "done"},
        {"", "only errors\n", "only errors"},
        {" \n\t", "\n", ""},  // blank texts give an empty note, not none
    };
    for (const auto& c : cases) {
        const auto note = makeGenericScriptCompletedSession(plainResult(c.stdoutText, c.stderrText), 0, 0, "Manual")
                              .privacyNote;
        // Reading the value of an empty optional is undefined, so the check has to stop the test
        // before the next line.
        ASSERT_TRUE(note.has_value()) << c.stdoutText;
        EXPECT_EQ(*note, c.note);
    }
}

}  // namespace
}  // namespace vantrel
