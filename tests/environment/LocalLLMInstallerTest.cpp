#include "environment/LocalLLMInstaller.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <filesystem>

#include "TestArchives.h"
#include "environment/RuntimeArchive.h"
#include "support/FakePeer.h"
#include "support/PatientTransport.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveItem;
using testing::FakePeer;
using testing::ScopedDataRoot;
using testing::ScopedEnvironmentVariable;
using testing::ScriptedResponse;
using testing::TempDir;

// Lets the kernel choose a port by binding to port 0, reads the choice back, then closes the
// socket so that the server under test can bind the same number.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialised, so sin_port stays 0, which is what asks for a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port comes back in network byte order and must be converted before it is printed into a
    // URL.
    return ntohs(address.sin_port);
}

// Keeps empty parts, so "a\n\nb" split on "\n" gives "a", "" and "b", and a text without the
// separator gives one part, the whole text. The separator must not be empty: the search would then
// match at the same place again and again and the loop would not end.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        // Without a further separator the rest of the text is the last part, possibly empty.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + separator.size();
    }
}

// Uses the error-code forms of the iterator, so a folder that doesn't exist yields false instead
// of throwing. Tests can therefore ask about leftovers even where the data folder may not have
// been created.
bool hasEntryStartingWith(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Searching backwards from position 0 can match only at the very start of the name.
        if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A data root, a download server holding an archive of a fake ollama command (a Python script
// that serves the tags endpoint and records pulls), and a free loopback port for its server.
class LocalLLMInstallerTest : public ::testing::Test {
protected:
    // Declaration order matters: the initialisers of control and controlVariable read work, so
    // work must stay above them.
    ScopedDataRoot root;
    TempDir work;
    FakePeer downloads;
    fs::path control = work / "control";
    // Set in this process's environment so that the launched script inherits it and finds the
    // folder for its mode file, call log and pid file.
    ScopedEnvironmentVariable controlVariable{"FAKE_OLLAMA_CONTROL", (work / "control").string()};
    // Chosen anew for each test, with nothing listening on it until a test starts the server.
    std::string address = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());
    std::string archivePath = "/v0.12.6/ollama-linux-amd64.tgz";

    void SetUp() override {
        fs::create_directories(control);
        serveArchive({ArchiveItem::file("bin/ollama", testing::readFile(fs::path(VANTREL_TEST_FIXTURES) / "fake-ollama.py"), 0755),
                      ArchiveItem::file("lib/ollama/libggml-base.so", "not really a library")});
    }

    // Publishes an archive together with a list line holding its real digest. Calling it again
    // puts the new pair in place of the old one, so an archive with the wrong contents still
    // passes verification and fails only later.
    void serveArchive(const std::vector<ArchiveItem>& items) {
        fs::path archive = work / "ollama.tgz";
        testing::writeArchive(archive, items);
        downloads.on("GET", archivePath, ScriptedResponse::bytes(200, testing::readFile(archive)));
        downloads.on("GET", "/v0.12.6/sha256sum.txt",
                     ScriptedResponse::text(200, RuntimeArchive::sha256Hex(archive) + "  ./dist/ollama-linux-amd64.tgz\n"));
    }

    // Every path and pause the installer would otherwise take from its defaults is pointed at the
    // test's own set-up here.
    LocalLLMInstaller::Options options() {
        LocalLLMInstaller::Options o;
        // The empty digest makes the installer look it up in the published list, so both URLs have
        // to be served.
        o.download = PinnedArchive{downloads.url(archivePath), "", downloads.url("/v0.12.6/sha256sum.txt")};
        // A path that doesn't exist, so that an ollama installed on the machine running the tests
        // is not picked up in place of the downloaded one.
        o.systemCLIPaths = {work / "no-system-ollama"};
        // The fake server is a Python script: on a busy machine it can take seconds to come up or to
        // fail, so the readiness budget (attempts x pause) must be generous. A started or exited
        // server ends the wait early, so this costs nothing when the machine is idle.
        o.readinessPause = std::chrono::milliseconds(500);
        // Nor does a busy machine's slow answer to a probe count as no server: only a refused
        // connection ends a probe early, and the fake server answers once it listens.
        o.http = std::make_shared<testing::PatientTransport>();
        o.setupPause = std::chrono::milliseconds(10);
        return o;
    }

    fs::path localLLM() const { return root.path() / "local-llm"; }
    fs::path models() const { return localLLM() / "models"; }
    // Gives an empty text while the script has not logged anything, so comparing with "" proves
    // that no command was launched.
    std::string calls() const { return fs::exists(control / "calls.log") ? testing::readFile(control / "calls.log") : ""; }
    // The script reads the mode when it runs, so set it before the start it should affect.
    void setMode(const std::string& mode) { testing::writeFile(control / "mode", mode); }
};

// Checks status before and after the install. Installing must make the command available without
// starting a server, and must clear away both the unpacking folder and the downloaded archive.
TEST_F(LocalLLMInstallerTest, InstallsTheVerifiedServerArchiveIntoTheDataRoot) {
    LocalLLMInstaller installer(options());
    EXPECT_FALSE(installer.status(address, "qwen2.5:7b").ollamaInstalled);

    std::string report = installer.installOllama();

    fs::path destination = localLLM() / "ollama";
    EXPECT_EQ(report, "Ollama downloaded\nsource: " + downloads.url(archivePath) + "\npath: " + destination.string() +
                          "\ncli: " + (destination / "bin" / "ollama").string());
    EXPECT_TRUE(fs::exists(destination / "lib" / "ollama" / "libggml-base.so"));
    EXPECT_FALSE(hasEntryStartingWith(localLLM(), ".tmp-"));
    EXPECT_FALSE(hasEntryStartingWith(localLLM(), ".download-")) << "the archive is deleted after unpacking";

    LocalLLMState state = installer.status(address, "qwen2.5:7b");
    EXPECT_TRUE(state.ollamaInstalled);
    EXPECT_TRUE(state.cliAvailable);
    EXPECT_FALSE(state.serverRunning);
    EXPECT_EQ(state.installPath, destination.string());
    // Compared as a whole, so any change to the wording or the order of the status lines shows up
    // here.
    EXPECT_EQ(state.lastActionLog, "Local LLM status\nVantrel Ollama app: " + destination.string() +
                                       "\nOllama CLI: " + (destination / "bin" / "ollama").string() +
                                       "\nOllama models: " + models().string() +
                                       "\nServer: not running\nDefault model: qwen2.5:7b (not installed)\n\n"
                                       "Workflow routing available: ollama:qwen2.5:7b");
}

// Three refusals at different stages: verification, download and the search for the command inside
// the archive. After each one neither an installed copy nor a temporary entry may remain.
TEST_F(LocalLLMInstallerTest, RefusedDownloadsLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    // The cases share one download server and run in order. The first replaces the checksum list,
    // the second turns the archive into a 404, and the third publishes a new archive with a
    // matching list, which undoes both earlier changes so that only the contents can be at fault.
    const std::vector<Case> cases = {
        {"digest mismatch",
         [&] { downloads.on("GET", "/v0.12.6/sha256sum.txt", ScriptedResponse::text(200, std::string(64, '1') + "  ollama-linux-amd64.tgz\n")); },
         "failed verification"},
        {"archive 404", [&] { downloads.on("GET", archivePath, ScriptedResponse::text(404, "gone")); },
         "Failed to download Ollama: " + downloads.url(archivePath)},
        {"no server inside", [&] { serveArchive({ArchiveItem::file("README", "empty")}); },
         "Couldn't find bin/ollama inside the downloaded archive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        LocalLLMInstaller installer(options());
        try {
            installer.installOllama();
            ADD_FAILURE() << "installed";
        } catch (const std::exception& error) {
            // Only the message is compared, since the cases need not share one exception type.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(localLLM() / "ollama"));
        EXPECT_FALSE(hasEntryStartingWith(localLLM(), ".tmp-"));
        EXPECT_FALSE(hasEntryStartingWith(localLLM(), ".download-"));
    }
}

// Tells two states apart: no installed copy at all, and an installed folder that lacks bin/ollama.
// Each has its own error kind.
TEST_F(LocalLLMInstallerTest, StartingWithoutACommandSaysWhatIsMissing) {
    LocalLLMInstaller installer(options());
    try {
        installer.startOllama(address, 1);
        FAIL() << "started";
    } catch (const LocalLLMInstallerError& error) {
        EXPECT_EQ(error.kind(), LocalLLMInstallerError::Kind::ollamaNotInstalled);
        EXPECT_STREQ(error.what(), "Ollama isn't installed yet.");
    }
    fs::create_directories(localLLM() / "ollama" / "bin");  // a copy without its command
    try {
        installer.startOllama(address, 1);
        FAIL() << "started";
    } catch (const LocalLLMInstallerError& error) {
        EXPECT_EQ(error.kind(), LocalLLMInstallerError::Kind::cliUnavailable);
    }
    // Pulling needs the command as well, so it must fail in the same state.
    EXPECT_THROW(installer.pullDefaultModel(address, "qwen2.5:7b"), LocalLLMInstallerError);
}

TEST_F(LocalLLMInstallerTest, StartsAndStopsItsOwnServerOnTheLoopbackAddress) {
    LocalLLMInstaller installer(options());
    installer.installOllama();
    fs::path cli = localLLM() / "ollama" / "bin" / "ollama";

    // The stray slash and space check that the address is normalised first: the report and the
    // script's log below show it without them.
    std::string started = installer.startOllama(address + "/ ", 100);

    EXPECT_EQ(started, "Ollama background server started\ncli: " + cli.string() + "\nserver: " + address +
                           "\nmodels: " + models().string());
    EXPECT_EQ(calls(), "serve " + address.substr(7) + " " + models().string() + "\n");
    EXPECT_NE(testing::readFile(localLLM() / "server.log").find("Listening on"), std::string::npos);
    EXPECT_TRUE(installer.status(address, "qwen2.5:7b").serverRunning);
    // A second start finds the server answering and reports that instead of launching another.
    EXPECT_EQ(split(installer.startOllama(address, 1), "\n")[0], "Ollama background server already running");

    std::string stopped = installer.stopOllama(address);

    // The first paragraph appears because this installer started the process and signalled it.
    EXPECT_EQ(stopped, "Sent stop signal to the Ollama background server Vantrel started.\n\n"
                       "Local AI background service stopped\nserver: " + address);
    EXPECT_FALSE(installer.isServerRunning(address));
    // With nothing left to signal, a repeated stop still succeeds and gives just the final
    // paragraph.
    EXPECT_EQ(installer.stopOllama(address), "Local AI background service stopped\nserver: " + address);
}

// The inner scope destroys the installer while its server runs. A second installer, which knows
// nothing of that process, must still reach the server over HTTP.
TEST_F(LocalLLMInstallerTest, TheServerOutlivesTheInstallerThatStartedIt) {
    {
        LocalLLMInstaller installer(options());
        installer.installOllama();
        installer.startOllama(address, 100);
    }
    pid_t server = std::stoi(testing::readFile(control / "serve.pid"));
    LocalLLMInstaller later(options());
    // Taken before the kill, since afterwards the answer would be false either way. It is checked
    // only after the kill, so the server is ended whatever the result.
    bool survived = later.isServerRunning(address);

    // Not ours to stop any more: end it by hand, and wait until it has gone.
    ::kill(-server, SIGKILL);
    EXPECT_TRUE(survived) << "destroying the installer stopped the server";
    // The signal takes effect in its own time, so the port is polled until it stops answering.
    EXPECT_TRUE(testing::pollUntil([&] { return !later.isServerRunning(address); }));
}

// A peer that answers the tags endpoint counts as a running server. Starting must reuse it, and
// stopping must refuse with advice, because the installer holds no process of its own to signal.
TEST_F(LocalLLMInstallerTest, AServerStartedElsewhereIsUsedButNeverSignalled) {
    FakePeer elsewhere;
    elsewhere.on("GET", "/api/tags", ScriptedResponse::json(200, R"({"models":[{"name":"qwen2.5:7b"}]})"));
    LocalLLMInstaller installer(options());
    installer.installOllama();

    auto started = split(installer.startOllama(elsewhere.baseURL(), 20), "\n");
    EXPECT_EQ(started[0], "Ollama background server already running");
    EXPECT_EQ(calls(), "") << "nothing may be launched";
    EXPECT_TRUE(installer.status(elsewhere.baseURL(), "qwen2.5:7b").defaultModelInstalled);

    try {
        installer.stopOllama(elsewhere.baseURL());
        FAIL() << "reported stopped";
    } catch (const LocalLLMInstallerError& error) {
        EXPECT_EQ(error.kind(), LocalLLMInstallerError::Kind::processFailed);
        EXPECT_NE(std::string(error.what()).find("runs outside Vantrel"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("systemctl stop ollama"), std::string::npos);
    }
    EXPECT_TRUE(installer.isServerRunning(elsewhere.baseURL()));
}

// Covers a server that runs without answering and one that exits during the wait. The first is
// reported as still starting, the second raises an error that carries the end of its log.
TEST_F(LocalLLMInstallerTest, ReportsAServerThatIsSlowOrFailsToStart) {
    LocalLLMInstaller installer(options());
    installer.installOllama();
    fs::path cli = localLLM() / "ollama" / "bin" / "ollama";

    setMode("silent");
    // Two attempts at 500 ms each keep this wait to about a second. The cli line marks a fresh
    // launch and is absent from the second report below.
    EXPECT_EQ(installer.startOllama(address, 2), "Ollama background server starting\ncli: " + cli.string() +
                                                     "\nserver: " + address + "\nmodels: " + models().string());
    EXPECT_EQ(installer.startOllama(address, 2),
              "Ollama background server starting\nserver: " + address + "\nmodels: " + models().string())
        << "its own server still starting: nothing more is launched";
    // Two paragraphs mean the signal note is there, so the silent process was really signalled. It
    // has to be gone before the next step, or the start below would find it still starting and
    // launch nothing.
    EXPECT_EQ(split(installer.stopOllama(address), "\n\n").size(), 2u);

    setMode("crash");
    try {
        installer.startOllama(address, 100);  // the wait ends as soon as the server exits
        FAIL() << "started";
    } catch (const LocalLLMInstallerError& error) {
        EXPECT_EQ(error.kind(), LocalLLMInstallerError::Kind::processFailed);
        std::string message = error.what();
        // Position 0 is required: the headline must open the message, with the log excerpt after
        // it.
        EXPECT_EQ(message.rfind("Ollama background server failed to start.\n\n", 0), 0u) << message;
        EXPECT_NE(message.find("address already in use"), std::string::npos) << "the log's last lines";
        // The newline before and the space after make sure that a whole log line is matched, not
        // one cut at its front.
        EXPECT_NE(message.find("\nnoise line 3999 "), std::string::npos) << message;
        EXPECT_EQ(message.find("noise line 3980 "), std::string::npos) << "only the last lines";
    }
}

TEST_F(LocalLLMInstallerTest, RefusesToExposeTheServerBeyondThisComputer) {
    // These addresses are probed first and may lead nowhere here: no answer is awaited from them.
    LocalLLMInstaller::Options o = options();
    o.http = std::make_shared<HttpClient>();
    LocalLLMInstaller installer(o);
    installer.installOllama();
    for (std::string where : {"http://0.0.0.0:11434", "http://192.168.1.20:11434", "http://[::]:11434"}) {
        try {
            installer.startOllama(where, 1);
            ADD_FAILURE() << "started on " << where;
        } catch (const LocalLLMInstallerError& error) {
            EXPECT_EQ(error.kind(), LocalLLMInstallerError::Kind::notLoopbackAddress) << where;
        }
    }
    EXPECT_EQ(calls(), "");
}

// Runs install, start and pull through one call, then repeats it to show that set-up can be used
// again on a finished installation.
TEST_F(LocalLLMInstallerTest, SetsUpAWorkflowFromNothingAndPullsTheModel) {
    // Set-up looks for the server it starts a fixed twenty times: the pauses between them must
    // cover the start of the script on a busy machine.
    LocalLLMInstaller::Options patient = options();
    patient.readinessPause = testing::kStateTimeout / 20;
    LocalLLMInstaller installer(patient);

    std::string report = installer.setupForWorkflow(address, "qwen2.5:7b");

    // Each step adds a paragraph of its own, so the parts follow the order of the steps. The
    // pull's output comes between the model paragraph and the closing line, which is why that line
    // is taken from the back.
    auto parts = split(report, "\n\n");
    EXPECT_EQ(split(parts[0], "\n")[0], "Ollama downloaded");
    EXPECT_EQ(split(parts[1], "\n")[0], "Ollama background server started");
    EXPECT_EQ(parts[2], "Ollama model downloaded\nmodel: qwen2.5:7b\nhost: " + address + "\nmodels: " + models().string());
    EXPECT_NE(report.find("\n\npulling manifest\nsuccess\n"), std::string::npos) << report;
    EXPECT_EQ(parts.back(), "Workflow routing ready: ollama:qwen2.5:7b");
    EXPECT_NE(calls().find("pull qwen2.5:7b " + address + " " + models().string()), std::string::npos) << calls();
    EXPECT_TRUE(installer.status(address, "qwen2.5:7b").defaultModelInstalled);

    // With everything in place, set-up still finds the server and pulls again.
    auto again = split(installer.setupForWorkflow(address, "qwen2.5:7b"), "\n\n");
    EXPECT_EQ(again[0], "Ollama already installed: " + (localLLM() / "ollama").string());
    EXPECT_EQ(split(again[1], "\n")[0], "Ollama background server already running");
    // Needed because destroying the installer would leave the server running after the test.
    installer.stopOllama(address);
}

// Normalising trims blanks and slashes from both ends and falls back to the default address when
// nothing is left. It adds no scheme: "//localhost:1//" becomes "localhost:1".
TEST(LocalLLMInstallerAddresses, NormalisesTheServerAddressAndItsListenForm) {
    const std::vector<std::pair<std::string, std::string>> normalized = {
        {"", "http://localhost:11434"},          {" / // \n", "http://localhost:11434"},
        {" http://127.0.0.1:9999/ \n", "http://127.0.0.1:9999"}, {"//localhost:1//", "localhost:1"},
    };
    for (const auto& [in, out] : normalized) EXPECT_EQ(LocalLLMInstaller::normalizedHost(in), out) << in;
    // The listen form drops the scheme and the path, keeps the brackets of an IPv6 address, and
    // adds no port where none was given.
    const std::vector<std::pair<std::string, std::string>> listen = {
        {"http://localhost:11434", "localhost:11434"}, {"https://127.0.0.1/api", "127.0.0.1"},
        {"http://[::1]:8080", "[::1]:8080"},           {"localhost:11434", "localhost:11434"},
    };
    for (const auto& [in, out] : listen) EXPECT_EQ(LocalLLMInstaller::ollamaHostEnvironment(in), out) << in;
}

// The whole tag must match, in either the name or the model field. So "qwen2.5" does not stand for
// "qwen2.5:7b".
TEST(LocalLLMInstallerAddresses, FindsTheModelByNameOrModelInTheTagsReply) {
    FakePeer server;
    LocalLLMInstaller::Options options;
    options.systemCLIPaths = {};
    LocalLLMInstaller installer(options);
    struct Case {
        std::string reply;
        int status;
        bool installed;
    };
    // In the fourth case the wanted model is listed, yet an entry without a name makes the whole
    // reply count as unreadable. In the last one the body is good but status 500 rules it out.
    const std::vector<Case> cases = {
        {R"({"models":[{"name":"other"},{"name":"x","model":"qwen2.5:7b"}]})", 200, true},
        {R"({"models":[{"name":"qwen2.5:7b","extra":1}]})", 200, true},
        {R"({"models":[{"name":"qwen2.5"}]})", 200, false},
        {R"({"models":[{"name":"qwen2.5:7b"},{"model":"x"}]})", 200, false},
        {R"({"items":[]})", 200, false},
        {R"({"models":[{"name":"qwen2.5:7b"}]})", 500, false},
    };
    for (const auto& c : cases) {
        // Replaces the previous case's reply on the same path.
        server.on("GET", "/api/tags", ScriptedResponse::json(c.status, c.reply));
        EXPECT_EQ(installer.isModelInstalled(server.baseURL(), "qwen2.5:7b"), c.installed) << c.reply;
    }
}

}  // namespace
}  // namespace vantrel
