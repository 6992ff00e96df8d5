#include <filesystem>
#include <string>

#include <QSignalSpy>
#include <QtTest/QtTest>

#include "StoreFixture.h"
#include "core/profile/ClientProfileStore.h"
#include "environment/RuntimeArchive.h"
#include "environment/TestArchives.h"
#include "services/HttpClient.h"
#include "support/PatientTransport.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::ArchiveItem;
using vantrel::testing::ScriptedResponse;
using vantrel::testing::StoreFixture;
using vantrel::testing::kStateTimeoutMs;
using State = OllamaConnectionStatus::State;

namespace {

namespace fs = std::filesystem;

constexpr const char* kArchivePath = "/ollama/ollama-linux.tgz";
constexpr const char* kSumsPath = "/ollama/sha256sum.txt";

std::string flowWith(const std::string& id, const std::string& extra, const std::string& steps = " []") {
    return "flow:\n  id: " + id + "\n  name: " + id + "\n  version: 1.0.0\n  triggers: []\n" + extra +
           "  steps:" + steps + "\n";
}

// The store over a local LLM installer whose server download, from the fake peer, is a script that
// plays the ollama command (serving the tags endpoint, recording pulls). Its server is stopped at
// the end.
class LocalLLMFixture : public StoreFixture {
public:
    LocalLLMFixture() {
        fs::create_directories(control);
        const fs::path archive = work / "ollama.tgz";
        testing::writeArchive(
            archive, {ArchiveItem::file("bin/ollama",
                                        testing::readFile(fs::path(VANTREL_SOURCE_DIR) / "tests" / "environment" /
                                                          "fixtures" / "fake-ollama.py"),
                                        0755)});
        environment.peer.on("GET", kArchivePath, ScriptedResponse::bytes(200, testing::readFile(archive)));
        environment.peer.on("GET", kSumsPath,
                            ScriptedResponse::text(200, RuntimeArchive::sha256Hex(archive) + "  ollama-linux.tgz\n"));

        LocalLLMInstaller::Options options;
        options.http = std::make_shared<testing::PatientTransport>();
        options.download = PinnedArchive{environment.peer.url(kArchivePath), "", environment.peer.url(kSumsPath)};
        options.systemCLIPaths = {work / "no-system-ollama"};
        // The fake server is a Python script: give it time to come up on a busy machine, where that
        // can take many seconds. A start at launch looks for it four times, set-up twenty; a server
        // that is up ends the wait at the next look.
        options.readinessPause = std::chrono::seconds(5);
        options.setupPause = std::chrono::milliseconds(10);
        installer = std::make_shared<LocalLLMInstaller>(std::move(options));
        adjust = [this](DashboardServices& services) { services.localLLMInstaller = installer; };

        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.ollamaURL = address;
        writeSettings(settings);
    }

    ~LocalLLMFixture() {
        if (store) settle();
        try {
            installer->stopOllama(address);
        } catch (const std::exception&) {
            // nothing was running
        }
    }

    testing::TempDir work;
    fs::path control = work / "control";
    testing::ScopedEnvironmentVariable controlVariable{"FAKE_OLLAMA_CONTROL", control.string()};
    std::string address = testing::closedLoopbackURL();
    std::shared_ptr<LocalLLMInstaller> installer;
};

bool waitForProfileSave(QSignalSpy& finished) {
    return finished.count() > 0 || finished.wait(kStateTimeoutMs);
}

}  // namespace

class DashboardStoreLocalLLMTest : public QObject {
    Q_OBJECT

private slots:
    void choosingAModelSavesItAndShowsItsStatus() {
        LocalLLMFixture fixture;
        DashboardStore& store = fixture.makeStore();
        QSignalSpy saved(&store, &DashboardStore::appSettingsSaveFinished);

        store.updateLocalLLMModel("llama3.2:3b");
        QCOMPARE(store.appSettings().localLLMModel, std::string("llama3.2:3b"));
        QCOMPARE(store.localLLMState().defaultModel, std::string("llama3.2:3b"));
        QVERIFY(!store.localLLMState().defaultModelInstalled);
        QVERIFY(saved.wait(kStateTimeoutMs));
        QCOMPARE(saved.front().front().toBool(), true);
        fixture.settle();

        QCOMPARE(AppSettingsStore(fixture.environment.secrets, BuiltInGoogleClient{}).load().localLLMModel,
                 std::string("llama3.2:3b"));
        QVERIFY(store.localLLMState().lastActionLog.starts_with("Local LLM status"));
        QVERIFY(store.localLLMState().lastActionLog.find("Default model: llama3.2:3b") != std::string::npos);
    }

    void setUpRoutesTheWorkflowsThatUseAnLLMAndSavesTheProfileThenStopStopsTheServer() {
        LocalLLMFixture fixture;
        fixture.environment.addBuiltInWorkflow(
            "stepped", flowWith("stepped", "", "\n    - {id: ask, name: Ask, type: llm-generate-structured, "
                                               "config: {llm_role: summarize}}"));
        fixture.environment.addBuiltInWorkflow(
            "declared", flowWith("declared", "  llm_requirements:\n    briefing: {label: Briefing}\n"));
        fixture.environment.addBuiltInWorkflow("plain", flowWith("plain", ""));
        DashboardStore& store = fixture.makeStore();
        const LLMRouting before = store.clientProfile().clientProfile.llmRouting;
        QSignalSpy profileSaved(&store, &DashboardStore::clientProfileSaveFinished);

        store.setupLocalLLMForWorkflow();
        QVERIFY(store.localLLMState().isSettingUp);
        QCOMPARE(store.localLLMState().lastActionLog,
                 std::string("Setting up Local LLM; will apply to workflows when ready…"));
        QVERIFY(waitForProfileSave(profileSaved));
        QCOMPARE(profileSaved.front().front().toBool(), true);

        const LocalLLMState& state = store.localLLMState();
        QVERIFY(!state.isSettingUp);
        QVERIFY(state.serverRunning);
        QVERIFY(state.defaultModelInstalled);
        QVERIFY(state.lastActionLog.ends_with("Workflow routing ready: ollama:qwen2.5:7b"));
        const LLMRouting& routing = store.clientProfile().clientProfile.llmRouting;
        QCOMPARE(routing.namingProposal, std::string("ollama:qwen2.5:7b"));
        QCOMPARE(routing.workflowDefault("stepped"), std::optional<std::string>("ollama:qwen2.5:7b"));
        QCOMPARE(routing.workflowDefault("declared"), std::optional<std::string>("ollama:qwen2.5:7b"));
        QCOMPARE(routing.workflowDefault("plain"), std::nullopt);
        QCOMPARE(routing.defaultProvider, before.defaultProvider);
        QCOMPARE(routing.additionalRoutes, before.additionalRoutes);
        const auto saved = ClientProfileStore().load(fixture.environment.dataRoot() / "client_profile.yml");
        QVERIFY(saved.clientProfile.llmRouting == routing);

        store.checkOllamaConnection();
        fixture.settle();
        QCOMPARE(store.ollamaInstalledModels(), std::vector<std::string>{"qwen2.5:7b"});

        store.stopOllama();
        QVERIFY(store.localLLMState().isStoppingServer);
        QCOMPARE(store.localLLMState().lastActionLog, std::string("Stopping local AI background service…"));
        fixture.settle();
        QVERIFY(!store.localLLMState().isStoppingServer);
        QVERIFY(!store.localLLMState().serverRunning);
        QVERIFY(store.localLLMState().lastActionLog.find("Local AI background service stopped") != std::string::npos);
        QVERIFY(store.ollamaInstalledModels().empty());
        QCOMPARE(store.ollamaConnectionStatus(), OllamaConnectionStatus::failed("Local AI background service stopped."));
        QVERIFY(!store.lastErrorMessage());
    }

    void aFailedSetUpLeavesTheRoutingAndTheSavedProfileAlone() {
        LocalLLMFixture fixture;
        fixture.environment.peer.on("GET", kArchivePath, ScriptedResponse::text(404, "gone"));
        fixture.environment.addBuiltInWorkflow(
            "stepped", flowWith("stepped", "", "\n    - {id: ask, name: Ask, type: llm-generate-structured, "
                                               "config: {llm_role: summarize}}"));
        DashboardStore& store = fixture.makeStore();
        const ClientProfileDocument before = store.clientProfile();
        const fs::path file = fixture.environment.dataRoot() / "client_profile.yml";
        const std::string onDisk = testing::readFile(file);
        QSignalSpy profileSaved(&store, &DashboardStore::clientProfileSaveFinished);

        store.setupLocalLLMForWorkflow();
        fixture.settle();

        QVERIFY(!store.localLLMState().isSettingUp);
        QVERIFY(store.lastErrorMessage());
        QCOMPARE(store.localLLMState().lastActionLog, *store.lastErrorMessage());
        QVERIFY(store.clientProfile() == before);
        QCOMPARE(profileSaved.count(), 0);
        QCOMPARE(testing::readFile(file), onDisk);
    }

    void aStartAtLaunchShowsTheStartReportAndThenChecksTheServer() {
        std::vector<State> statuses;  // outlives the store, which reports into it
        LocalLLMFixture fixture;
        fixture.installer->installOllama();
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.ollamaURL = fixture.address;
        settings.startOllamaOnLaunch = true;
        fixture.writeSettings(settings);
        fixture.created = [&statuses](DashboardStore& store) {
            QObject::connect(&store, &DashboardStore::ollamaConnectionStatusChanged, &store,
                             [&] { statuses.push_back(store.ollamaConnectionStatus().state()); });
        };
        DashboardStore& store = fixture.makeStore();

        QVERIFY(store.localLLMState().lastActionLog.starts_with("Ollama background server start"));
        QVERIFY(!statuses.empty());
        QCOMPARE(statuses.front(), State::checking);
        QCOMPARE(store.ollamaConnectionStatus(), OllamaConnectionStatus::connected());
        QVERIFY(!store.lastErrorMessage());
    }
};

QTEST_GUILESS_MAIN(DashboardStoreLocalLLMTest)
#include "DashboardStoreLocalLLMTest.moc"
