#include "runtime/steps/FolderFileSteps.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "StepTestSupport.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::loaderErrorMessage;
using testing::makeStep;
using testing::text;

class FolderFileStepsTest : public ::testing::Test {
protected:
    GenericScriptStepRunResult inputFile(const WorkflowValueObject& config) {
        return runFilesystemInputFileStep(workflow, makeStep("filesystem-input-file", "invoice", "Invoice", config),
                                          profile, overrides, services);
    }
    GenericScriptStepRunResult inputFolder(const WorkflowValueObject& config) {
        return runFilesystemInputFolderStep(workflow, makeStep("filesystem-input-folder", "source", "Source", config),
                                            profile, overrides, services);
    }
    GenericScriptStepRunResult outputFolder(const WorkflowValueObject& config) {
        return runFilesystemOutputFolderStep(workflow, makeStep("filesystem-output-folder", "results", "Results", config),
                                             profile, overrides, services);
    }
    fs::path managed(const std::string& direction, const std::string& key) const {
        return AppSupportPaths::appSupportDirectory() / "workflow-data" / "flow-v1" / direction / key;
    }

    testing::ScopedDataRoot dataRoot;
    testing::TempDir files;
    testing::ScopedEnvironmentVariable home{"HOME", files.path().string()};
    FlowDefinition workflow = testing::makeWorkflow("flow-v1");
    ClientProfileDocument profile{testing::receiptsProfile()};
    EnvironmentOverrides overrides;
    EngineServices services = testing::servicesWithClock();
};

TEST_F(FolderFileStepsTest, SettingKeysEnvironmentKeysAndExtensions) {
    const FlowStep plain = makeStep("filesystem-input-file", "invoice", "Invoice");
    EXPECT_EQ(workflowFolderSettingKey(plain), "invoice");
    EXPECT_EQ(stepEnvironmentKey(workflow, plain, WorkflowFolderKind::file), "VANTREL_FILE_FLOW_V1_INVOICE");

    const FlowStep keyed = makeStep("filesystem-input-folder", "source", "Source",
                                    {{"setting_key", text(" source dir ")}, {"env", text("  ")}});
    EXPECT_EQ(workflowFolderSettingKey(keyed), "source dir");
    EXPECT_EQ(stepEnvironmentKey(workflow, keyed, WorkflowFolderKind::input), "VANTREL_FOLDER_FLOW_V1_SOURCE_DIR");

    const FlowStep named = makeStep("filesystem-output-folder", "out", "Out",
                                    {{"setting_key", WorkflowValue::integer(1)}, {"env", text(" my_Dir ")}});
    EXPECT_EQ(workflowFolderSettingKey(named), "out");
    EXPECT_EQ(stepEnvironmentKey(workflow, named, WorkflowFolderKind::output), "my_Dir");

    struct Case {
        WorkflowValue value;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {text(" .PDF , csv ,, ,.. "), {"pdf", "csv"}},
        {WorkflowValue::array({text(".Pdf."), WorkflowValue::integer(3), text(" CSV")}), {"pdf", "csv"}},
        {text("ÉPUB"), {"épub"}},
        {WorkflowValue::integer(3), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allowedFileExtensions(makeStep("filesystem-input-file", "f", "F", {{"allowed_extensions", c.value}})),
                  c.expected);
    }
}

TEST_F(FolderFileStepsTest, InputFileFromTheOverrideWithItsDetails) {
    testing::writeFile(files / "scan.Pdf", "12345");
    overrides["VANTREL_FILE_FLOW_V1_INVOICE"] = "  ~/scan.Pdf ";
    const auto result = inputFile({{"allowed_extensions", text(" .PDF , csv ,,")}});

    const std::string path = (files / "scan.Pdf").string();
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"input_file", text(path)},
                                                   {"file", text(path)},
                                                   {"file_name", text("scan.Pdf")},
                                                   {"extension", text("pdf")},
                                                   {"size_bytes", WorkflowValue::integer(5)}}));
    EXPECT_EQ(json::parse(result.inputJSON.value()), (json{{"workflow_id", "flow-v1"},
                                                           {"setting_key", "invoice"},
                                                           {"env", "VANTREL_FILE_FLOW_V1_INVOICE"},
                                                           {"file", path},
                                                           {"allowed_extensions", {"csv", "pdf"}}}));
}

TEST_F(FolderFileStepsTest, InputFileRules) {
    testing::writeFile(files / "notes.txt", "x");
    fs::create_directories(files / "folder.pdf");
    const std::string notes = (files / "notes.txt").string();
    struct Case {
        const char* label;
        std::optional<std::string> override;
        WorkflowValueObject config;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing chosen", std::nullopt, {}, "Input file is not configured. Select a file for Invoice."},
        {"blank choice, no default", "   ", {}, "Input file is not configured. Select a file for Invoice."},
        {"missing file", "/no/such/file.pdf", {}, "Input file is not configured or does not exist. Select a file for Invoice."},
        {"must_exist as text counts", "/no/such/file.pdf", {{"must_exist", text("false")}},
         "Input file is not configured or does not exist. Select a file for Invoice."},
        {"a folder", (files / "folder.pdf").string(), {}, "Input file path is a directory: " + (files / "folder.pdf").string()},
        {"extension", notes, {{"allowed_extensions", text("pdf,CSV")}},
         "Input file extension .txt is not allowed for Invoice. Allowed: csv, pdf"},
        {"extension of a missing file", "/no/such/file", {{"must_exist", WorkflowValue::boolean(false)},
                                                           {"allowed_extensions", text("pdf")}},
         "Input file extension . is not allowed for Invoice. Allowed: pdf"},
        {"relative", "docs/a.pdf", {}, "Input file must be an absolute path: docs/a.pdf"},
        {"template", "{{ profile.monthly_llm_budget_usd }}/a.pdf", {},
         "Profile template value is not a string: profile.monthly_llm_budget_usd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        overrides.clear();
        if (c.override) overrides["VANTREL_FILE_FLOW_V1_INVOICE"] = *c.override;
        EXPECT_EQ(loaderErrorMessage([&] { inputFile(c.config); }), c.message);
    }
}

TEST_F(FolderFileStepsTest, InputFileDefaultsAndOptionalFiles) {
    fs::create_directories(files / "Receipts");
    testing::writeFile(files / "Receipts" / "in.csv", "a,b\n");
    overrides["VANTREL_FILE_FLOW_V1_INVOICE"] = " \t ";  // blank: the default path is used
    auto result = inputFile({{"default_path", text("{{ profile.paths.receipts_root }}/in.csv")}});
    EXPECT_EQ(result.outputs.at("file"), text((files / "Receipts" / "in.csv").string()));
    EXPECT_EQ(result.outputs.at("size_bytes"), WorkflowValue::integer(4));

    result = inputFile({{"default_path", text("/no/such/Report.CSV")}, {"must_exist", WorkflowValue::boolean(false)}});
    EXPECT_EQ(result.outputs.at("extension"), text("csv"));
    EXPECT_EQ(result.outputs.at("file_name"), text("Report.CSV"));
    EXPECT_EQ(result.outputs.at("size_bytes"), WorkflowValue::integer(0));

    // A custom variable name replaces the computed one, in the lookup and in the record.
    overrides = {{"MY_FILE", (files / "Receipts" / "in.csv").string()}};
    result = inputFile({{"env", text("MY_FILE")}});
    EXPECT_EQ(result.outputs.at("file_name"), text("in.csv"));
    EXPECT_EQ(json::parse(result.inputJSON.value()).at("env"), "MY_FILE");
}

TEST_F(FolderFileStepsTest, InputFolderUsesTheManagedFolderWithoutAChoice) {
    overrides["VANTREL_FOLDER_FLOW_V1_SOURCE_DIR"] = "   ";
    const auto result = inputFolder({{"setting_key", text("source dir")}, {"must_exist", WorkflowValue::boolean(true)}});
    const std::string path = managed("inputs", "source_dir").string();
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"input_folder", text(path)},
                                                   {"folder", text(path)},
                                                   {"files", WorkflowValue::array()}}));
    EXPECT_EQ(json::parse(result.inputJSON.value()), (json{{"workflow_id", "flow-v1"},
                                                           {"setting_key", "source dir"},
                                                           {"env", "VANTREL_FOLDER_FLOW_V1_SOURCE_DIR"},
                                                           {"folder", path}}));
}

TEST_F(FolderFileStepsTest, InputFolderListsItsEntriesOnlyWhenAsked) {
    const fs::path chosen = files / "chosen";
    fs::create_directories(chosen / "sub");
    for (const char* name : {"b.pdf", "A.pdf", ".hidden", "\xff.pdf"}) testing::writeFile(chosen / name, "x");
    overrides["VANTREL_FOLDER_FLOW_V1_SOURCE"] = chosen.string() + "/";

    auto result = inputFolder({{"list_files", WorkflowValue::boolean(true)}});
    EXPECT_EQ(result.outputs.at("folder"), text(chosen.string()));
    EXPECT_EQ(result.outputs.at("files"), WorkflowValue::array({text((chosen / "A.pdf").string()),
                                                                text((chosen / "b.pdf").string()),
                                                                text((chosen / "sub").string())}));
    EXPECT_EQ(inputFolder({{"list_files", text("true")}}).outputs.at("files"), WorkflowValue::array());

    overrides["VANTREL_FOLDER_FLOW_V1_SOURCE"] = (files / "absent").string();
    EXPECT_EQ(inputFolder({{"list_files", WorkflowValue::boolean(true)}, {"must_exist", text("true")}}).outputs.at("files"),
              WorkflowValue::array());
    EXPECT_EQ(loaderErrorMessage([&] { inputFolder({{"must_exist", WorkflowValue::boolean(true)}}); }),
              "Input folder does not exist: " + (files / "absent").string());
    overrides["VANTREL_FOLDER_FLOW_V1_SOURCE"] = "relative/dir";
    EXPECT_EQ(loaderErrorMessage([&] { inputFolder({}); }), "Input folder must be an absolute path: relative/dir");
}

TEST_F(FolderFileStepsTest, OutputFolderIsCreatedUnlessTold) {
    auto result = outputFolder({});
    const std::string path = managed("outputs", "results").string();
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"output_folder", text(path)}, {"folder", text(path)}}));

    overrides["VANTREL_FOLDER_FLOW_V1_RESULTS"] = "{{ profile.paths.receipts_root }}/{{ YYYY }}";
    const std::string templated = (files / "Receipts" / "{{ YYYY }}").string();
    result = outputFolder({{"create", WorkflowValue::boolean(false)}});
    EXPECT_EQ(result.outputs.at("output_folder"), text(templated));
    EXPECT_FALSE(fs::exists(templated));
    outputFolder({{"create", text("false")}});
    EXPECT_TRUE(fs::is_directory(templated));

    testing::writeFile(files / "blocker", "x");
    overrides["VANTREL_FOLDER_FLOW_V1_RESULTS"] = (files / "blocker" / "inside").string();
    EXPECT_THROW(outputFolder({}), fs::filesystem_error);
    overrides["VANTREL_FOLDER_FLOW_V1_RESULTS"] = "~/{{ profile.paths.archive }}";
    EXPECT_EQ(loaderErrorMessage([&] { outputFolder({}); }), "Unknown profile template value: profile.paths.archive");
}

}  // namespace
}  // namespace vantrel
