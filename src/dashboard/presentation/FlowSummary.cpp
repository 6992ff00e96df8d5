/*
 * Builds the record the screens show for one workflow from its registry entry and the shared
 * presentation context. makeFlowSummary fills the fields in order of dependence: runtimes, steps,
 * folder settings and permissions come first, because the badge, the data-source rows and the
 * routes are worked out from them. The run figures go in through applyRunStats, which touches no
 * other field and so can also be applied alone to a finished summary.
 */
#include "dashboard/presentation/FlowSummary.h"

#include <algorithm>
#include <charconv>

#include "dashboard/presentation/DisplayFormat.h"
#include "dashboard/presentation/RunHistory.h"
#include "dashboard/presentation/WorkflowSymbol.h"
#include "dashboard/store/GoogleUsage.h"
#include "runtime/GenericScriptWorkflowService.h"

namespace vantrel {

namespace {

std::string decimal(std::size_t value) {
    char digits[24];
    // The largest 64-bit value has 20 digits, so the buffer cannot be too small and the error code
    // needs no check.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

// The first failing check decides the badge: a missing runtime, then a step the engine cannot run,
// then a missing Google sign-in.
FlowStatusSummary status(bool runtimesInstalled, bool isRunnable, bool needsGoogleAuthorization) {
    if (!runtimesInstalled) return {"Runtime missing", "orange"};
    if (!isRunnable) return {"Installed", "orange"};
    if (needsGoogleAuthorization) return {"Auth needed", "orange"};
    return {"Ready", "green"};
}

}  // namespace

bool isRunnableWorkflow(const FlowDefinition& flow) {
    return std::all_of(flow.steps.begin(), flow.steps.end(), [](const FlowStep& step) {
        return GenericScriptWorkflowService::isSupportedStepType(step.type);
    });
}

std::vector<std::string> formattedRuntimeRequirements(const WorkflowPluginManifest* manifest) {
    std::vector<std::string> texts;
    if (manifest == nullptr) return texts;
    for (const PluginRuntimeRequirement& requirement : manifest->plugin.runtimeRequirements) {
        // The runtime's name has to stay in front, because isRuntimeRequirementInstalled
        // recognises these texts by how they begin.
        std::string text(toText(requirement.runtime));
        if (requirement.version) text += ' ' + *requirement.version;
        texts.push_back(std::move(text));
    }
    return texts;
}

bool isRuntimeRequirementInstalled(std::string_view requirement, const ScriptDependencyState& state) {
    // Only the beginning is compared, so "python 3.11" and "python" are answered by the same flag.
    if (requirement.starts_with("python")) return state.pythonRuntimeInstalled;
    if (requirement.starts_with("node")) return state.nodeRuntimeInstalled;
    return true;
}

void applyRunStats(FlowSummary& summary, RunStats stats) {
    // The front of the list is taken as the latest run, so the runs must come newest first. It is
    // read here because the list is moved away at the end of this function.
    summary.lastRun = stats.recentRuns.empty() ? "Never run" : stats.recentRuns.front().timestamp;
    summary.totalMinutesSaved = stats.totalMinutes;
    summary.totalRuns = stats.totalRuns;
    summary.totalCost = DisplayFormat::dollars(stats.totalCost);
    summary.successRate = stats.successRate;
    summary.successCount = stats.successCount;
    summary.averageDuration = DisplayFormat::seconds(stats.averageDurationSeconds);
    summary.recentRuns = std::move(stats.recentRuns);
}

FlowSummary makeFlowSummary(const WorkflowRegistryEntry& entry, const PresentationContext& context) {
    const FlowDefinition& flow = entry.document.flow;
    const WorkflowBundleReference& bundle = entry.bundle;
    // Points into the entry, which outlives this call. When it is null the flow's own name is
    // used, and the permissions, runtimes and author stay empty.
    const WorkflowPluginManifest* manifest = bundle.manifest ? &*bundle.manifest : nullptr;

    FlowSummary summary;
    summary.id = flow.id;
    summary.name = manifest != nullptr ? manifest->plugin.displayName : flow.name;
    summary.version = flow.version;
    summary.description = flow.description.value_or("Installed workflow plugin");
    summary.symbol = symbol(flow.id);

    RunStats stats = runStats(context.runHistory, flow.id);
    summary.requiredRuntimes = formattedRuntimeRequirements(manifest);
    // Checked in order; the first missing runtime settles it.
    const bool runtimesInstalled = std::all_of(
        summary.requiredRuntimes.begin(), summary.requiredRuntimes.end(),
        [&](const std::string& text) { return isRuntimeRequirementInstalled(text, context.scriptDependencyState); });
    summary.isRunnable = isRunnableWorkflow(flow);

    summary.schedule = schedulePresentation(&flow, std::nullopt, std::nullopt, context);
    summary.steps.reserve(flow.steps.size());
    for (const FlowStep& step : flow.steps) summary.steps.push_back(makeStepPresentation(step));
    // Counted from the finished step presentations, so the loop above must have run. The
    // data-source rows and requiresNetwork below both use this count.
    summary.networkStepCount = std::count_if(summary.steps.begin(), summary.steps.end(),
                                             [](const StepPresentation& step) { return step.requiresNetwork; });

    summary.folderSettings = workflowFolderSettings(flow, context.libraryPreferences);
    // Has to come before the Google check, the badge, the data-source rows and the routes, which
    // all read summary.permissions and would otherwise see an empty list.
    if (manifest != nullptr) summary.permissions = manifest->plugin.permissions;
    const bool usesGoogle = workflowUsesGoogleService(flow, summary.permissions);

    // A missing sign-in counts only for a workflow that uses a Google service; any other can be
    // "Ready" without one.
    summary.status = status(runtimesInstalled, summary.isRunnable,
                            usesGoogle && !isGoogleAuthorizationConfigured(context.appSettings));
    summary.nextRun = summary.schedule.nextRun;
    summary.scheduleDescription = summary.schedule.description;
    // Reads the folder settings, the step count and the permissions filled in above. Called
    // earlier, it would report "None" for the data paths and miss the network steps.
    summary.dataSourceSummary = workflowDataSourceSummary(entry, summary.folderSettings, summary.networkStepCount,
                                                          summary.permissions, context);
    summary.stepCountLabel = decimal(flow.steps.size()) + " steps";
    summary.routes = providerRoutes(entry, summary.permissions, context);
    // No fallback roles are passed, so only roles the flow declares or its steps name are listed.
    summary.llmRequirements = llmRequirements(&flow, {}, context);
    summary.llmSteps = llmSteps(flow, context);
    applyRunStats(summary, std::move(stats));
    summary.source = bundle.source;
    summary.sourceLabel = bundle.source == WorkflowSourceKind::installed ? "Installed Plugin" : "Built-in";
    if (manifest != nullptr) summary.author = manifest->plugin.author;
    // Declared permissions are enough by themselves: a workflow with no network step still counts
    // as needing the network when its permissions do. networkLabel follows the same two sources.
    summary.requiresNetwork = summary.networkStepCount > 0 || permissionsRequireNetwork(summary.permissions);
    summary.isRemovable = bundle.source == WorkflowSourceKind::installed;
    return summary;
}

}  // namespace vantrel
