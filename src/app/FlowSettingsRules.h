#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dashboard/FlowSummary.h"
#include "dashboard/SchedulePresentation.h"
#include "dashboard/StepPresentation.h"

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

}  // namespace FlowSettingsRules

}  // namespace vantrel
