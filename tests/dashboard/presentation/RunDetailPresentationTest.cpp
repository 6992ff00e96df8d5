/*
 * Checks how a recorded run is made ready for the detail view. prettyJSON lays out objects and
 * arrays and returns nothing for text it refuses, where displayJSON gives the raw text instead;
 * wellText and helpText shorten long text, each at its own limit. The last test follows an
 * AuditEntry through runRecord and runRecordMap into nested variant maps.
 */
#include "dashboard/presentation/RunDetailPresentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel {
namespace {

using namespace RunDetailPresentation;

TEST(RunDetailPresentationTest, OnlyAnObjectOrArrayIsPrettyPrinted) {
    const std::optional<std::string> refused[] = {
        std::nullopt, "", "abc", "42", "\"s\"", "true", "null", "   ", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}",
        "{\"a\":1} x", "[01]", "[1.]", "[-]", "[1e]", "[\"\\x\"]", "[\"tab\there\"]", "[\"\\u12\"]", "{1:2}",
        "[}", "{]", "[tru]", std::string("[\"\xff\"]"), std::string("[\"\xed\xa0\x80\"]"), "{\"a\":1}}",
    };
    for (const auto& text : refused) {
        EXPECT_EQ(prettyJSON(text), std::nullopt) << text.value_or("<absent>");
    }
}

TEST(RunDetailPresentationTest, PrettyPrintingKeepsKeyOrderNumbersAndEscapesAndEscapesSlashes) {
    struct Case {
        const char* input;
        const char* pretty;
    };
    // Tokens keep their spelling: 12345678901234567890 is beyond a signed 64-bit integer and a
    // double could not hold it exactly, and 1E3 keeps its capital E. A bare slash gains a
    // backslash while one already escaped is not escaped twice, and empty containers stay on one
    // line.
    const Case cases[] = {
        {"{\"b\":1,\"a\":2}", "{\n  \"b\": 1,\n  \"a\": 2\n}"},
        {"{\"path\":\"x/y\",\"done\":\"x\\/y\"}", "{\n  \"path\": \"x\\/y\",\n  \"done\": \"x\\/y\"\n}"},
        {"[12345678901234567890, -0.5e+10, 1E3, 0]", "[\n  12345678901234567890,\n  -0.5e+10,\n  1E3,\n  0\n]"},
        {" {\"a\" : {\"b\":[1,{\"c\":null}],\"e\":{}},\"f\":[] } ",
         "{\n  \"a\": {\n    \"b\": [\n      1,\n      {\n        \"c\": null\n      }\n    ],\n    \"e\": {}\n  },\n"
         "  \"f\": []\n}"},
        {"[\"caf\\u00e9 \xc3\xa9\\n\", true, false]", "[\n  \"caf\\u00e9 \xc3\xa9\\n\",\n  true,\n  false\n]"},
        {"{}", "{}"},
        {"[]", "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prettyJSON(std::string(c.input)), std::string(c.pretty)) << c.input;
    }
}

TEST(RunDetailPresentationTest, DeepNestingNeitherOverflowsTheStackNorBalloons) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const auto pretty = prettyJSON(deep);
    ASSERT_TRUE(pretty.has_value());
    // The first six characters show the indent step: bracket and line break, then two spaces
    // before the next level.
    EXPECT_EQ(pretty->substr(0, 6), "[\n  [\n");
    // Indented, this would take gigabytes: it is shown as recorded instead.
    const std::string abyss = std::string(200000, '[') + std::string(200000, ']');
    // Level n is indented by 2n spaces, so 200000 levels would need about 40 billion spaces for
    // the opening brackets alone.
    EXPECT_EQ(prettyJSON(abyss), std::nullopt);
    EXPECT_EQ(displayJSON(abyss), abyss);
    EXPECT_EQ(prettyJSON(std::string(300, '[')), std::nullopt);
}

TEST(RunDetailPresentationTest, TheDisplayFormFallsBackToTheTextAndLeavesHugeTextsRaw) {
    EXPECT_EQ(displayJSON(std::nullopt), std::nullopt);
    EXPECT_EQ(displayJSON(std::string("abc")), "abc");
    EXPECT_EQ(displayJSON(std::string("42")), "42");
    EXPECT_EQ(displayJSON(std::string("")), "");
    EXPECT_EQ(displayJSON(std::string("{\"a\":1}")), "{\n  \"a\": 1\n}");

    // Valid JSON that passes the limit by four characters, its brackets and quotes, so its length
    // alone keeps it raw.
    std::string huge = "[\"" + std::string(kLargestPrettyPrintedJSON, 'x') + "\"]";
    EXPECT_EQ(displayJSON(huge), huge);
}

TEST(RunDetailPresentationTest, TheWellShowsNineHundredCharactersAndKeepsClustersWhole) {
    // A family emoji is one character of seven code points (eleven UTF-16 units).
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                                             "\xE2\x80\x8D\xF0\x9F\x91\xA6");
    // 899 letters and one family make 900 characters but 910 UTF-16 units, so a limit counted in
    // units would cut here.
    const QString exactly = QString(899, 'a') + family;
    EXPECT_EQ(wellText(exactly), exactly);
    EXPECT_EQ(wellText(exactly + "b"), exactly + QStringLiteral("\n\u2026"));
    EXPECT_EQ(wellText(QString(901, 'a')), QString(900, 'a') + QStringLiteral("\n\u2026"));
    EXPECT_EQ(wellText(QString(900, 'a')), QString(900, 'a'));
    EXPECT_EQ(wellText(QString()), QString());

    // The help shows everything up to its own, much larger limit, never splitting a cluster.
    EXPECT_EQ(helpText(QString(901, 'a')), QString(901, 'a'));
    // The family starts three units before the limit and needs eleven, so it is dropped whole.
    // Counted in characters it would still have fitted, so this limit, unlike the well's, counts
    // smaller units.
    const QString longText = QString(kLongestHelpText - 3, 'a') + family + "tail";
    EXPECT_EQ(helpText(longText), QString(kLongestHelpText - 3, 'a') + QStringLiteral("\n\u2026"));
}

TEST(RunDetailPresentationTest, CountsHaveNoSingularAndNoneReadsNoData) {
    EXPECT_EQ(countSubtitle(0, "steps"), "No data");
    EXPECT_EQ(countSubtitle(1, "steps"), "1 steps");
    EXPECT_EQ(countSubtitle(12, "records"), "12 records");
}

TEST(RunDetailPresentationTest, AnAuditEntryBecomesARunRecordFieldByField) {
    AuditEntry entry;
    entry.id = UUID::random();
    entry.symbol = "tray.full";
    entry.flowName = "Receipts";
    entry.timestamp = "2026-03-01 09:30";
    entry.trigger = "Schedule";
    entry.status = "Rejected";
    entry.output = "3 files";
    entry.minutesSaved = 12;
    entry.llmCost = "$0.42";
    entry.duration = "28.4s";
    entry.stepTimings = {{"search", "Search", 1.25}};
    entry.stepRecords = {{"search", "Search", "{}", std::nullopt, ""}};

    const RunRecord record = runRecord(entry);
    // The entry's symbol and flow name have no place in the record, and cost and duration stay the
    // texts they were.
    EXPECT_EQ(record, (RunRecord{entry.id, "2026-03-01 09:30", "Rejected", "Schedule", "3 files", 12, "$0.42",
                                 "28.4s", std::nullopt, entry.stepTimings, entry.stepRecords}));

    entry.outputFolder = "/x";
    const QVariantMap map = runRecordMap(runRecord(entry));
    EXPECT_EQ(map.value("outputFolder").toString(), "/x");
    EXPECT_EQ(map.value("minutesSaved").toLongLong(), 12);
    const QVariantMap step = map.value("stepRecords").toList().at(0).toMap();
    EXPECT_EQ(step.value("inputJSON").toString(), "{}");
    EXPECT_FALSE(step.value("outputJSON").isValid()) << "absent stays absent";
    EXPECT_TRUE(step.value("errorJSON").isValid()) << "an empty error is still an error";
    EXPECT_EQ(map.value("stepTimings").toList().at(0).toMap().value("durationSeconds").toDouble(), 1.25);
    EXPECT_FALSE(runRecordMap(record).value("outputFolder").isValid());
}

}  // namespace
}  // namespace vantrel
