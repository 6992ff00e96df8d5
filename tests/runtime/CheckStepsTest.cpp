/*
 * Checks the steps that verify a runtime, dependencies or a Google account, and the step that
 * reads Gmail or Drive, by calling their functions directly without the engine. The runtime tests
 * have their own data root and resource folder, where a runtime, requirements file or marker
 * exists only once the test has put it there. The Google tests connect actual OAuth, Gmail and
 * Drive clients to one FakePeer and compare a step's result and record with the requests that went
 * out. Their SetUp stores a refresh token and a connected account; a test then changes settings,
 * secrets or routes before it calls the step.
 */
#include "runtime/steps/CheckSteps.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/GenericWorkflowErrors.h"
#include "services/DriveClient.h"
#include "services/GmailClient.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/InMemorySecretStore.h"
#include "StepTestSupport.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakePeer;
using testing::loaderErrorMessage;
using testing::makeStep;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::text;

// Error must be named by the caller, while Action is deduced from the lambda. If nothing is
// thrown, the failure is recorded here and an empty text is returned; an exception of another type
// is not caught and fails the test by itself.
template <typename Error, typename Action>
std::string errorMessage(Action action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no error of the expected type";
    return {};
}

// ---- Runtime and dependency checks

class RuntimeChecksTest : public ::testing::Test {
protected:
    // A managed Python runtime whose interpreter is the system's own.
    void installPython() {
        // The descriptor is chosen for the architecture the test runs on, so the link lands where
        // the step will look. create_symlink throws when the link already exists, so call this
        // once per data root.
        const auto descriptor = ManagedRuntimeLocator::descriptor(ScriptRuntime::python, currentManagedRuntimeArchitecture);
        const fs::path bin = ManagedRuntimeLocator::runtimeDirectory(descriptor) / "bin";
        fs::create_directories(bin);
        fs::create_symlink("/usr/bin/python3", bin / "python3");
    }

    // Declared first and therefore destroyed last, so the services are gone before the data root
    // is.
    testing::ScopedDataRoot dataRoot;
    testing::TempDir resources;
    FlowDefinition workflow = testing::makeWorkflow("flow-v1");
    // Members are initialised in declaration order and this lambda reads resources.path(), so
    // resources must stay declared above it.
    EngineServices services = [this] {
        EngineServices s = testing::servicesWithClock();
        s.dependencyInstaller = std::make_shared<ScriptDependencyInstaller>();
        s.bundle = ResourceBundle::at(resources.path());
        return s;
    }();
};

TEST_F(RuntimeChecksTest, RuntimeCheckFindsTheManagedRuntimeOfThisMachine) {
    const FlowStep python = makeStep("runtime-check", "check", "Check", {{"runtime", text("python")}});
    // The same step and services are used before and after installPython, so the check has to look
    // at the disk on each call instead of remembering its first answer.
    EXPECT_EQ(errorMessage<ScriptDependencyInstallerError>([&] { runRuntimeCheckStep(workflow, python, services); }),
              "Download the Vantrel-managed Python runtime first.");

    installPython();
    const auto result = runRuntimeCheckStep(workflow, python, services);
    // The parentheses around the braced value keep the macro from splitting its arguments at the
    // inner commas.
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"runtime", text("python")},
                                                   {"installed", WorkflowValue::boolean(true)},
                                                   {"workflow_id", text("flow-v1")}}));
    EXPECT_EQ(json::parse(result.inputJSON.value()), (json{{"runtime", "python"}}));

    // With no inputs the runtime is taken from the step's action object. Python is installed by
    // now and Node is not, so the message also proves that "node" was the value read.
    FlowStep fromAction = makeStep("runtime-check", "check", "Check", {}, WorkflowValueObject{{"runtime", text("node")}});
    EXPECT_EQ(errorMessage<ScriptDependencyInstallerError>([&] { runRuntimeCheckStep(workflow, fromAction, services); }),
              "Download the Vantrel-managed Node runtime first.");
    // With the runtime in neither place, the error names the step's id, "check".
    const FlowStep none = makeStep("runtime-check", "check", "Check");
    EXPECT_EQ(loaderErrorMessage([&] { runRuntimeCheckStep(workflow, none, services); }), "Missing runtime for step check");
}

TEST_F(RuntimeChecksTest, DependencyCheckInstallsOnlyWhatIsMissingOrStale) {
    const FlowStep step = makeStep("dependency-check", "deps", "Dependencies",
                                   {{"runtime", text("python")}, {"note", WorkflowValue::integer(1)}});
    // No requirements file exists yet, so the step is ready although no runtime is present.
    // "installed" tells whether this call installed something, not whether the dependencies are
    // there.
    auto result = runDependencyCheckStep(workflow, step, services, {});
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"runtime", text("python")},
                                                   {"ready", WorkflowValue::boolean(true)},
                                                   {"installed", WorkflowValue::boolean(false)}}));
    // The record keeps inputs the check has no use for, and "note" stays a number.
    EXPECT_EQ(json::parse(result.inputJSON.value()), (json{{"runtime", "python"}, {"note", 1}}));

    // The folder under Workflows carries the id given to makeWorkflow, so the two literals must
    // change together.
    const fs::path requirements = resources / "Workflows" / "flow-v1" / "scripts" / "requirements.txt";
    fs::create_directories(requirements.parent_path());
    testing::writeFile(requirements, "requests==2.31.0\n");
    // Out of date, and no runtime to install with: the installer's error passes through.
    EXPECT_EQ(errorMessage<ScriptDependencyInstallerError>([&] { runDependencyCheckStep(workflow, step, services, {}); }),
              "Download the Vantrel-managed Python runtime first.");

    // The marker is built from the same file name and text as the requirements written above,
    // which makes the dependencies count as current. There is still no runtime, so an attempt to
    // install would throw; the normal return shows that the install was skipped.
    testing::writeFile(AppSupportPaths::pythonDependenciesDirectory("flow-v1") /
                           std::string(ScriptDependencyInstaller::dependencyMarkerFileName),
                       ScriptDependencyInstaller::dependencyMarkerText("requirements.txt", "requests==2.31.0\n"));
    result = runDependencyCheckStep(workflow, step, services, {});
    EXPECT_EQ(result.outputs.at("installed"), WorkflowValue::boolean(false));
    EXPECT_EQ(result.outputs.at("ready"), WorkflowValue::boolean(true));
}

// ---- Google steps against a fake Google

const std::string accessTokenText = "ya29.never-written-anywhere";
const std::string messagesPath = "/gmail/v1/users/me/messages";

// The id is repeated in the subject, so messages made here can be told apart by more than their
// id.
std::string messageJSON(const std::string& id) {
    return json{{"id", id},
                {"internalDate", "1717193580000"},
                {"payload",
                 {{"mimeType", "text/plain"},
                  {"headers", {{{"name", "From"}, {"value", "Shop <shop@example.com>"}}, {{"name", "Subject"}, {"value", "Receipt " + id}}}}}}}
        .dump();
}

class GoogleStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        google.on("POST", "/token", ScriptedResponse::json(200, json{{"access_token", accessTokenText}}.dump()));
        // The account name under which the refresh token is stored derives from the client id. It
        // must be the id put into the settings on the next line, or the OAuth client will not find
        // the token.
        store->set("1//refresh", GoogleOAuthClient::refreshTokenAccount("client-1"));
        settings.googleAccount.clientID = "client-1";
        settings.googleAccount.clientSecret = "secret-1";
        settings.googleAccount.connectedEmail = "ada@example.com";
        settings.googleAccount.grantedScopes = {"openid", "https://www.googleapis.com/auth/gmail.readonly"};
        settings.googleAccount.gmailQuery = "from:shop";
        settings.googleAccount.driveQuery = "trashed = false";
    }

    // Gmail answers each query with the listed message ids (none when the query is not listed).
    void serveQueries(const std::map<std::string, std::vector<std::string>>& answers) {
        // The handler outlives this call, so it holds its own copy of the answers. Tests that call
        // serveQueries repeatedly rely on a later registration for the same route replacing the
        // earlier one.
        google.on("GET", messagesPath, [answers](const RecordedRequest& request) {
            json messages = json::array();
            const auto found = answers.find(request.queryValue("q").value_or(""));
            if (found != answers.end()) {
                for (const std::string& id : found->second) messages.push_back({{"id", id}, {"threadId", id}});
            }
            return ScriptedResponse::json(200, json{{"messages", messages}}.dump());
        });
        // A search returns only ids, so each listed message also needs a route of its own for the
        // follow-up request.
        for (const auto& [query, ids] : answers) {
            for (const std::string& id : ids) google.on("GET", messagesPath + "/" + id, ScriptedResponse::json(200, messageJSON(id)));
        }
    }

    // The order of arrival is kept, so back() is the latest request for that path. Calling back()
    // needs at least one match.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<RecordedRequest> matching;
        for (const RecordedRequest& request : google.requests()) {
            if (request.path == path) matching.push_back(request);
        }
        return matching;
    }

    std::vector<std::string> searchedQueries() const {
        std::vector<std::string> queries;
        // A request without q shows up as "?", which keeps it apart from one that sent an empty
        // query.
        for (const RecordedRequest& request : requestsTo(messagesPath)) queries.push_back(request.queryValue("q").value_or("?"));
        return queries;
    }

    // The current settings are passed on each call, so a change made between two reads takes
    // effect in the second.
    GenericScriptStepRunResult read(const WorkflowValueObject& config, std::stop_token stop = {}) {
        return runNativeGoogleReadStep(makeStep("native-google-read", "read", "Read", config), settings, services, stop);
    }

    FakePeer google;
    // The test and the OAuth client share this store, so deleting an item here also takes it away
    // from the client.
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    AppSettings settings;
    // The lambda uses google and store, so both must stay declared above it. All three clients
    // talk to the same peer, which puts token requests, searches and listings into one log where
    // their counts can be compared.
    EngineServices services = [this] {
        EngineServices s = testing::servicesWithClock();
        auto http = std::make_shared<HttpClient>();
        s.googleOAuthClient = std::make_shared<GoogleOAuthClient>(
            http, store, 0, std::chrono::seconds(5), [](const std::string&) {},
            GoogleOAuthEndpoints{google.url("/auth"), google.url("/token"), google.url("/userinfo")});
        s.gmailClient = std::make_shared<GmailClient>(http, google.baseURL());
        s.driveClient = std::make_shared<DriveClient>(http, google.baseURL());
        return s;
    }();
};

TEST_F(GoogleStepsTest, SettingsGateRecordsTheAccountButNeverTheToken) {
    const auto result = runSettingsGateStep(makeStep("settings-gate", "gate", "Gate"), settings, services, {});
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"authorized", WorkflowValue::boolean(true)},
                                                   {"access_token_redacted", WorkflowValue::boolean(true)}}));
    EXPECT_EQ(json::parse(result.inputJSON.value()),
              (json{{"connected_email", "ada@example.com"},
                    {"granted_scopes", {"openid", "https://www.googleapis.com/auth/gmail.readonly"}}}));
    // The search is for the token's text instead of a key name, so a copy stored under another
    // field would be found too.
    for (const std::string& recorded : {result.stdout, *result.previousOutput, *result.inputJSON, *result.outputJSON}) {
        EXPECT_EQ(recorded.find(accessTokenText), std::string::npos);
    }
    ASSERT_EQ(requestsTo("/token").size(), 1u);
    // The refresh token travels in a form body, where "/" is encoded as %2F: "1//refresh" becomes
    // "1%2F%2Frefresh".
    EXPECT_NE(requestsTo("/token")[0].body.find("refresh_token=1%2F%2Frefresh"), std::string::npos);
}

TEST_F(GoogleStepsTest, GoogleStepsNeedASignedInAccountAndItsToken) {
    // An address made only of whitespace counts as not signed in. Both steps must then fail before
    // a request goes out, which the zero count below confirms.
    settings.googleAccount.connectedEmail = " \n";
    const std::string signIn = "Sign in to a Google account in Settings before reading Gmail or Drive.";
    EXPECT_EQ(errorMessage<GenericWorkflowStepError>(
                  [&] { runSettingsGateStep(makeStep("settings-gate", "gate", "Gate"), settings, services, {}); }),
              signIn);
    EXPECT_EQ(errorMessage<GenericWorkflowStepError>([&] { read({{"source", text("gmail")}}); }), signIn);
    EXPECT_EQ(google.requestCount(), 0u);

    // Signed in, but the refresh token is gone: the OAuth client's own error.
    settings.googleAccount.connectedEmail = "ada@example.com";
    // The account check passes this time and the lookup of the secret fails, so the error has a
    // different type and text from the sign-in message.
    store->deleteItem(GoogleOAuthClient::refreshTokenAccount("client-1"));
    EXPECT_EQ(errorMessage<GoogleOAuthError>(
                  [&] { runSettingsGateStep(makeStep("settings-gate", "gate", "Gate"), settings, services, {}); }),
              "Google didn't return a refresh token. Re-authorize and make sure the consent screen allows offline access.");
}

TEST_F(GoogleStepsTest, TheTokenIsRequestedBeforeTheSourceIsExamined) {
    struct Case {
        WorkflowValueObject config;
        std::string message;
    };
    // The source has to match exactly: a capital letter or a leading space is rejected, and the
    // message repeats the text unchanged. A missing source or one that is not text leaves the end
    // of the message empty.
    const std::vector<Case> cases = {
        {{}, "Unsupported native-google-read source for step read: "},
        {{{"source", WorkflowValue::integer(1)}}, "Unsupported native-google-read source for step read: "},
        {{{"source", text("Gmail")}}, "Unsupported native-google-read source for step read: Gmail"},
        {{{"source", text(" drive")}}, "Unsupported native-google-read source for step read:  drive"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(loaderErrorMessage([&] { read(cases[index].config); }), cases[index].message);
        // Each rejected read has already made one token request, so the count is 1 after the first
        // case and 4 after the last. It also shows that the token is not reused between calls.
        EXPECT_EQ(requestsTo("/token").size(), index + 1);
    }
    // The total equals the number of token requests, so neither Gmail nor Drive was contacted.
    EXPECT_EQ(google.requestCount(), cases.size());
}

TEST_F(GoogleStepsTest, GmailReadCountsAndRecord) {
    serveQueries({{"from:shop", {"m1"}}});
    struct Case {
        std::optional<WorkflowValue> maxResults;
        std::string sent;
    };
    // A missing value or unreadable text gives the default of 8, text digits are parsed, and 12.9
    // is cut to 12. Zero is passed on as 0 and not treated as missing.
    const std::vector<Case> cases = {
        {std::nullopt, "8"}, {text("5"), "5"}, {WorkflowValue::number(12.9), "12"},
        {text("five"), "8"}, {WorkflowValue::integer(0), "0"},
    };
    for (const Case& c : cases) {
        WorkflowValueObject config{{"source", text("gmail")}};
        // The key is left out altogether for nullopt, which tests a missing setting and not a null
        // one.
        if (c.maxResults) config.emplace("max_results", *c.maxResults);
        const auto result = read(config);
        EXPECT_EQ(requestsTo(messagesPath).back().queryValue("maxResults"), c.sent);
        // The record holds the limit in effect as a number: for 12.9 it says 12, the same value
        // that was sent.
        EXPECT_EQ(json::parse(result.inputJSON.value()),
                  (json{{"source", "gmail"}, {"query", "from:shop"}, {"max_results", std::stoll(c.sent)}}));
        const WorkflowValueArray& messages = result.outputs.at("messages").asArray();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].asObject().at("id"), text("m1"));
        EXPECT_EQ(messages[0].asObject().at("sender"), text("Shop <shop@example.com>"));
        // The exact size is checked so that a field added to the published messages is noticed
        // here.
        EXPECT_EQ(messages[0].asObject().size(), 4u);
        EXPECT_EQ(requestsTo(messagesPath).back().header("Authorization"), "Bearer " + accessTokenText);
    }
}

TEST_F(GoogleStepsTest, GmailFallsBackThroughEachQueryOnce) {
    struct Case {
        std::string storedQuery;
        std::map<std::string, std::vector<std::string>> answers;
        std::vector<std::string> searched;
        std::size_t found;
    };
    // The stored query is trimmed and tried first, then newer_than:30d and in:anywhere, leaving
    // out one already tried. "  in:anywhere " therefore searches in:anywhere and then only
    // newer_than:30d. The first query with results ends the search: in the last case
    // newer_than:30d gives two messages, so m3 is never asked for.
    const std::vector<Case> cases = {
        {"from:shop", {}, {"from:shop", "newer_than:30d", "in:anywhere"}, 0},
        {"newer_than:30d", {}, {"newer_than:30d", "in:anywhere"}, 0},
        {" \t ", {}, {"newer_than:30d", "in:anywhere"}, 0},
        {"  in:anywhere ", {}, {"in:anywhere", "newer_than:30d"}, 0},
        {"from:shop", {{"newer_than:30d", {"m1", "m2"}}, {"in:anywhere", {"m3"}}}, {"from:shop", "newer_than:30d"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedQuery);
        settings.googleAccount.gmailQuery = c.storedQuery;
        serveQueries(c.answers);
        // The peer's log grows across the cases, so the earlier length marks where this case's
        // searches begin.
        const std::size_t before = searchedQueries().size();
        const auto result = read({{"source", text("gmail")}});
        const std::vector<std::string> all = searchedQueries();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.searched);
        EXPECT_EQ(result.outputs.at("messages").asArray().size(), c.found);
        EXPECT_EQ(json::parse(result.inputJSON.value()).at("query"), c.storedQuery);  // as stored, untrimmed
    }
}

TEST_F(GoogleStepsTest, AFailingSearchEndsTheReadAtOnce) {
    // A failed search is not an empty one. The fallback queries would hide the error, so only the
    // stored query may appear, and only once.
    google.on("GET", messagesPath, ScriptedResponse::json(500, R"({"error":"backend"})"));
    EXPECT_THROW(read({{"source", text("gmail")}}), GmailClientError);
    EXPECT_EQ(searchedQueries(), std::vector<std::string>{"from:shop"});
}

TEST_F(GoogleStepsTest, DriveReadListsOnePageOfFiles) {
    google.on("GET", "/drive/v3/files", ScriptedResponse::json(200, R"({"files":[
        {"id":"f1","name":"Budget.xlsx","mimeType":"application/vnd.ms-excel","modifiedTime":"2024-05-30T08:15:00.000Z",
         "webViewLink":"https://docs.example/f1"},
        {"id":"f2","name":"scan.pdf","mimeType":"application/pdf","modifiedTime":"2024-05-31T09:00:00.000Z"}]})"));
    // Drive ignores max_results: 2 is given, yet the page size stays at its default of 8. The
    // later read shows that page_size is the setting that counts and that it may be text.
    auto result = read({{"source", text("drive")}, {"max_results", WorkflowValue::integer(2)}});
    EXPECT_EQ(requestsTo("/drive/v3/files").back().queryValue("pageSize"), "8");
    EXPECT_EQ(requestsTo("/drive/v3/files").back().queryValue("q"), "trashed = false");
    EXPECT_EQ(json::parse(result.inputJSON.value()), (json{{"source", "drive"}, {"query", "trashed = false"}, {"page_size", 8}}));
    const json files = json::parse(result.stdout).at("files");
    // The second file came without webViewLink and must be written without it; a null in its place
    // would make the comparison fail.
    EXPECT_EQ(files, json::parse(R"([
        {"id":"f1","name":"Budget.xlsx","mimeType":"application/vnd.ms-excel","modifiedTime":"2024-05-30T08:15:00.000Z",
         "webViewLink":"https://docs.example/f1"},
        {"id":"f2","name":"scan.pdf","mimeType":"application/pdf","modifiedTime":"2024-05-31T09:00:00.000Z"}])"));

    read({{"source", text("drive")}, {"page_size", text("5")}});
    EXPECT_EQ(requestsTo("/drive/v3/files").back().queryValue("pageSize"), "5");
}

TEST_F(GoogleStepsTest, TheRunsStopReachesTheTokenAndTheSearch) {
    std::stop_source stopped;
    // The stop is already requested before the gate starts, so even the token request must not go
    // out.
    stopped.request_stop();
    EXPECT_THROW(runSettingsGateStep(makeStep("settings-gate", "gate", "Gate"), settings, services, stopped.get_token()),
                 HttpError);
    EXPECT_EQ(google.requestCount(), 0u);

    // A search under way ends when the run stops.
    std::promise<void> searching;
    // The promise is fulfilled when the search arrives, which puts the stop in the middle of a
    // request without any sleeping. set_value may be called only once, so a second search would
    // throw here.
    google.on("GET", messagesPath, [&searching](const RecordedRequest&) {
        searching.set_value();
        // With an answer held back for five minutes, the read can end promptly only through the
        // stop.
        return ScriptedResponse::json(200, R"({"messages":[]})").withDelay(std::chrono::minutes(5));
    });
    std::stop_source run;
    // launch::async is required: a deferred call would not start until get(), and the wait on the
    // next line would then block forever.
    auto reading = std::async(std::launch::async, [&] { return read({{"source", text("gmail")}}, run.get_token()); });
    searching.get_future().wait();
    run.request_stop();
    try {
        // get() rethrows what the read threw on its own thread.
        reading.get();
        ADD_FAILURE() << "the read finished despite the stop";
    } catch (const HttpError& error) {
        // The kind separates a stop from other HTTP failures, which share the same exception type.
        EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled);
    }
    EXPECT_EQ(searchedQueries().size(), 1u);
}

}  // namespace
}  // namespace vantrel
