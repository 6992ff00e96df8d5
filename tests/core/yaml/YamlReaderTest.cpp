/*
 * Covers the step from YAML text to a node tree: scalar styles and tags, anchors and aliases,
 * merge keys, error messages and resource limits. Aliases and merged entries point at the original
 * nodes, so a small text can stand for a huge tree, and the limit tests check that such expansion
 * is counted and refused. Most failures surface as a YamlReaderError with a problem and a line,
 * which parseYamlDocument turns into a DecodingError. Nodes are reached through the document
 * returned by the reader, which the tests keep alive while they look at them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/DecodingError.h"
#include "core/yaml/YamlReader.h"

using vantrel::readYamlDocument;
using vantrel::YamlNode;
using vantrel::YamlReaderError;
using vantrel::YamlScalarStyle;

TEST(YamlReader, ScalarsKeepTheirStyleAndTag) {
    // The styles must survive reading because later conversion depends on them: a plain yes can
    // become a boolean, while a quoted or string-tagged one stays text.
    auto root = readYamlDocument("a: plain\nb: 'single'\nc: \"double\"\nd: |\n  lit\ne: >\n  fold\nf: !!str yes\n");
    EXPECT_EQ(root->find("a")->style(), YamlScalarStyle::Plain);
    EXPECT_EQ(root->find("b")->style(), YamlScalarStyle::SingleQuoted);
    EXPECT_EQ(root->find("c")->style(), YamlScalarStyle::DoubleQuoted);
    EXPECT_EQ(root->find("d")->style(), YamlScalarStyle::Literal);
    EXPECT_EQ(root->find("e")->style(), YamlScalarStyle::Folded);
    EXPECT_EQ(root->find("f")->tag(), vantrel::kYamlStringTag);
    EXPECT_TRUE(root->find("a")->tag().empty());
}

TEST(YamlReader, AliasesShareTheAnchoredNode) {
    auto root = readYamlDocument("base: &b {x: 1, y: [1, 2]}\none: *b\ntwo: *b\n");
    // Compares node pointers, not contents: an alias yields the anchored node itself.
    EXPECT_EQ(root->find("one"), root->find("base"));
    EXPECT_EQ(root->find("two"), root->find("base"));
}

TEST(YamlReader, MergeKeysAddEntriesThatTheMappingLacks) {
    auto root = readYamlDocument(
        "a: &a {x: 1, y: 1}\n"
        "b: &b {y: 2, z: 2}\n"
        "single: {<<: *a, x: 9}\n"
        "several: {<<: [*a, *b], w: 0}\n"
        "inline:\n  <<: {k: v}\n");
    const YamlNode* single = root->find("single");
    EXPECT_EQ(single->find("x")->text(), "9");  // the mapping's own key wins
    EXPECT_EQ(single->find("y")->text(), "1");
    // The merge key is consumed, so it does not show up as an entry of its own.
    EXPECT_EQ(single->find("<<"), nullptr);
    const YamlNode* several = root->find("several");
    // The four entries are w, x, y and z: the first source gives x and y, the second adds only z
    // because y is already taken.
    EXPECT_EQ(several->entries().size(), 4u);
    EXPECT_EQ(several->find("y")->text(), "1");  // the first merged mapping wins
    EXPECT_EQ(several->find("z")->text(), "2");
    EXPECT_EQ(root->find("inline")->find("k")->text(), "v");
    // merged values are the source's nodes, not copies
    EXPECT_EQ(single->find("y"), root->find("a")->find("y"));
}

TEST(YamlReader, EmptyTextIsOneEmptyPlainScalar) {
    for (const char* text : {"", "# only a comment\n", "---\n"}) {
        // Text without content still yields a root node, so callers can look at it without a null
        // check and see an empty plain scalar.
        auto root = readYamlDocument(text);
        EXPECT_TRUE(root->isPlain()) << text;
        EXPECT_EQ(root->text(), "") << text;
    }
}

TEST(YamlReader, RejectsWhatIsNoSingleWellFormedDocument) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"a: 1\na: 2\n", "Repeated mapping key a"},
        {"steps:\n  - id: x\n    id: y\n", "Repeated mapping key id"},
        {"\"caf\xC3\xA9\": 1\n\"cafe\xCC\x81\": 2\n", "Repeated mapping key"},  // canonically equal keys
        {"a: 1\n---\nb: 2\n", "more than one"},
        {"a: *missing\n", "Unknown alias"},
        {"a: [1\n", "Invalid YAML"},
        {"a: b: c\n", "Invalid YAML"},
        {"? [1, 2]\n: x\n", "Mapping keys must be scalars"},
        {"a: {<<: 1}\n", "merge key"},
        {"a: {<<: [1]}\n", "merge key"},
        {"a: {<<: {x: 1}, <<: {y: 1}}\n", "Repeated mapping key <<"},
        {"a: &x [*x]\n", "Unknown alias"},  // an anchor cannot refer to itself
        {"a: \"\xFF\"\n", "Invalid YAML"},
    };
    for (const auto& c : cases) {
        try {
            readYamlDocument(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const YamlReaderError& error) {
            // Looks for a fragment rather than the whole message, because the message also carries
            // details such as the line.
            EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos)
                << c.text << " gave " << error.what();
        }
    }
}

TEST(YamlReader, ErrorsNameTheLine) {
    try {
        readYamlDocument("a: 1\nb: 2\na: 3\n");
        FAIL();
    } catch (const YamlReaderError& error) {
        // Lines count from one, and the mark points at the second a, the repetition, not at the
        // first one.
        EXPECT_EQ(error.mark().line, 3u);
        EXPECT_NE(std::string(error.what()).find("line 3"), std::string::npos);
    }
}

TEST(YamlReader, ParseFailuresAreDataCorruptedAtTheRoot) {
    try {
        // Uses the wrapping entry point: the reader's message is kept, but the error arrives as
        // DataCorrupted with an empty path, since no field has been entered yet.
        vantrel::parseYamlDocument("a: 1\na: 2\n");
        FAIL();
    } catch (const vantrel::DecodingError& error) {
        EXPECT_EQ(error.kind(), vantrel::DecodingError::Kind::DataCorrupted);
        EXPECT_EQ(error.codingPath(), "");
        EXPECT_NE(std::string(error.what()).find("Repeated mapping key a"), std::string::npos);
    }
}

TEST(YamlReader, HostileDocumentsFailWithAClearError) {
    // Billion laughs: every level multiplies the expansion by ten.
    std::string laughs = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    // Level 0 holds 10 scalars and each level lists the previous one ten times, so level 1 stands
    // for 100 and level 9 for 10^10, all from a few hundred bytes of text.
    for (int level = 1; level < 10; ++level) {
        std::string previous = "*l" + std::to_string(level - 1);
        laughs += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) laughs += (i ? ", " : "") + previous;
        laughs += "]\n";
    }
    EXPECT_THROW(
        {
            try {
                readYamlDocument(laughs);
            } catch (const YamlReaderError& error) {
                // Checks the reason and then rethrows, so that the surrounding EXPECT_THROW still
                // sees the exception. Without the message check, any other parse error would pass
                // as well.
                EXPECT_NE(std::string(error.what()).find("expand"), std::string::npos) << error.what();
                throw;
            }
        },
        YamlReaderError);

    std::string deep(100000, '[');
    EXPECT_THROW(
        {
            try {
                readYamlDocument(deep);
            } catch (const YamlReaderError& error) {
                // The brackets are never closed, so the text is malformed too; the message shows
                // that the depth limit stopped it first.
                EXPECT_NE(std::string(error.what()).find("nests deeper"), std::string::npos) << error.what();
                throw;
            }
        },
        YamlReaderError);

    // Merging one large mapping into many others is charged like the aliases it takes.
    std::string merges = "big: &big {";
    // One mapping of 1000 entries merged into 1000 others gives a million entries from a short
    // text.
    for (int i = 0; i < 1000; ++i) merges += (i ? ", k" : "k") + std::to_string(i) + ": v";
    merges += "}\nall:\n";
    for (int i = 0; i < 1000; ++i) merges += "  - {<<: *big, own: " + std::to_string(i) + "}\n";
    EXPECT_THROW(readYamlDocument(merges), YamlReaderError);

    // Aliases can deepen a tree beyond the limit without deep text.
    vantrel::YamlReaderLimits limits;
    limits.maxDepth = 8;
    // Counting every node on the way down, this is root, four lists, four aliased lists and the
    // scalar, 10 levels against a limit of 8, although neither line is that deep by itself. The
    // next text has 1+3+3+1 = 8 and is accepted.
    EXPECT_THROW(readYamlDocument("a: &a [[[[1]]]]\nb: [[[[*a]]]]\n", limits), YamlReaderError);
    EXPECT_NO_THROW(readYamlDocument("a: &a [[[1]]]\nb: [[[*a]]]\n", limits));
}

TEST(YamlReader, AliasExpansionIsBoundedByBytesAsWellAsNodes) {
    // Returns the bare problem text, or "read" when the document was accepted, so success and
    // failure can be compared in the same way.
    auto problemOf = [](const std::string& text, const vantrel::YamlReaderLimits& limits) {
        try {
            readYamlDocument(text, limits);
        } catch (const YamlReaderError& error) {
            return error.problem();
        }
        return std::string("read");
    };
    // One large scalar aliased a few thousand times: few nodes, gigabytes of text.
    std::string big = "s: &s " + std::string(1'000'000, 'x') + "\nall: [";
    // With 1,000,000 bytes charged per alias, the 34th already passes the default of 33,554,432
    // bytes; all 4000 would stand for about 4 GB.
    for (int i = 0; i < 4000; ++i) big += i ? ", *s" : "*s";
    big += "]\n";
    EXPECT_EQ(problemOf(big, {}), "Aliases and merge keys expand the document beyond 33554432 bytes");

    vantrel::YamlReaderLimits small;
    // Small enough to count by hand. Ten aliases of the ten-byte scalar make exactly 100 and pass,
    // so the limit is inclusive; eleven make 110 and fail. One merged mapping is charged 2*42 = 84
    // bytes, two are charged 168.
    small.maxAliasExpansionBytes = 100;
    const std::string ten = "a: &a xxxxxxxxxx\nb: [";
    struct Case {
        std::string text;
        std::string problem;
    };
    for (const Case& c : {
             Case{ten + "*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n", "read"},  // exactly 100 bytes
             Case{ten + "*a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n",
                  "Aliases and merge keys expand the document beyond 100 bytes"},
             // Merged entries count with their keys (1 + 20 + 1 + 20 bytes), once for the alias
             // and once for the merge.
             Case{"m: &m {k: " + std::string(20, 'v') + ", j: " + std::string(20, 'w') + "}\nn: {<<: *m}\n", "read"},
             Case{"m: &m {k: " + std::string(20, 'v') + ", j: " + std::string(20, 'w') + "}\nn: {<<: *m}\no: {<<: *m}\n",
                  "Aliases and merge keys expand the document beyond 100 bytes"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(problemOf(c.text, small), c.problem);
    }
}

TEST(YamlReader, ModestAliasUseStaysWithinTheLimits) {
    std::string text = "defaults: &d {retries: 3, timeout: 10, tags: [a, b, c]}\nsteps:\n";
    // The limits must not hurt normal use: each of the 2000 steps merges three small defaults and
    // adds its own id, which stays far below the default byte limit.
    for (int i = 0; i < 2000; ++i) text += "  - {<<: *d, id: s" + std::to_string(i) + "}\n";
    auto root = readYamlDocument(text);
    EXPECT_EQ(root->find("steps")->items().size(), 2000u);
}
