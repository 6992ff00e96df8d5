/*
 * Checks the helper functions a workflow run leans on: staging folders on disk, the reading of a
 * step's runtime, entrypoint and time values, the approval result, the summed LLM cost and the
 * list of final files. The tests call these helpers directly and start no script. The two that
 * touch the disk create a ScopedDataRoot first and expect the folders beneath its path, so it has
 * to exist before the first staging call. The others work on values built in memory, several of
 * them as tables of named cases whose name is printed when a case fails.
 */
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/ManualClock.h"
#include "runtime/NativeStepRows.h"
#include "runtime/RunSupport.h"
#include "support/TempDir.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

WorkflowValue str(const std::string& text) { return WorkflowValue::string(text); }

// The id "run-script" is part of the error messages expected further down, so the two have to
// change together. A config or action passed as {} is left unset, which is not the same as an
// object without the key.
FlowStep scriptStep(std::optional<WorkflowValueObject> config, std::optional<WorkflowValueObject> action) {
    FlowStep step{};
    step.id = "run-script";
    step.name = "Run script";
    step.type = "script-run";
    step.config = std::move(config);
    step.action = std::move(action);
    return step;
}

// The runtime has no default, so each caller has to say whether the block names one; an entrypoint
// left out means the block has none.
BlockExecutionDefinition execution(std::optional<std::string> runtime, std::optional<std::string> entrypoint = {}) {
    BlockExecutionDefinition definition{};
    definition.kind = BlockExecutionKind::Script;
    definition.runtime = std::move(runtime);
    definition.entrypoint = std::move(entrypoint);
    return definition;
}

// Catches the loader's error alone, so an exception of another type escapes and fails the test by
// itself. When nothing is thrown, the marker text comes back, which equals none of the expected
// messages and so fails the comparison.
std::string loaderMessage(const std::function<void()>& work) {
    try {
        work();
    } catch (const WorkflowLoaderError& error) {
        return error.what();
    }
    return "<no error>";
}

}  // namespace

TEST(RunSupport, StagingFoldersAreFreshAndNamedSafely) {
    vantrel::testing::ScopedDataRoot root;
    // Two calls with one id must give two sibling folders, so that two runs of the same workflow
    // do not write into each other's files.
    const fs::path first = makeGenericStagingDirectory("receipts-v1");
    const fs::path second = makeGenericStagingDirectory("receipts-v1");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), root.path() / "staging" / "generic" / "receipts-v1");
    EXPECT_EQ(second.parent_path(), first.parent_path());
    EXPECT_TRUE(fs::is_directory(first));
    // The name is parsed and written out again, so the comparison below settles the letter case
    // too, not just that the name is a UUID.
    const auto name = UUID::parse(first.filename().string());
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->text(), first.filename().string()) << "upper-case canonical form";

    // None of these ids is a plain folder name. The explicit length 3 matters for the last one:
    // built from the bare literal, the string would end before the zero byte and be the harmless
    // id "a".
    for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", "../x", std::string("a\0b", 3)}) {
        EXPECT_THROW(makeGenericStagingDirectory(id), PathError) << id;
    }
    // Still one entry, "receipts-v1", so the refused ids left no folder behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / "staging" / "generic"), fs::directory_iterator()), 1);

    // A file where the staging folder should go fails with the file error.
    vantrel::testing::writeFile(root.path() / "staging" / "generic" / "blocked", "");
    // The id itself is acceptable here, so the error comes from the file system and is not a
    // PathError.
    EXPECT_THROW(makeGenericStagingDirectory("blocked"), fs::filesystem_error);
}

// Each folder stands for one case: one not on the kept list though it holds a file, one kept by
// its own path, one kept through a path inside it, and one that is the last folder of its
// workflow.
TEST(RunSupport, LeftoverStagingFoldersGoExceptThoseStillInUseOrHoldingResults) {
    vantrel::testing::ScopedDataRoot root;
    const fs::path killed = makeGenericStagingDirectory("receipts-v1");
    vantrel::testing::writeFile(killed / "attachments" / "invoice.pdf", "%PDF");
    const fs::path paused = makeGenericStagingDirectory("receipts-v1");
    const fs::path withResults = makeGenericStagingDirectory("other-v1");
    vantrel::testing::writeFile(withResults / "outputs" / "table.csv", "a\n");
    const fs::path lonely = makeGenericStagingDirectory("gone-v1");
    // Something outside the staging folders that a kept path names is never touched either.
    vantrel::testing::writeFile(root.path() / "workflow-data" / "x.txt", "mine");

    // The second kept path is the "outputs" folder, not the staging folder around it; a sweep that
    // compared whole paths only would delete the results.
    removeLeftoverStagingDirectories({paused, withResults / "outputs", root.path() / "workflow-data"});

    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::is_directory(paused));
    EXPECT_TRUE(fs::exists(withResults / "outputs" / "table.csv"));
    // The folder of "receipts-v1" has to stay, because the paused run still lives in it.
    EXPECT_FALSE(fs::exists(lonely.parent_path())) << "an emptied workflow folder goes too";
    EXPECT_TRUE(fs::exists(root.path() / "workflow-data" / "x.txt"));

    // Nothing to sweep is no failure.
    fs::remove_all(root.path() / "staging");
    removeLeftoverStagingDirectories({});
}

TEST(RunSupport, ScriptRuntimeReadings) {
    struct Case {
        const char* name;
        std::optional<BlockExecutionDefinition> block;
        FlowStep step;
        std::optional<ScriptRuntime> runtime;  // none: the message below
        std::string message;
    };
    const WorkflowValueObject python = {{"runtime", str("python")}};
    const WorkflowValueObject node = {{"runtime", str("node")}};
    // The block's runtime comes first, trimmed, and a blank one counts as absent. After it comes
    // the config's text, then the action's. A value that is not text is passed over, but a text
    // that names no known runtime ends the search: "ruby" in the config fails although the action
    // says "python". Step texts are not trimmed, so " python" fails as well, and "Python" shows
    // that letter case counts.
    const std::vector<Case> cases = {
        {"block node with spaces", execution("  managed_runtime.node \n"), scriptStep({}, {}), ScriptRuntime::node, ""},
        {"block python", execution("python"), scriptStep({}, node), ScriptRuntime::python, ""},
        {"block Python refused", execution(" Python "), scriptStep(python, {}), std::nullopt,
         "Unsupported block runtime Python for step run-script"},
        {"blank block runtime falls back", execution("  "), scriptStep(node, {}), ScriptRuntime::node, ""},
        {"no block runtime falls back", execution(std::nullopt), scriptStep({}, python), ScriptRuntime::python, ""},
        {"no block", std::nullopt, scriptStep(python, node), ScriptRuntime::python, ""},
        {"config ruby wins over action", std::nullopt, scriptStep(WorkflowValueObject{{"runtime", str("ruby")}}, python),
         std::nullopt, "Missing runtime for step run-script"},
        {"config number skipped", std::nullopt,
         scriptStep(WorkflowValueObject{{"runtime", WorkflowValue::integer(3)}}, node), ScriptRuntime::node, ""},
        {"step texts are exact", std::nullopt, scriptStep(WorkflowValueObject{{"runtime", str(" python")}}, {}),
         std::nullopt, "Missing runtime for step run-script"},
        {"nothing", std::nullopt, scriptStep({}, {}), std::nullopt, "Missing runtime for step run-script"},
    };
    for (const Case& c : cases) {
        if (c.runtime) {
            EXPECT_EQ(scriptRuntime(c.block, c.step), *c.runtime) << c.name;
        } else {
            // The returned runtime is dropped, since only the message of the thrown error matters
            // here.
            EXPECT_EQ(loaderMessage([&] { scriptRuntime(c.block, c.step); }), c.message) << c.name;
        }
    }
}

TEST(RunSupport, ScriptEntrypointReadings) {
    const WorkflowValueObject spaced = {{"entrypoint", str(" scripts/run.py ")}};
    // The block's entrypoint wins and loses its outer white space.
    EXPECT_EQ(scriptEntrypoint(execution("python", "  scripts/block.py\n"), scriptStep(spaced, {})), "scripts/block.py");
    // A blank block entrypoint gives way to the step's, which comes back with its spaces
    // untouched.
    EXPECT_EQ(scriptEntrypoint(execution("python", " "), scriptStep(spaced, {})), " scripts/run.py ");
    EXPECT_EQ(scriptEntrypoint(std::nullopt, scriptStep({}, WorkflowValueObject{{"entrypoint", str("a.js")}})), "a.js");
    // An empty text in the step still counts as given, so it is returned and does not raise the
    // "Missing entrypoint" error.
    EXPECT_EQ(scriptEntrypoint(std::nullopt, scriptStep(WorkflowValueObject{{"entrypoint", str("")}}, {})), "");
    EXPECT_EQ(scriptEntrypoint(std::nullopt, scriptStep(WorkflowValueObject{{"entrypoint", WorkflowValue::integer(1)}},
                                                        WorkflowValueObject{{"entrypoint", str("b.py")}})),
              "b.py");
    EXPECT_EQ(loaderMessage([] { scriptEntrypoint(std::nullopt, scriptStep({}, {})); }),
              "Missing entrypoint for step run-script");
}

TEST(RunSupport, TimeIntervalReadings) {
    struct Case {
        const char* name;
        WorkflowValue value;
        std::optional<double> seconds;
    };
    // A text must be a number from its first character to its last, so a leading space or a unit
    // letter gives no value, while a sign and an exponent are read: "+1.5e1" is 1.5 times 10, so
    // 15. A boolean is not taken for 1.
    const std::vector<Case> cases = {
        {"text", str("30"), 30},
        {"leading space", str(" 30"), std::nullopt},
        {"unit letter", str("30s"), std::nullopt},
        {"signed exponent", str("+1.5e1"), 15},
        {"negative", str("-2"), -2},
        {"empty", str(""), std::nullopt},
        {"int", WorkflowValue::integer(45), 45},
        {"double", WorkflowValue::number(2.5), 2.5},
        {"bool", WorkflowValue::boolean(true), std::nullopt},
        {"array", WorkflowValue::array(), std::nullopt},
        {"null", WorkflowValue::null(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(timeIntervalValue(c.value), c.seconds) << c.name;
    // Both texts are read as real values, so a caller that needs a finite number has to check for
    // itself. The nan could not stand in the table above, as it is unequal even to itself.
    EXPECT_TRUE(std::isinf(*timeIntervalValue(str("inf"))));
    EXPECT_TRUE(std::isnan(*timeIntervalValue(str("nan"))));
}

TEST(RunSupport, ApprovalStepResult) {
    ManualClock clock;
    // With nothing approved the "approved_table" key is still there and holds an empty array, so a
    // later step finds a table either way. The clock is not moved in this test, hence the duration
    // of exactly 0.
    const GenericScriptStepRunResult none = approvalStepResult({}, clock);
    EXPECT_EQ(none.outputs, (WorkflowValueObject{{"approved_table", WorkflowValue::array()}}));
    EXPECT_EQ(none.inputJSON, "{\n  \"approved_count\": 0\n}");
    EXPECT_EQ(none.stdout, R"({"approved_table":[]})");
    EXPECT_EQ(none.duration, 0);

    ApprovalProposal first;
    first.index = 3;
    first.date = "2024-03-15";
    first.sender = "shop@example.com";
    first.subject = "Receipt";
    first.originalName = "r.pdf";
    first.proposedName = "15Mar2024_Shop.pdf";
    first.previewPath = "/tmp/p.pdf";
    // A copy, so the rows differ only in what is set below. The indexes run 3 then 1 on purpose:
    // the table must keep the order it was given and not sort by index.
    ApprovalProposal second = first;
    second.id = UUID::random();
    second.index = 1;
    second.previewPath.reset();
    second.isSelected = false;  // filed all the same: the engine files what it is given

    const GenericScriptStepRunResult two = approvalStepResult({first, second}, clock);
    EXPECT_EQ(two.inputJSON, "{\n  \"approved_count\": 2\n}");
    const WorkflowValue& table = two.outputs.at("approved_table");
    ASSERT_EQ(table.kind(), WorkflowValue::Kind::Array);
    ASSERT_EQ(table.asArray().size(), 2u);
    EXPECT_EQ(approvalProposalsFromJSON(table.toJSON()), (std::vector<ApprovalProposal>{first, second}));
    EXPECT_EQ(table.asArray()[0].asObject().at("id"), str(first.id.text()));
    // An unset preview path leaves its key out of the row; it is not written as null.
    EXPECT_EQ(table.asArray()[1].asObject().count("previewPath"), 0u);

    // One mail's body on both rows stays one buffer in the table and in what a later step reads.
    first.emailPreviewText = std::string(4096, 'b');
    second.emailPreviewText = first.emailPreviewText;
    const GenericScriptStepRunResult shared = approvalStepResult({first, second}, clock);
    const WorkflowValue& sharedTable = shared.outputs.at("approved_table");
    // Compares addresses, not texts: the row has to refer to the very string the proposal holds,
    // and an equal copy would fail.
    EXPECT_EQ(&sharedTable.asArray()[1].asObject().at("emailPreviewText").asString(), &*first.emailPreviewText);
    EXPECT_EQ(approvalProposalsFromJSON(sharedTable.toJSON()), (std::vector<ApprovalProposal>{first, second}));
    // Reads the records straight from the table without a pass through JSON text, which is what
    // lets both rows go on sharing one buffer.
    const std::vector<ApprovalProposal> read = recordsFromStepOutput<ApprovalProposal>(sharedTable);
    EXPECT_EQ(read, (std::vector<ApprovalProposal>{first, second}));
    EXPECT_TRUE(read[0].emailPreviewText.sharesStorageWith(read[1].emailPreviewText));
}

TEST(RunSupport, LLMCostIsTheSumOfUsableReports) {
    struct Case {
        const char* name;
        StepOutputsByStep outputs;
        double cost;
    };
    const auto outputs = [](WorkflowValue value) { return WorkflowValueObject{{"llm_cost_usd", std::move(value)}}; };
    // A report that cannot be used is left out on its own and does not spoil the rest. Text is
    // trimmed here, unlike in timeIntervalValue, but "$0.50" is no number, so only 0.25 remains.
    // Negative costs are skipped, not subtracted. In the last case 1.5e308 twice would be 3e308,
    // beyond the largest double of about 1.8e308, so the total stays at 1.5e308.
    const std::vector<Case> cases = {
        {"nothing reported", {{"a", {}}, {"b", {{"other", WorkflowValue::integer(1)}}}}, 0},
        {"numeric text, trimmed", {{"a", outputs(str(" 0.0123\n"))}}, 0.0123},
        {"currency sign skipped", {{"a", outputs(str("$0.50"))}, {"b", outputs(WorkflowValue::number(0.25))}}, 0.25},
        {"int and double add up", {{"a", outputs(WorkflowValue::integer(1))}, {"b", outputs(WorkflowValue::number(0.5))}}, 1.5},
        {"non-finite skipped", {{"a", outputs(str("nan"))}, {"b", outputs(WorkflowValue::number(INFINITY))},
                                {"c", outputs(str("0.1"))}}, 0.1},
        {"other kinds skipped", {{"a", outputs(WorkflowValue::boolean(true))}, {"b", outputs(WorkflowValue::null())}}, 0},
        {"negative skipped", {{"a", outputs(WorkflowValue::number(-250))}, {"b", outputs(str("-1"))},
                              {"c", outputs(WorkflowValue::number(0.5))}}, 0.5},
        {"a sum that would overflow keeps its finite part", {{"a", outputs(WorkflowValue::number(1.5e308))},
                                                              {"b", outputs(WorkflowValue::number(1.5e308))}}, 1.5e308},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(llmCostUSD(c.outputs), c.cost) << c.name;

    // Summed in the order the steps ran; ids outside the order still count, once.
    const StepOutputsByStep run = {{"z", outputs(WorkflowValue::number(0.1))}, {"a", outputs(WorkflowValue::number(0.2))},
                                   {"m", outputs(WorkflowValue::number(0.3))}};
    // Compared exactly, because the order shows in the last digits: (0.1 + 0.2) + 0.3 gives
    // 0.6000000000000001, while a, m, z would give 0.6. The step "z" is listed twice but added
    // once, and "m", which is not listed, comes last.
    EXPECT_EQ(llmCostUSD(run, {"z", "a", "z"}), (0.1 + 0.2) + 0.3);
}

TEST(RunSupport, FinalFilesFromTheLastObjectLine) {
    EXPECT_EQ(finalFiles(""), std::vector<std::string>{});
    // The later line wins over the earlier one, and the blank line at the end does not hide it.
    EXPECT_EQ(finalFiles("{\"final_files\":[\"/old\"]}\n{\"final_files\":[\"/a.pdf\",\"/b.pdf\"]}\n\n"),
              (std::vector<std::string>{"/a.pdf", "/b.pdf"}));
    EXPECT_EQ(finalFiles("{\"final_files\":[\"/a.pdf\"]}\ndone, all filed\n{}\n[1]\n{\"other\":1}"),
              (std::vector<std::string>{"/a.pdf"}))
        << "plain text, empty objects, arrays and objects without the key are passed over";
    EXPECT_EQ(finalFiles("{\"final_files\":[]}"), std::vector<std::string>{});
    // A line that has the key is held to its form: the value must be an array of strings. Anything
    // else is an error and not a reason to look further up.
    EXPECT_THROW(finalFiles("{\"final_files\":\"/a.pdf\"}"), DecodingError);
    EXPECT_THROW(finalFiles("{\"final_files\":[\"/a\", 3]}\n"), DecodingError);

    // The overload for a whole run result reads the same lines from its stdout.
    GenericScriptWorkflowRunResult result;
    result.stdout = "{\"final_files\":[\"/x\"]}";
    EXPECT_EQ(finalFiles(result), std::vector<std::string>{"/x"});
}
