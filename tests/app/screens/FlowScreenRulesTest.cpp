/*
 * Checks the small display rules of the flow screens by calling them with literal arguments and
 * comparing the results. No window or shell is started, and the tests share no state, so their
 * order does not matter. The rules in FlowScreenRules are called without an object on plain
 * strings and numbers, while FlowScreenRulesSupport is an object that takes file paths and gives
 * back a Qt value for the package to install.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "app/screens/FlowScreenRules.h"
#include "app/screens/FlowScreenRulesSupport.h"
#include "app/screens/FlowsPageTotals.h"

namespace vantrel {
namespace {

TEST(FlowScreenRulesTest, TheFlowsSubtitleStaysPluralForEveryCount) {
    EXPECT_EQ(FlowScreenRules::flowsSubtitle(0, 0), "0 installed workflows \u00B7 0 custom folders");
    EXPECT_EQ(FlowScreenRules::flowsSubtitle(1, 1), "1 installed workflows \u00B7 1 custom folders");
    EXPECT_EQ(FlowScreenRules::flowsSubtitle(12, 2), "12 installed workflows \u00B7 2 custom folders");
}

TEST(FlowScreenRulesTest, RecentRowsAreCappedAndEveryRowButTheLastShownHasADivider) {
    // The count is cut to the limit and never falls below zero: 7 with a limit of 6 gives 6, 2
    // with 3 stays 2, and -1 gives 0.
    EXPECT_EQ(FlowScreenRules::shownRowCount(7, 6), 6);
    EXPECT_EQ(FlowScreenRules::shownRowCount(2, 3), 2);
    EXPECT_EQ(FlowScreenRules::shownRowCount(0, 6), 0);
    EXPECT_EQ(FlowScreenRules::shownRowCount(-1, 6), 0);

    const std::vector<std::string> six{"a", "b", "c", "d", "e", "f"};
    int dividers = 0;
    for (int i = 0; i < 6; ++i) dividers += FlowScreenRules::showsDividerAfter(six, i) ? 1 : 0;
    EXPECT_EQ(dividers, 5);
    EXPECT_FALSE(FlowScreenRules::showsDividerAfter(six, 5));
    EXPECT_FALSE(FlowScreenRules::showsDividerAfter({"a"}, 0));
    EXPECT_FALSE(FlowScreenRules::showsDividerAfter({}, 0));
    // An index outside the list, past its end or negative, gets false.
    EXPECT_FALSE(FlowScreenRules::showsDividerAfter(six, 6));
    EXPECT_FALSE(FlowScreenRules::showsDividerAfter(six, -1));
}

TEST(FlowScreenRulesTest, MovesAreDisabledAtTheEndsOfTheirList) {
    struct Case {
        int position;
        int count;
        bool up;
        bool down;
    };
    for (const Case& c : {
             Case{0, 1, false, false},  // one folder, or one card
             Case{0, 3, false, true},   // the first
             Case{1, 3, true, true},    // the middle
             Case{2, 3, true, false},   // the last
             // The uncategorized group sits after the folders: it never moves down.
             Case{3, 3, true, false},
         }) {
        // Moving up depends on the position alone; moving down needs another entry after it within
        // the count, as 1 of 3 has and 2 of 3 has not.
        EXPECT_EQ(FlowScreenRules::canMoveUp(c.position), c.up) << c.position << " of " << c.count;
        EXPECT_EQ(FlowScreenRules::canMoveDown(c.position, c.count), c.down) << c.position << " of " << c.count;
    }
}

TEST(FlowScreenRulesTest, ANewFolderNameIsTrimmedAndABlankOneIsNone) {
    EXPECT_EQ(FlowScreenRules::newFolderName("  Receipts \n"), "Receipts");
    EXPECT_EQ(FlowScreenRules::newFolderName("Tax 2026"), "Tax 2026");
    // A blank name gives no value at all, so a caller need not test for an empty string.
    EXPECT_EQ(FlowScreenRules::newFolderName(" \t\r\n "), std::nullopt);
    EXPECT_EQ(FlowScreenRules::newFolderName(""), std::nullopt);
    // No-break space and the line separator count as white space too.
    EXPECT_EQ(FlowScreenRules::newFolderName("\u00A0Inbox\u2028"), "Inbox");
}

TEST(FlowScreenRulesTest, TheNetworkBadgeLabelFollowsTheNetworkStepCount) {
    struct Case {
        bool requiresNetwork;
        std::int64_t count;
        std::optional<std::string> label;
    };
    for (const Case& c : {
             // The count is named only from 1 up, with "steps" even for 1; without a network need
             // there is no label, even with 3 steps.
             Case{true, 0, "Online required"},
             Case{true, -2, "Online required"},
             Case{true, 1, "Online \u00B7 1 steps"},
             Case{true, 3, "Online \u00B7 3 steps"},
             Case{false, 3, std::nullopt},
             Case{false, 0, std::nullopt},
         }) {
        EXPECT_EQ(FlowScreenRules::networkBadgeLabel(c.requiresNetwork, c.count), c.label)
            << c.requiresNetwork << " " << c.count;
    }
}

TEST(FlowScreenRulesTest, TheMetaLineAndTheBudgetAreWrittenWhole) {
    EXPECT_EQ(FlowScreenRules::flowMetaLine("receipts-to-folder-v1", "1.2.0", "Ready"),
              "receipts-to-folder-v1 \u00B7 v1.2.0 \u00B7 Ready");
    // Empty parts are not dropped: the separators and the "v" stay.
    EXPECT_EQ(FlowScreenRules::flowMetaLine("", "", ""), " \u00B7 v \u00B7 ");
    EXPECT_EQ(FlowScreenRules::budgetCapText(10), "$10");
    EXPECT_EQ(FlowScreenRules::budgetCapText(0), "$0");
    EXPECT_EQ(FlowScreenRules::budgetCapText(250), "$250");
}

TEST(FlowScreenRulesTest, OnlyTheFirstChosenPackageIsInstalled) {
    const FlowScreenRulesSupport rules;
    EXPECT_EQ(rules.packageToInstall({"/tmp/a.vantrelflow", "/tmp/b.vantrelflow"}).toUrl(),
              QUrl::fromLocalFile("/tmp/a.vantrelflow"));
    // A path is never read as a URL: "#" stays part of the file name.
    EXPECT_EQ(rules.packageToInstall({"/tmp/x#1.vantrelflow"}).toUrl().toLocalFile(), "/tmp/x#1.vantrelflow");
    // An empty list gives an invalid value, not an empty URL, so isValid tells whether there is
    // something to install.
    EXPECT_FALSE(rules.packageToInstall({}).isValid());
    EXPECT_FALSE(rules.packageToInstall({""}).isValid());
    EXPECT_EQ(rules.packageExtension(), "vantrelflow");
}

}  // namespace
}  // namespace vantrel
