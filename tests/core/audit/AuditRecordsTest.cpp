/*
 * Checks how audit runs pass between JSON and their C++ records: decoding, encoding back,
 * tolerance for absent keys, error reporting and equality. The tests on single runs start from one
 * valid run and change a key or two, so a failure points at the changed key. Decoding refuses with
 * a DecodingError that carries a kind and a path, while encoding refuses a NaN duration with
 * std::invalid_argument. Legacy text has its own entry point, which reports broken JSON as a
 * DecodingError too.
 */
#include "core/audit/AuditRecords.h"
#include "core/base/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace vantrel;
using nlohmann::json;

namespace {

// Leaves out both step lists and the output folder, so a test adds just what it is about. Each
// call builds a new object, so edits don't reach other tests.
json minimalRun() {
    return json{{"id", "0f8e2a9c-1b3d-4e5f-8a7b-6c5d4e3f2a1b"},
                {"flowID", "receipts-to-folder-v1"},
                {"flowName", "Receipts"},
                {"timestamp", "2026-03-01 09:30"},
                {"trigger", "Manual"},
                {"status", "Success"},
                {"outputSummary", "Filed 3 receipts"},
                {"minutesSaved", 12},
                {"llmCostUSD", 0.25},
                {"durationSeconds", 4.5}};
}

AuditLogDocument decodeRuns(const json& run) { return auditLogDocumentFromJSON(json{{"runs", json::array({run})}}); }

}  // namespace

TEST(AuditRecordsTest, DecodesAFullRunAndEncodesItBackToTheSameForm) {
    json run = minimalRun();
    run["stepTimings"] = json::array({json{{"stepID", "search"}, {"title", "Search"}, {"durationSeconds", 1}}});
    run["stepRecords"] = json::array({json{{"stepID", "search"}, {"title", "Search"}, {"inputJSON", "{}"},
                                           {"outputJSON", nullptr}, {"errorJSON", "{\"e\":1}"}}});
    run["outputFolder"] = "/home/u/Receipts";
    run["unknownKey"] = "ignored";

    AuditLogDocument document = decodeRuns(run);
    ASSERT_EQ(document.runs.size(), 1u);
    const AuditRun& decoded = document.runs[0];
    // The id went in as lowercase hex and text() gives uppercase, so the two can't be compared as
    // plain strings.
    EXPECT_EQ(decoded.id.text(), "0F8E2A9C-1B3D-4E5F-8A7B-6C5D4E3F2A1B");
    EXPECT_EQ(decoded.minutesSaved, 12);
    EXPECT_EQ(decoded.stepTimings, (std::vector<AuditStepTiming>{{"search", "Search", 1.0}}));
    EXPECT_EQ(decoded.stepRecords[0].inputJSON, "{}");
    EXPECT_FALSE(decoded.stepRecords[0].outputJSON);
    EXPECT_EQ(decoded.outputFolder, "/home/u/Receipts");

    json encoded = toJSON(document);
    // Compares records and not JSON, since the encoded form differs from the input: the null
    // outputJSON and the unknown key are dropped.
    EXPECT_EQ(auditLogDocumentFromJSON(encoded), document);
    EXPECT_FALSE(encoded["runs"][0]["stepRecords"][0].contains("outputJSON"));
    EXPECT_FALSE(encoded["runs"][0].contains("unknownKey"));
}

TEST(AuditRecordsTest, LenientDefaultsForMissingOrNullOptionalKeys) {
    json run = minimalRun();
    run.erase("id");
    // For the step timings and the id, null counts the same as a missing key. An empty folder
    // string is kept as a value and not turned into absent.
    run["stepTimings"] = nullptr;
    run["outputFolder"] = "";
    run["stepRecords"] = json::array({json{{"stepID", "a"}, {"title", "A"}}});

    AuditRun first = decodeRuns(run).runs[0];
    AuditRun second = decodeRuns(run).runs[0];
    EXPECT_NE(first.id, second.id);  // a fresh id every time
    EXPECT_TRUE(first.stepTimings.empty());
    EXPECT_EQ(first.outputFolder, std::optional<std::string>(""));
    EXPECT_FALSE(first.stepRecords[0].inputJSON || first.stepRecords[0].outputJSON || first.stepRecords[0].errorJSON);

    run["id"] = nullptr;
    run.erase("stepRecords");
    run.erase("outputFolder");
    AuditRun third = decodeRuns(run).runs[0];
    EXPECT_TRUE(third.stepRecords.empty());
    EXPECT_FALSE(third.outputFolder);

    // Both step lists are always written, empty or not; an absent folder is left out.
    json encoded = toJSON(third);
    EXPECT_EQ(encoded["stepTimings"], json::array());
    EXPECT_EQ(encoded["stepRecords"], json::array());
    EXPECT_FALSE(encoded.contains("outputFolder"));

    // A JSON float is accepted for the minutes when it is whole: 12.0 gives 12, while 12.5 is
    // refused as corrupted data in the next test.
    run["minutesSaved"] = 12.0;
    EXPECT_EQ(decodeRuns(run).runs[0].minutesSaved, 12);
}

TEST(AuditRecordsTest, OneBadValueFailsTheWholeDocumentWithItsPath) {
    struct Case { std::string name; json run; DecodingError::Kind kind; std::string path; };
    auto with = [](const char* key, json value) { json run = minimalRun(); run[key] = std::move(value); return run; };
    auto without = [](const char* key) { json run = minimalRun(); run.erase(key); return run; };
    std::vector<Case> cases = {
        {"fractional minutes", with("minutesSaved", 12.5), DecodingError::Kind::DataCorrupted, "runs[1].minutesSaved"},
        {"minutes as text", with("minutesSaved", "12"), DecodingError::Kind::TypeMismatch, "runs[1].minutesSaved"},
        {"bad uuid", with("id", "not-a-uuid"), DecodingError::Kind::DataCorrupted, "runs[1].id"},
        {"uuid as number", with("id", 7), DecodingError::Kind::TypeMismatch, "runs[1].id"},
        {"missing flowName", without("flowName"), DecodingError::Kind::KeyNotFound, "runs[1].flowName"},
        {"null status", with("status", nullptr), DecodingError::Kind::TypeMismatch, "runs[1].status"},
        {"cost as text", with("llmCostUSD", "0.1"), DecodingError::Kind::TypeMismatch, "runs[1].llmCostUSD"},
        {"timing without duration", with("stepTimings", json::array({json{{"stepID", "a"}, {"title", "A"}}})),
         DecodingError::Kind::KeyNotFound, "runs[1].stepTimings[0].durationSeconds"},
        {"records not a list", with("stepRecords", json::object()), DecodingError::Kind::TypeMismatch,
         "runs[1].stepRecords"},
        {"run not an object", json::array(), DecodingError::Kind::TypeMismatch, "runs[1]"},
    };
    for (const Case& c : cases) {
        // The good run in front puts the tested one at index 1, so the expected path runs[1]
        // proves that the real index is reported and that one valid run doesn't rescue the
        // document.
        json document{{"runs", json::array({minimalRun(), c.run})}};
        try {
            auditLogDocumentFromJSON(document);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.codingPath(), c.path) << c.name;
        }
    }
}

TEST(AuditRecordsTest, LegacyFileTopLevel) {
    EXPECT_TRUE(decodeLegacyAuditLog(R"({"runs": []})").runs.empty());
    EXPECT_THROW(decodeLegacyAuditLog("{}"), DecodingError);
    EXPECT_THROW(decodeLegacyAuditLog("[]"), DecodingError);
    // Cut-off and empty text are syntax errors, yet a caller needs to catch only DecodingError, as
    // for a wrong top level.
    EXPECT_THROW(decodeLegacyAuditLog(R"({"runs": )"), DecodingError);
    EXPECT_THROW(decodeLegacyAuditLog(""), DecodingError);
}

TEST(AuditRecordsTest, EqualityComparesEveryFieldAndTextsUnderCanonicalEquivalence) {
    AuditRun run = decodeRuns(minimalRun()).runs[0];
    AuditRun composed = run;
    // Two spellings of é: C3 A9 is the single code point U+00E9, while 65 CC 81 is an e followed
    // by the combining accent U+0301. The bytes differ, so a plain string comparison would call
    // the runs unequal.
    composed.flowName = "Caf\xC3\xA9";
    AuditRun decomposed = run;
    decomposed.flowName = "Cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);

    AuditRun other = run;
    other.outputFolder = "";
    EXPECT_NE(run, other);
    other = run;
    other.stepRecords.push_back({"a", "A", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_NE(run, other);

    other = run;
    // JSON has no way to write NaN, and nlohmann's dump would turn it into null, so encoding has
    // to throw instead.
    other.durationSeconds = NAN;
    EXPECT_THROW(toJSON(other), std::invalid_argument);
}
