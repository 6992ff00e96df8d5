#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/workflow/PluginManifest.h"
#include "core/workflow/WorkflowBundleReference.h"
#include "dashboard/presentation/DataSourcePresentation.h"
#include "dashboard/presentation/LLMRoutingPresentation.h"
#include "dashboard/presentation/PresentationContext.h"
#include "dashboard/presentation/SchedulePresentation.h"
#include "dashboard/presentation/StepPresentation.h"
#include "dashboard/presentation/WorkflowFolderSettingPresentation.h"
#include "dashboard/store/RunRecord.h"
#include "environment/ScriptDependencyInstaller.h"

namespace vantrel {

// The badge of a workflow: its word and a plain colour name the screens map to a colour.
struct FlowStatusSummary {
    std::string label;
    std::string colorName;

    friend bool operator==(const FlowStatusSummary&, const FlowStatusSummary&) = default;
};

// Everything the screens show of one available workflow, rebuilt from the store's state on every
// refresh of the derived state.
struct FlowSummary {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string symbol;
    FlowStatusSummary status;
    std::string lastRun;
    std::string nextRun;
    std::int64_t totalMinutesSaved = 0;
    std::int64_t totalRuns = 0;
    std::string totalCost;
    int successRate = 0;
    // Counted from the runs, not worked back from the truncated rate (2 of 3 is 2, not 1).
    std::int64_t successCount = 0;
    std::string averageDuration = "0.0s";  // mean of every run's duration, "%.1fs"
    std::string scheduleDescription;
    FlowSchedulePresentation schedule;
    std::vector<DataSourceRow> dataSourceSummary;
    std::string stepCountLabel;
    std::vector<StepPresentation> steps;
    std::vector<ProviderRoute> routes;  // fresh ids on every build: compare with sameRoute()
    std::vector<FlowLLMRequirementPresentation> llmRequirements;
    std::vector<FlowLLMStepPresentation> llmSteps;
    std::vector<WorkflowFolderSettingPresentation> folderSettings;
    std::vector<RunRecord> recentRuns;
    WorkflowSourceKind source = WorkflowSourceKind::bundled;
    std::string sourceLabel;
    std::optional<std::string> author;
    std::vector<std::string> permissions;
    std::vector<std::string> requiredRuntimes;
    bool requiresNetwork = false;
    std::int64_t networkStepCount = 0;
    bool isRemovable = false;
    bool isRunnable = false;

    friend bool operator==(const FlowSummary&, const FlowSummary&) = default;
};

// The summary of one listed workflow over the store's current state. Never fails. Creates the
// managed folders of the workflow's folder settings on disk.
FlowSummary makeFlowSummary(const WorkflowRegistryEntry& entry, const PresentationContext& context);
// Puts a workflow's run figures into its summary: the recent runs, the totals, the last run and
// the success rate, nothing else. A recorded run changes only these.
void applyRunStats(FlowSummary& summary, RunStats stats);

// A workflow can run when the engine knows the type of every one of its steps (compared exactly);
// one without steps can.
bool isRunnableWorkflow(const FlowDefinition& flow);

// One text per runtime the plugin requires, in manifest order: "python" or "node", then a space
// and the version exactly as written when the requirement names one. No manifest, no texts.
std::vector<std::string> formattedRuntimeRequirements(const WorkflowPluginManifest* manifest);

// Whether a managed runtime of the requirement's kind is installed ("python..." or "node...");
// versions are not compared, and any other text counts as installed.
bool isRuntimeRequirementInstalled(std::string_view requirement, const ScriptDependencyState& state);

}  // namespace vantrel
