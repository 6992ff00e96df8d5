/*
 * Checks the conversions between presentation values and the QVariantMaps that carry them, and
 * between enum values and their texts. Where both directions exist, a value goes out and back and
 * must return equal; otherwise single map entries are compared.
 */
#include "dashboard/presentation/PresentationMaps.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(PresentationMapsTest, AFolderSettingSurvivesTheTripThroughItsMap) {
    // The repeated "pdf" and the empty defaultPath must come back as they are, so a conversion
    // that dropped duplicates or blanks would fail.
    const WorkflowFolderSettingPresentation setting{
        .id = "wf.statement",
        .workflowID = "wf",
        .stepID = "pick",
        .title = "Statement",
        .kind = WorkflowFolderKind::file,
        .settingKey = "statement",
        .environmentKey = "VANTREL_FILE_WF_STATEMENT",
        .path = "~/in",
        .defaultPath = "",
        .usesManagedDefault = false,
        .status = "Pick on run",
        .allowedExtensions = {"pdf", "csv", "pdf"},
    };
    EXPECT_EQ(folderSettingFromMap(folderSettingMap(setting)), setting);
    EXPECT_EQ(folderSettingMap(setting).value("kind"), "file");
}

TEST(PresentationMapsTest, LiveStepsCarryTheirStateNameAndProgressOnlyWhileRunning) {
    LiveStep step{.id = "s", .title = "1. Search", .detail = "d", .accent = StepAccent::llm,
                  .state = LiveStepState::running(0.35)};
    QVariantMap map = liveStepMap(step);
    EXPECT_EQ(map.value("state"), "running");
    EXPECT_EQ(map.value("accent"), "llm");
    EXPECT_DOUBLE_EQ(map.value("progress").toDouble(), 0.35);

    step.state = LiveStepState::done();
    map = liveStepMap(step);
    EXPECT_EQ(map.value("state"), "done");
    EXPECT_DOUBLE_EQ(map.value("progress").toDouble(), 0.0);

    for (auto state : {LiveStepState::Case::running, LiveStepState::Case::done, LiveStepState::Case::waiting,
                       LiveStepState::Case::pending}) {
        EXPECT_EQ(liveStepStateFromText(toText(state)), state);
    }
    for (auto accent : {StepAccent::deterministic, StepAccent::llm, StepAccent::human}) {
        EXPECT_EQ(stepAccentFromText(toText(accent)), accent);
    }
    // Texts are matched with case, and one that matches nothing gives an empty result, not a
    // default accent.
    EXPECT_FALSE(stepAccentFromText("LLM"));
}

}  // namespace
}  // namespace vantrel
