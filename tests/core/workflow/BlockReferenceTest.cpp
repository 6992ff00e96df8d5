/*
 * Parses "id@version" texts into BlockReference values and checks which rule a bad text breaks
 * first. Accepted texts are compared field by field or whole, rejected ones by the error's kind
 * and payload, and the messages and the identifier rule are also checked on their own. The same
 * Kind alias serves all the error checks.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/workflow/BlockReference.h"

using vantrel::BlockReference;
using vantrel::BlockReferenceError;
using Kind = vantrel::BlockReferenceError::Kind;

TEST(BlockReference, ParsesTrimmedReferences) {
    EXPECT_EQ(BlockReference::parse(" gmail.search-messages@0.1.0\n"),
              (BlockReference{"gmail.search-messages", "0.1.0"}));
    // Trimming covers Unicode white space as well as ASCII: here an ideographic space in front and
    // a line separator behind.
    EXPECT_EQ(BlockReference::parse("\u3000a_b@1.2.3\u2028"), (BlockReference{"a_b", "1.2.3"}));
    // Leading zeros are accepted and kept. Versions are compared as text, so 01.002.0003 is not
    // equal to 1.2.3.
    auto padded = BlockReference::parse("x@01.002.0003");
    EXPECT_EQ(padded.version, "01.002.0003");
    EXPECT_FALSE(padded == (BlockReference{"x", "1.2.3"}));
    // letters and digits of any script
    EXPECT_EQ(BlockReference::parse("r\u00E9sum\u00E9.\u0645\u0644\u0641@\u0661.\u0662.\u0663").version,
              "\u0661.\u0662.\u0663");
}

TEST(BlockReference, ReportsTheFirstFailingRuleWithItsPiece) {
    struct Case {
        std::string text;
        Kind kind;
        std::string payload;
    };
    // A format fault reports the whole text as given, outer spaces included; other faults report
    // just the id or the version. In "@1.0.0" the single @ satisfies the format, so the empty id
    // is what fails. Trimming touches only the outer ends, which is why "gmail @1.0.0" still has a
    // space in its id.
    const std::vector<Case> cases = {
        {"", Kind::InvalidFormat, ""},
        {"  gmail.search 0.1.0 ", Kind::InvalidFormat, "  gmail.search 0.1.0 "},
        {"a@b@1.0.0", Kind::InvalidFormat, "a@b@1.0.0"},
        {"@1.0.0", Kind::InvalidID, ""},
        {"a@", Kind::InvalidVersion, ""},
        {"a..b@1.0.0", Kind::InvalidID, "a..b"},
        {".a@1.0.0", Kind::InvalidID, ".a"},
        {"a.@1.0.0", Kind::InvalidID, "a."},
        {"a b@1.0.0", Kind::InvalidID, "a b"},
        {"a+b@1.0.0", Kind::InvalidID, "a+b"},
        {"a/b@1.0.0", Kind::InvalidID, "a/b"},
        {"a\\b@1.0.0", Kind::InvalidID, "a\\b"},
        {"gmail @1.0.0", Kind::InvalidID, "gmail "},
        {"a@1.0", Kind::InvalidVersion, "1.0"},
        {"a@1.0.0.0", Kind::InvalidVersion, "1.0.0.0"},
        {"a@1..0", Kind::InvalidVersion, "1..0"},
        {"a@v1.0.0", Kind::InvalidVersion, "v1.0.0"},
        {"a@1.0.0-beta", Kind::InvalidVersion, "1.0.0-beta"},
        {"a@1.0 .0", Kind::InvalidVersion, "1.0 .0"},
    };
    for (const auto& c : cases) {
        try {
            BlockReference::parse(c.text);
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const BlockReferenceError& error) {
            // Comparing whole errors checks kind and payload together; the text after << shows
            // what was really thrown.
            EXPECT_EQ(error, BlockReferenceError(c.kind, c.payload)) << c.text << " gave " << error.what();
        }
    }
}

TEST(BlockReference, MessagesAppendThePayloadUnquoted) {
    // With an empty payload the message still ends in a colon and a space, since the payload is
    // simply appended.
    EXPECT_STREQ(BlockReferenceError(Kind::InvalidFormat, "").what(),
                 "Block reference must use <block-id>@<semver> format: ");
    EXPECT_STREQ(BlockReferenceError(Kind::InvalidID, "a b ").what(), "Invalid block id: a b ");
    EXPECT_STREQ(BlockReferenceError(Kind::InvalidVersion, "1.0").what(),
                 "Block version must be an exact semver such as 0.1.0: 1.0");
}

TEST(BlockReference, IdentifierRule) {
    EXPECT_TRUE(BlockReference::isValidID("gmail.search-messages"));
    EXPECT_TRUE(BlockReference::isValidID("a_1.\u00BD"));  // a vulgar fraction is a number
    EXPECT_TRUE(BlockReference::isValidID("e\u0301t\u00E9"));  // a letter with a combining mark is one letter
    EXPECT_FALSE(BlockReference::isValidID(""));
    EXPECT_FALSE(BlockReference::isValidID("a@b"));
    EXPECT_FALSE(BlockReference::isValidID("a.b."));
    EXPECT_FALSE(BlockReference::isValidID("\u0301a"));  // a lone combining mark is no letter
}
