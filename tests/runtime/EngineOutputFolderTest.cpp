/*
 * Runs a three-step workflow through the real engine with scripted step results and checks which
 * output folder the run, or its failure, reports. The fixture writes the workflow definition into
 * a temporary resource folder, and the engine loads it from there. The fake dispatch answers by
 * step id and is shared by the engines a test builds, so one step can be scripted anew between two
 * runs while the others keep their results.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeStepDispatch.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/ManualClock.h"
#include "runtime/NativeStepRows.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::FakeStepDispatch;

// The run's output folder when no step printed one: the folders its steps' outputs name.
class EngineOutputFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path folder = resources.path() / "Workflows" / "receipts-v1";
        fs::create_directories(folder);
        std::string yaml = "flow:\n  id: receipts-v1\n  name: Receipts\n  version: 1.0.0\n  triggers:\n"
                           "    - type: manual\n  steps:\n";
        // The order of these ids is the workflow order that the tests rely on when they speak of
        // the last step. The three steps can share one type because the fake dispatch picks its
        // answer by id.
        for (const char* id : {"setup", "download", "file"}) {
            yaml += std::string("    - id: ") + id + "\n      name: " + id + "\n      type: context-prepare\n";
        }
        testing::writeFile(folder / "flow.yaml", yaml);
    }

    // A step result whose outputs are not printed, so only the outputs can name a folder.
    static GenericScriptStepRunResult quiet(WorkflowValueObject outputs) {
        // The helper prints the outputs as JSON to stdout. Replacing that text takes the folder
        // out of the printed result, while previousOutput and outputJSON keep the JSON.
        GenericScriptStepRunResult result = FakeStepDispatch::resultWithOutputs(std::move(outputs));
        result.stdout = "done";
        return result;
    }

    GenericScriptWorkflowService engine() const {
        EngineServices services;
        services.loader = std::make_shared<const WorkflowLoader>();
        services.bundle = ResourceBundle::at(resources.path());
        services.clock = std::make_shared<ManualClock>();
        return GenericScriptWorkflowService(services, dispatch);
    }

    testing::ScopedDataRoot root;
    testing::TempDir resources;
    std::shared_ptr<FakeStepDispatch> dispatch = std::make_shared<FakeStepDispatch>();
    WorkflowValue context = stepOutputValue(FolderWorkflowContext{"/receipts/2024_05", "/p", {}, "2024-05-01 00:00"});
};

// In the first run setup names /receipts/2024_05, download gives an empty string that counts as no
// folder, and file names the filed subfolder, which wins as the latest.
TEST_F(EngineOutputFolderTest, TheLastStepThatNamesAFolderGivesTheRunsFolder) {
    dispatch->returns("setup", quiet({{"folder_context", context}}));
    dispatch->returns("download", quiet({{"output_folder", WorkflowValue::string("")}}));
    dispatch->returns("file", quiet({{"output_folder", WorkflowValue::string("/receipts/2024_05/filed")}}));
    EXPECT_EQ(engine().run("receipts-v1", AppSettings::defaults(), {}, {}).outputFolder, "/receipts/2024_05/filed");

    // Now file gives a list but no folder, and download is still empty, so the search falls back
    // to the context from setup.
    dispatch->returns("file", quiet({{"final_files", WorkflowValue::array()}}));
    EXPECT_EQ(engine().run("receipts-v1", AppSettings::defaults(), {}, {}).outputFolder, "/receipts/2024_05");
}

TEST_F(EngineOutputFolderTest, AFailedRunNamesTheFolderOfTheStepsBeforeIt) {
    dispatch->returns("setup", quiet({{"folder_context", context}}));
    dispatch->throws("download", GenericNativeWorkflowError::missingStagedFile("a.pdf"));
    try {
        engine().run("receipts-v1", AppSettings::defaults(), {}, {});
        // ADD_FAILURE records the failure without throwing, so the handler below does not swallow
        // it. An exception of another type leaves the try block and fails the test too.
        ADD_FAILURE() << "the run went through";
    } catch (const GenericScriptWorkflowFailure& failure) {
        EXPECT_EQ(failure.outputFolder(), "/receipts/2024_05");
    }
}

}  // namespace
}  // namespace vantrel
