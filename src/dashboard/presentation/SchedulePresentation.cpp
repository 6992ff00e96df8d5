/*
 * Builds the schedule texts of one workflow from its definition, the stored preference and a
 * fallback expression. The inherited expression is settled first, because the enabled state may
 * depend on it; the preference is then laid over it, and the expression in force is picked from
 * the two. That expression is parsed, and the outcome together with the enabled state chooses the
 * next-run text, the description and the hint.
 */
#include "dashboard/presentation/SchedulePresentation.h"

#include "core/base/Text.h"

namespace vantrel {

namespace {

constexpr const char* kEnterExpressionHint = "Enter a cron expression, e.g. 0 8 * * *";
constexpr const char* kFieldCountHint = "Cron must be 5 fields: minute hour day month weekday";

// Only the first trigger of type "schedule" or "scheduled" counts, even when it carries no
// expression and a later one does.
std::optional<std::string> inheritedExpression(const FlowDefinition* flow,
                                               const std::optional<std::string>& fallbackCronExpression) {
    if (flow != nullptr) {
        for (const TriggerDefinition& trigger : flow->triggers) {
            if (trigger.type != "schedule" && trigger.type != "scheduled") continue;
            if (trigger.cron) return trigger.cron;
            // Ends at the fallback: a "schedule" trigger without cron followed by one with "0 8 *
            // * *" gives the fallback, not "0 8 * * *".
            break;
        }
    }
    return fallbackCronExpression;
}

}  // namespace

std::optional<std::string> effectiveCronExpression(const FlowSchedulePresentation& schedule) {
    const std::string_view own = Text::trim(schedule.cronExpression);
    if (!own.empty()) return std::string(own);
    return schedule.inheritedCronExpression;
}

FlowSchedulePresentation schedulePresentation(const FlowDefinition* flow, const std::optional<std::string>& flowID,
                                              const std::optional<std::string>& fallbackCronExpression,
                                              const PresentationContext& context) {
    // A flowID that is present but empty still wins over the definition's id.
    const std::string key = flowID ? *flowID : flow != nullptr ? flow->id : std::string();
    FlowSchedulePresentation schedule;
    schedule.inheritedCronExpression = inheritedExpression(flow, fallbackCronExpression);

    const auto& preferences = context.libraryPreferences.schedulePreferences;
    if (const auto preference = preferences.find(key); preference != preferences.end()) {
        schedule.isEnabled = preference->second.isEnabled;
        schedule.cronExpression = std::string(Text::trim(preference->second.cronExpression));
    } else {
        // Without a stored preference the schedule is on exactly when something is inherited, even
        // an empty text.
        schedule.isEnabled = schedule.inheritedCronExpression.has_value();
    }

    const std::optional<std::string> expression = effectiveCronExpression(schedule);
    // The user's own expression is never empty here, but an inherited one can be. An inherited
    // text of blanks only is not empty and goes on to the parser.
    if (!expression || expression->empty()) {
        schedule.nextRun = "Manual trigger";
        schedule.description = "Manual";
        if (schedule.isEnabled) schedule.validationMessage = kEnterExpressionHint;
        return schedule;
    }
    // Parsed before the enabled state is looked at, so a malformed expression is reported for a
    // disabled schedule too.
    const std::optional<CronSchedule> parsed = CronSchedule::parse(*expression);
    if (!parsed) {
        schedule.nextRun = "Invalid cron";
        schedule.description = "Invalid cron: " + *expression;
        schedule.validationMessage = kFieldCountHint;
    } else if (schedule.isEnabled) {
        schedule.nextRun = formattedNextRun(*parsed, context.clock.wallNow());
        schedule.description = parsed->localizedDescription();
    } else {
        schedule.nextRun = "Disabled";
        schedule.description = "Schedule disabled";
    }
    return schedule;
}

std::string formattedNextRun(const CronSchedule& schedule, TimePoint now, const LocalCalendar& calendar) {
    const std::optional<TimePoint> next = schedule.nextRun(now, calendar);
    if (!next) return "Unable to compute";
    // Gregorian local time whatever the user's locale calendar is, like every other date text.
    std::optional<std::string> text = calendar.minuteKey(*next);
    return text ? *std::move(text) : "Unable to compute";
}

}  // namespace vantrel
