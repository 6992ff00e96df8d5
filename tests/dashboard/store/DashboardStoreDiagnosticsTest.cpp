#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QSignalSpy>
#include <QtTest/QtTest>

#include "StoreFixture.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::RecordedRequest;
using vantrel::testing::ScriptedResponse;
using vantrel::testing::StoreFixture;
using vantrel::testing::kStateTimeoutMs;
using State = OllamaConnectionStatus::State;

namespace {

std::string tagsBody(const std::vector<std::string>& names) {
    std::string body = R"({"models":[)";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) body += ",";
        body += R"({"name":")" + names[i] + R"(","model":")" + names[i] + R"("})";
    }
    return body + "]}";
}

// Plays the local server's tags endpoint at the fake peer; answers can be changed and held.
class LocalServer {
public:
    explicit LocalServer(testing::FakePeer& peer) : peer_(peer) {
        peer.on("GET", "/api/tags", [this](const RecordedRequest&) { return answer(); });
    }

    void answer(ScriptedResponse response) {
        std::lock_guard lock(mutex_);
        response_ = std::move(response);
    }
    // The next request waits for `release` and then answers `late`.
    void holdNext(ScriptedResponse late) {
        std::lock_guard lock(mutex_);
        held_ = std::move(late);
    }
    void release() { released_.set_value(); }
    std::size_t requests() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    ScriptedResponse answer() {
        std::unique_lock lock(mutex_);
        ++count_;
        if (held_) {
            ScriptedResponse late = std::move(*held_);
            held_.reset();
            lock.unlock();
            released_.get_future().wait();
            return late;
        }
        return response_;
    }

    testing::FakePeer& peer_;
    mutable std::mutex mutex_;
    ScriptedResponse response_ = ScriptedResponse::json(200, tagsBody({}));
    std::optional<ScriptedResponse> held_;
    std::promise<void> released_;
    std::size_t count_ = 0;
};

std::size_t requestsTo(const testing::FakePeer& peer, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : peer.requests()) count += request.path == path ? 1 : 0;
    return count;
}

// Every status the store published for one of its connection checks, in order.
struct StatusLog {
    std::vector<OllamaConnectionStatus> statuses;
    // The number of installed models at each change of the local status.
    std::vector<std::size_t> modelCounts;
};

void recordLocalStatus(DashboardStore& store, StatusLog& log) {
    QObject::connect(&store, &DashboardStore::ollamaConnectionStatusChanged, &store, [&store, &log] {
        log.statuses.push_back(store.ollamaConnectionStatus());
        log.modelCounts.push_back(store.ollamaInstalledModels().size());
    });
}

std::vector<State> states(const StatusLog& log) {
    std::vector<State> result;
    for (const auto& status : log.statuses) result.push_back(status.state());
    return result;
}

}  // namespace

class DashboardStoreDiagnosticsTest : public QObject {
    Q_OBJECT

private slots:
    void startUpPublishesBothStatesChecksTheLocalServerAndLeavesAnEmptyKeyUnchecked() {
        StatusLog log;  // outlives the store, which reports into it
        StoreFixture fixture;
        LocalServer server(fixture.environment.peer);
        server.answer(ScriptedResponse::json(200, tagsBody({"qwen2.5:7b", "llama3.2:3b"})));
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.ollamaURL = fixture.environment.peer.baseURL();
        fixture.writeSettings(settings);
        std::unique_ptr<QSignalSpy> finished;
        fixture.created = [&](DashboardStore& store) {
            recordLocalStatus(store, log);
            finished = std::make_unique<QSignalSpy>(&store, &DashboardStore::startupDiagnosticsFinished);
        };
        DashboardStore& store = fixture.makeStore();

        QCOMPARE(finished->count(), 1);
        QCOMPARE(store.scriptDependencyState(), ScriptDependencyInstaller().status());
        QVERIFY(store.localLLMState().serverRunning);
        QVERIFY(store.localLLMState().defaultModelInstalled);
        QVERIFY(store.localLLMState().lastActionLog.starts_with("Local LLM status"));
        QCOMPARE(states(log), (std::vector<State>{State::checking, State::connected}));
        QCOMPARE(store.ollamaInstalledModels(), (std::vector<std::string>{"qwen2.5:7b", "llama3.2:3b"}));
        QCOMPARE(store.anthropicConnectionStatus(), OllamaConnectionStatus::unknown());
        QCOMPARE(requestsTo(fixture.environment.peer, "/v1/models"), std::size_t{0});
        QVERIFY(!store.lastErrorMessage());
    }

    void aKeyOfBlanksIsCheckedAtStartUpAndFailsWithoutARequest() {
        StoreFixture fixture;
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.anthropicAPIKey = "  \n";
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();

        QCOMPARE(store.anthropicConnectionStatus(), OllamaConnectionStatus::failed("No API key entered yet."));
        QCOMPARE(requestsTo(fixture.environment.peer, "/v1/models"), std::size_t{0});
        QVERIFY(!store.lastErrorMessage());
    }

    void theKeyCheckPublishesTheClientsAnswer() {
        StoreFixture fixture;
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.anthropicAPIKey = "sk-ant-test";
        fixture.writeSettings(settings);
        fixture.environment.peer.on("GET", "/v1/models", ScriptedResponse::json(200, R"({"data":[]})"));
        DashboardStore& store = fixture.makeStore();
        QCOMPARE(store.anthropicConnectionStatus(), OllamaConnectionStatus::connected());
        QCOMPARE(fixture.environment.peer.lastRequest().header("x-api-key"), std::optional<std::string>("sk-ant-test"));

        fixture.environment.peer.on("GET", "/v1/models", ScriptedResponse::json(401, R"({"error":{}})"));
        QSignalSpy changed(&store, &DashboardStore::anthropicConnectionStatusChanged);
        store.checkAnthropicConnection();
        QCOMPARE(store.anthropicConnectionStatus(), OllamaConnectionStatus::checking());
        fixture.settle();
        QCOMPARE(store.anthropicConnectionStatus().state(), State::failed);
        QVERIFY(!store.anthropicConnectionStatus().message().empty());
        QCOMPARE(changed.count(), 2);
        QVERIFY2(!store.lastErrorMessage(), "a check never writes the error line");
    }

    void aFailingRuntimeStatusGoesToTheBannerAndTheRestIsStillPublished() {
        StoreFixture fixture;
        fixture.adjust = [](DashboardServices& services) {
            ScriptDependencyInstaller::Options options;
            options.descriptor = [](ScriptRuntime) -> ManagedRuntimeDescriptor {
                throw std::runtime_error("The runtime catalogue could not be read.");
            };
            services.scriptDependencyInstaller = std::make_shared<ScriptDependencyInstaller>(options);
        };
        LocalServer server(fixture.environment.peer);
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.ollamaURL = fixture.environment.peer.baseURL();
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();

        QCOMPARE(store.lastErrorMessage(), std::optional<std::string>("The runtime catalogue could not be read."));
        QCOMPARE(store.scriptDependencyState(), ScriptDependencyState::defaultState());
        QVERIFY(store.localLLMState().serverRunning);
        QCOMPARE(store.ollamaConnectionStatus(), OllamaConnectionStatus::connected());
    }

    void aLaunchStartThatFailsIsSilentAndNoLocalCheckRunsButTheKeyCheckDoes() {
        StoreFixture fixture;
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.startOllamaOnLaunch = true;
        // Nothing answers there and no server is installed: the start fails.
        settings.ollamaURL = testing::closedLoopbackURL();
        settings.anthropicAPIKey = "sk-ant-test";
        fixture.writeSettings(settings);
        fixture.environment.peer.on("GET", "/v1/models", ScriptedResponse::json(200, R"({"data":[]})"));
        DashboardStore& store = fixture.makeStore();

        QCOMPARE(store.ollamaConnectionStatus(), OllamaConnectionStatus::unknown());
        QVERIFY(store.localLLMState().lastActionLog.starts_with("Local LLM status"));
        QVERIFY(!store.localLLMState().isStartingServer);
        QVERIFY(!store.lastErrorMessage());
        QCOMPARE(store.anthropicConnectionStatus(), OllamaConnectionStatus::connected());
    }

    void aLaunchStartShowsItsReportAndThenChecksTheServer() {
        StatusLog log;  // outlives the store, which reports into it
        StoreFixture fixture;
        LocalServer server(fixture.environment.peer);
        server.answer(ScriptedResponse::json(200, tagsBody({"qwen2.5:7b"})));
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.startOllamaOnLaunch = true;
        settings.ollamaURL = fixture.environment.peer.baseURL();
        fixture.writeSettings(settings);
        fixture.created = [&](DashboardStore& store) { recordLocalStatus(store, log); };
        DashboardStore& store = fixture.makeStore();

        // A server that already answers counts as started.
        QVERIFY(store.localLLMState().lastActionLog.starts_with("Ollama background server already running"));
        QVERIFY(store.localLLMState().serverRunning);
        QCOMPARE(states(log), (std::vector<State>{State::checking, State::connected}));
        QCOMPARE(store.ollamaInstalledModels(), std::vector<std::string>{"qwen2.5:7b"});
    }

    void aServerWithoutModelsIsConnectedWithAnEmptyList() {
        StoreFixture fixture;
        LocalServer server(fixture.environment.peer);
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.ollamaURL = fixture.environment.peer.baseURL();
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();

        QCOMPARE(store.ollamaConnectionStatus(), OllamaConnectionStatus::connected());
        QVERIFY(store.ollamaInstalledModels().empty());
    }

    void aFailureAfterASuccessEmptiesTheModelsBeforeTheStatusTurns() {
        StatusLog log;  // outlives the store, which reports into it
        StoreFixture fixture;
        LocalServer server(fixture.environment.peer);
        server.answer(ScriptedResponse::json(200, tagsBody({"qwen2.5:7b"})));
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.ollamaURL = fixture.environment.peer.baseURL();
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();
        QCOMPARE(store.ollamaInstalledModels(), std::vector<std::string>{"qwen2.5:7b"});

        recordLocalStatus(store, log);
        fixture.environment.peer.stop();
        store.checkOllamaConnection();
        fixture.settle();

        QCOMPARE(states(log), (std::vector<State>{State::checking, State::failed}));
        QCOMPARE(log.modelCounts, (std::vector<std::size_t>{1, 0}));
        QCOMPARE(store.ollamaConnectionStatus(),
                 OllamaConnectionStatus::failed(
                     "Unable to reach Ollama. Make sure it's running (start it with ollama serve, or set up the local "
                     "LLM in Settings)."));
        QVERIFY(!store.lastErrorMessage());
    }

    void ofTwoChecksTheSecondStandsEvenWhenTheFirstAnswersLast() {
        StoreFixture fixture;
        LocalServer server(fixture.environment.peer);
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.ollamaURL = fixture.environment.peer.baseURL();
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();

        const std::size_t before = server.requests();
        server.holdNext(ScriptedResponse::json(200, tagsBody({"stale"})));
        store.checkOllamaConnection();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests(), before + 1, kStateTimeoutMs);
        server.answer(ScriptedResponse::json(200, tagsBody({"fresh"})));
        store.checkOllamaConnection();
        QTRY_COMPARE_WITH_TIMEOUT(store.ollamaConnectionStatus(), OllamaConnectionStatus::connected(), kStateTimeoutMs);
        QCOMPARE(store.ollamaInstalledModels(), std::vector<std::string>{"fresh"});

        QSignalSpy statusChanged(&store, &DashboardStore::ollamaConnectionStatusChanged);
        QSignalSpy modelsChanged(&store, &DashboardStore::ollamaInstalledModelsChanged);
        server.release();
        fixture.settle();
        QCOMPARE(store.ollamaInstalledModels(), std::vector<std::string>{"fresh"});
        QCOMPARE(store.ollamaConnectionStatus(), OllamaConnectionStatus::connected());
        QCOMPARE(statusChanged.count(), 0);
        QCOMPARE(modelsChanged.count(), 0);
    }
};

QTEST_GUILESS_MAIN(DashboardStoreDiagnosticsTest)
#include "DashboardStoreDiagnosticsTest.moc"
