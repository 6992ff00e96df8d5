/*
 * Tests the download of managed Python and Node runtimes and the installation of a workflow's
 * script dependencies into its own folder. The fixture serves small archives from a local peer,
 * and the interpreter inside them is a shell script that logs how it was called. A test usually
 * installs a runtime, writes a dependency file, runs an installer and then reads the log, the
 * target folder and the marker file. The marker records the dependency file that was last
 * installed and decides whether the next call runs the installer again. Flag files and member
 * variables steer failures, delays and the choice of bundle between calls.
 */
#include "environment/ScriptDependencyInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "TestArchives.h"
#include "core/base/FileSystem.h"
#include "core/scripts/ScriptRunnerError.h"
#include "core/workflow/ActivationRecord.h"
#include "environment/InstallerProcess.h"
#include "environment/RuntimeArchive.h"
#include "support/FakePeer.h"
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

// Serves as a folder name both below the bundle's Workflows folder and below the dependency root,
// so it has to be a single path component.
constexpr const char* kWorkflow = "receipts-to-folder-v1";

// Splits at newlines and drops one empty last piece, so "a\n" gives one line and an empty text
// gives none. Blank lines inside the text are kept, which the report comparisons rely on.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!result.empty() && result.back().empty()) result.pop_back();
    return result;
}

// Lists names that start with the prefix. The error-code overloads do not throw, so a folder that
// does not exist gives an empty list and the leftover checks also work when nothing was ever
// created.
std::vector<std::string> hiddenEntries(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// A data root, a fake download server with runtime archives, and a resource bundle with one workflow.
// The runtimes' interpreters are shell scripts that log their arguments, working folder and
// environment, and fail or linger when a flag file says so.
class ScriptDependencyInstallerTest : public ::testing::Test {
protected:
    ScopedDataRoot root;
    TempDir work;
    FakePeer peer;
    // The paths below are built from work, so work has to be declared before them.
    fs::path resources = work / "resources";
    fs::path log = work / "installer.log";
    fs::path environmentLog = work / "installer.env";
    fs::path failFlag = work / "fail";
    fs::path slowFlag = work / "slow";
    // Handed out by the callback in makeInstaller each time it is asked, so a test can set it
    // before or after it creates an installer. Empty stands for no active installed version.
    std::optional<fs::path> activeInstalled;

    // Copies of the catalogue entries. SetUp points their URLs at the peer, and tests may change
    // them further, for example to pin a digest.
    ManagedRuntimeDescriptor python = ManagedRuntimeCatalog::descriptor(ScriptRuntime::python, currentManagedRuntimeArchitecture);
    ManagedRuntimeDescriptor node = ManagedRuntimeCatalog::descriptor(ScriptRuntime::node, currentManagedRuntimeArchitecture);

    void SetUp() override {
        python.archiveURL = peer.url("/python/20260414/" + python.archiveFileName());
        node.archiveURL = peer.url("/node/v24/" + node.archiveFileName());
        fs::create_directories(resources / "Workflows" / kWorkflow / "scripts");
    }

    // Builds the fake interpreter. One run appends two lines to the log, the arguments joined by
    // spaces and then the working folder, so a log of 2 lines means one run and 6 lines mean
    // three. The environment goes to a separate file to keep that count intact. The extra commands
    // come after the logging and before the flag checks. A failing run writes its message to
    // standard output.
    std::string loggingInterpreter(const std::string& extra = "") const {
        return "#!/bin/sh\n"
               "printf '%s\\n' \"$*\" >> '" + log.string() + "'\n"
               "printf 'cwd=%s\\n' \"$(pwd)\" >> '" + log.string() + "'\n"
               "env >> '" + environmentLog.string() + "'\n" + extra +
               "if [ -f '" + slowFlag.string() + "' ]; then sleep 30; fi\n"
               "if [ -f '" + failFlag.string() + "' ]; then echo 'resolver said no'; exit 1; fi\n"
               "echo 'Successfully installed'\n"
               "echo 'a warning' >&2\n";
    }

    // Serves a runtime archive and the publisher's checksum list beside it.
    void serveRuntime(const ManagedRuntimeDescriptor& descriptor, const std::vector<ArchiveItem>& items) {
        fs::path archive = work / descriptor.archiveFileName();
        testing::writeArchive(archive, items);
        std::string bytes = testing::readFile(archive);
        // The peer registers paths without its own address, so the base URL is cut off the
        // descriptor's URL.
        std::string base = descriptor.archiveURL.substr(peer.baseURL().size());
        peer.on("GET", base, ScriptedResponse::bytes(200, bytes));
        std::string list = descriptor.runtime == ScriptRuntime::python ? "SHA256SUMS" : "SHASUMS256.txt";
        // An unrelated entry comes first, so the digest must be looked up by file name; taking the
        // first line would fail. The second digest is computed from the archive just written and
        // therefore matches.
        peer.on("GET", RuntimeArchive::parentURL(base) + "/" + list,
                ScriptedResponse::text(200, std::string(64, 'e') + "  unrelated.tar.gz\n" +
                                                RuntimeArchive::sha256Hex(archive) + "  " +
                                                descriptor.archiveFileName() + "\n"));
    }

    // The interpreter script is stored as python3.10 and python3 is a link to it, so an install
    // works only if extraction keeps links and the executable bit.
    void servePython(const std::string& interpreter) {
        serveRuntime(python, {ArchiveItem::folder("python/"), ArchiveItem::file("python/bin/python3.10", interpreter, 0755),
                              ArchiveItem::symlink("python/bin/python3", "python3.10"),
                              ArchiveItem::file("python/bin/pip3", "#!/bin/sh\n", 0755)});
    }

    void serveNode() {
        std::string dir = "node-v24.14.1-linux-x64/";
        // npm is a link into lib, as in a real Node archive. The Node test expects the script
        // behind the link to be passed to bin/node, which here is the logging script.
        serveRuntime(node, {ArchiveItem::file(dir + "bin/node", loggingInterpreter(), 0755),
                            ArchiveItem::file(dir + "lib/node_modules/npm/bin/npm-cli.js", "// npm\n"),
                            ArchiveItem::symlink(dir + "bin/npm", "../lib/node_modules/npm/bin/npm-cli.js")});
    }

    // Each call gives a fresh installer with nothing remembered, so a result that carries over
    // from one to the next must have come from disk. The callbacks capture the fixture and read
    // its members when called, so later changes to them are seen.
    ScriptDependencyInstaller makeInstaller() {
        ScriptDependencyInstaller::Options options;
        options.descriptor = [this](ScriptRuntime runtime) { return runtime == ScriptRuntime::python ? python : node; };
        options.activeInstalledWorkflowDirectory = [this](const std::string&) { return activeInstalled; };
        return ScriptDependencyInstaller(options);
    }

    ResourceBundle bundle() const { return ResourceBundle::at(resources); }
    fs::path requirements() const { return resources / "Workflows" / kWorkflow / "scripts" / "requirements.txt"; }
    fs::path pythonTarget() const { return root.path() / "script-dependencies" / "python" / kWorkflow; }
    fs::path pythonVersionFolder() const { return root.path() / "managed-runtimes" / "python" / python.version; }
    fs::path marker(const fs::path& target) const {
        return target / std::string(ScriptDependencyInstaller::dependencyMarkerFileName);
    }
    // A log that does not exist counts as 0 lines, meaning the interpreter has not run yet.
    std::size_t logLines() const { return fs::exists(log) ? lines(testing::readFile(log)).size() : 0; }

    // Installing the runtime does not run the interpreter, so the log is still empty afterwards
    // and line counts start at the first dependency install.
    void installPythonRuntime() {
        servePython(loggingInterpreter());
        makeInstaller().installPythonRuntime();
    }
};

TEST_F(ScriptDependencyInstallerTest, InstallsAVerifiedRuntimeThenFindsItWithoutTheNetwork) {
    servePython(loggingInterpreter());
    auto installer = makeInstaller();
    EXPECT_FALSE(installer.status().pythonRuntimeInstalled);

    std::string report = installer.installPythonRuntime();

    fs::path executable = pythonVersionFolder() / "python" / "bin" / "python3";
    EXPECT_EQ(lines(report), (std::vector<std::string>{
                                 "Vantrel CPython runtime installed", "version: " + python.version,
                                 "source: " + python.archiveURL, "path: " + pythonVersionFolder().string(),
                                 "executable: " + executable.string()}));
    EXPECT_TRUE(fs::exists(pythonVersionFolder() / "python" / "bin" / "pip3"));
    // Both prefixes are searched beside the version folder, where unpacking and downloading leave
    // their temporary entries if they are not cleared away.
    EXPECT_TRUE(hiddenEntries(pythonVersionFolder().parent_path(), ".tmp-").empty());
    EXPECT_TRUE(hiddenEntries(pythonVersionFolder().parent_path(), ".download-").empty()) << "archive left behind";
    ScriptDependencyState state = installer.status();
    EXPECT_TRUE(state.pythonRuntimeInstalled);
    EXPECT_FALSE(state.nodeRuntimeInstalled);
    EXPECT_EQ(lines(state.lastActionLog),
              (std::vector<std::string>{"Vantrel downloads runtimes and workflow dependencies into:",
                                        root.path().string(), "", "Python runtime: " + python.version,
                                        "Node runtime: " + node.version}));

    // The count is taken after the first install. The second one uses a new installer, so it has
    // to recognise the runtime from the files on disk.
    std::size_t requestsBefore = peer.requestCount();
    std::string again = makeInstaller().installPythonRuntime();
    EXPECT_EQ(peer.requestCount(), requestsBefore) << "an installed runtime must not touch the network";
    EXPECT_EQ(lines(again), (std::vector<std::string>{
                                "Vantrel-managed CPython runtime already installed", "version: " + python.version,
                                "path: " + pythonVersionFolder().string(), "executable: " + executable.string()}));
}

TEST_F(ScriptDependencyInstallerTest, RefusedOrMissingDownloadsLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void(const std::exception&)> check;
    };
    // The cases override single responses of the peer, so they need the archive path and the path
    // of the checksum list in the same folder.
    const std::string archivePath = python.archiveURL.substr(peer.baseURL().size());
    const std::string listPath = RuntimeArchive::parentURL(archivePath) + "/SHA256SUMS";
    // The first two cases spoil the checksum list, once with a wrong digest for the right name and
    // once with the name absent. The third removes the archive itself. The fourth has a valid
    // digest and fails later, when no interpreter is found after unpacking.
    const std::vector<Case> cases = {
        {"digest mismatch",
         [&] { peer.on("GET", listPath, ScriptedResponse::text(200, std::string(64, '0') + "  " + python.archiveFileName())); },
         [](const std::exception& e) {
             // The checks receive the base class because the cases end in different error types. A
             // failed ASSERT leaves just this lambda, so the folder checks in the loop still run.
             auto* error = dynamic_cast<const RuntimeArchiveError*>(&e);
             ASSERT_NE(error, nullptr) << e.what();
             EXPECT_EQ(error->kind(), RuntimeArchiveError::Kind::checksumMismatch);
         }},
        {"no published digest",
         [&] { peer.on("GET", listPath, ScriptedResponse::text(200, std::string(64, '0') + "  other.tar.gz\n")); },
         [](const std::exception& e) {
             auto* error = dynamic_cast<const RuntimeArchiveError*>(&e);
             ASSERT_NE(error, nullptr) << e.what();
             EXPECT_EQ(error->kind(), RuntimeArchiveError::Kind::checksumMissing);
         }},
        {"archive 404",
         [&] { peer.on("GET", archivePath, ScriptedResponse::text(404, "Not Found")); },
         [&](const std::exception& e) {
             auto* error = dynamic_cast<const ScriptDependencyInstallerError*>(&e);
             ASSERT_NE(error, nullptr) << e.what();
             EXPECT_EQ(error->kind(), ScriptDependencyInstallerError::Kind::downloadFailed);
             EXPECT_EQ(std::string(error->what()), "Failed to download runtime: " + python.archiveURL);
         }},
        {"archive without an interpreter",
         [&] { serveRuntime(python, {ArchiveItem::file("python/README", "no interpreter here")}); },
         [](const std::exception& e) {
             // serveRuntime publishes a fresh digest for this archive, so the checksum step passes
             // and the error comes from the search for the interpreter.
             auto* error = dynamic_cast<const ScriptRunnerError*>(&e);
             ASSERT_NE(error, nullptr) << e.what();
             EXPECT_EQ(error->kind(), ScriptRunnerError::Kind::runtimeNotFound);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the good responses back before each case breaks its own part. The order matters,
        // since arrange must have the last word on the paths it changes.
        servePython(loggingInterpreter());
        c.arrange();
        try {
            makeInstaller().installPythonRuntime();
            // Records the failure without leaving the test, so the remaining cases are still
            // tried.
            ADD_FAILURE() << "installed";
        } catch (const std::exception& error) {
            c.check(error);
        }
        fs::path runtimeRoot = pythonVersionFolder().parent_path();
        EXPECT_FALSE(fs::exists(pythonVersionFolder()));
        EXPECT_TRUE(hiddenEntries(runtimeRoot, ".tmp-").empty());
        EXPECT_TRUE(hiddenEntries(runtimeRoot, ".download-").empty());
    }
}

TEST_F(ScriptDependencyInstallerTest, APinnedDigestIsUsedWithoutThePublishersList) {
    servePython(loggingInterpreter());
    // The digest can be pinned only after servePython has written the archive, and before
    // makeInstaller hands out the descriptor.
    python.archiveSHA256 = RuntimeArchive::sha256Hex(work / python.archiveFileName());
    makeInstaller().installPythonRuntime();
    for (const auto& request : peer.requests()) EXPECT_EQ(request.path.find("SHA256SUMS"), std::string::npos);
    EXPECT_TRUE(makeInstaller().status().pythonRuntimeInstalled);
}

TEST_F(ScriptDependencyInstallerTest, WithoutADependencyFileNothingIsNeededEvenWithoutARuntime) {
    auto installer = makeInstaller();
    EXPECT_EQ(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()), std::nullopt);
    // The target folder is created even though there is nothing to install.
    EXPECT_TRUE(fs::is_directory(pythonTarget()));
    try {
        // The direct call checks for the runtime before it looks for a dependency file, so it
        // throws here, while the "if needed" call above returned empty in the same state.
        installer.installPythonDependencies(kWorkflow, bundle());
        FAIL() << "installed without a runtime";
    } catch (const ScriptDependencyInstallerError& error) {
        EXPECT_EQ(error.kind(), ScriptDependencyInstallerError::Kind::runtimeNotInstalled);
        EXPECT_STREQ(error.what(), "Download the Vantrel-managed Python runtime first.");
    }
    installPythonRuntime();
    // The installer was created before the runtime existed and still finds it, so the runtime's
    // presence must not be cached.
    EXPECT_EQ(installer.installPythonDependencies(kWorkflow, bundle()),
              std::string(kWorkflow) + " has no scripts/requirements.txt; no Python workflow dependencies needed.");
}

TEST_F(ScriptDependencyInstallerTest, InstallsPythonDependenciesOncePerChangeOfTheFile) {
    installPythonRuntime();
    testing::writeFile(requirements(), "requests==2.32.3\n");
    // Both variables are set in the test's own process, from which a child would inherit them
    // unless the installer filters its environment.
    ScopedEnvironmentVariable secret("ANTHROPIC_API_KEY", "sk-test-not-for-children");
    ScopedEnvironmentVariable token("VANTREL_TEST_ACCESS_TOKEN", "tok");

    auto installer = makeInstaller();
    auto report = installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle());
    ASSERT_TRUE(report);
    fs::path executable = pythonVersionFolder() / "python" / "bin" / "python3";
    // The report ends with the installer's standard output, a blank line and its standard error,
    // so warnings are kept even when the install succeeds.
    EXPECT_EQ(lines(*report), (std::vector<std::string>{"Python workflow dependencies installed",
                                                        "workflow: " + std::string(kWorkflow),
                                                        "runtime: " + executable.string(),
                                                        "target: " + pythonTarget().string(), "",
                                                        "Successfully installed", "", "a warning"}));
    // Entry 0 of the log holds the arguments of the first run; entry 1 would be its working
    // folder.
    EXPECT_EQ(lines(testing::readFile(log))[0],
              "-m pip install -r " + requirements().string() + " --target " + pythonTarget().string() +
                  " --upgrade --disable-pip-version-check --no-input");
    std::string environment = testing::readFile(environmentLog);
    EXPECT_NE(environment.find("PIP_NO_INPUT=1\n"), std::string::npos);
    EXPECT_EQ(environment.find("sk-test-not-for-children"), std::string::npos) << "secrets must not reach pip";
    EXPECT_EQ(environment.find("VANTREL_TEST_ACCESS_TOKEN"), std::string::npos);
    // The marker holds the file's name, its size and its full content. "requests==2.32.3" has 16
    // characters and the newline makes 17 bytes.
    EXPECT_EQ(testing::readFile(marker(pythonTarget())),
              "source: requirements.txt\nbytes: 17\ncontent:\nrequests==2.32.3\n");

    // Current: neither this instance nor another one runs pip again.
    EXPECT_EQ(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()), std::nullopt);
    EXPECT_EQ(makeInstaller().installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()), std::nullopt);
    // The direct call is also skipped when the marker matches, but it answers with a report where
    // the "if needed" call returns empty.
    EXPECT_EQ(lines(makeInstaller().installPythonDependencies(kWorkflow, bundle())),
              (std::vector<std::string>{"Python workflow dependencies are up to date",
                                        "workflow: " + std::string(kWorkflow), "target: " + pythonTarget().string()}));
    EXPECT_EQ(logLines(), 2u);

    // One changed byte reinstalls from an emptied folder; changing it back reinstalls again.
    testing::writeFile(pythonTarget() / "stale-package.py", "old");
    testing::writeFile(requirements(), "requests==2.32.4\n");
    EXPECT_TRUE(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()));
    EXPECT_FALSE(fs::exists(pythonTarget() / "stale-package.py"));
    // The marker knows just the last installed content, so going back to an earlier version of the
    // file is a change like any other.
    testing::writeFile(requirements(), "requests==2.32.3\n");
    EXPECT_TRUE(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()));
    // Three runs with two log lines each: the first install, the change to 2.32.4 and the change
    // back.
    EXPECT_EQ(logLines(), 6u);
}

TEST_F(ScriptDependencyInstallerTest, RecordsAFileThatIsNotUTF8AsBase64) {
    installPythonRuntime();
    // The byte e9 opens a multi-byte sequence in UTF-8, and a newline cannot continue it, so the
    // text is not valid.
    testing::writeFile(requirements(), std::string("caf\xe9\n", 5));
    auto installer = makeInstaller();
    EXPECT_TRUE(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()));
    // The size counts the 5 raw bytes of the file and not the 8 characters of their Base64 form.
    EXPECT_EQ(testing::readFile(marker(pythonTarget())), "source: requirements.txt\nbytes: 5\ncontent:\nY2Fm6Qo=");
    // The encoded content must compare equal on the next call too, otherwise such a file would be
    // reinstalled every time.
    EXPECT_EQ(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()), std::nullopt);
}

TEST_F(ScriptDependencyInstallerTest, AFailedInstallReportsTheInstallersOutputAndWritesNoMarker) {
    // The interpreter says nothing on standard error when it fails.
    servePython("#!/bin/sh\nif [ -f '" + failFlag.string() + "' ]; then echo 'resolver said no'; exit 1; fi\n");
    makeInstaller().installPythonRuntime();
    testing::writeFile(requirements(), "missing-package\n");
    // The flag is written after the runtime is in place, so it affects the dependency install
    // alone.
    testing::writeFile(failFlag, "");
    try {
        makeInstaller().installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle());
        FAIL() << "installed";
    } catch (const ScriptDependencyInstallerError& error) {
        EXPECT_EQ(error.kind(), ScriptDependencyInstallerError::Kind::processFailed);
        // With standard error empty, the message falls back to standard output, unchanged and with
        // its newline.
        EXPECT_STREQ(error.what(), "resolver said no\n");
    }
    EXPECT_FALSE(fs::exists(marker(pythonTarget())));
    // Without the flag the script does nothing and exits with 0, which is enough to count as a
    // successful install. No marker was written before, so the call must run it again.
    fs::remove(failFlag);
    EXPECT_TRUE(makeInstaller().installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()))
        << "a failed install is retried";
}

TEST_F(ScriptDependencyInstallerTest, AnActiveInstalledVersionNeverFallsBackToTheBuiltInFile) {
    installPythonRuntime();
    testing::writeFile(requirements(), "requests\n");
    activeInstalled = work / "installed-bundle";
    // The active version exists but has no dependency file. That means nothing is needed, although
    // the built-in requirements.txt is there.
    fs::create_directories(*activeInstalled);
    auto installer = makeInstaller();
    EXPECT_EQ(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()), std::nullopt);
    testing::writeFile(*activeInstalled / "scripts" / "requirements.txt", "installed-only\n");
    EXPECT_TRUE(installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()));
    // The log shows the path given to pip, which proves that the file of the active version was
    // used.
    EXPECT_NE(testing::readFile(log).find((*activeInstalled / "scripts" / "requirements.txt").string()),
              std::string::npos);
}

TEST_F(ScriptDependencyInstallerTest, ByDefaultFindsTheActiveInstalledBundleInTheDataRoot) {
    installPythonRuntime();
    testing::writeFile(requirements(), "built-in\n");
    fs::path flowFolder = root.path() / "bundles" / kWorkflow;
    testing::writeFile(flowFolder / "2.0.0" / "flow.yaml", "flow: {}\n");
    testing::writeFile(flowFolder / "2.0.0" / "scripts" / "requirements.txt", "installed\n");
    // The record names version 2.0.0, and the folder of that name beside it holds the bundle to
    // use.
    WorkflowActivationRecord{kWorkflow, "2.0.0", "2026-12-01T10:00:00Z"}.write(flowFolder / "active.json");
    // The callback for the active version is left unset here, so the installer has to use its own
    // lookup in the data root.
    ScriptDependencyInstaller::Options options;
    options.descriptor = [this](ScriptRuntime runtime) { return runtime == ScriptRuntime::python ? python : node; };

    EXPECT_TRUE(ScriptDependencyInstaller(options).installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()));
    EXPECT_NE(testing::readFile(marker(pythonTarget())).find("content:\ninstalled\n"), std::string::npos);
}

TEST_F(ScriptDependencyInstallerTest, RefusesAWorkflowIdentifierThatIsNotOneFolderName) {
    auto installer = makeInstaller();
    // No runtime is installed, so a PathError also shows that the identifier is checked before the
    // runtime is looked for.
    for (std::string id : {"../escape", "a/b", "..", ""}) {
        EXPECT_THROW(installer.installDependenciesIfNeeded(id, ScriptRuntime::python, bundle()), PathError) << id;
        EXPECT_THROW(installer.installNodeDependencies(id, bundle()), PathError) << id;
    }
    // "../escape" below script-dependencies/python would end up here, one level above the folder
    // meant for Python workflows.
    EXPECT_FALSE(fs::exists(root.path() / "script-dependencies" / "escape"));
}

TEST_F(ScriptDependencyInstallerTest, InstallsNodeDependenciesWithNpmInTheTargetFolder) {
    serveNode();
    makeInstaller().installNodeRuntime();
    fs::path packageJSON = resources / "Workflows" / kWorkflow / "scripts" / "package.json";
    // The file is written to the bundle, not the target. The installer has to copy it over, as the
    // check near the end of the test shows.
    testing::writeFile(packageJSON, "{\"dependencies\":{}}\n");
    fs::path target = root.path() / "script-dependencies" / "node" / kWorkflow;

    auto report = makeInstaller().installDependenciesIfNeeded(kWorkflow, ScriptRuntime::node, bundle());

    ASSERT_TRUE(report);
    EXPECT_EQ(lines(*report)[0], "Node workflow dependencies installed");
    fs::path versionFolder = root.path() / "managed-runtimes" / "node" / node.version / "node-v24.14.1-linux-x64";
    auto logged = lines(testing::readFile(log));
    ASSERT_EQ(logged.size(), 2u);
    // Node is started with npm's script as its first argument, given by its real path in lib and
    // not by the link in bin.
    EXPECT_EQ(logged[0], (versionFolder / "lib/node_modules/npm/bin/npm-cli.js").string() + " install --prefix " +
                             target.string());
    EXPECT_EQ(logged[1], "cwd=" + target.string());
    EXPECT_EQ(testing::readFile(target / "package.json"), "{\"dependencies\":{}}\n");
    EXPECT_EQ(makeInstaller().installDependenciesIfNeeded(kWorkflow, ScriptRuntime::node, bundle()), std::nullopt);
}

TEST_F(ScriptDependencyInstallerTest, ConcurrentInstallsOfOneFolderRunTheInstallerOnce) {
    // The pause comes after the log lines and keeps the first run busy, so the second call very
    // likely arrives while it is still going on.
    servePython(loggingInterpreter("sleep 0.3\n"));
    makeInstaller().installPythonRuntime();
    testing::writeFile(requirements(), "requests\n");
    // Two separate installers, so a lock held inside one object would not be enough to keep them
    // apart.
    auto first = makeInstaller();
    auto second = makeInstaller();
    auto a = std::async(std::launch::async, [&] { return first.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle()); });
    auto b = std::async(std::launch::async, [&] { return second.installPythonDependencies(kWorkflow, bundle()); });
    // get waits for the task and rethrows what it threw, so an error in either call fails the
    // test.
    a.get();
    b.get();
    // Two lines are one run: whichever call comes second must look at the marker again after
    // waiting and find the folder current.
    EXPECT_EQ(logLines(), 2u) << "pip ran more than once";
    EXPECT_TRUE(fs::exists(marker(pythonTarget())));
}

TEST_F(ScriptDependencyInstallerTest, AStopRequestEndsTheInstallerAndLeavesTheFolderStale) {
    installPythonRuntime();
    testing::writeFile(requirements(), "requests\n");
    // Makes the script sleep for 30 s after it has written its log lines, which leaves time to
    // stop it midway.
    testing::writeFile(slowFlag, "");
    std::stop_source stop;
    auto installer = makeInstaller();
    const std::size_t before = logLines();
    auto pending = std::async(std::launch::async, [&] {
        return installer.installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle(), stop.get_token());
    });
    // Stopped while the installer runs, however long a busy machine takes to start it.
    EXPECT_TRUE(testing::pollUntil([&] { return logLines() > before; }));
    // The clock starts after the installer is known to be running, so a slow start does not count
    // towards the limit.
    auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    EXPECT_THROW(pending.get(), InstallCancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));  // not the installer's 30 s
    // Without a marker the folder does not pass for current, so a later call installs again.
    EXPECT_FALSE(fs::exists(marker(pythonTarget())));
}

// Real pip, offline, against a wheel written by hand into a local folder.
TEST_F(ScriptDependencyInstallerTest, RealPipInstallsALocalWheelIntoTheWorkflowFolder) {
    // A non-zero status means that the system's Python or its pip module cannot be run, and the
    // test is skipped instead of failing.
    if (std::system("/usr/bin/python3 -m pip --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no pip";
    // The managed interpreter is a thin wrapper that passes its arguments on unchanged, so the
    // installer's real command line reaches pip.
    servePython("#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n");
    makeInstaller().installPythonRuntime();

    fs::path wheels = work / "wheels";
    fs::create_directories(wheels);
    const std::string distInfo = "vantrel_sample-1.0.dist-info/";
    // A wheel is a zip archive whose dist-info folder describes the package. RECORD lists the
    // files with hash and size left blank.
    testing::writeArchive(wheels / "vantrel_sample-1.0-py3-none-any.whl",
                          {ArchiveItem::file("vantrel_sample/__init__.py", "VALUE = 42\n"),
                           ArchiveItem::file(distInfo + "METADATA",
                                             "Metadata-Version: 2.1\nName: vantrel-sample\nVersion: 1.0\n"),
                           ArchiveItem::file(distInfo + "WHEEL",
                                             "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n"),
                           ArchiveItem::file(distInfo + "RECORD",
                                             "vantrel_sample/__init__.py,,\n" + distInfo + "METADATA,,\n" + distInfo +
                                                 "WHEEL,,\n" + distInfo + "RECORD,,\n")},
                          testing::ArchiveKind::zip);
    testing::writeFile(requirements(), "vantrel-sample==1.0\n");
    // pip reads PIP_ variables as options: no package index, and the local folder as the source.
    // The test therefore also depends on the installer letting these variables through to the
    // child.
    ScopedEnvironmentVariable noIndex("PIP_NO_INDEX", "1");
    ScopedEnvironmentVariable findLinks("PIP_FIND_LINKS", wheels.string());

    auto report = makeInstaller().installDependenciesIfNeeded(kWorkflow, ScriptRuntime::python, bundle());

    ASSERT_TRUE(report);
    EXPECT_EQ(testing::readFile(pythonTarget() / "vantrel_sample" / "__init__.py"), "VALUE = 42\n");
    EXPECT_NE(report->find("vantrel-sample"), std::string::npos) << *report;
    EXPECT_TRUE(fs::exists(marker(pythonTarget())));
}

}  // namespace
}  // namespace vantrel
