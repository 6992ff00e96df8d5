/*
 * Turns workflow definitions, progress reports and run results into the sessions the run screen
 * shows. A script run starts with a running session, which progress reports then change line by
 * line, and ends in a completed session built afresh from the result. A run with an approval gate
 * goes through waiting, approval and filing sessions, which share the fields filled by one helper
 * and differ in stage, texts and lines. The gate's index in the prepared run decides how each line
 * looks. Callers pass the minutes saved before this run, since the functions here add the run's
 * own.
 */
#include "runtime/RunSessionBuilder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/Text.h"
#include "environment/LocalCalendar.h"

namespace vantrel::RunSessionBuilder {

namespace {

const std::string separator = " \u00B7 ";  // " · "

// printf's "%.<precision>f" without the process locale (Qt sets it, and some locales write a
// decimal comma).
std::string fixed(double value, int precision) {
    // Room for the largest double written out in full (309 digits), its sign and the decimals.
    char buffer[400];
    // to_chars writes no terminating zero, so the string is cut at result.ptr. The callers ask for
    // 1 or 2 decimals; after 309 digits, a sign and a point, the buffer has room for 89, and a
    // larger precision would need a larger buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

std::string secondsText(double seconds) { return fixed(seconds, 1) + "s"; }

std::optional<std::string> optionalPath(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return std::nullopt;
    return folder->string();
}

bool hasKey(const std::optional<WorkflowValueObject>& object, const std::string& key) {
    return object && object->find(key) != object->end();
}

// How the run screen marks a step: the first rule that holds, substrings case-sensitive.
StepAccent stepAccent(const FlowStep& step) {
    // The human rules come before the llm ones, so a type such as "llm_review" is marked human,
    // not llm.
    if (step.type.find("approval") != std::string::npos) return StepAccent::human;
    if (step.type.find("review") != std::string::npos) return StepAccent::human;
    if (step.type.find("llm") != std::string::npos) return StepAccent::llm;
    // The presence of the key is enough; its value is not looked at. The step's action is asked
    // only when its config lacks the key.
    if (hasKey(step.config, "llm_role")) return StepAccent::llm;
    if (hasKey(step.action, "llm_role")) return StepAccent::llm;
    return StepAccent::deterministic;
}

// Positions count from 0 but titles from 1: position 0 with the name "Fetch" gives "1. Fetch".
std::string stepTitle(std::size_t position, const FlowStep& step) {
    return std::to_string(position + 1) + ". " + step.name;
}

LiveStep stepLine(std::size_t position, const FlowStep& step, std::string detail, LiveStepState state) {
    return LiveStep{step.id, stepTitle(position, step), std::move(detail), stepAccent(step), state};
}

// A workflow without an roi block, or with one that leaves the minutes out, counts as saving 0
// minutes.
std::int64_t runMinutes(const FlowDefinition& workflow) {
    return workflow.roi ? workflow.roi->replacesManualMinutesPerRun.value_or(0) : 0;
}

// The duration text of the first timing recorded for the step, or "-" when it has none.
std::string stepDuration(const std::string& stepID, const PreparedApprovalWorkflowRun& prepared) {
    const auto& timings = prepared.stepTimings;
    const auto timing = std::find_if(timings.begin(), timings.end(),
                                     [&](const AuditStepTiming& each) { return each.stepID == stepID; });
    return timing == timings.end() ? "-" : secondsText(timing->durationSeconds);
}

// A step timed at 2.34 seconds reads "Done · 2.3s"; one without a timing reads "Done · -".
std::string doneDetail(const std::string& stepID, const PreparedApprovalWorkflowRun& prepared) {
    return "Done" + separator + stepDuration(stepID, prepared);
}

std::vector<LiveStep> approvalWaitingSteps(const PreparedApprovalWorkflowRun& prepared) {
    const auto& steps = prepared.workflow.steps;
    const std::size_t gate = prepared.approvalStepIndex;
    std::vector<LiveStep> lines;
    lines.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i < gate) {
            lines.push_back(stepLine(i, steps[i], doneDetail(steps[i].id, prepared), LiveStepState::done()));
        } else if (i == gate) {
            lines.push_back(stepLine(i, steps[i], "Next step opens the proposals table", LiveStepState::waiting()));
        } else {
            // Pending rather than waiting, so that a second approval step further down is not
            // taken for the gate the run stands at.
            lines.push_back(stepLine(i, steps[i], "Waiting for approval", LiveStepState::pending()));
        }
    }
    return lines;
}

std::vector<LiveStep> filingSteps(const PreparedApprovalWorkflowRun& prepared) {
    const auto& steps = prepared.workflow.steps;
    const std::size_t gate = prepared.approvalStepIndex;
    std::vector<LiveStep> lines;
    // One more than the steps, for the audit line added after the loop.
    lines.reserve(steps.size() + 1);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i < gate) {
            lines.push_back(stepLine(i, steps[i], doneDetail(steps[i].id, prepared), LiveStepState::done()));
        } else if (i == gate) {
            lines.push_back(stepLine(i, steps[i], "Approved", LiveStepState::done()));
        } else if (i == gate + 1) {
            // The fraction is a fixed display value, not a measurement. When the gate is the last
            // step this branch is not reached, and no line shows as running.
            lines.push_back(stepLine(i, steps[i], "Running", LiveStepState::running(0.78)));
        } else {
            lines.push_back(stepLine(i, steps[i], "Waiting for previous step", LiveStepState::waiting()));
        }
    }
    lines.push_back(LiveStep{"audit", std::to_string(steps.size() + 1) + ". Write to audit log",
                             "Updates list when done", StepAccent::deterministic, LiveStepState::waiting()});
    return lines;
}

std::string completedPrivacyNote(const FinalizedWorkflowRun& finalized) {
    const auto folder = optionalPath(finalized.outputFolder);
    if (!folder) return "Workflow complete; audit log updated.";
    return "Output written to " + *folder + "; audit log updated.";
}

// A duration of 12.34 seconds gives "Run complete · 12.3s total".
std::string completeSubtitle(double durationSeconds) {
    return "Run complete" + separator + fixed(durationSeconds, 1) + "s total";
}

// The result fields every session of a paused run shares.
FlowRunSession pausedSession(const PreparedApprovalWorkflowRun& prepared, std::int64_t totalMinutesSaved) {
    FlowRunSession session;
    session.flowID = prepared.workflow.id;
    session.flowName = prepared.workflow.name;
    session.trigger = prepared.trigger;
    session.startedAt = timestamp(prepared.startedAt);
    // The approval and filing sessions overwrite this stage; the waiting session keeps it, and its
    // gate line tells that the run is paused.
    session.stage = RunStage::running;
    session.resultOutput = std::to_string(prepared.approvalItems.size()) + " items";
    session.resultMinutes = runMinutes(prepared.workflow);
    // The total passed in must not contain this run yet: 120 minutes saved before and 15 for this
    // run show as 135. A total that already held them would count them twice.
    session.resultTotalMinutes = totalMinutesSaved + session.resultMinutes;
    session.resultCost = costText(prepared.llmCostUSD);
    session.outputFolder = optionalPath(prepared.outputFolder);
    return session;
}

}  // namespace

std::string timestamp(RuntimeClock::WallTime moment) {
    return LocalCalendar().minuteKey(moment).value_or("");
}

std::string costText(double amountUSD) {
    // Appending, rather than "$" + text, keeps g++ 12's Release build from misreading the copy as overlapping.
    std::string text = "$";
    text += fixed(amountUSD, 2);
    return text;
}

FlowRunSession makeGenericScriptRunningSession(const FlowDefinition& workflow, std::int64_t totalMinutesSaved,
                                               const std::string& trigger, const RuntimeClock& clock) {
    FlowRunSession session;
    session.flowID = workflow.id;
    session.flowName = workflow.name;
    session.trigger = trigger;
    session.startedAt = timestamp(clock.wallNow());
    session.stage = RunStage::running;
    // Nothing has finished yet, so a workflow of 5 steps reads "0 / 5 steps complete".
    session.subtitle = "Running" + separator + "0 / " + std::to_string(workflow.steps.size()) +
                       " steps complete" + separator + "script workflow";
    session.liveSteps.reserve(workflow.steps.size());
    for (std::size_t i = 0; i < workflow.steps.size(); ++i) {
        const auto& step = workflow.steps[i];
        // The detail starts as the step's type and stays so until a report reaches or passes the
        // line. Only the first line gets a running state, with a fixed fraction; a workflow
        // without steps gives no lines.
        session.liveSteps.push_back(
            stepLine(i, step, step.type, i == 0 ? LiveStepState::running(0.35) : LiveStepState::pending()));
    }
    // The run's own minutes are not added while it is running, and resultMinutes keeps its default
    // of 0.
    session.resultTotalMinutes = totalMinutesSaved;
    session.resultCost = costText(0);
    return session;
}

FlowRunSession applyGenericScriptProgress(const FlowRunSession& session,
                                          const GenericScriptWorkflowProgress& progress) {
    FlowRunSession updated = session;
    // Nothing is known about which report the session last took in, so no previous step is passed
    // and every line is set again.
    applyGenericScriptProgressInPlace(updated, progress, std::nullopt);
    return updated;
}

void applyGenericScriptProgressInPlace(FlowRunSession& session, const GenericScriptWorkflowProgress& progress,
                                       std::optional<std::size_t> previousStep) {
    const std::size_t k = progress.stepIndex;
    const bool finished = progress.state == GenericScriptWorkflowProgressState::finished;
    const std::size_t lines = session.liveSteps.size();
    // Lines before the reported step are done, lines after it pending. After a report of
    // `previousStep` that holds already outside the span between the two steps.
    std::size_t first = 0;
    std::size_t last = lines;  // one past
    if (previousStep) {
        first = std::min(std::min(k, *previousStep), lines);
        last = std::min(std::max(k, *previousStep) + 1, lines);
    }
    for (std::size_t i = first; i < last; ++i) {
        LiveStep& line = session.liveSteps[i];
        if (i < k) {
            line.state = LiveStepState::done();
            // This replaces a detail such as "Done · 2.3s" on the step reported before, which is
            // why that step's own line has to be in the span.
            line.detail = "Done";
        } else if (i > k) {
            // Only the state changes; the detail keeps whatever text it had.
            line.state = LiveStepState::pending();
        } else if (!finished) {
            line.state = LiveStepState::running(0.55);
            line.detail = "Running";
        } else {
            line.state = LiveStepState::done();
            // The duration is optional in a report, and a finished step without one reads just
            // "Done".
            line.detail = progress.durationSeconds
                              ? "Done" + separator + secondsText(*progress.durationSeconds)
                              : "Done";
        }
    }
    // Step indexes count from 0, so k is also the number of steps before the reported one. With 5
    // lines, a report of step 2 counts 2 while it runs and 3 once finished. An index past the
    // lines counts all 5 and adds nothing more.
    const std::size_t doneCount = std::min(k, lines) + (k < lines && finished ? 1 : 0);
    // The total comes from the report and not from the lines. Once the count reaches it, as in "5
    // / 5", the text changes from "script workflow" to "finalizing".
    const std::size_t n = progress.totalSteps;
    session.subtitle = "Running" + separator + std::to_string(doneCount) + " / " + std::to_string(n) +
                       " steps complete" + separator + (doneCount < n ? "script workflow" : "finalizing");
}

FlowRunSession makeGenericScriptCompletedSession(const GenericScriptWorkflowRunResult& result,
                                                 std::int64_t totalMinutesSaved, std::int64_t minutesSaved,
                                                 const std::string& trigger) {
    FlowRunSession session;
    session.flowID = result.flowID;
    session.flowName = result.flowName;
    session.trigger = trigger;
    session.startedAt = timestamp(result.startedAt);
    session.stage = RunStage::complete;
    session.subtitle = completeSubtitle(result.durationSeconds);
    session.resultOutput = result.outputSummary;
    session.resultMinutes = minutesSaved;
    session.resultTotalMinutes = totalMinutesSaved + minutesSaved;
    session.resultCost = costText(result.llmCostUSD);
    session.outputFolder = result.outputFolder;
    std::vector<std::string_view> notes;
    // Standard error goes before standard output. A stream holding only whitespace is dropped, so
    // the blank line between the two appears only when both have text.
    for (std::string_view text : {std::string_view(result.stderr), std::string_view(result.stdout)}) {
        const auto trimmed = Text::trimWhitespaceAndNewlines(text);
        if (!trimmed.empty()) notes.push_back(trimmed);
    }
    std::string note;
    for (const auto& each : notes) {
        if (!note.empty()) note += "\n\n";
        note += each;
    }
    // Set even when both streams were blank; the note is then an empty text, not an absent one.
    session.privacyNote = std::move(note);
    return session;
}

FlowRunSession makeApprovalWaitingSession(const PreparedApprovalWorkflowRun& prepared,
                                          std::int64_t totalMinutesSaved) {
    FlowRunSession session = pausedSession(prepared, totalMinutesSaved);
    // The gate's index equals the number of steps before it: a gate at index 2 of 5 reads "2 / 5
    // steps complete".
    session.subtitle = "Running" + separator + std::to_string(prepared.approvalStepIndex) + " / " +
                       std::to_string(prepared.workflow.steps.size()) + " steps complete" + separator +
                       "waiting for approval";
    session.liveSteps = approvalWaitingSteps(prepared);
    session.privacyNote = "Paused at the human-approval gate; remaining workflow steps run after approval.";
    return session;
}

FlowRunSession makeApprovalSession(const PreparedApprovalWorkflowRun& prepared, std::int64_t totalMinutesSaved) {
    FlowRunSession session = pausedSession(prepared, totalMinutesSaved);
    session.stage = RunStage::approval;
    session.subtitle = "Review proposals" + separator +
                       std::to_string(prepared.approvalItems.size()) + " items" +
                       separator + "approve all or edit individually";
    // The session gets its own list, so choosing or renaming rows in it leaves the prepared run as
    // it was. The step lines stay empty in this stage.
    session.approvalItems = prepared.approvalItems;
    session.privacyNote =
        "Post-approval workflow steps run on the next click and may write locally or call external services "
        "per workflow permissions.";
    return session;
}

FlowRunSession makeFilingSession(const PreparedApprovalWorkflowRun& prepared, std::int64_t totalMinutesSaved) {
    FlowRunSession session = pausedSession(prepared, totalMinutesSaved);
    session.stage = RunStage::filing;
    // A gate index past the steps (a record that does not fit its workflow) counts nothing left.
    const std::size_t total = prepared.workflow.steps.size();
    // The sizes are unsigned, so subtracting without the check would wrap to a huge number. With 5
    // steps and the gate at index 2, 5 - 2 - 1 leaves 2; the synthetic audit line is not counted.
    const std::size_t remaining = prepared.approvalStepIndex < total ? total - prepared.approvalStepIndex - 1 : 0;
    session.subtitle = "Post-approval steps running" + separator + std::to_string(remaining) +
                       " steps remaining";
    session.liveSteps = filingSteps(prepared);
    session.privacyNote =
        "This step runs the post-approval workflow steps and writes to the audit log when finished.";
    return session;
}

FlowRunSession makeCompletedSession(const FinalizedWorkflowRun& finalized, std::int64_t totalMinutesSaved) {
    const AuditRun& run = finalized.auditRun;
    FlowRunSession session;
    session.flowID = run.flowID;
    session.flowName = run.flowName;
    session.trigger = run.trigger;
    // The audit run already holds its time as text, so it is taken over as recorded and not
    // formatted again.
    session.startedAt = run.timestamp;
    session.stage = RunStage::complete;
    session.subtitle = completeSubtitle(run.durationSeconds);
    session.resultOutput = run.outputSummary;
    session.resultMinutes = run.minutesSaved;
    // Counts this run too, as every other session does.
    session.resultTotalMinutes = totalMinutesSaved + run.minutesSaved;
    session.resultCost = costText(run.llmCostUSD);
    session.outputFolder = optionalPath(finalized.outputFolder);
    session.privacyNote = completedPrivacyNote(finalized);
    return session;
}

}  // namespace vantrel::RunSessionBuilder
