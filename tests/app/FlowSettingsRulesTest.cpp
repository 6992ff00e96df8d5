/*
 * Pins down the texts that a workflow's settings page shows for its basics, network need,
 * schedule, step cards and counts. Most tests fill a plain struct, call one function of
 * FlowSettingsRules and compare the returned text or label and value pairs, order included. The
 * last test goes through FlowSettingsRulesSupport, which takes the same facts as QVariant maps. A
 * thread through both is that an absent value and an empty or zero one are different cases with
 * different texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QVariantMap>

#include "app/FlowSettingsRules.h"
#include "app/FlowSettingsRulesSupport.h"

namespace vantrel {
namespace {

using FlowSettingsRules::LabeledText;

// Leaves the author, the lists and the network fields at their defaults, so each test sets just
// what it is about.
FlowSummary basicFlow() {
    FlowSummary flow;
    flow.id = "receipts-to-folder-v1";
    flow.name = "Receipts";
    flow.version = "1.2.0";
    flow.status.label = "Ready";
    flow.sourceLabel = "Built-in";
    return flow;
}

TEST(FlowSettingsRulesTest, BasicsListsTheNineRowsInOrder) {
    FlowSummary flow = basicFlow();
    flow.author = "Ada";
    flow.requiredRuntimes = {"python 3.12", "node"};
    flow.permissions = {"network", "files"};
    flow.requiresNetwork = true;
    flow.networkStepCount = 2;
    // Compared as a whole vector, so a changed order fails as well as a changed text. Lists are
    // joined with a comma and a space.
    const std::vector<LabeledText> expected{
        {"Name", "Receipts"},          {"Bundle ID", "receipts-to-folder-v1"},
        {"Version", "v1.2.0"},         {"Status", "Ready"},
        {"Source", "Built-in"},        {"Author", "Ada"},
        {"Runtime", "python 3.12, node"}, {"Network", "2 step(s) require network"},
        {"Permissions", "network, files"},
    };
    EXPECT_EQ(FlowSettingsRules::basicsRows(flow), expected);
}

TEST(FlowSettingsRulesTest, BasicsFallsBackForMissingAuthorAndEmptyLists) {
    struct Case {
        std::optional<std::string> author;
        std::string shown;
    };
    // An absent author reads "Unknown", while an empty one is a value and stays empty. The lists
    // make no such difference: empty gives "None".
    for (const Case& c : {Case{std::nullopt, "Unknown"}, Case{"", ""}}) {
        FlowSummary flow = basicFlow();
        flow.author = c.author;
        const auto rows = FlowSettingsRules::basicsRows(flow);
        // Rows are kept even when they have nothing to show, so fixed positions can be used below;
        // the ASSERT stops the test before a short list is indexed.
        ASSERT_EQ(rows.size(), 9u);
        EXPECT_EQ(rows[5], (LabeledText{"Author", c.shown}));
        EXPECT_EQ(rows[6], (LabeledText{"Runtime", "None"}));
        EXPECT_EQ(rows[8], (LabeledText{"Permissions", "None"}));
    }
}

TEST(FlowSettingsRulesTest, TheNetworkTextFollowsTheFlagThenTheCount) {
    struct Case {
        bool requiresNetwork;
        std::int64_t count;
        std::string text;
    };
    // The flag decides first: without it a count of 3 is ignored. With it, only a positive count
    // is quoted, and 0 or -1 falls back to the manifest text.
    for (const Case& c : {Case{false, 0, "Not required"}, Case{false, 3, "Not required"},
                          Case{true, 0, "Required by manifest permissions"},
                          Case{true, -1, "Required by manifest permissions"},
                          Case{true, 3, "3 step(s) require network"}}) {
        EXPECT_EQ(FlowSettingsRules::networkText(c.requiresNetwork, c.count), c.text) << c.requiresNetwork << c.count;
    }
}

TEST(FlowSettingsRulesTest, TheScheduleStatusLetsAValidationMessageWin) {
    struct Case {
        std::string cron;
        std::optional<std::string> inherited;
        std::optional<std::string> validation;
        std::string status;
    };
    const std::string fields = "Cron must be 5 fields: minute hour day month weekday";
    // After the validation message comes the workflow's own cron, where blanks and line breaks
    // count as nothing. Then an inherited value makes it the bundle default, even an empty one: "
    // " with "" gives "Using bundle default", but " \n" with no inherited value gives "Not set".
    for (const Case& c : {Case{"0 8 * * *", std::nullopt, std::nullopt, "Custom"},
                          Case{"0 8 * * *", "0 9 * * *", fields, fields},
                          Case{"  ", "", std::nullopt, "Using bundle default"},
                          Case{"", "0 9 * * 1", std::nullopt, "Using bundle default"},
                          Case{" \n", std::nullopt, std::nullopt, "Not set"},
                          Case{"", std::nullopt, "Enter a cron expression, e.g. 0 8 * * *",
                               "Enter a cron expression, e.g. 0 8 * * *"}}) {
        FlowSchedulePresentation schedule;
        schedule.cronExpression = c.cron;
        schedule.inheritedCronExpression = c.inherited;
        schedule.validationMessage = c.validation;
        // The quotes make a blank expression visible in a failure message.
        EXPECT_EQ(FlowSettingsRules::scheduleStatus(schedule), c.status) << "'" << c.cron << "'";
    }
}

TEST(FlowSettingsRulesTest, TheMetaGridShowsOnlyTheCardsWithAValue) {
    StepPresentation step;
    step.type = "llm-extract";
    step.role = "extractor";
    // Capabilities, error handling and manual time are unset here and leave no empty card behind.
    EXPECT_EQ(FlowSettingsRules::stepMetaCards(step),
              (std::vector<LabeledText>{{"Type", "llm-extract"}, {"Role", "extractor"}}));

    // Manual time alone takes the third cell: the first of the second row.
    step.replacesManualMinutes = 0;
    // Zero minutes is a value, unlike an unset field, so its card appears as "0 min".
    EXPECT_EQ(FlowSettingsRules::stepMetaCards(step),
              (std::vector<LabeledText>{{"Type", "llm-extract"}, {"Role", "extractor"}, {"Manual Time", "0 min"}}));

    // The repeated entry is expected back as it stands: capabilities are neither merged nor
    // sorted. Their card and the error card go in ahead of the manual time, which moves from third
    // to fifth.
    step.capabilities = {"network", "files", "network"};
    step.onError = "halt";
    step.replacesManualMinutes = 12;
    EXPECT_EQ(FlowSettingsRules::stepMetaCards(step),
              (std::vector<LabeledText>{{"Type", "llm-extract"},
                                        {"Role", "extractor"},
                                        {"Capabilities", "network, files, network"},
                                        {"On Error", "halt"},
                                        {"Manual Time", "12 min"}}));
}

TEST(FlowSettingsRulesTest, CountsAndEmptySectionsReadAsWords) {
    EXPECT_EQ(FlowSettingsRules::itemCountText(0), "None");
    // The wording has no singular form; only zero gets a word of its own.
    EXPECT_EQ(FlowSettingsRules::itemCountText(1), "1 items");
    EXPECT_EQ(FlowSettingsRules::itemCountText(12), "12 items");
    // The section's title is put in lower case inside the sentence: "Inputs" becomes "inputs".
    EXPECT_EQ(FlowSettingsRules::emptySectionText("Inputs"), "This step has no inputs information");
    EXPECT_EQ(FlowSettingsRules::emptySectionText("Config"), "This step has no config information");
}

// The QML side reads the store's maps: null fields must stay apart from empty ones.
TEST(FlowSettingsRulesTest, TheQmlSideReadsNullsAsAbsent) {
    FlowSettingsRulesSupport support;
    // An invalid QVariant stands for null. Keys such as the version are left out altogether, and
    // the nine rows must come back all the same.
    QVariantMap flow{{"name", "Receipts"}, {"author", QVariant()}, {"requiresNetwork", true},
                     {"networkStepCount", qint64(0)}, {"permissions", QStringList{"network"}}};
    const QVariantList rows = support.basicsRows(flow);
    ASSERT_EQ(rows.size(), 9);
    // Each row arrives as a list of two strings, label then value, whereas the step cards further
    // down are maps read by key.
    EXPECT_EQ(rows[5].toStringList(), (QStringList{"Author", "Unknown"}));
    EXPECT_EQ(rows[7].toStringList(), (QStringList{"Network", "Required by manifest permissions"}));
    EXPECT_EQ(rows[8].toStringList(), (QStringList{"Permissions", "network"}));

    // The empty inherited string still counts as present. In the next call it is null, which turns
    // the answer into "Not set"; the validation key is missing there and acts like a null.
    EXPECT_EQ(support.scheduleStatus({{"cronExpression", "  "}, {"inheritedCronExpression", ""},
                                      {"validationMessage", QVariant()}}),
              "Using bundle default");
    EXPECT_EQ(support.scheduleStatus({{"cronExpression", ""}, {"inheritedCronExpression", QVariant()}}), "Not set");

    const QVariantList cards = support.stepMetaCards({{"type", "t"}, {"role", "r"}, {"onError", QVariant()},
                                                      {"replacesManualMinutes", qint64(0)}});
    // Type and role make two cards, the null error handling and the missing capabilities add none,
    // and zero minutes adds the third.
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[2].toMap().value("value").toString(), "0 min");

    // A leading "~" is replaced by the home folder, while an absolute path passes through
    // unchanged.
    EXPECT_EQ(support.folderPickerStart("~/x"), QDir::homePath() + "/x");
    EXPECT_EQ(support.folderPickerStart("/data"), "/data");
    EXPECT_FALSE(support.folderBookmark("/data").isEmpty());
    // An empty path gives an empty bookmark, so clearing the folder does not leave one that points
    // somewhere.
    EXPECT_EQ(support.folderBookmark(""), "");
}

}  // namespace
}  // namespace vantrel
