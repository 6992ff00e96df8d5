/*
 * Checks the small text functions behind the settings page: the local AI status, the model route,
 * shortened folder paths, two captions and the model entries. They are called directly with plain
 * strings, so no fixture is needed. The model entries are the exception: they come from the
 * installer's own list, and changing that list can break their test.
 */
#include <string>

#include <gtest/gtest.h>

#include "dashboard/presentation/SettingsPagePresentation.h"
#include "environment/LocalLLMInstaller.h"

using namespace vantrel;
using namespace vantrel::SettingsPagePresentation;

// A log holding only spaces, tabs or line ends counts as empty and gives the hint.
TEST(SettingsPagePresentationTest, AdvancedStatusIsTheTrimmedLogOrTheRecheckHint) {
    const std::string hint = "No advanced status yet. Tap \"Re-check\" to refresh local AI status.";
    struct Case {
        std::string log;
        std::string shown;
    };
    const Case cases[] = {
        {"", hint},
        {"   \n\t \r\n", hint},
        {"\n\n  status: running\nmodel: qwen2.5:7b  \n\n", "status: running\nmodel: qwen2.5:7b"},
        // Blank lines inside the log are its own; only the ends are trimmed.
        {"a\n\n b", "a\n\n b"},
        {"Local LLM hasn't been set up yet.", "Local LLM hasn't been set up yet."},
    };
    for (const Case& c : cases) EXPECT_EQ(localLLMAdvancedStatusText(c.log), c.shown) << c.log;
}

// The prefix is added without checking the model, so an empty name leaves just "ollama:".
TEST(SettingsPagePresentationTest, RouteIsOllamaAndTheModelEvenWhenEmpty) {
    EXPECT_EQ(localLLMRoute("qwen2.5:7b"), "ollama:qwen2.5:7b");
    EXPECT_EQ(localLLMRoute(""), "ollama:");
}

TEST(SettingsPagePresentationTest, FoldersUnderHomeAreShownFromTilde) {
    struct Case {
        const char* folder;
        const char* home;
        const char* shown;
    };
    // Trailing slashes on either path are dropped and ".." is resolved before comparing, so
    // /home/ada/x/../data/Vantrel becomes ~/data/Vantrel. An empty home or "/" shortens nothing;
    // otherwise /srv/data would turn into a path below the tilde.
    const Case cases[] = {
        {"/home/ada/.local/share/Vantrel", "/home/ada", "~/.local/share/Vantrel"},
        {"/home/ada/.local/share/Vantrel/", "/home/ada/", "~/.local/share/Vantrel"},
        {"/home/ada", "/home/ada", "~"},
        {"/home/ada/x/../data/Vantrel", "/home/ada", "~/data/Vantrel"},
        // A sibling whose name starts like the home folder is not inside it.
        {"/home/adam/Vantrel", "/home/ada", "/home/adam/Vantrel"},
        {"/tmp/root-x/", "/home/ada", "/tmp/root-x"},
        {"/srv/data", "", "/srv/data"},
        {"/srv/data", "/", "/srv/data"},
    };
    for (const Case& c : cases) EXPECT_EQ(displayedFolder(c.folder, c.home), c.shown) << c.folder << " in " << c.home;
}

TEST(SettingsPagePresentationTest, SectionSubtitleNamesTheLocalLLMFolderOfTheShownRoot) {
    // The root is used as given, tilde or not, with /local-llm appended.
    EXPECT_EQ(localLLMSectionSubtitle("~/.local/share/Vantrel"),
              "One-tap local AI. The Ollama server and model data live in ~/.local/share/Vantrel/local-llm.");
    EXPECT_EQ(localLLMSectionSubtitle("/tmp/root"),
              "One-tap local AI. The Ollama server and model data live in /tmp/root/local-llm.");
}

TEST(SettingsPagePresentationTest, LocalDataCaptionShowsTheRootAsCodeWhateverItHolds) {
    // Identical for each root, so the cases differ only in how the code span is written.
    const std::string tail =
        ", including `app-settings.json`, `client_profile.yml`, `flow-library-preferences.json`, `vantrel.sqlite`, "
        "locally installed runtimes / dependencies, and the Ollama server and model data Vantrel downloaded.";
    // Markdown ends a code span at a backtick run as long as the opening one, so a root with a
    // single backtick needs a fence of two. When the root ends in a backtick, a space on each side
    // keeps it from merging with the fence.
    const std::pair<std::string, std::string> cases[] = {
        {"~/.local/share/Vantrel", "`~/.local/share/Vantrel`"},
        // A backtick in the folder's name must not end the code span early.
        {"/tmp/a`b", "``/tmp/a`b``"},
        {"/tmp/x`", "`` /tmp/x` ``"},
    };
    for (const auto& [root, shown] : cases) {
        EXPECT_EQ(localDataCaption(root), "Deletes everything under " + shown + tail) << root;
    }
}

TEST(SettingsPagePresentationTest, ModelEntriesReadTitleDotDetail) {
    const auto& options = LocalLLMInstaller::modelOptions();
    // Has to stop the test when it fails, since front() and back() on an empty list are undefined.
    // The two entries checked below also rely on the list's order.
    ASSERT_EQ(options.size(), 5u);
    EXPECT_EQ(modelOptionText(options.front()), "Qwen 2.5 7B \u00b7 Recommended \u00b7 reliable structured output");
    EXPECT_EQ(modelOptionText(options.back()), "Qwen 2.5 14B \u00b7 Slower \u00b7 36GB RAM recommended");
}
