/*
 * Runs one LLM step in-process against a scripted HTTP peer, so a test can check requests, results
 * and failures. The harness constructor prepares temporary folders, settings and services. A test
 * then writes the prompt file, scripts an answer for the local or hosted route, builds a step and
 * passes it to run() or failure(). Both LLM clients share one recording transport, and each run
 * reads the harness's public members as they stand at that moment.
 */
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/profile/ClientProfile.h"
#include "core/scripts/DefaultScriptRunner.h"
#include "core/workflow/WorkflowBundleReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/AppSettings.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/ManualClock.h"
#include "runtime/StepDispatching.h"
#include "runtime/steps/LLMGenerateStructuredStep.h"
#include "services/AnthropicClient.h"
#include "services/HttpClient.h"
#include "services/OllamaClient.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel::testing {

// Passes every request on to a real HTTP client and keeps the time-out each one asked for.
class TimeoutRecordingTransport final : public HttpTransport {
public:
    // The time-out is noted before the request goes out, so a request that fails still counts.
    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        {
            // The lock covers just the push and is released before the network call; held longer,
            // it would make parallel requests wait for one another and block timeouts().
            std::lock_guard lock(mutex_);
            timeouts_.push_back(request.timeout);
        }
        return client_.send(request, std::move(stop));
    }
    // Downloads pass straight through and add nothing to timeouts_.
    HttpDownload download(const HttpRequest& request, const std::filesystem::path& folder,
                          std::stop_token stop) override {
        return client_.download(request, folder, std::move(stop));
    }
    // Hands out a copy made under the lock, so the caller can walk it while other threads still
    // send.
    std::vector<std::chrono::milliseconds> timeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }

private:
    HttpClient client_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> timeouts_;
};

// A workflow "demo" built into a temporary resources folder (its bundle), a temporary data root
// whose managed runtimes are links to the system's python3 and node, a fake peer playing both the
// local LLM server and the hosted LLM, and the engine services an LLM step uses.
class LLMStepHarness {
public:
    static constexpr const char* workflowID = "demo";

    LLMStepHarness() {
        for (auto [runtime, version, target] : {std::tuple{"python", "3.10.20+20260414", "/usr/bin/python3"},
                                                std::tuple{"node", "24.14.1", "/usr/bin/node"}}) {
            std::filesystem::path bin = root.path() / "managed-runtimes" / runtime / version / "bin";
            std::filesystem::create_directories(bin);
            // runtime is a const char*, so it is wrapped in std::string to compare the text and
            // not the pointer. The first row gives python/3.10.20+20260414/bin/python3. A link can
            // be made even when its target does not exist, so a machine without node still gets
            // past this line.
            std::filesystem::create_symlink(target, bin / (std::string(runtime) == "python" ? "python3" : "node"));
        }
        std::filesystem::create_directories(bundleDirectory());

        settings.ollamaURL = peer.baseURL();
        // The blanks and the newline belong to the setting, and a newline cannot stand in an HTTP
        // header value, so the key has to be trimmed before it is sent.
        settings.anthropicAPIKey = "  sk-test-secret-key \n";
        settings.localLLMModel = "qwen2.5:7b";
        // This model differs from settings.localLLMModel, so the model named in a request shows
        // whether the profile's route or the settings supplied it.
        profile.clientProfile.llmRouting.namingProposal = "ollama:llama3.2";

        const ResourceBundle bundle = ResourceBundle::at(resources.path());
        // The services share this clock object with the harness, so a test that moves clock
        // forward moves their time too.
        services.clock = clock;
        services.bundle = bundle;
        services.routeResolver = std::make_shared<LLMRouteResolver>(WorkflowLoader(), bundle);
        services.ollamaClient = std::make_shared<OllamaClient>(transport);
        // The hosted client is tied to the peer's address here, while the local server's address
        // travels in settings with each run.
        services.anthropicClient = std::make_shared<AnthropicClient>(transport, peer.baseURL());
        DefaultScriptRunner::Options options;
        options.companionDirectory = std::nullopt;
        options.terminateGrace = std::chrono::milliseconds(300);
        services.runner = std::make_shared<DefaultScriptRunner>(bundle, std::move(options));
        services.dependencyInstaller = std::make_shared<ScriptDependencyInstaller>();

        workflow.id = workflowID;
        workflow.name = "Demo flow";
        workflow.version = "1.0.0";
        // Just the path is set; the folder is not created here.
        stagingDirectory = root.path() / "staging";
    }

    std::filesystem::path bundleDirectory() const { return resources.path() / "Workflows" / workflowID; }
    // The path is relative to the workflow's own folder: "prompts/naming.txt" lands in
    // Workflows/demo/prompts/naming.txt. The constructor writes no prompt, so a test that needs
    // one must write it before run().
    void bundleFile(const std::string& relative, const std::string& text) const {
        writeFile(bundleDirectory() / relative, text);
    }

    // The local server answers every chat with this JSON object (as the model's content).
    void localAnswer(const nlohmann::json& object) {
        // The object is dumped twice, because the content field is itself a string: {"a":1}
        // travels as "{\"a\":1}" inside the reply.
        peer.on("POST", "/api/chat",
                ScriptedResponse::json(200, nlohmann::json{{"message", {{"role", "assistant"}, {"content", object.dump()}}}}
                                                .dump()));
    }
    // The hosted LLM answers with this JSON object and these token counts.
    void hostedAnswer(const nlohmann::json& object, int inputTokens = 1000, int outputTokens = 500) {
        // The extra braces around the type and text pairs make content an array with one block;
        // without them the two pairs would form a plain object.
        peer.on("POST", "/v1/messages",
                ScriptedResponse::json(
                    200, nlohmann::json{{"content", {{{"type", "text"}, {"text", object.dump()}}}},
                                        {"usage", {{"input_tokens", inputTokens}, {"output_tokens", outputTokens}}}}
                             .dump()));
    }

    // An LLM step "propose" with the prompt "prompts/naming.txt" and the given further config.
    static FlowStep step(WorkflowValueObject config = {}, WorkflowValueObject inputs = {}) {
        FlowStep step;
        step.id = "propose";
        step.name = "Propose names";
        step.type = "llm-generate-structured";
        // try_emplace keeps a prompt_template the caller passed in, so the default applies just
        // when the key is absent.
        config.try_emplace("prompt_template", WorkflowValue::string("prompts/naming.txt"));
        step.config = std::move(config);
        if (!inputs.empty()) step.inputs = std::move(inputs);
        return step;
    }

    GenericScriptStepRunResult run(const FlowStep& step, std::stop_token stop = {}) {
        // The ID and version repeat those given to workflow in the constructor; a test that
        // changes workflow.version does not change this reference.
        const WorkflowBundleReference reference(workflowID, "1.0.0", WorkflowSourceKind::bundled, bundleDirectory(),
                                                std::nullopt, true);
        const WorkflowStepRequest request{workflow, reference, blockResolutions, step, previousOutputs, stepOutputs,
                                          settings, profile, environmentOverrides, stagingDirectory, services};
        return runLLMGenerateStructuredStep(request, std::move(stop));
    }

    // The message of what the step throws; fails the test when it succeeds.
    std::string failure(const FlowStep& step) {
        // The result of a successful run is dropped. An exception not derived from std::exception
        // passes through to the test framework.
        try {
            run(step);
        } catch (const std::exception& error) {
            return error.what();
        }
        // ADD_FAILURE does not end the test, so the caller goes on with an empty message.
        ADD_FAILURE() << "the step succeeded";
        return {};
    }

    // Members are destroyed in reverse order, so services lets go of its clients and runner before
    // the peer and the temporary folders disappear. Keep these three above it.
    ScopedDataRoot root;
    TempDir resources;
    FakePeer peer;
    std::shared_ptr<TimeoutRecordingTransport> transport = std::make_shared<TimeoutRecordingTransport>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    EngineServices services;
    AppSettings settings;
    ClientProfileDocument profile;
    FlowDefinition workflow;
    BlockResolutionsByStep blockResolutions;
    PreviousOutputsByStep previousOutputs;
    StepOutputsByStep stepOutputs;
    EnvironmentOverrides environmentOverrides;
    std::filesystem::path stagingDirectory;
};

inline WorkflowValue text(std::string value) { return WorkflowValue::string(std::move(value)); }

// The audit input of a result as JSON.
inline nlohmann::json auditInput(const GenericScriptStepRunResult& result) {
    // A non-fatal check is used because gtest's ASSERT macros need a void function. A missing
    // input is then parsed from "null" and gives a JSON null instead of throwing.
    EXPECT_TRUE(result.inputJSON.has_value());
    return nlohmann::json::parse(result.inputJSON.value_or("null"));
}

}  // namespace vantrel::testing
