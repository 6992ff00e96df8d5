/*
 * Checks how a flow's schedule trigger, the user's stored preference and a fallback expression
 * combine into one schedule record with its next-run text, description and validation message.
 * Most tests build a flow from a short YAML text, set preferences in the fixture and compare what
 * schedulePresentation returns. The clock and the time zone are fixed, so the next-run texts can
 * be compared as exact strings. The helpers formattedNextRun and effectiveCronExpression are also
 * called directly.
 */
#include "dashboard/presentation/SchedulePresentation.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "PresentationFixture.h"
#include "environment/ScopedTimeZone.h"

namespace vantrel {

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of the
// record and outside the unnamed one below. A failed comparison then shows the fields, in the
// order the expected records in the table list them.
void PrintTo(const FlowSchedulePresentation& s, std::ostream* out) {
    *out << "{" << s.isEnabled << ", \"" << s.cronExpression << "\", "
         << (s.inheritedCronExpression ? "\"" + *s.inheritedCronExpression + "\"" : "none") << ", \"" << s.nextRun
         << "\", \"" << s.description << "\", " << s.validationMessage.value_or("none") << "}";
}

namespace {

using testing::flowFromYaml;
using testing::utc;

constexpr const char* kEnterHint = "Enter a cron expression, e.g. 0 8 * * *";
constexpr const char* kFieldsHint = "Cron must be 5 fields: minute hour day month weekday";

// The text is pasted after "triggers:" on the same line, so it must be a one-line YAML list such
// as "[]". The id daily-v1 is the key that prefer() stores under.
FlowDefinition flowWithTriggers(const std::string& triggers) {
    return flowFromYaml("flow:\n  id: daily-v1\n  name: Daily\n  version: \"1\"\n  triggers: " + triggers +
                        "\n  steps: []\n");
}

class SchedulePresentationTest : public ::testing::Test {
protected:
    // Berlin in winter: 10:30 local on a Monday.
    testing::ScopedTimeZone zone{"Europe/Berlin"};
    // Declared after the zone, so it is built with Berlin time already in force.
    testing::PresentationFixture fixture;

    // 09:30 UTC is 10:30 in Berlin in December. An 08:00 schedule has therefore passed for the
    // day, while an 18:00 one is still ahead; the expected dates below depend on this.
    void SetUp() override { fixture.clock.setWall(utc(2026, 12, 14, 9, 30)); }

    void prefer(bool isEnabled, const std::string& expression) {
        fixture.libraryPreferences.schedulePreferences["daily-v1"] = {isEnabled, expression};
    }
    // Passes neither an identifier nor a fallback, so the preference is looked up under the flow's
    // own id and only the document can supply an inherited expression.
    FlowSchedulePresentation present(const FlowDefinition& flow) {
        return schedulePresentation(&flow, std::nullopt, std::nullopt, fixture.context());
    }
};

// Without a preference the record is enabled exactly when the document supplies an expression.
// With one, the user's flag decides, and a blank own expression counts as none.
TEST_F(SchedulePresentationTest, RecordsFollowThePreferenceAndTheDocumentTrigger) {
    const std::string daily = R"([{type: schedule, cron: "0 8 * * *"}])";
    const std::string manualOnly = "[{type: manual}]";
    struct Case {
        const char* name;
        std::string triggers;
        std::optional<WorkflowSchedulePreference> preference;
        FlowSchedulePresentation expected;
    };
    const Case cases[] = {
        {"inherited and enabled", daily, std::nullopt,
         {true, "", "0 8 * * *", "2026-12-15 08:00", "Daily at 08:00", std::nullopt}},
        {"disabled by the user", daily, WorkflowSchedulePreference{false, "0 8 * * *"},
         {false, "0 8 * * *", "0 8 * * *", "Disabled", "Schedule disabled", std::nullopt}},
        {"manual", manualOnly, std::nullopt, {false, "", std::nullopt, "Manual trigger", "Manual", std::nullopt}},
        {"enabled with a blank own expression", manualOnly, WorkflowSchedulePreference{true, " \t\n "},
         {true, "", std::nullopt, "Manual trigger", "Manual", kEnterHint}},
        {"blank own expression falls back to the inherited one", daily, WorkflowSchedulePreference{true, "  "},
         {true, "", "0 8 * * *", "2026-12-15 08:00", "Daily at 08:00", std::nullopt}},
        {"own expression trimmed and preferred", daily, WorkflowSchedulePreference{true, " 0 18 * * 1-5\n"},
         {true, "0 18 * * 1-5", "0 8 * * *", "2026-12-14 18:00", "Weekdays at 18:00", std::nullopt}},
        {"four fields, enabled", manualOnly, WorkflowSchedulePreference{true, "0 8 * *"},
         {true, "0 8 * *", std::nullopt, "Invalid cron", "Invalid cron: 0 8 * *", kFieldsHint}},
        {"four fields, disabled", manualOnly, WorkflowSchedulePreference{false, "0 8 * *"},
         {false, "0 8 * *", std::nullopt, "Invalid cron", "Invalid cron: 0 8 * *", kFieldsHint}},
        {"capital Schedule is no schedule trigger", R"([{type: Schedule, cron: "0 8 * * *"}])", std::nullopt,
         {false, "", std::nullopt, "Manual trigger", "Manual", std::nullopt}},
        {"first schedule trigger without cron hides later ones",
         R"([{type: scheduled}, {type: schedule, cron: "0 8 * * *"}])", std::nullopt,
         {false, "", std::nullopt, "Manual trigger", "Manual", std::nullopt}},
        {"scheduled after other triggers", R"([{type: manual}, {type: scheduled, cron: "*/15 * * * *"}])",
         std::nullopt, {true, "", "*/15 * * * *", "2026-12-14 10:45", "Cron: */15 * * * *", std::nullopt}},
        {"31 February", R"([{type: schedule, cron: "0 8 31 2 *"}])", std::nullopt,
         {true, "", "0 8 31 2 *", "Unable to compute", "Cron: 0 8 31 2 *", std::nullopt}},
        {"inherited text kept as written", R"([{type: schedule, cron: "  0 8 * * * "}])", std::nullopt,
         {true, "", "  0 8 * * * ", "2026-12-15 08:00", "Daily at 08:00", std::nullopt}},
    };
    for (const Case& c : cases) {
        // The fixture lives through the whole loop, so a row without a preference would otherwise
        // see the one left by the row before.
        fixture.libraryPreferences.schedulePreferences.clear();
        // A missing preference differs from a disabled one: with an inherited expression the first
        // is enabled and the second is not, so nothing may be stored for such a row.
        if (c.preference) prefer(c.preference->isEnabled, c.preference->cronExpression);
        EXPECT_EQ(present(flowWithTriggers(c.triggers)), c.expected) << c.name;
    }
}

TEST_F(SchedulePresentationTest, KeyAndFallbackApplyWithoutADocumentTrigger) {
    // The empty list leaves nothing to inherit, so the results come from the preference or the
    // fallback alone.
    const FlowDefinition manual = flowWithTriggers("[]");
    // The given identifier chooses the preference, not the document's.
    fixture.libraryPreferences.schedulePreferences["other-v1"] = {true, "0 9 * * *"};
    auto schedule = schedulePresentation(&manual, std::string("other-v1"), std::nullopt, fixture.context());
    // Nothing is stored under daily-v1, so this expression can only have come through the
    // identifier passed in.
    EXPECT_EQ(schedule.cronExpression, "0 9 * * *");
    EXPECT_EQ(schedule.nextRun, "2026-12-15 09:00");

    // Without a definition the key is "" and only the fallback can be inherited.
    schedule = schedulePresentation(nullptr, std::nullopt, std::string("0 8 * * *"), fixture.context());
    // The only stored preference belongs to other-v1, so the fallback alone makes the record
    // enabled.
    EXPECT_TRUE(schedule.isEnabled);
    EXPECT_EQ(schedule.inheritedCronExpression, "0 8 * * *");
    EXPECT_EQ(schedule.description, "Daily at 08:00");

    // A document trigger with an expression wins over the fallback.
    const FlowDefinition daily = flowWithTriggers(R"([{type: schedule, cron: "0 7 * * *"}])");
    schedule = schedulePresentation(&daily, std::nullopt, std::string("0 8 * * *"), fixture.context());
    EXPECT_EQ(schedule.inheritedCronExpression, "0 7 * * *");
}

TEST_F(SchedulePresentationTest, NextRunTextIsLocalGregorianTime) {
    const auto schedule = CronSchedule::parse("0 0 1 1 *");
    // Must stop the test on failure, because the next line dereferences the parse result.
    ASSERT_TRUE(schedule);
    EXPECT_EQ(formattedNextRun(*schedule, utc(2026, 12, 14, 9, 30)), "2027-01-01 00:00");
    {
        // India is 5:30 ahead of UTC, so 04:30 is one hour after the given instant and falls on
        // the same local day.
        testing::ScopedTimeZone india("Asia/Kolkata");
        // 22:00 UTC on New Year's Eve is already 03:30 on New Year's Day in India.
        EXPECT_EQ(formattedNextRun(*CronSchedule::parse("30 4 * * *"), utc(2026, 12, 31, 22, 0)),
                  "2027-01-01 04:30");
    }
}

// A blank record has no effective expression. The inherited one is returned exactly as written,
// leading space included, while the own one is trimmed and wins as soon as it holds text.
TEST_F(SchedulePresentationTest, EffectiveExpressionPrefersTheTrimmedOwnOne) {
    FlowSchedulePresentation schedule;
    EXPECT_EQ(effectiveCronExpression(schedule), std::nullopt);
    schedule.inheritedCronExpression = " 0 8 * * *";
    EXPECT_EQ(effectiveCronExpression(schedule), " 0 8 * * *");
    schedule.cronExpression = " 5 4 * * * ";
    EXPECT_EQ(effectiveCronExpression(schedule), "5 4 * * *");
}

}  // namespace
}  // namespace vantrel
