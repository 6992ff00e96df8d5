// The run page's step actions and the completed run's folder.
#include <gtest/gtest.h>

#include <QVariant>

#include "app/screens/RunPageRules.h"

namespace vantrel {
namespace {

LiveStep step(const char* id, StepAccent accent, LiveStepState state) {
    LiveStep line;
    line.id = id;
    line.accent = accent;
    line.state = state;
    return line;
}

TEST(RunPageRulesTest, OnlyAWaitingGateOfARunningRunOffersGoToApproval) {
    const StepAccent accents[] = {StepAccent::deterministic, StepAccent::llm, StepAccent::human};
    const LiveStepState states[] = {LiveStepState::running(0.5), LiveStepState::done(), LiveStepState::waiting(),
                                    LiveStepState::pending()};
    for (RunStage stage : {RunStage::running, RunStage::filing}) {
        for (StepAccent accent : accents) {
            for (const LiveStepState& state : states) {
                for (const char* id : {"batch-APPROVAL", "review"}) {
                    const bool gate = state.kind == LiveStepState::Case::waiting &&
                                      (accent == StepAccent::human || std::string(id) == "batch-APPROVAL");
                    const bool offered = stage == RunStage::running && gate;
                    EXPECT_EQ(rowActionLabel(stage, step(id, accent, state)),
                              offered ? std::optional<std::string>("Go to approval") : std::nullopt)
                        << "stage " << static_cast<int>(stage) << ", accent " << static_cast<int>(accent)
                        << ", state " << static_cast<int>(state.kind) << ", id " << id;
                }
            }
        }
    }
    for (RunStage stage : {RunStage::approval, RunStage::failed, RunStage::complete})
        EXPECT_EQ(rowActionLabel(stage, step("approval", StepAccent::human, LiveStepState::waiting())), std::nullopt);
}

TEST(RunPageRulesTest, TwoWaitingGatesBothOfferTheAction) {
    FlowRunSession session;
    session.liveSteps = {step("approval-1", StepAccent::llm, LiveStepState::waiting()),
                         step("sign-off", StepAccent::human, LiveStepState::waiting()),
                         step("file", StepAccent::deterministic, LiveStepState::pending())};
    int offered = 0;
    for (const LiveStep& line : session.liveSteps) offered += rowActionLabel(RunStage::running, line).has_value();
    EXPECT_EQ(offered, 2);
    // The page offers the action exactly when the run itself says it waits at its gate.
    EXPECT_TRUE(session.isAwaitingApprovalGate());
}

TEST(RunPageRulesTest, QmlSideReadsTheStoreMaps) {
    RunPageRules rules;
    const QVariantMap waitingGate{{"id", "Approval"}, {"accent", "deterministic"}, {"state", "waiting"}};
    EXPECT_EQ(rules.rowActionLabel(static_cast<int>(RunStage::running), waitingGate).toString(), "Go to approval");
    EXPECT_FALSE(rules.rowActionLabel(static_cast<int>(RunStage::filing), waitingGate).isValid());
    EXPECT_FALSE(rules.rowActionLabel(QVariant(), waitingGate).isValid());
    EXPECT_FALSE(rules.rowActionLabel(9, waitingGate).isValid());
    EXPECT_EQ(rules.stageName(static_cast<int>(RunStage::approval)), "approval");
    EXPECT_EQ(rules.stageName(-1), "");
}

TEST(RunPageRulesTest, OutputFolderIsOfferedTrimmedAndNeverBlank) {
    struct Case {
        QVariant folder;
        const char* usable;
    };
    const Case cases[] = {
        {QVariant(), ""},
        {QVariant(QString()), ""},
        {QVariant(QString(" \n\t ")), ""},
        {QVariant(QString("  /tmp/out \n")), "/tmp/out"},
        {QVariant(QString("/tmp/a b")), "/tmp/a b"},
    };
    RunPageRules rules;
    for (const Case& c : cases) EXPECT_EQ(rules.usableOutputFolder(c.folder), QString(c.usable)) << c.folder.toString().toStdString();
}

TEST(RunPageRulesTest, ApprovalCountsReadAsPlainPluralNumbers) {
    EXPECT_EQ(approvalCountText(1), QString::fromUtf8("\u00B7 1 items"));
    EXPECT_EQ(approvalCountText(1000), QString::fromUtf8("\u00B7 1000 items"));
    struct Case {
        int selected, total, toFix;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 0, "Will approve 0 / 0 items \u2014 unchecked items are skipped."},
        {1, 1, 0, "Will approve 1 / 1 items \u2014 unchecked items are skipped."},
        {2, 3, 1, "Will approve 2 / 3 items \u2014 unchecked items are skipped. \u00B7 1 names to fix"},
        {1200, 1500, 0, "Will approve 1200 / 1500 items \u2014 unchecked items are skipped."},
    };
    for (const Case& c : cases) EXPECT_EQ(approvalFooterText(c.selected, c.total, c.toFix), QString::fromUtf8(c.text));
}

}  // namespace
}  // namespace vantrel
