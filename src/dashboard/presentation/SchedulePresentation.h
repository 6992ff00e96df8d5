#pragma once

#include <optional>
#include <string>

#include "core/workflow/WorkflowDocument.h"
#include "dashboard/presentation/PresentationContext.h"
#include "environment/CronSchedule.h"

namespace vantrel {

// The schedule of one workflow as its card and schedule tab show it.
struct FlowSchedulePresentation {
    bool isEnabled = false;
    // The user's own expression, trimmed; "" when the user has none.
    std::string cronExpression;
    // The expression of the document's first schedule trigger, as written.
    std::optional<std::string> inheritedCronExpression;
    std::string nextRun;
    std::string description;
    std::optional<std::string> validationMessage;

    friend bool operator==(const FlowSchedulePresentation&, const FlowSchedulePresentation&) = default;
};

// The expression in force: the user's own when it is not blank, else the inherited one as written
// (the cron parser trims it); none when neither exists.
std::optional<std::string> effectiveCronExpression(const FlowSchedulePresentation& schedule);

// The record of a workflow. The preference is looked up under `flowID`, else the definition's id,
// else ""; without a schedule trigger carrying a cron expression (or without a definition) the
// fallback expression counts as the inherited one. Next-run texts are as of the context's clock.
FlowSchedulePresentation schedulePresentation(const FlowDefinition* flow, const std::optional<std::string>& flowID,
                                              const std::optional<std::string>& fallbackCronExpression,
                                              const PresentationContext& context);

// The next run after `now` as "yyyy-MM-dd HH:mm" in local Gregorian time, or "Unable to compute"
// when none lies within the search window.
std::string formattedNextRun(const CronSchedule& schedule, TimePoint now, const LocalCalendar& calendar = {});

}  // namespace vantrel
