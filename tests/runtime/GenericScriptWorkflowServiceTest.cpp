#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeStepDispatch.h"
#include "core/base/FileSystem.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericScriptOutputSummarizer.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/ManualClock.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "support/TempDir.h"

using namespace vantrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vantrel::testing::FakeStepDispatch;

namespace {

using Progress = GenericScriptWorkflowProgress;
constexpr auto running = GenericScriptWorkflowProgressState::running;
constexpr auto finished = GenericScriptWorkflowProgressState::finished;

struct StepLine {
    StepLine(std::string id, std::string type = "context-prepare", std::string extra = "")
        : id(std::move(id)), type(std::move(type)), extra(std::move(extra)) {}
    std::string id;
    std::string type;
    std::string extra;  // further YAML lines of the step, indented by six spaces
};

WorkflowValue str(const std::string& text) { return WorkflowValue::string(text); }

GenericScriptStepRunResult printing(const std::string& stdout, const std::string& stderr = "",
                                    WorkflowValueObject outputs = {}) {
    GenericScriptStepRunResult result = FakeStepDispatch::resultWithOutputs(std::move(outputs));
    result.stdout = stdout;
    result.stderr = stderr;
    return result;
}

class EngineTest : public ::testing::Test {
protected:
    void writeWorkflow(const std::string& folder, const std::vector<StepLine>& steps, const std::string& id = "",
                       const std::string& name = "Test Flow") {
        std::string yaml = "flow:\n  id: " + (id.empty() ? folder : id) + "\n  name: " + name +
                           "\n  version: 1.0.0\n  triggers:\n    - type: manual\n  steps:";
        if (steps.empty()) yaml += " []";
        yaml += "\n";
        for (const StepLine& step : steps) {
            yaml += "    - id: " + step.id + "\n      name: Step " + step.id + "\n      type: " + step.type + "\n" + step.extra;
        }
        fs::create_directories(resources_.path() / "Workflows" / folder);
        vantrel::testing::writeFile(resources_.path() / "Workflows" / folder / "flow.yaml", yaml);
    }

    // A plugin manifest names the bundle; the document inside may carry another id.
    void writeManifest(const std::string& folder, const std::string& manifestID) {
        vantrel::testing::writeFile(resources_.path() / "Workflows" / folder / "manifest.yaml",
                                    "plugin:\n  id: " + manifestID +
                                        "\n  version: 1.0.0\n  display_name: D\n  entrypoint: flow.yaml\n"
                                        "  runtime_requirements: []\n  permissions: []\n  artifacts: []\n");
    }

    GenericScriptWorkflowService engine() const {
        EngineServices services;
        services.loader = std::make_shared<const WorkflowLoader>();
        services.bundle = ResourceBundle::at(resources_.path());
        services.clock = clock_;
        return GenericScriptWorkflowService(services, dispatch_);
    }

    GenericScriptWorkflowRunResult run(const std::string& flowID, std::vector<Progress>* reports = nullptr,
                                       std::stop_token stop = {}) const {
        return engine().run(flowID, settings_, profile_, overrides_, recorder(reports), std::move(stop));
    }

    WorkflowProgressHandler recorder(std::vector<Progress>* reports) const {
        if (!reports) return {};
        return [reports](const Progress& report) { reports->push_back(report); };
    }

    fs::path stagingRoot(const std::string& id) const { return root_.path() / "staging" / "generic" / id; }
    bool stagingEmpty(const std::string& id) const {
        return !fs::exists(stagingRoot(id)) || fs::is_empty(stagingRoot(id));
    }

    template <class Work>
    GenericScriptWorkflowFailure failureOf(Work work) const {
        try {
            work();
        } catch (const GenericScriptWorkflowFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "expected a GenericScriptWorkflowFailure";
        return GenericScriptWorkflowFailure("", "", {}, 0, std::nullopt, {}, {}, "");
    }

    vantrel::testing::ScopedDataRoot root_;
    vantrel::testing::TempDir resources_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<FakeStepDispatch> dispatch_ = std::make_shared<FakeStepDispatch>();
    AppSettings settings_ = AppSettings::defaults();
    ClientProfileDocument profile_;
    EnvironmentOverrides overrides_{{"VANTREL_FOLDER_X", "/data/x"}};
};

}  // namespace

TEST_F(EngineTest, RunsEveryStepInOrderAndRecordsIt) {
    writeWorkflow("three-v1", {{"a"}, {"b"}, {"c"}});
    dispatch_->runs("a", [&](const WorkflowStepRequest&) {
        clock_->advance(90s);  // wall time passes for the run's duration
        return printing("  {\"message\":\"from a\"}\n", "", {{"count", WorkflowValue::integer(2)},
                                                             {"llm_cost_usd", str("0.5")}});
    });
    dispatch_->returns("b", printing(" \n ", "  warn b \n", {{"llm_cost_usd", WorkflowValue::number(0.25)}}));
    dispatch_->returns("c", printing("", "late warning"));

    std::vector<Progress> reports;
    const GenericScriptWorkflowRunResult result = run("three-v1", &reports);

    EXPECT_EQ(dispatch_->calledStepIDs(), (std::vector<std::string>{"a", "b", "c"}));
    const auto calls = dispatch_->calls();
    EXPECT_TRUE(calls[0].stepOutputs.empty());
    EXPECT_EQ(calls[1].stepOutputs.at("a").at("count"), WorkflowValue::integer(2)) << "earlier outputs are visible";
    EXPECT_EQ(calls[1].stepOutputs.count("b"), 0u) << "a step never sees its own or later outputs";
    EXPECT_EQ(calls[2].previousOutputs.at("b"), "{\"llm_cost_usd\":0.25}");
    EXPECT_EQ(calls[0].environmentOverrides, overrides_);
    EXPECT_EQ(calls[0].stagingDirectory.parent_path(), stagingRoot("three-v1"));
    EXPECT_EQ(calls[2].stagingDirectory, calls[0].stagingDirectory);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id()) << "steps run on the calling thread";

    EXPECT_EQ(reports, (std::vector<Progress>{{"a", running, 0, 3, std::nullopt}, {"a", finished, 0, 3, 0.25},
                                              {"b", running, 1, 3, std::nullopt}, {"b", finished, 1, 3, 0.25},
                                              {"c", running, 2, 3, std::nullopt}, {"c", finished, 2, 3, 0.25}}));

    EXPECT_EQ(result.flowID, "three-v1");
    EXPECT_EQ(result.flowName, "Test Flow");
    EXPECT_EQ(result.startedAt, ManualClock().wallNow());
    EXPECT_DOUBLE_EQ(result.durationSeconds, 90);
    EXPECT_EQ(result.stdout, "{\"message\":\"from a\"}");
    EXPECT_EQ(result.stderr, "warn b\nlate warning");
    EXPECT_EQ(result.outputSummary, "from a") << "blank output leaves the last printed text in force";
    EXPECT_EQ(result.outputFolder, std::nullopt);
    EXPECT_DOUBLE_EQ(result.llmCostUSD, 0.75);
    EXPECT_EQ(result.stepTimings, (std::vector<AuditStepTiming>{{"a", "Step a", 0.25}, {"b", "Step b", 0.25},
                                                                {"c", "Step c", 0.25}}));
    ASSERT_EQ(result.stepRecords.size(), 3u);
    EXPECT_EQ(result.stepRecords[0],
              (AuditStepRecord{"a", "Step a", "{}", "{\"count\":2,\"llm_cost_usd\":\"0.5\"}", std::nullopt}));
    EXPECT_TRUE(stagingEmpty("three-v1")) << "a finished run leaves no staging folder behind";
}

TEST_F(EngineTest, EmptyWorkflowAndOutputFolderKeepsStaging) {
    writeWorkflow("empty-v1", {});
    const GenericScriptWorkflowRunResult empty = run("empty-v1");
    EXPECT_EQ(empty.stdout, "");
    EXPECT_EQ(empty.stderr, "");
    EXPECT_EQ(empty.outputSummary, "Run complete");
    EXPECT_EQ(empty.outputFolder, std::nullopt);
    EXPECT_TRUE(empty.stepTimings.empty());
    EXPECT_TRUE(empty.stepRecords.empty());
    EXPECT_EQ(dispatch_->calls().size(), 0u);

    // A run whose results lie in its staging folder keeps it; one that names a folder elsewhere does not.
    writeWorkflow("files-v1", {{"download"}});
    dispatch_->runs("download", [](const WorkflowStepRequest& request) {
        const std::string folder = (request.stagingDirectory / "downloads").string();
        return printing("{\"output_folder\":\"" + folder + "\"}");
    });
    const GenericScriptWorkflowRunResult kept = run("files-v1");
    ASSERT_TRUE(kept.outputFolder);
    EXPECT_TRUE(fs::is_directory(fs::path(*kept.outputFolder).parent_path()));

    dispatch_->returns("download", printing("{\"output_folder\":\"/elsewhere\"}"));
    const GenericScriptWorkflowRunResult elsewhere = run("files-v1");
    EXPECT_EQ(elsewhere.outputFolder, "/elsewhere");
    EXPECT_EQ(std::distance(fs::directory_iterator(stagingRoot("files-v1")), fs::directory_iterator()), 1)
        << "only the first run's folder is left";
}

TEST_F(EngineTest, FailedStepEndsTheRunWithItsRecord) {
    writeWorkflow("fails-v1", {{"a"}, {"b", "gmail-search", "      config:\n        query: from:shop\n        limit: 5\n"},
                               {"c"}});
    dispatch_->runs("b", [&](const WorkflowStepRequest&) -> GenericScriptStepRunResult {
        clock_->advance(2s);
        throw GenericNativeWorkflowError::noMessagesFound();
    });

    std::vector<Progress> reports;
    const GenericScriptWorkflowFailure failure = failureOf([&] { run("fails-v1", &reports); });
    EXPECT_STREQ(failure.what(), "Gmail returned no messages; stopping run.");
    EXPECT_EQ(failure.message(), "Gmail returned no messages; stopping run.");
    EXPECT_EQ(failure.flowID(), "fails-v1");
    EXPECT_EQ(failure.flowName(), "Test Flow");
    EXPECT_DOUBLE_EQ(failure.durationSeconds(), 2);
    EXPECT_EQ(failure.outputFolder(), std::nullopt);
    EXPECT_EQ(dispatch_->calledStepIDs(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reports, (std::vector<Progress>{{"a", running, 0, 3, std::nullopt}, {"a", finished, 0, 3, 0.25},
                                              {"b", running, 1, 3, std::nullopt}}));
    EXPECT_EQ(failure.stepTimings(), (std::vector<AuditStepTiming>{{"a", "Step a", 0.25}, {"b", "Step b", 2}}));
    ASSERT_EQ(failure.stepRecords().size(), 2u);
    const AuditStepRecord& record = failure.stepRecords().back();
    EXPECT_EQ(record.stepID, "b");
    EXPECT_EQ(record.title, "Step b");
    EXPECT_EQ(record.outputJSON, std::nullopt);
    EXPECT_EQ(record.inputJSON, "{\n  \"config\": {\n    \"limit\": 5,\n    \"query\": \"from:shop\"\n  },\n"
                                "  \"previousOutputStepIDs\": [\n    \"a\"\n  ],\n  \"stepOutputStepIDs\": [\n    \"a\"\n  ]\n}");
    EXPECT_EQ(record.errorJSON, "{\n  \"errorType\": \"GenericNativeWorkflowError\",\n"
                                "  \"message\": \"Gmail returned no messages; stopping run.\"\n}");
    EXPECT_TRUE(stagingEmpty("fails-v1"));

    // The first step failing, without configuration: no "config" key, empty id lists.
    dispatch_->throws("a", std::runtime_error("boom"));
    const GenericScriptWorkflowFailure first = failureOf([&] { run("fails-v1"); });
    EXPECT_EQ(first.stepRecords().back().inputJSON,
              "{\n  \"previousOutputStepIDs\": [],\n  \"stepOutputStepIDs\": []\n}");
    EXPECT_EQ(first.stepRecords().back().errorJSON,
              "{\n  \"errorType\": \"std::runtime_error\",\n  \"message\": \"boom\"\n}");

    // A step that ran out of memory says so in words, not as the library's type name.
    dispatch_->throws("a", std::bad_alloc());
    const GenericScriptWorkflowFailure exhausted = failureOf([&] { run("fails-v1"); });
    EXPECT_EQ(exhausted.stepRecords().back().errorJSON,
              "{\n  \"errorType\": \"std::bad_alloc\",\n  \"message\": \"Ran out of memory: the data this step received "
              "is too large to work with.\"\n}");
    EXPECT_EQ(std::string(exhausted.what()).find("std::bad_alloc"), std::string::npos) << exhausted.what();
}

TEST_F(EngineTest, RefusalsBeforeAnyStepRecordNothing) {
    // An unsupported type stops the run before that step: no report, no call, no record.
    writeWorkflow("odd-v1", {{"a"}, {"b", "batch_approval"}, {"c"}});
    std::vector<Progress> reports;
    try {
        run("odd-v1", &reports);
        ADD_FAILURE() << "expected missingHandler";
    } catch (const ExecutionEngineError& error) {
        EXPECT_EQ(error, ExecutionEngineError::missingHandler("batch_approval"));
    }
    EXPECT_EQ(dispatch_->calledStepIDs(), std::vector<std::string>{"a"});
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_TRUE(stagingEmpty("odd-v1"));

    // Load failures pass through before a staging folder is made.
    EXPECT_THROW(run("missing-v1"), WorkflowLoaderError);
    writeWorkflow("twice-v1", {{"a"}, {"a"}});
    try {
        run("twice-v1");
        ADD_FAILURE() << "expected duplicateStepID";
    } catch (const WorkflowLoaderError& error) {
        EXPECT_EQ(error.kind(), WorkflowLoaderError::Kind::DuplicateStepID);
    }
    EXPECT_THROW(engine().runUntilApproval("twice-v1", settings_, profile_, overrides_), WorkflowLoaderError);
    writeWorkflow("unsafe", {{"a"}}, "..");
    writeManifest("unsafe", "unsafe-v1");
    EXPECT_THROW(run("unsafe-v1"), PathError) << "the document's own id names the staging folder";
    EXPECT_EQ(dispatch_->calls().size(), 1u);
    EXPECT_FALSE(fs::exists(stagingRoot("twice-v1")));
}

TEST_F(EngineTest, TheDocumentsOwnIdentifierWins) {
    writeWorkflow("alias", {{"a"}}, "real-v1", "Real");
    writeManifest("alias", "alias-v1");
    const GenericScriptWorkflowRunResult result = run("alias-v1");
    EXPECT_EQ(result.flowID, "real-v1");
    EXPECT_EQ(result.flowName, "Real");
    EXPECT_EQ(dispatch_->calls()[0].workflowID, "real-v1");
    EXPECT_EQ(dispatch_->calls()[0].stagingDirectory.parent_path(), stagingRoot("real-v1"));
}

TEST_F(EngineTest, RunDurationIsWallTimeAndNeverNegative) {
    writeWorkflow("clock-v1", {{"a"}});
    dispatch_->runs("a", [&](const WorkflowStepRequest&) {
        clock_->setWall(clock_->wallNow() - 1h);  // the user sets the clock back mid-run
        return printing("");
    });
    EXPECT_EQ(run("clock-v1").durationSeconds, 0);
}

TEST_F(EngineTest, StopBetweenStepsRecordsNothing) {
    writeWorkflow("stop-v1", {{"a"}, {"b"}});
    std::stop_source source;
    const auto stopAfterA = [&](const Progress& report) {
        if (report.stepID == "a" && report.state == finished) source.request_stop();
    };
    EXPECT_THROW(engine().run("stop-v1", settings_, profile_, overrides_, stopAfterA, source.get_token()), RunCancelled);
    EXPECT_EQ(dispatch_->calledStepIDs(), std::vector<std::string>{"a"});
    EXPECT_TRUE(stagingEmpty("stop-v1"));

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(engine().runUntilApproval("stop-v1", settings_, profile_, overrides_, {}, stopped.get_token()),
                 GenericWorkflowStepError)
        << "no gate: refused before the stop is even looked at";
}

TEST_F(EngineTest, StopDuringAStepEndsItAsAFailedStep) {
    writeWorkflow("slow-v1", {{"a"}, {"slow"}, {"c"}});
    dispatch_->blocks("slow", HttpError(HttpError::Kind::Cancelled, "127.0.0.1", "cancelled"));
    const GenericScriptWorkflowService service = engine();

    std::exception_ptr outcome;
    std::thread::id runThread;
    std::jthread runner([&](std::stop_token stop) {
        runThread = std::this_thread::get_id();
        try {
            service.run("slow-v1", settings_, profile_, overrides_, {}, stop);
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    dispatch_->waitUntilEntered("slow");
    runner.request_stop();
    runner.join();

    ASSERT_TRUE(outcome);
    try {
        std::rethrow_exception(outcome);
    } catch (const GenericScriptWorkflowFailure& failure) {
        EXPECT_EQ(failure.stepRecords().back().stepID, "slow");
        EXPECT_NE(failure.stepRecords().back().errorJSON->find("\"HttpError\""), std::string::npos);
    }
    EXPECT_EQ(dispatch_->calledStepIDs(), (std::vector<std::string>{"a", "slow"}));
    EXPECT_EQ(dispatch_->calls()[1].thread, runThread);
    EXPECT_TRUE(stagingEmpty("slow-v1"));
}

TEST_F(EngineTest, RunsOfDifferentFlowsShareNothing) {
    writeWorkflow("first-v1", {{"wait"}, {"after"}});
    writeWorkflow("second-v1", {{"x"}, {"y"}});
    dispatch_->blocks("wait", RunCancelled());
    const GenericScriptWorkflowService service = engine();

    GenericScriptWorkflowRunResult firstResult;
    std::jthread first([&] { firstResult = service.run("first-v1", settings_, profile_, overrides_); });
    dispatch_->waitUntilEntered("wait");
    const GenericScriptWorkflowRunResult second = service.run("second-v1", settings_, profile_, overrides_);
    dispatch_->release("wait");
    first.join();

    EXPECT_EQ(second.stepTimings.size(), 2u);
    EXPECT_EQ(firstResult.flowID, "first-v1");
    EXPECT_EQ(firstResult.stepTimings.size(), 2u);
    const auto calls = dispatch_->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back().stepID, "after");
    EXPECT_EQ(calls.back().stepOutputs.count("x"), 0u) << "no outputs leak from one run into another";
}

TEST_F(EngineTest, SecretsNeverReachWhatIsRecorded) {
    settings_.anthropicAPIKey = " sk-ant-very-secret ";
    settings_.gmailAccessToken = "ya29.manual-token";
    writeWorkflow("leaky-v1", {{"a"}, {"b"}});
    GenericScriptStepRunResult leaky = printing("key sk-ant-very-secret", "token ya29.manual-token",
                                                {{"key", str("sk-ant-very-secret")}});
    leaky.inputJSON = "{\"token\": \"ya29.manual-token\"}";
    dispatch_->returns("a", leaky);
    dispatch_->throws("b", std::runtime_error("refused ya29.manual-token"));

    const GenericScriptWorkflowFailure failure = failureOf([&] { run("leaky-v1"); });
    EXPECT_EQ(failure.message(), "refused [redacted]");
    EXPECT_EQ(failure.stepRecords()[0].inputJSON, "{\"token\": \"[redacted]\"}");
    EXPECT_EQ(failure.stepRecords()[0].outputJSON, "{\"key\":\"[redacted]\"}");
    EXPECT_EQ(failure.stepRecords()[1].errorJSON,
              "{\n  \"errorType\": \"std::runtime_error\",\n  \"message\": \"refused [redacted]\"\n}");
    EXPECT_EQ(dispatch_->calls()[1].stepOutputs.at("a").at("key"), str("sk-ant-very-secret"))
        << "later steps still get the real value";

    dispatch_->returns("b", printing(""));
    const GenericScriptWorkflowRunResult result = run("leaky-v1");
    EXPECT_EQ(result.stdout, "key [redacted]");
    EXPECT_EQ(result.stderr, "token [redacted]");
    EXPECT_EQ(result.outputSummary, "key [redacted]");
}

// ---- The approval gate.

TEST_F(EngineTest, GateInTheMiddlePausesAndResumes) {
    writeWorkflow("gate-v1", {{"search"},
                              {"review", "batch-approval",
                               "      inputs:\n        table: \"{{ steps.search.outputs.rows }}\"\n        note: plain\n"},
                              {"file", "native-file-write",
                               "      inputs:\n        approved_table: \"{{steps.review.outputs.approved_table}}\"\n"}});
    dispatch_->returns("search", printing("{\"message\":\"found\"}", "search warning",
                                          {{"rows", WorkflowValue::array({str("r1")})},
                                           {"llm_cost_usd", WorkflowValue::number(0.1)}}));
    dispatch_->runs("file", [](const WorkflowStepRequest& request) {
        return printing("{\"final_files\":[\"/out/a.pdf\"]}", "",
                        {{"table", request.stepOutputs.at("review").at("approved_table")}});
    });

    std::vector<Progress> reports;
    const GenericWorkflowApprovalCheckpoint paused =
        engine().runUntilApproval("gate-v1", settings_, profile_, overrides_, recorder(&reports));
    EXPECT_EQ(dispatch_->calledStepIDs(), std::vector<std::string>{"search"});
    EXPECT_EQ(reports.size(), 2u) << "no report for the gate";
    EXPECT_EQ(paused.flowID, "gate-v1");
    EXPECT_EQ(paused.flowName, "Test Flow");
    EXPECT_EQ(paused.workflow.steps.size(), 3u);
    EXPECT_EQ(paused.approvalStepID, "review");
    EXPECT_EQ(paused.approvalInputs, (WorkflowValueObject{{"table", WorkflowValue::array({str("r1")})},
                                                          {"note", str("plain")}}));
    EXPECT_EQ(paused.startedAt, clock_->wallNow());
    EXPECT_TRUE(fs::is_directory(paused.stagingDirectory)) << "the folder waits for the second half";
    EXPECT_EQ(paused.stdoutParts, std::vector<SharedText>{"{\"message\":\"found\"}"});
    EXPECT_EQ(paused.stderrParts, std::vector<std::string>{"search warning"});
    EXPECT_EQ(paused.stepTimings, (std::vector<AuditStepTiming>{{"search", "Step search", 0.25}}));
    EXPECT_EQ(paused.stepRecords.size(), 1u);
    EXPECT_EQ(paused.stepOutputs.count("search"), 1u);
    EXPECT_EQ(paused.previousOutputs.count("search"), 1u);

    clock_->advance(10min);  // the user takes their time
    ApprovalProposal approved;
    approved.index = 1;
    approved.originalName = "r1.pdf";
    approved.proposedName = "Renamed.pdf";
    reports.clear();
    const GenericScriptWorkflowRunResult result =
        engine().resumeFromApproval(paused, {approved}, settings_, profile_, overrides_, recorder(&reports));

    EXPECT_EQ(dispatch_->calledStepIDs(), (std::vector<std::string>{"search", "file"}));
    EXPECT_EQ(reports, (std::vector<Progress>{{"file", running, 2, 3, std::nullopt}, {"file", finished, 2, 3, 0.25}}));
    EXPECT_EQ(dispatch_->calls()[1].stagingDirectory, paused.stagingDirectory);
    const WorkflowValue table = dispatch_->calls()[1].stepOutputs.at("review").at("approved_table");
    EXPECT_EQ(approvalProposalsFromJSON(table.toJSON()), std::vector<ApprovalProposal>{approved});

    EXPECT_EQ(result.startedAt, paused.startedAt);
    EXPECT_DOUBLE_EQ(result.durationSeconds, 600) << "the pause counts in the run's duration";
    ASSERT_EQ(result.stepTimings.size(), 3u);
    EXPECT_EQ(result.stepTimings[1].stepID, "review");
    EXPECT_EQ(result.stepTimings[1].durationSeconds, 0) << "the gate's own time is close to zero";
    EXPECT_EQ(result.stepRecords[1].inputJSON, "{\n  \"approved_count\": 1\n}");
    EXPECT_EQ(result.stdout.substr(0, 40), "{\"message\":\"found\"}\n{\"approved_table\":[{");
    EXPECT_EQ(result.stderr, "search warning");
    EXPECT_DOUBLE_EQ(result.llmCostUSD, 0.1);
    EXPECT_TRUE(fs::is_directory(paused.stagingDirectory)) << "the caller removes it";
}

TEST_F(EngineTest, GateFirstLastAndTwice) {
    // First: an empty checkpoint, nothing reported.
    writeWorkflow("first-v1", {{"review", "batch-approval"}, {"after"}});
    std::vector<Progress> reports;
    const GenericWorkflowApprovalCheckpoint first =
        engine().runUntilApproval("first-v1", settings_, profile_, overrides_, recorder(&reports));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(first.approvalInputs.empty());
    EXPECT_TRUE(first.stepOutputs.empty());
    EXPECT_TRUE(first.stepTimings.empty());
    EXPECT_TRUE(first.stdoutParts.empty());
    EXPECT_TRUE(fs::is_directory(first.stagingDirectory));

    // Last: resuming with nothing approved runs no step; the summary is read from the gate's output.
    writeWorkflow("last-v1", {{"a"}, {"review", "batch-approval"}});
    dispatch_->returns("a", printing("from a"));
    const GenericWorkflowApprovalCheckpoint last = engine().runUntilApproval("last-v1", settings_, profile_, overrides_);
    const auto callsBefore = dispatch_->calls().size();
    const GenericScriptWorkflowRunResult lastResult =
        engine().resumeFromApproval(last, {}, settings_, profile_, overrides_);
    EXPECT_EQ(dispatch_->calls().size(), callsBefore);
    EXPECT_EQ(lastResult.stepTimings.size(), 2u);
    EXPECT_EQ(lastResult.stepRecords[1].outputJSON, "{\"approved_table\":[]}");
    EXPECT_EQ(lastResult.stepRecords[1].inputJSON, "{\n  \"approved_count\": 0\n}");
    EXPECT_EQ(lastResult.stdout, "from a\n{\"approved_table\":[]}");
    EXPECT_EQ(lastResult.outputSummary, GenericScriptOutputSummarizer::summary("{\"approved_table\":[]}"));
    EXPECT_NE(lastResult.outputSummary, "from a");

    // Twice: the first half stops at the first gate; the dispatch refuses the second.
    writeWorkflow("twice-v1", {{"a"}, {"one", "batch-approval"}, {"b"}, {"two", "batch-approval"}, {"c"}});
    dispatch_->throws("two", GenericWorkflowStepError::approvalRequired("two"));
    const GenericWorkflowApprovalCheckpoint twice = engine().runUntilApproval("twice-v1", settings_, profile_, overrides_);
    EXPECT_EQ(twice.approvalStepID, "one");
    const GenericScriptWorkflowFailure failure =
        failureOf([&] { engine().resumeFromApproval(twice, {}, settings_, profile_, overrides_); });
    EXPECT_EQ(failure.message(), "Workflow is waiting for human approval: two");
    std::vector<std::string> timed;
    for (const AuditStepTiming& timing : failure.stepTimings()) timed.push_back(timing.stepID);
    EXPECT_EQ(timed, (std::vector<std::string>{"a", "one", "b", "two"}));
    EXPECT_EQ(failure.startedAt(), twice.startedAt);
}

TEST_F(EngineTest, GateRefusalsAndWorkflowsEditedBetweenHalves) {
    // No gate at all: refused after loading, before any step or staging folder.
    writeWorkflow("plain-v1", {{"a"}, {"b"}});
    try {
        engine().runUntilApproval("plain-v1", settings_, profile_, overrides_);
        ADD_FAILURE() << "expected approvalRequired";
    } catch (const GenericWorkflowStepError& error) {
        EXPECT_STREQ(error.what(), "Workflow is waiting for human approval: batch-approval");
    }
    EXPECT_TRUE(dispatch_->calls().empty());
    EXPECT_FALSE(fs::exists(stagingRoot("plain-v1")));

    // Gate inputs naming a step without outputs fail as they are; the staging folder goes.
    writeWorkflow("bad-ref-v1", {{"a"}, {"review", "batch-approval", "      inputs:\n        table: \"{{steps.zz.outputs.rows}}\"\n"}});
    try {
        engine().runUntilApproval("bad-ref-v1", settings_, profile_, overrides_);
        ADD_FAILURE() << "expected the reference error";
    } catch (const WorkflowLoaderError& error) {
        EXPECT_STREQ(error.what(), "Missing outputs for step zz");
    }
    EXPECT_TRUE(stagingEmpty("bad-ref-v1"));

    // Edited between the halves: a new step after the gate runs; a renamed gate is missing.
    writeWorkflow("edit-v1", {{"a"}, {"review", "batch-approval"}, {"b"}});
    const GenericWorkflowApprovalCheckpoint paused = engine().runUntilApproval("edit-v1", settings_, profile_, overrides_);
    writeWorkflow("edit-v1", {{"a"}, {"review", "batch-approval"}, {"b"}, {"added"}}, "", "Edited Flow");
    const GenericScriptWorkflowRunResult result = engine().resumeFromApproval(paused, {}, settings_, profile_, overrides_);
    EXPECT_EQ(result.flowName, "Edited Flow");
    const std::vector<std::string> called = dispatch_->calledStepIDs();
    EXPECT_EQ(std::vector<std::string>(called.end() - 3, called.end()), (std::vector<std::string>{"a", "b", "added"}));

    writeWorkflow("edit-v1", {{"a"}, {"approve", "batch-approval"}, {"b"}});
    try {
        engine().resumeFromApproval(paused, {}, settings_, profile_, overrides_);
        ADD_FAILURE() << "expected the missing gate";
    } catch (const WorkflowLoaderError& error) {
        EXPECT_STREQ(error.what(), "Missing approval step review");
    }
}

TEST(GenericScriptWorkflowService, SupportedTypesAndDefaultEngine) {
    EXPECT_EQ(GenericScriptWorkflowService::supportedStepTypes().size(), 16u);
    for (const char* type : {"runtime-check", "dependency-check", "script-run", "llm-generate-structured",
                             "settings-gate", "native-google-read", "filesystem-input-file", "filesystem-input-folder",
                             "filesystem-output-folder", "context-prepare", "context-load", "gmail-search",
                             "gmail-list-attachments", "batch-approval", "gmail-download-attachments",
                             "native-file-write"}) {
        EXPECT_TRUE(GenericScriptWorkflowService::isSupportedStepType(type)) << type;
    }
    EXPECT_FALSE(GenericScriptWorkflowService::isSupportedStepType("Script-Run"));

    const auto engine = GenericScriptWorkflowService::makeDefault();
    const EngineServices& services = engine->services();
    EXPECT_TRUE(services.loader && services.runner && services.dependencyInstaller && services.gmailClient &&
                services.driveClient && services.anthropicClient && services.ollamaClient && services.routeResolver &&
                services.clock);
    ASSERT_TRUE(services.googleOAuthClient);
    EXPECT_EQ(services.googleOAuthClient->callbackPort(), 8765);
    EXPECT_EQ(services.googleOAuthClient->authorizationTimeout(), std::chrono::seconds(600));
}
