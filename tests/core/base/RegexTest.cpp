#include "core/base/Regex.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Regex, MatchesGroupsAndReplacements) {
    EXPECT_EQ(Regex::matches("[0-9]+", "a1 b22 c333"), (std::vector<std::string>{"1", "22", "333"}));
    EXPECT_EQ(Regex::matches("(?i)café", "CAFÉ café"), (std::vector<std::string>{"CAFÉ", "café"}));
    EXPECT_EQ(Regex::firstMatch("(a)|(b)", "b", 1), std::nullopt);  // the group took no part
    EXPECT_EQ(Regex::firstMatch("(a)|(b)", "b", 2), "b");
    EXPECT_EQ(Regex::firstMatch("x", "abc"), std::nullopt);
    EXPECT_EQ(Regex::replaceAll(R"(\s+)", " a \t b ", "$1\\"), "$1\\a$1\\b$1\\");
    EXPECT_EQ(Regex::replaceAll("x*", "ab", "-"), "-a-b-");
}

TEST(Regex, APatternThatDoesNotCompileMatchesNothing) {
    EXPECT_TRUE(Regex::matches("(", "(((").empty());
    EXPECT_EQ(Regex::firstMatch("[", "["), std::nullopt);
    EXPECT_EQ(Regex::replaceAll("(", "a(b", "-"), "a(b");
}

TEST(Regex, LongInputsDoNotExhaustTheStack) {
    // A backtracking alternation over a long text: std::regex recurses per character here.
    const std::string text(2'000'000, 'a');
    EXPECT_EQ(Regex::firstMatch("(a|b)*c", text), std::nullopt);
    EXPECT_EQ(Regex::matches("[ab]+", text).at(0).size(), text.size());
    // Past the engine's bounded backtracking room a match is given up, not a crash.
    const std::vector<std::string> found = Regex::matches("(?:a|b)+", text);
    EXPECT_TRUE(found.empty() || found.at(0) == text);
}

}  // namespace
}  // namespace vantrel
