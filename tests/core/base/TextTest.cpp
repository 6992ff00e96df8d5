#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/Text.h"

namespace Text = vantrel::Text;

TEST(Text, StrictUTF8) {
    EXPECT_TRUE(Text::isValidUTF8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_TRUE(Text::isValidUTF8(std::string("nul\0inside", 10)));
    for (const char* bad : {"\xC0\xAF",          // overlong "/"
                            "\xE0\x80\xAF",      // overlong, three bytes
                            "\xED\xA0\x80",      // a surrogate
                            "\xF4\x90\x80\x80",  // past U+10FFFF
                            "\xC3",              // cut short
                            "\x80", "\xFF"})
        EXPECT_FALSE(Text::isValidUTF8(bad)) << bad;
}

TEST(Text, CanonicalEqualityAndOrder) {
    EXPECT_TRUE(Text::canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(Text::canonicallyEqual("K", "k"));
    EXPECT_TRUE(Text::canonicallyEqual("\xE2\x84\xAA", "K"));  // the Kelvin sign is K
    EXPECT_LT(Text::compare("Z", "a"), 0);  // code-point order: capitals first
    EXPECT_EQ(Text::compare("cafe\xCC\x81", "caf\xC3\xA9"), 0);
}

TEST(Text, TrimSets) {
    // NBSP, ideographic space, tab and line breaks of every kind
    std::string padded = "\xC2\xA0\t\r\n \xE3\x80\x80value here\xE2\x80\xA8\xC2\x85\x0B\x0C";
    EXPECT_EQ(Text::trimWhitespaceAndNewlines(padded), "value here");
    EXPECT_EQ(Text::trimWhitespace("\t \xC2\xA0x y\xE2\x80\x83 "), "x y");
    EXPECT_EQ(Text::trimWhitespace(" x\n"), "x\n");  // line breaks are not horizontal white space
    EXPECT_EQ(Text::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is no white space
    EXPECT_TRUE(Text::isBlank(" \n\t"));
    EXPECT_TRUE(Text::isBlank(""));
    EXPECT_FALSE(Text::isBlank(" . "));
    EXPECT_EQ(Text::trim("\xFF "), "\xFF");  // ill-formed bytes are never trimmed
}

TEST(Text, GraphemeClustersAndClasses) {
    auto clusters = Text::graphemeClusters("e\xCC\x81" "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\r\n");
    ASSERT_EQ(clusters.size(), 4u);
    EXPECT_EQ(clusters[0], "e\xCC\x81");
    EXPECT_EQ(clusters[2], "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // emoji with skin tone
    EXPECT_EQ(clusters[3], "\r\n");
    EXPECT_EQ(Text::characterCount(""), 0u);
    EXPECT_EQ(Text::characterCount("\xFF\xFE"), 2u);

    EXPECT_TRUE(Text::isLetter("\xD0\x96"));       // Cyrillic Zhe
    EXPECT_TRUE(Text::isLetter("e\xCC\x81"));
    EXPECT_FALSE(Text::isLetter("7"));
    EXPECT_TRUE(Text::isNumber("\xD9\xA3"));       // Arabic-Indic three
    EXPECT_TRUE(Text::isNumber("\xC2\xBD"));       // one half
    EXPECT_TRUE(Text::isNumber("\xE2\x85\xA8"));   // Roman numeral nine
    EXPECT_FALSE(Text::isNumber("-"));
    EXPECT_FALSE(Text::isNumber(""));
}

TEST(Text, CaseFoldingIsFullAndLocaleIndependent) {
    EXPECT_EQ(Text::caseFolded("Batch-APPROVAL"), "batch-approval");
    EXPECT_EQ(Text::caseFolded("Stra\xC3\x9F" "e"), "strasse");      // full folding: ß is ss
    EXPECT_TRUE(Text::caseInsensitiveEqual("\xC3\x89T\xC3\x89", "e\xCC\x81t\xC3\xA9"));  // folded and NFC
    // Under a Turkish locale "FILENAME" would lower to "fılename"; folding ignores the locale.
    EXPECT_TRUE(Text::caseInsensitiveContains("FILENAME:PDF", "filename:pdf"));
    EXPECT_TRUE(Text::caseInsensitiveContains("review-\xE1\xBA\x9E", "ss"));  // capital sharp s
    EXPECT_FALSE(Text::caseInsensitiveContains("approve", "approval"));
    EXPECT_TRUE(Text::caseInsensitiveContains("anything", ""));
    EXPECT_EQ(Text::caseFolded("\xFF" "ABC"), "\xFF" "ABC");  // ill-formed text stays as it is
}

TEST(Text, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(Text::lowercased("NETWORK.Read"), "network.read");
    EXPECT_EQ(Text::uppercased("stra\xC3\x9F" "e"), "STRASSE");          // ß has no one-letter capital
    EXPECT_EQ(Text::lowercased("\xC4\xB0" "NTERNET"), "i\xCC\x87" "nternet");  // İ keeps its dot
    EXPECT_EQ(Text::lowercased("NETWOR\xE2\x84\xAA"), "network");        // the Kelvin sign is a K
    EXPECT_EQ(Text::uppercased("\xFF" "abc"), "\xFF" "abc");              // ill-formed text stays as it is
}

TEST(Text, TrimmedNonEmptyIsAbsentForBlankText) {
    EXPECT_EQ(Text::trimmedNonEmpty(" \t\r\n\xE2\x80\xA8\xC2\x85"), std::nullopt);  // line and paragraph breaks too
    EXPECT_EQ(Text::trimmedNonEmpty(""), std::nullopt);
    EXPECT_EQ(Text::trimmedNonEmpty("\n ~/Receipts \xE3\x80\x80"), "~/Receipts");  // ideographic space
    EXPECT_EQ(Text::trimmedNonEmpty("\xE2\x80\x8B"), "\xE2\x80\x8B");              // zero-width space stays
}
