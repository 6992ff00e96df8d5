/*
 * Pins down how the document of folders, uncategorised workflows, schedules and folder choices is
 * cleaned up and stored. The method normalized takes the available workflow identifiers and
 * returns a document that places each of them once; the tests feed it a deliberately untidy one.
 * The store keeps the document as JSON, in a separate data root for each fixture test. Loading
 * creates a missing file, but one it cannot decode raises DecodingError and stays as it was.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "environment/FlowLibraryPreferences.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "support/TempDir.h"

using vantrel::DecodingError;
using vantrel::FlowLibraryFolder;
using vantrel::FlowLibraryPreferencesDocument;
using vantrel::FlowLibraryPreferencesStore;
using vantrel::UUID;
using vantrel::WorkflowFolderPreference;
using vantrel::WorkflowSchedulePreference;
using vantrel::testing::readFile;
using vantrel::testing::ScopedDataRoot;
using vantrel::testing::writeFile;

namespace {

UUID uuid(const char* text) { return *UUID::parse(text); }

const UUID kFolderA = uuid("11111111-1111-4111-8111-111111111111");
const UUID kFolderB = uuid("22222222-2222-4222-8222-222222222222");
const UUID kBlank = uuid("33333333-3333-4333-8333-333333333333");
const UUID kFolderC = uuid("44444444-4444-4444-8444-444444444444");

FlowLibraryPreferencesDocument messyDocument() {
    FlowLibraryPreferencesDocument document;
    document.folders = {
        {kFolderA, " Receipts\n", {"x", "y", "x", "gone"}},
        {kFolderB, "B", {"y", "z"}},
        {kBlank, " \t ", {"w", "q"}},
        {kFolderC, "C", {"gone"}},
    };
    document.uncategorizedFlowIDs = {"z", "u", "x", "gone"};
    document.schedulePreferences = {{"x", {true, " 0 9 * * * "}}, {"gone", {true, "* * * * *"}}};
    document.folderPreferences = {
        {"x", {{"input", {"  /Users/me/In \n", std::string(" Ym9vaw== ")}}, {"output", {"   ", std::nullopt}}}},
        {"y", {{"output", {"\t", std::string("abc")}}}},
        {"u", {{"file", {"/tmp/a.pdf", std::string("  ")}}}},
        {"gone", {{"input", {"/x", std::nullopt}}}},
    };
    return document;
}

// v is given twice to show that a newcomer is appended only once. q and gone are not in the list,
// so normalising drops them.
const std::vector<std::string> kAvailable = {"x", "y", "z", "u", "w", "v", "v"};

}  // namespace

TEST(FlowLibraryPreferencesNormalization, KeepsFirstPlacesAppendsNewcomersAndTrims) {
    // Folders are walked before the uncategorised list, and the first place wins: y stays in A and
    // leaves B, z stays in B and leaves the uncategorised list. The blank-named folder goes, so w
    // is appended after u as if new, while C stays although it ends up empty.
    const auto result = messyDocument().normalized(kAvailable);
    EXPECT_EQ(result.folders, (std::vector<FlowLibraryFolder>{
                                  {kFolderA, "Receipts", {"x", "y"}}, {kFolderB, "B", {"z"}}, {kFolderC, "C", {}}}));
    EXPECT_EQ(result.uncategorizedFlowIDs, (std::vector<std::string>{"u", "w", "v"}));
    // The cron text keeps its outer spaces; folder names, paths and bookmarks are trimmed.
    EXPECT_EQ(result.schedulePreferences,
              (vantrel::Text::CanonicalMap<WorkflowSchedulePreference>{{"x", {true, " 0 9 * * * "}}}));
    // A blank path removes its entry even if a bookmark is present, and a workflow left without
    // entries, like y, disappears from the map. A blank bookmark only becomes nullopt, so u keeps
    // its path.
    EXPECT_EQ(result.folderPreferences,
              (vantrel::Text::CanonicalMap<vantrel::Text::CanonicalMap<WorkflowFolderPreference>>{
                  {"x", {{"input", {"/Users/me/In", std::string("Ym9vaw==")}}}},
                  {"u", {{"file", {"/tmp/a.pdf", std::nullopt}}}},
              }));
    // A second pass must change nothing, so a document can be normalised again at any time.
    EXPECT_EQ(result.normalized(kAvailable), result);
}

TEST(FlowLibraryPreferencesNormalization, AWorkflowThatLeavesAndReturnsStartsAfresh) {
    const auto normalized = messyDocument().normalized(kAvailable);
    const auto without = normalized.normalized({"y", "z", "u", "w", "v"});
    EXPECT_EQ(without.folders[0].flowIDs, std::vector<std::string>{"y"});
    EXPECT_EQ(without.schedulePreferences.count("x"), 0U);
    EXPECT_EQ(without.folderPreferences.count("x"), 0U);

    const auto back = without.normalized(kAvailable);
    // x comes first in kAvailable, yet it lands at the end: its folder place and settings went
    // with the earlier pass, so it now counts as a newcomer.
    EXPECT_EQ(back.uncategorizedFlowIDs, (std::vector<std::string>{"u", "w", "v", "x"}));
    EXPECT_TRUE(back.schedulePreferences.empty());
    EXPECT_EQ(FlowLibraryPreferencesDocument::defaults().normalized({}), FlowLibraryPreferencesDocument{});
}

TEST(FlowLibraryPreferencesNormalization, IdentifiersMatchUnderEitherSpelling) {
    // "café" with a precomposed é and with e + U+0301.
    const std::string composed = "caf\xC3\xA9";
    const std::string decomposed = "cafe\xCC\x81";
    FlowLibraryPreferencesDocument document;
    // The identifier is stored in one spelling and offered in the other. Comparing bytes would
    // drop the stored one as unavailable and append the other as new, losing folder, schedule and
    // paths.
    document.folders = {{kFolderA, "A", {decomposed}}};
    document.uncategorizedFlowIDs = {composed};
    document.schedulePreferences = {{decomposed, {true, "0 9 * * *"}}};
    document.folderPreferences = {{decomposed, {{"input", {"/in", std::nullopt}}}}};

    const auto result = document.normalized({composed});
    // The workflow keeps its first place and its choices; nothing is appended a second time.
    EXPECT_EQ(result.folders, (std::vector<FlowLibraryFolder>{{kFolderA, "A", {decomposed}}}));
    EXPECT_TRUE(result.uncategorizedFlowIDs.empty());
    EXPECT_EQ(result.schedulePreferences.count(composed), 1U);
    EXPECT_EQ(result.folderPreferences.count(composed), 1U);
}

namespace {

struct PreferencesFixture : ::testing::Test {
    // Members are built in this order, so the data root is in place before the store is
    // constructed and is destroyed after it.
    ScopedDataRoot root;
    FlowLibraryPreferencesStore store;
    std::filesystem::path file() const { return root.path() / "flow-library-preferences.json"; }
};

}  // namespace

TEST_F(PreferencesFixture, NoFileWritesAnEmptyDocument) {
    // Loading without a file also writes one, and its exact text is checked: sorted keys,
    // two-space indent and a final newline.
    EXPECT_EQ(store.load(), FlowLibraryPreferencesDocument{});
    EXPECT_EQ(readFile(file()), R"({
  "folderPreferences": {},
  "folders": [],
  "schedulePreferences": {},
  "uncategorizedFlowIDs": []
}
)");
}

TEST_F(PreferencesFixture, SavesSortedAndReadsBack) {
    FlowLibraryPreferencesDocument document;
    document.folders = {{uuid("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d"), "Mail", {"receipts-to-folder-v1"}}};
    document.uncategorizedFlowIDs = {"b", "a"};
    document.schedulePreferences = {{"a", {false, ""}}};
    document.folderPreferences = {{"a", {{"out", {"/Users/me", std::nullopt}}, {"in", {"/in", std::string("bm")}}}}};
    store.save(document);
    EXPECT_EQ(store.load(), document);

    const std::string text = readFile(file());
    EXPECT_NE(text.find(R"("id": "A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D")"), std::string::npos);
    EXPECT_LT(text.find(R"("in": {)"), text.find(R"("out": {)"));
    EXPECT_LT(text.find(R"("flowIDs")"), text.find(R"("name")"));
    const auto json = nlohmann::json::parse(text);
    // An absent bookmark is left out of the file, not written as null, though null is accepted
    // when reading.
    EXPECT_FALSE(json["folderPreferences"]["a"]["out"].contains("securityScopedBookmark"));
    EXPECT_EQ(json["uncategorizedFlowIDs"], nlohmann::json({"b", "a"}));  // lists keep their order
}

TEST_F(PreferencesFixture, ReadsLenientlyAtTheTopAndStrictlyInsideRecords) {
    const std::string folder = R"({"id": "11111111-1111-4111-8111-111111111111", "name": "N", "flowIDs": ["f"]})";
    // A missing or null top-level key gives an empty value, and an unknown key is ignored.
    writeFile(file(), R"({"folders": [)" + folder + R"(], "schedulePreferences": null, "other": 1})");
    const auto document = store.load();
    EXPECT_EQ(document.folders, (std::vector<FlowLibraryFolder>{{kFolderA, "N", {"f"}}}));
    EXPECT_TRUE(document.uncategorizedFlowIDs.empty());

    writeFile(file(), R"({"folderPreferences": {"f": {"k": {"path": "/p", "securityScopedBookmark": null}}}})");
    EXPECT_EQ(store.load().folderPreferences.at("f").at("k"), (WorkflowFolderPreference{"/p", std::nullopt}));

    // Leniency ends there: a top-level value of the wrong type, a record without a required key
    // and text that is not a JSON object are refused. Malformed JSON has to arrive as
    // DecodingError too, not as the JSON library's own exception.
    const std::vector<std::string> invalid = {
        R"({"folders": [{"name": "N", "flowIDs": []}]})",
        R"({"folders": [{"id": "not-a-uuid", "name": "N", "flowIDs": []}]})",
        R"({"folders": [{"id": "11111111-1111-4111-8111-111111111111", "name": "N"}]})",
        R"({"folders": {}})",
        R"({"uncategorizedFlowIDs": [1]})",
        R"({"schedulePreferences": {"f": {"isEnabled": true}}})",
        R"({"schedulePreferences": {"f": {"isEnabled": "yes", "cronExpression": ""}}})",
        R"({"folderPreferences": {"f": {"k": {"securityScopedBookmark": "b"}}}})",
        R"({"folderPreferences": {"f": {"k": {"path": null}}}})",
        R"({"folderPreferences": {"f": []}})",
        "[]",
        "{",
    };
    for (const auto& text : invalid) {
        writeFile(file(), text);
        EXPECT_THROW(store.load(), DecodingError) << text;
        // A failed load must not replace the file with an empty document, as happens when none
        // exists.
        EXPECT_EQ(readFile(file()), text);
    }
}
