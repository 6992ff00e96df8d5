#pragma once

#include <optional>
#include <string_view>

#include <QVariantList>
#include <QVariantMap>

#include "dashboard/presentation/SchedulePresentation.h"
#include "dashboard/presentation/StepPresentation.h"
#include "dashboard/presentation/WorkflowFolderSettingPresentation.h"
#include "dashboard/store/RunRecord.h"
#include "runtime/RunRecords.h"

namespace vantrel {

// The records as the screens read them: plain maps whose keys are the records' field names.
// Kinds and states travel as their lower-case names.

// "deterministic", "llm", "human".
std::string_view toText(StepAccent accent) noexcept;
std::optional<StepAccent> stepAccentFromText(std::string_view text) noexcept;
// "running", "done", "waiting", "pending".
std::string_view toText(LiveStepState::Case state) noexcept;
std::optional<LiveStepState::Case> liveStepStateFromText(std::string_view text) noexcept;

// id, title, detail, accent, state and progress (0 unless running).
QVariantMap liveStepMap(const LiveStep& step);
QVariantList liveStepList(const std::vector<LiveStep>& steps);

// id, key and value.
QVariantMap keyValueMap(const StepKeyValuePresentation& item);
QVariantList keyValueList(const std::vector<StepKeyValuePresentation>& items);

// Every field; outputs as maps of id, name, type and schema; onError and replacesManualMinutes
// null when the step has none.
QVariantMap stepPresentationMap(const StepPresentation& step);
QVariantList stepPresentationList(const std::vector<StepPresentation>& steps);

// Every field; kind as "input", "output" or "file".
QVariantMap folderSettingMap(const WorkflowFolderSettingPresentation& setting);
QVariantList folderSettingList(const std::vector<WorkflowFolderSettingPresentation>& settings);
// Every field; inheritedCronExpression and validationMessage null when there is none.
QVariantMap schedulePresentationMap(const FlowSchedulePresentation& schedule);
// stepID, title and durationSeconds of each step.
QVariantList stepTimingList(const std::vector<AuditStepTiming>& timings);
// id, timestamp, status, trigger, outputSummary, minutesSaved, llmCost, duration, outputFolder
// (absent when the run has none) and stepTimings; the step records, which can be large, stay out.
QVariantMap runRecordMap(const RunRecord& run);
QVariantList runRecordList(const std::vector<RunRecord>& runs);

// The setting a screen hands back; missing or mistyped fields keep their defaults.
WorkflowFolderSettingPresentation folderSettingFromMap(const QVariantMap& map);

}  // namespace vantrel
