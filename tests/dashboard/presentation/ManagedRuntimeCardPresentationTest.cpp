/*
 * Checks makeManagedRuntimeCardPresentation, which turns a runtime's title, version, two state
 * flags and data root into the texts, symbol and button state of a card. Each test calls the
 * function afresh and compares the fields its rule concerns, so the cases share no state.
 */
#include <string>

#include <gtest/gtest.h>

#include "dashboard/presentation/ManagedRuntimeCardPresentation.h"

using namespace vantrel;

TEST(ManagedRuntimeCardPresentationTest, OnlyExactlyPythonGetsTheTerminalSymbol) {
    struct Case {
        const char* title;
        const char* symbol;
    };
    // The match is exact: a lower-case letter or a trailing space already gives the other symbol.
    const Case cases[] = {{"Python", "terminal"}, {"Node", "curlybraces"}, {"python", "curlybraces"},
                          {"Python ", "curlybraces"}, {"", "curlybraces"}};
    for (const Case& c : cases) {
        EXPECT_EQ(makeManagedRuntimeCardPresentation(c.title, "3.12.7", true, false, "~").symbol, c.symbol)
            << '"' << c.title << '"';
    }
}

TEST(ManagedRuntimeCardPresentationTest, VersionLineNamesTheShownDataRoot) {
    EXPECT_EQ(makeManagedRuntimeCardPresentation("Node", "22.11.0", true, false, "~/.local/share/Vantrel").versionLine,
              "22.11.0 \u00b7 managed \u00b7 ~/.local/share/Vantrel");
    const auto python = makeManagedRuntimeCardPresentation("Python", "", false, false, "/srv/vantrel-data");
    // An empty version is neither replaced nor trimmed away, so the line opens with the space
    // before the first dot.
    EXPECT_EQ(python.versionLine, " \u00b7 managed \u00b7 /srv/vantrel-data");
    // The folder apart, for a screen that keeps it whole on a line of its own.
    EXPECT_EQ(python.versionLineLead, " \u00b7 managed \u00b7 ");
    EXPECT_EQ(python.managedFolder, "/srv/vantrel-data");
}

TEST(ManagedRuntimeCardPresentationTest, OnlyARunningDownloadHoldsTheButton) {
    struct Case {
        bool installed, installing;
        std::string badge, button;
        bool enabled;
    };
    // The badge follows installed alone and the button follows installing alone; listing all four
    // combinations shows that neither flag affects the other's texts.
    const Case cases[] = {
        {false, false, "Runtime missing", "Download runtime", true},
        {true, false, "Runtime installed", "Download runtime", true},
        {false, true, "Runtime missing", "Downloading\u2026", false},
        {true, true, "Runtime installed", "Downloading\u2026", false},
    };
    for (const Case& c : cases) {
        const auto card = makeManagedRuntimeCardPresentation("Python", "3.12.7", c.installed, c.installing, "~");
        SCOPED_TRACE(c.badge + " / " + c.button);
        EXPECT_EQ(card.badge, c.badge);
        EXPECT_EQ(card.buttonLabel, c.button);
        EXPECT_EQ(card.buttonEnabled, c.enabled);
        EXPECT_EQ(card.showsProgress, c.installing);
        // Value and label are filled in even when no download runs, so showsProgress is what tells
        // the states apart.
        EXPECT_DOUBLE_EQ(card.progressValue, 0.58);
        EXPECT_EQ(card.progressLabel, "Downloading runtime");
    }
}
