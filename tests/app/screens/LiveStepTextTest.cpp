// The texts and colours of live step rows, the step-kind palette and info banner tones.
#include <gtest/gtest.h>

#include <QColor>
#include <QVariant>

#include "app/design/InfoBannerTone.h"
#include "app/design/StepKindPalette.h"
#include "app/screens/LiveStepRules.h"
#include "app/screens/LiveStepText.h"

namespace vantrel {
namespace {

// Full stops at the very start are skipped before the number is read, so "..2.x" gives position 2
// and title "x". The number is trimmed and printed again from its value, which is why "07" becomes
// "7" and "+4" becomes "4".
TEST(LiveStepTextTest, PositionAndDisplayedTitleComeFromTheNumberBeforeTheFirstFullStop) {
    struct Case {
        const char* title;
        const char* index;
        const char* stripped;
    };
    // Positions span the signed 64-bit range: -9223372036854775808 is accepted, and
    // 9223372036854775808, one past the top, is not. A title without a usable number gets the
    // middle dot and is kept whole. "3." also keeps its text because nothing follows the stop,
    // while the space in "5. " counts as a rest and trims to an empty title.
    const Case cases[] = {
        {"3. Search mail", "3", "Search mail"},
        {" 12 . Review ", "12", "Review"},
        {"07. Download", "7", "Download"},
        {"+4. Notify", "4", "Notify"},
        {"-1. Undo", "-1", "Undo"},
        {"Initialize runtime", "\u00B7", "Initialize runtime"},
        {"Step 3. File", "\u00B7", "Step 3. File"},
        {"3.5 GB upload", "3", "5 GB upload"},
        {"3.", "3", "3."},
        {".5. Approve", "5", "Approve"},
        {"..2.x", "2", "x"},
        {"99999999999999999999. Big", "\u00B7", "99999999999999999999. Big"},
        {"-9223372036854775808. Lowest", "-9223372036854775808", "Lowest"},
        {"9223372036854775808. Past the top", "\u00B7", "9223372036854775808. Past the top"},
        {"+-5. Two signs", "\u00B7", "+-5. Two signs"},
        {"+. Sign only", "\u00B7", "+. Sign only"},
        {"\u0663. Arabic-Indic digit", "\u00B7", "\u0663. Arabic-Indic digit"},
        {"4.\n Trailing line\n", "4", "Trailing line"},
        {"5. ", "5", ""},
        {" . ", "\u00B7", " . "},
        {"", "\u00B7", ""},
    };
    for (const Case& c : cases) {
        // All rows share the same two checks, so the trace is what tells which title failed.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(stepIndex(c.title), c.index);
        EXPECT_EQ(strippedTitle(c.title), c.stripped);
    }
}

TEST(LiveStepTextTest, DurationIsTheLastMiddleDotPieceOrAnEmDash) {
    struct Case {
        const char* detail;
        const char* label;
    };
    const Case cases[] = {
        {"Searching Gmail \u00B7 1.2s", "1.2s"},
        {"Done", "Done"},
        {"  Done \n", "Done"},
        {"a \u00B7 b \u00B7 3 files", "3 files"},
        {"1.2s \u00B7", "1.2s"},
        {"", "\u2014"},
        {"\u00B7\u00B7\u00B7", "\u2014"},
        {"Searching \u00B7   ", "\u2014"},
        {"   ", "\u2014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(durationLabel(c.detail), c.label);
    }
}

TEST(LiveStepTextTest, KindsAndStatesHaveTheirWordsAndColours) {
    EXPECT_EQ(stepKindWord(StepAccent::deterministic), "Deterministic");
    EXPECT_EQ(stepKindWord(StepAccent::llm), "LLM");
    EXPECT_EQ(stepKindWord(StepAccent::human), "Human");
    EXPECT_EQ(stepKindColorToken(StepAccent::deterministic), "info");
    EXPECT_EQ(stepKindColorToken(StepAccent::llm), "signal");
    EXPECT_EQ(stepKindColorToken(StepAccent::human), "warning");
    EXPECT_EQ(stepStateColorToken(LiveStepState::Case::running), "signal");
    EXPECT_EQ(stepStateColorToken(LiveStepState::Case::done), "success");
    EXPECT_EQ(stepStateColorToken(LiveStepState::Case::waiting), "warning");
    EXPECT_EQ(stepStateColorToken(LiveStepState::Case::pending), "border");

    // QML passes names; an unknown one must not borrow another kind's or state's colour.
    LiveStepRules rules;
    // Names match by exact case. "LLM" is the displayed word, not the name, so it gets the
    // deterministic fallback, just as "Running" gets the border token that pending uses.
    EXPECT_EQ(rules.kindWord("llm"), "LLM");
    EXPECT_EQ(rules.kindWord("LLM"), "Deterministic");
    EXPECT_EQ(rules.stateColorToken("running"), "signal");
    EXPECT_EQ(rules.stateColorToken("Running"), "border");
}

TEST(LiveStepTextTest, BannerTonesFollowTheFourNamesAndKeepAnyOtherColour) {
    EXPECT_EQ(infoBannerTone("red"), (InfoBannerTone{"danger", "danger"}));
    EXPECT_EQ(infoBannerTone("green"), (InfoBannerTone{"success", "success"}));
    EXPECT_EQ(infoBannerTone("orange"), (InfoBannerTone{"warning", "warning"}));
    EXPECT_EQ(infoBannerTone("indigo"), (InfoBannerTone{"info", "info"}));
    // An empty token means that no design colour replaces the one the caller gave; only the word
    // falls back to "info".
    EXPECT_EQ(infoBannerTone("Red"), (InfoBannerTone{"info", std::nullopt}));
    EXPECT_EQ(infoBannerTone("blue"), (InfoBannerTone{"info", std::nullopt}));

    LiveStepRules rules;
    // The map given to QML has no optional value, so a missing token arrives there as an empty
    // string.
    EXPECT_EQ(rules.infoBannerTone(QStringLiteral("green")), (QVariantMap{{"word", "success"}, {"colorToken", "success"}}));
    // A colour value never names a tone, even the one that looks red.
    EXPECT_EQ(rules.infoBannerTone(QColor(Qt::red)), (QVariantMap{{"word", "info"}, {"colorToken", ""}}));
    EXPECT_EQ(rules.infoBannerTone(QStringLiteral("#3366ff")), (QVariantMap{{"word", "info"}, {"colorToken", ""}}));
}

}  // namespace
}  // namespace vantrel
