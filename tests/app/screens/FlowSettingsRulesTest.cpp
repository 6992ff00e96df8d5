/*
 * Checks the wording and decisions behind a workflow's settings screen: the basics rows, schedule
 * status, step cards, model pickers, model routes and the receipts workflow's fields. Most tests
 * build a plain value, pass it to a FlowSettingsRules function and compare the exact text or route
 * that comes back, so a changed label fails here. A few go through FlowSettingsRulesSupport
 * instead, which takes and returns Qt variants for QML, to show that null, empty and missing
 * values keep their meaning on the way. The routing tests derive new routings from a base one and
 * check both what changed and what stayed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QVariantMap>

#include "app/screens/FlowSettingsRules.h"
#include "app/screens/FlowSettingsRulesSupport.h"

namespace vantrel {
namespace {

using FlowSettingsRules::LabeledText;

// Leaves the author, runtimes, permissions and network fields at their defaults. The fallback test
// relies on that for its "None" rows, so filling them here would break it.
FlowSummary basicFlow() {
    FlowSummary flow;
    flow.id = "receipts-to-folder-v1";
    flow.name = "Receipts";
    flow.version = "1.2.0";
    flow.status.label = "Ready";
    flow.sourceLabel = "Built-in";
    return flow;
}

// Comparing the whole vector pins the order as well as the text. Other tests pick rows by position
// (5 is the author, 6 the runtime, 7 the network, 8 the permissions), so a new row in the middle
// shifts them too. The version gains a "v" on the way: "1.2.0" is shown as "v1.2.0".
TEST(FlowSettingsRulesTest, BasicsListsTheNineRowsInOrder) {
    FlowSummary flow = basicFlow();
    flow.author = "Ada";
    flow.requiredRuntimes = {"python 3.12", "node"};
    flow.permissions = {"network", "files"};
    flow.requiresNetwork = true;
    flow.networkStepCount = 2;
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
    // Only an absent author becomes "Unknown"; an author that is present but empty is shown as the
    // empty text it is.
    for (const Case& c : {Case{std::nullopt, "Unknown"}, Case{"", ""}}) {
        FlowSummary flow = basicFlow();
        flow.author = c.author;
        const auto rows = FlowSettingsRules::basicsRows(flow);
        // An assertion that stops the test, because the lines below index up to rows[8] and would
        // read past the end of a shorter vector.
        ASSERT_EQ(rows.size(), 9u);
        EXPECT_EQ(rows[5], (LabeledText{"Author", c.shown}));
        EXPECT_EQ(rows[6], (LabeledText{"Runtime", "None"}));
        EXPECT_EQ(rows[8], (LabeledText{"Permissions", "None"}));
    }
}

// The flag is decisive: without it a count of 3 still reads "Not required". With it, a count above
// zero is quoted, while 0 and -1 both fall back to the manifest wording.
TEST(FlowSettingsRulesTest, TheNetworkTextFollowsTheFlagThenTheCount) {
    struct Case {
        bool requiresNetwork;
        std::int64_t count;
        std::string text;
    };
    for (const Case& c : {Case{false, 0, "Not required"}, Case{false, 3, "Not required"},
                          Case{true, 0, "Required by manifest permissions"},
                          Case{true, -1, "Required by manifest permissions"},
                          Case{true, 3, "3 step(s) require network"}}) {
        EXPECT_EQ(FlowSettingsRules::networkText(c.requiresNetwork, c.count), c.text) << c.requiresNetwork << c.count;
    }
}

// The order of precedence is the validation message, then a cron expression that isn't blank, then
// the presence of an inherited one, then "Not set".
TEST(FlowSettingsRulesTest, TheScheduleStatusLetsAValidationMessageWin) {
    struct Case {
        std::string cron;
        std::optional<std::string> inherited;
        std::optional<std::string> validation;
        std::string status;
    };
    const std::string fields = "Cron must be 5 fields: minute hour day month weekday";
    // The second case has a custom cron and an inherited one, yet the message is returned word for
    // word. In the third, the cron "  " counts as blank and the inherited value is an empty
    // string; being present is enough for "Using bundle default". In the fifth, " \n" is blank
    // too, but nothing is inherited, so the status is "Not set".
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
        EXPECT_EQ(FlowSettingsRules::scheduleStatus(schedule), c.status) << "'" << c.cron << "'";
    }
}

// The same step is filled in bit by bit, so each expectation builds on the fields set before it.
// Cards without a value leave no gap: later ones move up, and their relative order stays.
TEST(FlowSettingsRulesTest, TheMetaGridShowsOnlyTheCardsWithAValue) {
    StepPresentation step;
    step.type = "llm-extract";
    step.role = "extractor";
    EXPECT_EQ(FlowSettingsRules::stepMetaCards(step),
              (std::vector<LabeledText>{{"Type", "llm-extract"}, {"Role", "extractor"}}));

    // Manual time alone takes the third cell: the first of the second row.
    step.replacesManualMinutes = 0;
    // Zero minutes is a value, not a missing one, so the card appears as "0 min".
    EXPECT_EQ(FlowSettingsRules::stepMetaCards(step),
              (std::vector<LabeledText>{{"Type", "llm-extract"}, {"Role", "extractor"}, {"Manual Time", "0 min"}}));

    // Capabilities are joined as they come: the repeated "network" is neither dropped nor sorted.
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
    EXPECT_EQ(FlowSettingsRules::itemCountText(1), "1 items");
    EXPECT_EQ(FlowSettingsRules::itemCountText(12), "12 items");
    // The section title is lower-cased inside the sentence, so "Inputs" becomes "inputs".
    EXPECT_EQ(FlowSettingsRules::emptySectionText("Inputs"), "This step has no inputs information");
    EXPECT_EQ(FlowSettingsRules::emptySectionText("Config"), "This step has no config information");
}

// The QML side reads the store's maps: null fields must stay apart from empty ones.
TEST(FlowSettingsRulesTest, TheQmlSideReadsNullsAsAbsent) {
    FlowSettingsRulesSupport support;
    // The null author must arrive as absent and give "Unknown"; turned into an empty string it
    // would give an empty row. The zero count together with the flag selects the manifest wording.
    QVariantMap flow{{"name", "Receipts"}, {"author", QVariant()}, {"requiresNetwork", true},
                     {"networkStepCount", qint64(0)}, {"permissions", QStringList{"network"}}};
    const QVariantList rows = support.basicsRows(flow);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[5].toStringList(), (QStringList{"Author", "Unknown"}));
    EXPECT_EQ(rows[7].toStringList(), (QStringList{"Network", "Required by manifest permissions"}));
    EXPECT_EQ(rows[8].toStringList(), (QStringList{"Permissions", "network"}));

    // The inherited expression is an empty string here and null in the next check. That difference
    // alone separates "Using bundle default" from "Not set", so the conversion must not merge the
    // two.
    EXPECT_EQ(support.scheduleStatus({{"cronExpression", "  "}, {"inheritedCronExpression", ""},
                                      {"validationMessage", QVariant()}}),
              "Using bundle default");
    // The validation message's key is left out altogether, which has to read the same as the null
    // above.
    EXPECT_EQ(support.scheduleStatus({{"cronExpression", ""}, {"inheritedCronExpression", QVariant()}}), "Not set");

    // Type, role and manual time make three cards: the null error policy and the missing
    // capabilities add none, while zero minutes does. Cards reach QML as maps with a "value" key,
    // unlike the basics rows, which are string lists.
    const QVariantList cards = support.stepMetaCards({{"type", "t"}, {"role", "r"}, {"onError", QVariant()},
                                                      {"replacesManualMinutes", qint64(0)}});
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[2].toMap().value("value").toString(), "0 min");

    // A leading "~" is replaced by the home directory, while an absolute path passes through
    // unchanged.
    EXPECT_EQ(support.folderPickerStart("~/x"), QDir::homePath() + "/x");
    EXPECT_EQ(support.folderPickerStart("/data"), "/data");
    EXPECT_FALSE(support.folderBookmark("/data").isEmpty());
    EXPECT_EQ(support.folderBookmark(""), "");
}

// ---- Model pickers.

using State = OllamaConnectionStatus::State;
using FlowSettingsRules::ModelProvider;

TEST(FlowSettingsRulesTest, EachProviderStatusHasItsLabelHintAndAvailability) {
    struct Case {
        State state;
        std::string label;
        // No value means that no hint may be shown, as while checking or once connected.
        std::optional<std::string> hostedHint;
        std::optional<std::string> localHint;
        // Also serves as the expected answer for the local provider when it lists models, since
        // both then depend on the connection alone.
        bool hostedAvailable;
    };
    const Case cases[] = {
        {State::unknown, "Unverified", "Go to Settings \u2192 LLM Providers, paste your Anthropic API Key, then verify.",
         "Go to Settings \u2192 LLM Providers to verify the Ollama connection.", false},
        {State::checking, "Checking\u2026", std::nullopt, std::nullopt, false},
        {State::connected, "Connected", std::nullopt, std::nullopt, true},
        {State::failed, "Unreachable", "Anthropic connection failed. Check Settings \u2192 LLM Providers.",
         "Ollama is unreachable. Make sure the Ollama service is running.", false},
    };
    for (const Case& c : cases) {
        const std::string at = c.label;
        EXPECT_EQ(FlowSettingsRules::connectionStatusLabel(c.state), c.label);
        EXPECT_EQ(FlowSettingsRules::connectionHint(ModelProvider::hosted, c.state), c.hostedHint) << at;
        EXPECT_EQ(FlowSettingsRules::connectionHint(ModelProvider::local, c.state), c.localHint) << at;
        // The last argument is false even for the connected state, which shows that the hosted
        // provider doesn't need listed models.
        EXPECT_EQ(FlowSettingsRules::isProviderAvailable(ModelProvider::hosted, c.state, false), c.hostedAvailable) << at;
        // The local card is raised only when it also lists models.
        EXPECT_EQ(FlowSettingsRules::isProviderAvailable(ModelProvider::local, c.state, true), c.hostedAvailable) << at;
        // Without listed models the local provider is unavailable even when connected.
        EXPECT_FALSE(FlowSettingsRules::isProviderAvailable(ModelProvider::local, c.state, false)) << at;
        EXPECT_EQ(FlowSettingsRules::emptyLocalModelsText(c.state),
                  c.state == State::connected ? "No installed models detected. Run `ollama pull <model>` first."
                                              : "Installed models will list automatically once the connection is verified.")
            << at;
    }
    // The failure's own text never shows.
    FlowSettingsRulesSupport support;
    const QVariantMap failed = support.providerSection("hosted", OllamaConnectionStatus::failed("boom"), 0);
    EXPECT_EQ(failed.value("label").toString(), "Unreachable");
    EXPECT_FALSE(failed.value("hint").toString().contains("boom"));
    // A missing hint crosses to QML as a null variant rather than an empty string.
    EXPECT_TRUE(support.providerSection("local", OllamaConnectionStatus::connected(), 0).value("hint").isNull());
}

// Presence decides, not content: an empty fallback name still gets the separator after "Default",
// and the Qt wrapper must keep a null variant and an empty string apart in the same way.
TEST(FlowSettingsRulesTest, TheDefaultRowNamesTheFallbackOnlyWhenThereIsOne) {
    EXPECT_EQ(FlowSettingsRules::defaultRowSubtitle(std::nullopt), "Default");
    EXPECT_EQ(FlowSettingsRules::defaultRowSubtitle("claude-sonnet"), "Default \u00b7 claude-sonnet");
    EXPECT_EQ(FlowSettingsRules::defaultRowSubtitle(""), "Default \u00b7 ");
    FlowSettingsRulesSupport support;
    EXPECT_EQ(support.defaultRowSubtitle(QVariant()), "Default");
    EXPECT_EQ(support.defaultRowSubtitle(QString("")), "Default \u00b7 ");
    // The prefix is put in front of the whole model name, whose own colon stays.
    EXPECT_EQ(FlowSettingsRules::localModelRoute("qwen2.5:7b"), "ollama:qwen2.5:7b");
    // Pins the marker's length, so a character added or lost by accident shows up here.
    EXPECT_EQ(FlowSettingsRules::workflowDefaultMarker.size(), 28u);
}

// ---- Model routing.

FlowLLMStepPresentation llmStep(const std::string& stepID, const std::string& role) {
    FlowLLMStepPresentation step;
    step.id = "wf." + stepID;
    step.workflowID = "wf";
    step.stepID = stepID;
    step.role = role;
    return step;
}

// Only the id is set, and it carries the role: the routing test expects a requirement with the id
// "summary" to lead to the summary route.
FlowLLMRequirementPresentation requirement(const std::string& role) {
    FlowLLMRequirementPresentation presentation;
    presentation.id = role;
    return presentation;
}

// A stored default wins once trimmed, unless it is blank. Otherwise the role of the first step, or
// of the first requirement when there are no steps, picks the route, and a role without a route of
// its own ends at the general default.
TEST(FlowSettingsRulesTest, TheWorkflowDefaultFallsBackStepByStep) {
    // Each route has its own name, so the result tells which fallback was taken.
    LLMRouting routing("naming-route", std::string("default-route"), {{"summary", "summary-route"}});
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        std::vector<FlowLLMStepPresentation> steps;
        std::vector<FlowLLMRequirementPresentation> requirements;
        std::string expected;
    };
    const Case cases[] = {
        {"padded stored default", "  ollama:q \n", {llmStep("a", "summary")}, {}, "ollama:q"},
        {"blank stored default", " \t", {llmStep("a", "summary")}, {}, "summary-route"},
        {"naming step", std::nullopt, {llmStep("a", "naming_proposal"), llmStep("b", "summary")}, {}, "naming-route"},
        {"unrouted role", std::nullopt, {llmStep("a", "other")}, {}, "default-route"},
        {"requirement only", std::nullopt, {}, {requirement("summary"), requirement("naming_proposal")}, "summary-route"},
        {"neither", std::nullopt, {}, {}, "default-route"},
    };
    for (const Case& c : cases) {
        // Cases without a stored default reuse the shared routing, so setting a default has to
        // yield a new routing and leave this one as it was.
        const LLMRouting current = c.stored ? routing.settingWorkflowDefault("wf", *c.stored) : routing;
        EXPECT_EQ(FlowSettingsRules::workflowDefaultProvider(current, "wf", c.steps, c.requirements), c.expected) << c.name;
    }
}

TEST(FlowSettingsRulesTest, StepRoutesReadTheMarkerAndWriteTrimmedOrRemove) {
    const std::string marker(FlowSettingsRules::workflowDefaultMarker);
    // The step already has a route, so the cases below can tell a removal from a write that did
    // nothing. The second step and the workflow default are there to prove that they stay
    // untouched.
    const LLMRouting base = LLMRouting("claude-sonnet")
                                .settingWorkflowDefault("wf", "claude-haiku-4-5-20251001")
                                .settingStepProvider("wf", "other", "ollama:x")
                                .settingStepProvider("wf", "step", "claude-sonnet");
    EXPECT_EQ(FlowSettingsRules::stepRoute(base, "wf", "step"), "claude-sonnet");
    // A step without a route reads as the marker, not as the workflow default that would apply to
    // it.
    EXPECT_EQ(FlowSettingsRules::stepRoute(base, "wf", "none"), marker);

    struct Case {
        std::string written;
        std::optional<std::string> stored;
    };
    // Trimming comes before the comparison with the marker: the marker padded with a space and a
    // newline still removes the route. Blank text removes it too, while " ollama:q " is stored as
    // "ollama:q".
    for (const Case& c : {Case{marker, std::nullopt}, Case{"   ", std::nullopt}, Case{"", std::nullopt},
                          Case{" ollama:q ", "ollama:q"}, Case{" " + marker + "\n", std::nullopt}}) {
        const LLMRouting written = FlowSettingsRules::withStepRoute(base, "wf", "step", c.written);
        EXPECT_EQ(written.stepProvider("wf", "step"), c.stored) << c.written;
        // Looks at the map itself, so that a removed route is really gone and not kept under its
        // key as an empty entry.
        EXPECT_EQ(written.stepRoutes.count("wf.step"), c.stored ? 1u : 0u) << c.written;
        // Nothing else moves.
        EXPECT_EQ(written.stepProvider("wf", "other"), "ollama:x") << c.written;
        EXPECT_EQ(written.workflowDefault("wf"), "claude-haiku-4-5-20251001") << c.written;
    }

    // The workflow default is stored as written, blanks and all.
    const LLMRouting defaulted = FlowSettingsRules::withWorkflowDefault(base, "wf", " claude-sonnet ");
    EXPECT_EQ(defaulted.workflowDefault("wf"), " claude-sonnet ");
    EXPECT_EQ(defaulted.stepRoutes, base.stepRoutes);
}

// ---- The receipts workflow's cards.

TEST(FlowSettingsRulesTest, OnlyTheExactReceiptsIdGetsItsCards) {
    // The comparison is exact: a capital letter or a space at either end is enough to lose the
    // cards.
    for (const auto& [id, receipts] : std::vector<std::pair<std::string, bool>>{
             {"receipts-to-folder-v1", true}, {"Receipts-to-folder-v1", false}, {" receipts-to-folder-v1", false},
             {"receipts-to-folder-v1 ", false}, {"morning", false}}) {
        EXPECT_EQ(FlowSettingsRules::showsReceiptsCards(id), receipts) << id;
    }
}

// Surrounding whitespace is dropped, one sign is allowed, and the rest must be plain ASCII digits
// that fit 64 bits. The limits differ by sign: 9223372036854775808 is refused, yet the same digits
// after a minus are INT64_MIN and accepted, so the sign has to count in the range check. Negative
// amounts are read like others.
TEST(FlowSettingsRulesTest, ABudgetIsReadOnlyAsASignedDecimalThatFits) {
    struct Case {
        std::string typed;
        std::optional<std::int64_t> read;
    };
    const Case cases[] = {
        {" 40 ", 40}, {"+7", 7}, {"-5", -5}, {"0", 0}, {"\n12\t", 12},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"12.5", std::nullopt}, {"$40", std::nullopt}, {"1 000", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"+-5", std::nullopt}, {"--5", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"9223372036854775808", std::nullopt}, {"1e3", std::nullopt},
        {"\u0664\u0662", std::nullopt},  // digits of another script
    };
    for (const Case& c : cases) EXPECT_EQ(FlowSettingsRules::parseMonthlyBudget(c.typed), c.read) << c.typed;
}

// Blankness is judged on the trimmed text, but the value handed back keeps its spaces. The format
// isn't checked either, so "march" passes.
TEST(FlowSettingsRulesTest, TheTargetMonthIsAbsentWhenBlankElseKeptAsTyped) {
    EXPECT_EQ(FlowSettingsRules::targetYearMonth("  "), std::nullopt);
    EXPECT_EQ(FlowSettingsRules::targetYearMonth(""), std::nullopt);
    EXPECT_EQ(FlowSettingsRules::targetYearMonth(" 2024-03"), " 2024-03");
    EXPECT_EQ(FlowSettingsRules::targetYearMonth("march"), "march");
}

// Stored text isn't trimmed: the account keeps its spaces, hence the double space after "as", and
// a token of a single space counts as "Set". When signed out, the account is left out even if one
// is given.
TEST(FlowSettingsRulesTest, GoogleStatusAndTokenStatusShowTheStoredText) {
    EXPECT_EQ(FlowSettingsRules::googleStatusText(true, " a@b "), "Signed in as  a@b ");
    EXPECT_EQ(FlowSettingsRules::googleStatusText(false, "a@b"), "Not signed in");
    EXPECT_EQ(FlowSettingsRules::tokenStatus(" "), "Set");
    EXPECT_EQ(FlowSettingsRules::tokenStatus(""), "Not set");
}

}  // namespace
}  // namespace vantrel
