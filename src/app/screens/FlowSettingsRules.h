#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/profile/ClientProfile.h"
#include "dashboard/presentation/FlowSummary.h"
#include "dashboard/presentation/SchedulePresentation.h"
#include "dashboard/presentation/StepPresentation.h"
#include "dashboard/store/DashboardStoreRecords.h"

namespace vantrel {

// The texts of a workflow's settings tab and of its step sheet. They live here, not in QML, so that
// tables of cases can pin them down.
namespace FlowSettingsRules {

using LabeledText = std::pair<std::string, std::string>;

// "Not required" without the network; "Required by manifest permissions" when no step asks for it
// (the manifest does); else "<n> step(s) require network".
std::string networkText(bool requiresNetwork, std::int64_t networkStepCount);

// The "Basics" card's nine (label, value) rows, in their order.
std::vector<LabeledText> basicsRows(const FlowSummary& flow);

// The cron field's status: the store's validation message wins; then "Custom" for an expression of
// the workflow's own, "Using bundle default" when the document carries one (even an empty one),
// else "Not set".
std::string scheduleStatus(const FlowSchedulePresentation& schedule);

// The step sheet's meta cards (label, value), in grid order; those without a value are left out.
std::vector<LabeledText> stepMetaCards(const StepPresentation& step);

// "None" for no items, else "<n> items" (also for one).
std::string itemCountText(std::size_t count);

// "This step has no <title in lower case> information".
std::string emptySectionText(std::string_view title);

// ---- Model choices.

// What a model picker's "Use Workflow Default" row writes for a step. It means "no route of the
// step's own" and never reaches the profile.
inline constexpr std::string_view workflowDefaultMarker = "__vantrel_workflow_default__";

// The workflow whose settings live in the profile and get their own cards.
inline constexpr std::string_view receiptsWorkflowID = "receipts-to-folder-v1";

enum class ModelProvider { hosted, local };

// One hosted model a picker offers.
struct HostedModelOption {
    std::string displayName;
    std::string subtitle;
    std::string value;  // the route it writes; also its identity

    friend bool operator==(const HostedModelOption&, const HostedModelOption&) = default;
};

// The hosted models every picker offers, in display order.
const std::vector<HostedModelOption>& hostedModelOptions();

// "Unverified", "Checking…", "Connected" or "Unreachable"; the failure's text is never shown.
std::string connectionStatusLabel(OllamaConnectionStatus::State state);
// The line under a provider's card, by its status; none while checking or connected.
std::optional<std::string> connectionHint(ModelProvider provider, OllamaConnectionStatus::State state);
// Whether the provider's card is raised. Hosted rows can only be picked while it is; local rows
// always can.
bool isProviderAvailable(ModelProvider provider, OllamaConnectionStatus::State state, bool hasInstalledModels);
// The local card's text when the server lists no models.
std::string emptyLocalModelsText(OllamaConnectionStatus::State state);
// The second line of the "Use Workflow Default" row.
std::string defaultRowSubtitle(const std::optional<std::string>& defaultProvider);
// The route a local model row writes.
std::string localModelRoute(std::string_view model);

// The model the workflow's steps fall back to: its own default when it has a non-blank one
// (trimmed), else the route of its first LLM step's role, else of its first requirement, else the
// routing's default provider.
std::string workflowDefaultProvider(const LLMRouting& routing, std::string_view workflowID,
                                    const std::vector<FlowLLMStepPresentation>& llmSteps,
                                    const std::vector<FlowLLMRequirementPresentation>& requirements);
// A step's own route, or the marker when it has none.
std::string stepRoute(const LLMRouting& routing, std::string_view workflowID, std::string_view stepID);
// The routing after a picker wrote `written` for a step: the marker or a blank text removes the
// step's route (a padded marker too), anything else is stored trimmed.
LLMRouting withStepRoute(const LLMRouting& routing, std::string_view workflowID, std::string_view stepID,
                         std::string_view written);
// The routing with the workflow's default set to the text as written.
LLMRouting withWorkflowDefault(const LLMRouting& routing, std::string_view workflowID, std::string_view written);

// ---- The receipts workflow's cards.

// Exactly the receipts workflow's id: no trimming, no case folding.
bool showsReceiptsCards(std::string_view flowID);
// A budget typed into its field: trimmed, then an optional sign and ASCII digits that fit a signed
// 64-bit integer. Anything else (blank included) reads as nothing, and the stored budget stays.
std::optional<std::int64_t> parseMonthlyBudget(std::string_view typed);
// The month typed into its field: none when it is blank, else the text as typed.
std::optional<std::string> targetYearMonth(std::string_view typed);
// "Signed in as <email as stored>" while an account is connected, else "Not signed in".
std::string googleStatusText(bool isConnected, std::string_view connectedEmail);
// "Set" while the token holds any character, blanks included; else "Not set".
std::string tokenStatus(std::string_view token);

}  // namespace FlowSettingsRules

}  // namespace vantrel
