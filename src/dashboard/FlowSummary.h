#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/WorkflowBundleReference.h"
#include "dashboard/LLMRoutingPresentation.h"
#include "dashboard/RunRecord.h"
#include "dashboard/SchedulePresentation.h"
#include "dashboard/StepPresentation.h"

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
    std::string scheduleDescription;
    FlowSchedulePresentation schedule;
    std::string stepCountLabel;
    std::vector<StepPresentation> steps;
    std::vector<FlowLLMRequirementPresentation> llmRequirements;
    std::vector<FlowLLMStepPresentation> llmSteps;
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

}  // namespace vantrel
