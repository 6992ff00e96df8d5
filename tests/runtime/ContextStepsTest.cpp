/*
 * Checks how a run's folder context is put together and read back. The first tests call the
 * helpers on their own: parsing the target month, collecting naming examples, and finding the
 * context among step outputs. ContextPrepareTest then runs the whole step, which resolves two
 * folder templates, collects examples and publishes the context. Time comes from a ManualClock and
 * paths from temporary folders, one of which also serves as HOME, so the tests can compute the
 * expected paths and minutes themselves.
 */
#include "runtime/steps/ContextSteps.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "environment/LocalCalendar.h"
#include "runtime/GenericWorkflowErrors.h"
#include "StepTestSupport.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::loaderErrorMessage;
using testing::makeStep;
using testing::text;

// Moments are compared as local text down to the minute, such as "2024-05-01 00:00", so the
// results hold in whichever time zone the tests run.
std::string minuteOf(RuntimeClock::WallTime moment) { return LocalCalendar().minuteKey(moment).value(); }

TEST(ContextStepsTest, TargetYearMonthTable) {
    // A blank month is not an error: it gives no date, and the step then uses the clock instead.
    for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>(" \n\t")}) {
        EXPECT_FALSE(targetReferenceDate(blank).has_value());
    }
    // Hyphens do not count wherever they stand, so "2024--05" and "-2024-05-" both read as 202405.
    // The result is local midnight on the first of the month.
    for (const char* good : {"2024-05", "202405", "  2024-05\n", "2024--05", "-2024-05-"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(minuteOf(targetReferenceDate(std::string(good)).value()), "2024-05-01 00:00");
    }
    struct Bad {
        const char* text;
        const char* reported;
    };
    // "2024-5" leaves only five digits, and 13 and 00 are not months. "+20405" has six characters,
    // but the sign is not a digit, and full-width digits are refused as well. The message repeats
    // the text without its outer spaces, so " 2024-5 " is reported as "2024-5".
    const Bad bad[] = {
        {"2024-5", "2024-5"},   {"2024/05", "2024/05"}, {"2024-13", "2024-13"}, {"2024-00", "2024-00"},
        {"24-05", "24-05"},     {" 2024-5 ", "2024-5"}, {"+20405", "+20405"},   {"２０２４０５", "２０２４０５"},
        {"0001-01", "0001-01"},  // outside what the clock can hold
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            targetReferenceDate(std::string(b.text));
            ADD_FAILURE() << "accepted";
        } catch (const GenericNativeWorkflowError& error) {
            EXPECT_EQ(error.kind(), GenericNativeWorkflowError::Kind::invalidTargetYearMonth);
            EXPECT_EQ(std::string(error.what()),
                      "Target Year-Month " + std::string(b.reported) + " is invalid. Use YYYY-MM or YYYYMM.");
        }
    }
}

class NamingExamplesTest : public ::testing::Test {
protected:
    // Takes raw text instead of a list, so that a test can also write broken JSON.
    void writeDataset(const std::string& json) {
        fs::create_directories(bundle.path() / "data");
        testing::writeFile(bundle.path() / "data" / "default_naming_examples.json", json);
    }

    testing::TempDir bundle;
    testing::TempDir files;
};

TEST_F(NamingExamplesTest, ReadFolderNamesInCodePointOrderElseTheDatasetInFileOrder) {
    // The dataset exists from the start, so the first result also shows that a folder with usable
    // names takes precedence over it.
    writeDataset(R"(["2024-01-03_Zeta.pdf", "2024-01-01_Alpha.pdf"])");
    const fs::path read = files / "read";
    fs::create_directories(read / "c");
    // "A.pdf" sorts before "b.pdf" because capitals have lower code points. The hidden file and
    // the name that is not valid UTF-8 are left out, while the sub-folder "c" counts as an
    // example.
    for (const char* name : {"b.pdf", "A.pdf", ".DS_Store", "\xff\xfe.pdf"}) testing::writeFile(read / name, "x");
    EXPECT_EQ(namingExamples(read, bundle.path()), (std::vector<std::string>{"A.pdf", "b.pdf", "c"}));

    const std::vector<std::string> dataset{"2024-01-03_Zeta.pdf", "2024-01-01_Alpha.pdf"};
    // A folder holding only hidden files counts as empty and gives the dataset, just as an absent
    // folder does. Zeta stays before Alpha, so the dataset is not sorted.
    const fs::path hiddenOnly = files / "hidden";
    fs::create_directories(hiddenOnly);
    testing::writeFile(hiddenOnly / ".keep", "");
    EXPECT_EQ(namingExamples(hiddenOnly, bundle.path()), dataset);
    EXPECT_EQ(namingExamples(files / "absent", bundle.path()), dataset);
}

TEST_F(NamingExamplesTest, DatasetProblems) {
    // The inner catch compares the message and rethrows, so that EXPECT_THROW can check the type
    // as well. No dataset has been written at this point in the test.
    EXPECT_THROW(
        {
            try {
                namingExamples(files / "absent", bundle.path());
            } catch (const GenericNativeWorkflowError& error) {
                EXPECT_STREQ(error.what(), "Workflow's bundled naming example dataset is missing.");
                throw;
            }
        },
        GenericNativeWorkflowError);
    // An object instead of a list, an element that is not text, and JSON cut off before its end
    // must all surface as the same error type.
    for (const char* broken : {R"({"names": []})", R"(["a.pdf", 3])", "[\"a.pdf\""}) {
        SCOPED_TRACE(broken);
        writeDataset(broken);
        EXPECT_THROW(namingExamples(files / "absent", bundle.path()), DecodingError);
    }
    // A file where the read folder should be cannot be listed.
    writeDataset("[]");
    // The dataset is valid again by now, so the error can come only from listing the folder.
    testing::writeFile(files / "plain", "x");
    EXPECT_THROW(namingExamples(files / "plain", bundle.path()), fs::filesystem_error);
}

TEST(ContextStepsTest, FolderContextComesFromSetupElseTheStagingFolder) {
    ManualClock clock;
    const FolderWorkflowContext stored{"/r/2024_05", "/s/previews", {"a.pdf"}, "2024-05-01 00:00"};
    // The context is looked up under the step id "setup". The same record under "prepare" is
    // ignored below, and the staging folder is used with a previews folder inside it, no examples
    // and the clock's current minute.
    const StepOutputsByStep withSetup{{"setup", {{"folder_context", stepOutputValue(stored)}}}};
    EXPECT_EQ(folderContext(withSetup, std::nullopt, clock), stored);

    const StepOutputsByStep elsewhere{{"prepare", {{"folder_context", stepOutputValue(stored)}}}};
    EXPECT_EQ(folderContext(elsewhere, fs::path("/tmp/stage"), clock),
              (FolderWorkflowContext{"/tmp/stage", "/tmp/stage/previews", {}, minuteOf(clock.wallNow())}));
    EXPECT_EQ(loaderErrorMessage([&] { folderContext(elsewhere, std::nullopt, clock); }), "Missing folder context");

    // A damaged record under "setup" throws even though a staging folder is given: the fallback
    // covers a missing context, not an unreadable one.
    WorkflowValue broken = stepOutputValue(stored);
    broken.asObject().erase("naming_examples");
    EXPECT_THROW(folderContext({{"setup", {{"folder_context", broken}}}}, fs::path("/tmp/stage"), clock),
                 DecodingError);
}

class ContextPrepareTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bundle.path() / "data");
        // The dataset's only name is "default.pdf", so a result that came from the fallback is
        // easy to recognise.
        testing::writeFile(bundle.path() / "data" / "default_naming_examples.json", R"(["default.pdf"])");
        staging = work / "staging";
        fs::create_directories(staging);
    }

    GenericScriptStepRunResult run(const WorkflowValueObject& action, const StepOutputsByStep& outputs = {}) {
        // The inputs stay empty because the step reads its folder settings from the action object.
        const FlowStep step = makeStep("context-prepare", "setup", "Prepare", {}, action);
        return runContextPrepareStep(reference, step, outputs, profile, staging, services);
    }

    testing::TempDir work;
    testing::TempDir bundle;
    // A leading "~" in a folder setting resolves to this directory. It must be declared after
    // work, whose path it uses.
    testing::ScopedEnvironmentVariable home{"HOME", work.path().string()};
    WorkflowBundleReference reference{"receipts-v1", "1.0.0", WorkflowSourceKind::bundled, bundle.path(),
                                      std::nullopt, true};
    ClientProfileDocument profile{testing::receiptsProfile("2024-05")};
    // The test keeps the clock it hands to the services, so it can work out the same minute as the
    // step. It has to be declared before services.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    EngineServices services = testing::servicesWithClock(clock);
    fs::path staging;
};

TEST_F(ContextPrepareTest, PublishesTheRunsFoldersAndExamples) {
    // The profile's month is 2024-05, so prev_month leads to the 2024_04 folder, and its one file
    // becomes the example.
    const fs::path earlier = work / "Receipts" / "2024_04_Receipts";
    fs::create_directories(earlier);
    testing::writeFile(earlier / "2024-04-02_Shop.pdf", "x");

    // The target loses its outer spaces and final slash, "~" becomes the home folder, and
    // current_month gives 2024_05_Receipts. The template may be named with or without the
    // "profile." prefix.
    const WorkflowValueObject action{
        {"target_folder", text("  ~/Receipts/{{ current_month | profile.paths.folder_name_template }}/ ")},
        {"read_folder", text("{{ profile.paths.receipts_root }}/{{ prev_month | paths.folder_name_template }}")},
    };
    for (int round = 0; round < 2; ++round) {  // a second run in the same staging folder works too
        const GenericScriptStepRunResult result = run(action);
        const std::string target = (work / "Receipts" / "2024_05_Receipts").string();
        const FolderWorkflowContext expected{target, (staging / "previews").string(), {"2024-04-02_Shop.pdf"},
                                             "2024-05-01 00:00"};
        EXPECT_EQ(recordFromStepOutput<FolderWorkflowContext>(result.outputs.at("folder_context")), expected);
        // The examples are published twice, inside the context and as an output of their own, and
        // both must agree.
        EXPECT_EQ(result.outputs.at("naming_examples"), WorkflowValue::array({text("2024-04-02_Shop.pdf")}));
        EXPECT_EQ(result.outputs.size(), 2u);
        EXPECT_EQ(nlohmann::json::parse(result.inputJSON.value()),
                  (nlohmann::json{{"target_folder", target},
                                  {"read_folder", earlier.string()},
                                  {"reference_timestamp", "2024-05-01 00:00"}}));
        EXPECT_TRUE(fs::is_directory(staging / "previews"));
        EXPECT_FALSE(fs::exists(target));  // the target is made when files are filed, not here
    }
}

TEST_F(ContextPrepareTest, WithoutATargetMonthTheStepsOwnMinuteIsTheReference) {
    // A month of spaces counts as not set, so the clock's minute becomes the reference and also
    // decides current_month.
    profile.clientProfile.gmail.targetYearMonth = "   ";
    const GenericScriptStepRunResult result =
        run({{"target_folder", text("/out/{{ current_month | paths.folder_name_template }}")},
             {"read_folder", text("/nowhere/at/all")}});
    const auto context = recordFromStepOutput<FolderWorkflowContext>(result.outputs.at("folder_context"));
    EXPECT_EQ(context.referenceTimestamp, minuteOf(clock->wallNow()));
    // The expected folder uses local year and month, with a zero before a single digit: month 5
    // gives "05".
    const auto local = LocalCalendar().components(clock->wallNow()).value();
    EXPECT_EQ(context.targetFolder, "/out/" + std::to_string(local.year) + "_" + (local.month < 10 ? "0" : "") +
                                        std::to_string(local.month) + "_Receipts");
    EXPECT_EQ(context.namingExamples, std::vector<std::string>{"default.pdf"});
}

TEST_F(ContextPrepareTest, SettingsAreCheckedTargetFirst) {
    struct Case {
        std::optional<WorkflowValueObject> action;
        std::string message;
    };
    // The third case lacks both folders, yet only the target is reported, so the target is checked
    // first. A number is not turned into text. Templates are filled before the path check, which
    // is why the message shows "Receipts/Acme", and "~other" is not expanded to another user's
    // home.
    const std::vector<Case> cases = {
        {std::nullopt, "Missing action.target_folder for step setup"},
        {WorkflowValueObject{{"target_folder", text("  ")}, {"read_folder", text("/r")}},
         "Missing action.target_folder for step setup"},
        {WorkflowValueObject{{"target_folder", WorkflowValue::integer(3)}}, "Missing action.target_folder for step setup"},
        {WorkflowValueObject{{"target_folder", text("/t")}}, "Missing action.read_folder for step setup"},
        {WorkflowValueObject{{"target_folder", text("/t/{{ profile.nope }}")}},
         "Unknown profile template value: profile.nope"},
        {WorkflowValueObject{{"target_folder", text("Receipts/{{ profile.client_name }}")}, {"read_folder", text("/r")}},
         "Target folder must be an absolute path: Receipts/Acme"},
        {WorkflowValueObject{{"target_folder", text("/t")}, {"read_folder", text("~other/r")}},
         "Read folder must be an absolute path: ~other/r"},
    };
    for (const Case& c : cases) {
        const FlowStep step = makeStep("context-load", "setup", "Load", {}, c.action);
        EXPECT_EQ(loaderErrorMessage([&] { runContextPrepareStep(reference, step, {}, profile, staging, services); }),
                  c.message);
    }
    // None of the rejected settings may leave a previews folder behind, so the checks must finish
    // before anything is created.
    EXPECT_FALSE(fs::exists(staging / "previews"));
}

TEST_F(ContextPrepareTest, AStepOutputNamesASubFolderButNeverClimbsOut) {
    // A slash inside a step output is allowed and makes a sub-folder, while a ".." component is
    // refused, with the reference and its value in the message.
    const StepOutputsByStep outputs{{"ask", {{"folder", text("Vendors/ACME")}, {"escape", text("../../etc")}}}};
    const auto result = run({{"target_folder", text("/out/{{ steps.ask.outputs.folder }}")},
                             {"read_folder", text("/nowhere")}},
                            outputs);
    EXPECT_EQ(recordFromStepOutput<FolderWorkflowContext>(result.outputs.at("folder_context")).targetFolder,
              "/out/Vendors/ACME");
    EXPECT_EQ(loaderErrorMessage([&] {
                  run({{"target_folder", text("/out/{{ steps.ask.outputs.escape }}")}, {"read_folder", text("/r")}},
                      outputs);
              }),
              "Step output steps.ask.outputs.escape must not contain a \"..\" path component: ../../etc");
}

TEST_F(ContextPrepareTest, ABadTargetMonthEndsTheStep) {
    // Both folders are valid here, so only the month can end the step, and the parser's own error
    // type must come through unchanged.
    profile.clientProfile.gmail.targetYearMonth = "2024-13";
    EXPECT_THROW(run({{"target_folder", text("/t")}, {"read_folder", text("/r")}}), GenericNativeWorkflowError);
}

}  // namespace
}  // namespace vantrel
