#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/profile/ClientProfile.h"
#include "core/scripts/DefaultScriptRunner.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "core/workflow/BlockRegistry.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/AppSettings.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/GenericScriptWorkflowService.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepDispatch.h"
#include "services/AnthropicClient.h"
#include "services/DriveClient.h"
#include "services/GmailClient.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/InMemorySecretStore.h"
#include "services/OllamaClient.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel::testing {

inline constexpr const char* endToEndGoogleClientID = "client-e2e";
inline constexpr const char* endToEndAccessToken = "ya29.e2e-access-token";

// Links the managed python and node runtimes of the current data root to the system's python3 and
// node, so that script steps run without a download.
inline void linkManagedRuntimesToSystem() {
    const auto link = [](ScriptRuntime runtime, const std::filesystem::path& system) {
        const ManagedRuntimeDescriptor descriptor =
            ManagedRuntimeCatalog::descriptor(runtime, currentManagedRuntimeArchitecture);
        const std::filesystem::path executable =
            AppSupportPaths::managedRuntimeVersionDirectory(runtime, descriptor.version) /
            descriptor.executableSuffixes.front();
        std::filesystem::create_directories(executable.parent_path());
        std::filesystem::create_symlink(system, executable);
    };
    link(ScriptRuntime::python, "/usr/bin/python3");
    link(ScriptRuntime::node, "/usr/bin/node");
}

// Signs the settings' Google account in: `google` answers the token endpoint and the refresh
// token sits in `secrets`. The hosted LLM key is set too, and the local server is `llm`.
inline void signInEndToEndAccounts(FakePeer& google, const FakePeer& llm, InMemorySecretStore& secrets,
                                   AppSettings& settings) {
    google.on("POST", "/token",
              ScriptedResponse::json(
                  200, nlohmann::json{{"access_token", endToEndAccessToken}, {"expires_in", 3599}}.dump()));
    secrets.set("1//refresh-e2e", GoogleOAuthClient::refreshTokenAccount(endToEndGoogleClientID));
    settings.googleAccount.clientID = endToEndGoogleClientID;
    settings.googleAccount.clientSecret = "client-secret-e2e";
    settings.googleAccount.connectedEmail = "ada@example.com";
    settings.anthropicAPIKey = "sk-ant-e2e-secret-key";
    settings.ollamaURL = llm.baseURL();
}

// The application's engine with its real step dispatch over the built resources; Google (token
// endpoint, Gmail, Drive) is `google` and both LLMs are `llm`; the refresh token is read from
// `secrets`.
inline std::shared_ptr<const GenericScriptWorkflowService> makeEndToEndEngine(
    const FakePeer& google, const FakePeer& llm, std::shared_ptr<InMemorySecretStore> secrets,
    std::shared_ptr<const RuntimeClock> clock =
        std::shared_ptr<const RuntimeClock>(&RuntimeClock::system(), [](const RuntimeClock*) {})) {
    const ResourceBundle bundle = VantrelResources::bundle();
    auto http = std::make_shared<HttpClient>();
    auto loader = std::make_shared<const WorkflowLoader>(BlockRegistry::builtIn());
    EngineServices services;
    services.loader = loader;
    DefaultScriptRunner::Options runnerOptions;
    runnerOptions.companionDirectory = std::nullopt;
    services.runner = std::make_shared<const DefaultScriptRunner>(bundle, std::move(runnerOptions));
    services.dependencyInstaller = std::make_shared<ScriptDependencyInstaller>();
    services.bundle = bundle;
    services.gmailClient = std::make_shared<GmailClient>(http, google.baseURL());
    services.driveClient = std::make_shared<DriveClient>(http, google.baseURL());
    services.googleOAuthClient = std::make_shared<GoogleOAuthClient>(
        http, std::move(secrets), 0, std::chrono::seconds(5), [](const std::string&) {},
        GoogleOAuthEndpoints{google.url("/auth"), google.url("/token"), google.url("/userinfo")});
    services.anthropicClient = std::make_shared<AnthropicClient>(http, llm.baseURL());
    services.ollamaClient = std::make_shared<OllamaClient>(http);
    services.routeResolver = std::make_shared<const LLMRouteResolver>(*loader, bundle);
    services.clock = std::move(clock);
    return std::make_shared<const GenericScriptWorkflowService>(std::move(services),
                                                                std::make_shared<const StepDispatch>());
}

// The hosted LLM at `llm` answers every call with this object as its text, and these token counts,
// after `delay`.
inline void answerAsHostedLLM(FakePeer& llm, const nlohmann::json& object, int inputTokens, int outputTokens,
                              std::chrono::milliseconds delay = {}) {
    llm.on("POST", "/v1/messages",
           ScriptedResponse::json(
               200, nlohmann::json{{"content", {{{"type", "text"}, {"text", object.dump()}}}},
                                   {"usage", {{"input_tokens", inputTokens}, {"output_tokens", outputTokens}}}}
                        .dump())
               .withDelay(delay));
}

inline std::vector<RecordedRequest> requestsTo(const FakePeer& peer, const std::string& path) {
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : peer.requests()) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

// The engine in a temporary data root whose managed runtimes are links to the system's python3
// and node. Google (token endpoint, Gmail, Drive) is played by one fake peer and both LLMs by
// another; the Google account is signed in with a refresh token in an in-memory secret store.
class EngineEndToEnd {
public:
    static constexpr const char* googleClientID = endToEndGoogleClientID;
    static constexpr const char* accessToken = endToEndAccessToken;

    EngineEndToEnd() {
        linkManagedRuntimesToSystem();
        signInEndToEndAccounts(google, llm, *secrets, settings);
        engine = makeEndToEndEngine(google, llm, secrets);
    }

    void hostedAnswer(const nlohmann::json& object, int inputTokens, int outputTokens) {
        answerAsHostedLLM(llm, object, inputTokens, outputTokens);
    }

    std::vector<RecordedRequest> requestsTo(const FakePeer& peer, const std::string& path) const {
        return testing::requestsTo(peer, path);
    }

    ScopedDataRoot root;
    FakePeer google;
    FakePeer llm;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    AppSettings settings;
    ClientProfileDocument profile;
    EnvironmentOverrides overrides;
    std::shared_ptr<const GenericScriptWorkflowService> engine;
};

// The output JSON a run recorded for one step, parsed; null when the step left none.
inline nlohmann::json recordedOutput(const GenericScriptWorkflowRunResult& result, const std::string& stepID) {
    for (const AuditStepRecord& record : result.stepRecords) {
        if (record.stepID == stepID && record.outputJSON) return nlohmann::json::parse(*record.outputJSON);
    }
    ADD_FAILURE() << "no output recorded for " << stepID;
    return nullptr;
}

}  // namespace vantrel::testing
