/*
 * Holds the run-by-run reader of the legacy audit log to the whole-document decoder, which serves
 * as the reference. Both get the same text and their results are brought into one Outcome, so runs
 * or error kind, path and message can be compared case by case. The reader hands out runs through
 * one callback and uses a second to tell its caller to drop them when a later "runs" key replaces
 * the list. The last test looks at those calls directly, including runs delivered before an error.
 */
#include "core/audit/LegacyAuditLogReader.h"

#include "core/base/DecodingError.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace vantrel;

namespace {

// The extra text is spliced in before the closing brace, so it must start with a comma. It may
// repeat a key written above, and the last one counts: with "minutesSaved": 1.5 at the end, the
// earlier 1 is ignored.
std::string run(const std::string& flowID, const std::string& extra = "") {
    return R"({"flowID": ")" + flowID +
           R"(", "flowName": "F", "timestamp": "2025-01-01 10:00", "trigger": "Manual", "status": "Success",
               "outputSummary": "x", "minutesSaved": 1, "llmCostUSD": 0, "durationSeconds": 1)" +
           extra + "}";
}

// What a reader made of a document: its runs' flow ids, or its error. Runs without an id get a
// fresh one from each reader, so ids are compared only where the document gives them.
struct Outcome {
    std::vector<AuditRun> runs;
    std::optional<DecodingError> error;
};

std::string describe(const Outcome& outcome) {
    if (outcome.error) return std::string("error at \"") + outcome.error->codingPath() + "\": " + outcome.error->what();
    std::string out = std::to_string(outcome.runs.size()) + " runs:";
    for (const AuditRun& each : outcome.runs) out += " " + each.flowID;
    return out;
}

// Works on a copy of the right run, so its id can be overwritten with the left one when fresh ids
// would make the runs differ. The other fields still go through AuditRun's equality.
bool sameRuns(const std::vector<AuditRun>& lhs, const std::vector<AuditRun>& rhs, bool compareIDs) {
    if (lhs.size() != rhs.size()) return false;
    for (std::size_t i = 0; i < lhs.size(); ++i) {
        AuditRun right = rhs[i];
        if (!compareIDs) right.id = lhs[i].id;
        if (!(lhs[i] == right)) return false;
    }
    return true;
}

Outcome wholeDocument(const std::string& text) {
    Outcome outcome;
    try {
        outcome.runs = decodeLegacyAuditLog(text).runs;
    } catch (const DecodingError& error) {
        outcome.error = error;
    }
    return outcome;
}

// Plays the caller's part: it collects runs and clears the collection on the restart callback.
// Unlike the whole-document version, it can return an error together with runs that came before
// it. The restarts pointer may be null when the count doesn't matter.
Outcome streamed(const std::string& text, int* restarts = nullptr) {
    Outcome outcome;
    std::istringstream input(text);
    try {
        readLegacyAuditLog(input, {[&](AuditRun each) { outcome.runs.push_back(std::move(each)); },
                                   [&] {
                                       outcome.runs.clear();
                                       if (restarts) ++*restarts;
                                   }});
    } catch (const DecodingError& error) {
        outcome.error = error;
    }
    return outcome;
}

}  // namespace

// Reading run by run must accept and refuse what decoding the whole document does, in its words.
TEST(LegacyAuditLogReaderTest, AcceptsAndRefusesWhatTheWholeDocumentDecoderDoes) {
    const std::string good = run("a", R"(, "id": "11111111-2222-4333-8444-555555555555")");
    const std::string second = run("b", R"(, "id": "21111111-2222-4333-8444-555555555555",
        "stepTimings": [{"stepID": "s", "title": "S", "durationSeconds": 0.5}],
        "stepRecords": [{"stepID": "s", "title": "S", "inputJSON": "{}", "errorJSON": null}],
        "outputFolder": "")");
    const std::string bad = run("c", R"(, "minutesSaved": 1.5)");
    struct Case {
        const char* name;
        std::string text;
        // False for documents that decode to a run with a missing or null id, because the two
        // readers then make up different ones.
        bool compareIDs = true;
    };
    // Repeated "runs" keys are the hard part for a streaming reader: a bad run in the first list
    // must not fail the read when a later list replaces it, so its error can't be final as soon as
    // it is found. The cases with a bad run and then broken text pin which of the two errors wins.
    const std::vector<Case> cases = {
        {"empty list", R"({"runs": []})"},
        {"two runs, unknown keys at every level",
         R"({"version": {"runs": [1, {"x": [[]]}]}, "runs": [)" + good + "," +
             run("b", R"(, "extra": {"runs": [{"flowID": 1}], "n": [1, 2.5, true, null, "s"]})") + R"(], "after": []})",
         false},
        {"steps and optional texts", R"({"runs": [)" + good + "," + second + "]}"},
        {"run without id", R"({"runs": [)" + run("a") + R"(, )" + run("b", R"(, "id": null)") + "]}", false},
        {"key repeated inside a run: the last counts", R"({"runs": [)" + run("a", R"(, "flowID": "z")") + "]}", false},
        {"runs repeated: the last list counts", R"({"runs": [)" + bad + "," + good + R"(], "runs": [)" + second + "]}"},
        {"runs repeated: a bad last value", R"({"runs": [)" + good + R"(], "runs": 7})"},
        {"runs repeated: a good list after a bad value", R"({"runs": {}, "runs": [)" + good + "]}"},
        {"no runs", R"({"other": []})"},
        {"empty object", "{}"},
        {"runs is null", R"({"runs": null})"},
        {"runs is an object", R"({"runs": {"0": {}}})"},
        {"runs is text", R"({"runs": "[]"})"},
        {"top level is a list", R"([{"runs": []}])"},
        {"top level is a number", "5"},
        {"top level is null", "null"},
        {"a bad run after a good one", R"({"runs": [)" + good + "," + bad + "," + second + "]}"},
        {"a run that is no object", R"({"runs": [)" + good + R"(, [], )" + bad + "]}"},
        {"a run that is a number", R"({"runs": [)" + good + R"(, 3])"},
        {"a bad id", R"({"runs": [)" + run("a", R"(, "id": "not-a-uuid")") + "]}"},
        {"a bad step", R"({"runs": [)" + run("a", R"(, "stepTimings": [{"stepID": "s", "title": 1}])") + "]}"},
        {"a bad run, then cut short", R"({"runs": [)" + good + "," + bad + "," + second},
        {"a bad run, then malformed", R"({"runs": [)" + bad + R"(, {"a": tru}]})"},
        {"not an object, then malformed", R"([1, 2,])"},
        {"cut short after good runs", R"({"runs": [)" + good + "," + second + ","},
        {"text after the document", R"({"runs": []} {})"},
        {"a number too large for a double", R"({"runs": [], "x": 1e999})"},
        {"invalid UTF-8", "{\"runs\": [], \"x\": \"\xC3\x28\"}"},
        {"a byte order mark", "\xEF\xBB\xBF{\"runs\": [" + good + "]}"},
        {"nothing", ""},
        {"deep nesting outside the runs", R"({"x": )" + std::string(20000, '[') + std::string(20000, ']') +
                                              R"(, "runs": [)" + good + "]}"},
    };
    for (const Case& c : cases) {
        const Outcome expected = wholeDocument(c.text);
        const Outcome actual = streamed(c.text);
        if (expected.error) {
            // Asserted, because the lines below dereference the optional. Runs streamed before the
            // error are not compared, as the reference returns none with an error.
            ASSERT_TRUE(actual.error) << c.name << ": expected " << describe(expected) << ", got " << describe(actual);
            EXPECT_EQ(actual.error->kind(), expected.error->kind()) << c.name;
            EXPECT_EQ(actual.error->codingPath(), expected.error->codingPath()) << c.name;
            EXPECT_STREQ(actual.error->what(), expected.error->what()) << c.name;
        } else {
            EXPECT_FALSE(actual.error) << c.name << ": " << describe(actual);
            EXPECT_TRUE(sameRuns(expected.runs, actual.runs, c.compareIDs))
                << c.name << ": expected " << describe(expected) << ", got " << describe(actual);
        }
    }
}

TEST(LegacyAuditLogReaderTest, PassesRunsOnAsTheyAreReadAndVoidsThemWhenTheListIsReplaced) {
    int restarts = 0;
    const Outcome outcome =
        streamed(R"({"runs": [)" + run("a") + "," + run("b") + R"(], "x": 1, "runs": [)" + run("c") + "]}", &restarts);
    // The first list delivers a and b, the second "runs" key voids them once, and c follows.
    // Neither the first list nor the unrelated "x" causes a restart.
    EXPECT_EQ(restarts, 1);
    ASSERT_EQ(outcome.runs.size(), 1u);
    EXPECT_EQ(outcome.runs[0].flowID, "c");

    // Runs before a bad one have been passed on by the time the error comes.
    std::vector<std::string> seen;
    // The repeated status gives run b a number where text is needed, so a is delivered, b fails
    // and seen ends as {a}. A caller that stores runs as they come must be ready to undo them when
    // this throws.
    std::istringstream input(R"({"runs": [)" + run("a") + "," + run("b", R"(, "status": 1)") + "]}");
    EXPECT_THROW(readLegacyAuditLog(input, {[&](AuditRun each) { seen.push_back(each.flowID); }, [] {}}),
                 DecodingError);
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
}
