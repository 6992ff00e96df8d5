/*
 * Checks what a store reports while a managed Python or Node runtime is installed: the busy flag
 * and first log line that appear with the call, then the outcome once the fixture has settled.
 * RuntimeFixture points both download addresses at a fake peer and gives the store an installer
 * that uses them. The archive has to be served before an install begins, and the store reads which
 * runtimes are present when it is made.
 */
#include <string>

#include <QtTest/QtTest>

#include "StoreFixture.h"
#include "environment/RuntimeArchive.h"
#include "environment/TestArchives.h"

using namespace vantrel;
using vantrel::testing::ArchiveItem;
using vantrel::testing::ScriptedResponse;
using vantrel::testing::StoreFixture;

namespace {

// The store over an installer whose runtime downloads come from the fake peer.
class RuntimeFixture : public StoreFixture {
public:
    // The descriptors already hold the catalog's values when this body runs, so only the address
    // changes; file name and version stay those of the catalog.
    RuntimeFixture() {
        python.archiveURL = environment.peer.url("/python/" + python.archiveFileName());
        node.archiveURL = environment.peer.url("/node/" + node.archiveFileName());
        // The lambda keeps a pointer to this fixture, so the fixture must stay in place for as
        // long as the services are in use.
        adjust = [this](DashboardServices& services) { services.scriptDependencyInstaller = installer(); };
    }

    // Every call builds a new installer. Two of them share no state in memory, so what one has
    // installed is known to the other only from disk. The descriptor callback reads this fixture's
    // members, so an installer must not outlive it.
    std::shared_ptr<ScriptDependencyInstaller> installer() {
        ScriptDependencyInstaller::Options options;
        options.descriptor = [this](ScriptRuntime runtime) { return runtime == ScriptRuntime::python ? python : node; };
        return std::make_shared<ScriptDependencyInstaller>(options);
    }

    // Serves the runtime's archive with the publisher's checksum list beside it.
    void serve(const ManagedRuntimeDescriptor& descriptor, const std::vector<ArchiveItem>& items) {
        const auto archive = work / descriptor.archiveFileName();
        testing::writeArchive(archive, items);
        // The peer is scripted by path, so its base address is cut off the front, leaving for
        // example "/python/" and the file name.
        const std::string path = descriptor.archiveURL.substr(environment.peer.baseURL().size());
        environment.peer.on("GET", path, ScriptedResponse::bytes(200, testing::readFile(archive)));
        const std::string list = descriptor.runtime == ScriptRuntime::python ? "SHA256SUMS" : "SHASUMS256.txt";
        // A line of the list is the hash, two spaces and the file name. The hash is taken from the
        // very file being served, so the two agree.
        environment.peer.on("GET", RuntimeArchive::parentURL(path) + "/" + list,
                            ScriptedResponse::text(200, RuntimeArchive::sha256Hex(archive) + "  " +
                                                            descriptor.archiveFileName() + "\n"));
    }
    void servePython() {
        serve(python, {ArchiveItem::file("python/bin/python3", "#!/bin/sh\n", 0755),
                       ArchiveItem::file("python/bin/pip3", "#!/bin/sh\n", 0755)});
    }
    void serveNode() {
        // The top folder has this fixed name whatever architecture the tests run on.
        const std::string folder = "node-v24-linux-x64/";
        serve(node, {ArchiveItem::file(folder + "bin/node", "#!/bin/sh\n", 0755),
                     ArchiveItem::file(folder + "lib/node_modules/npm/bin/npm-cli.js", "// npm\n")});
    }

    testing::TempDir work;
    ManagedRuntimeDescriptor python =
        ManagedRuntimeCatalog::descriptor(ScriptRuntime::python, currentManagedRuntimeArchitecture);
    ManagedRuntimeDescriptor node = ManagedRuntimeCatalog::descriptor(ScriptRuntime::node, currentManagedRuntimeArchitecture);
};

}  // namespace

class DashboardStoreRuntimesTest : public QObject {
    Q_OBJECT

private slots:
    void anInstallShowsItsProgressThenTheReportAndTheFreshStatus() {
        RuntimeFixture fixture;
        fixture.serveNode();
        DashboardStore& store = fixture.makeStore();
        QVERIFY(!store.scriptDependencyState().nodeRuntimeInstalled);

        store.installNodeRuntime();
        // Read before settle(), so the flag and the log line must be set inside the call, and only
        // for the runtime asked for.
        QVERIFY(store.scriptDependencyState().isInstallingNodeRuntime);
        QVERIFY(!store.scriptDependencyState().isInstallingPythonRuntime);
        QCOMPARE(store.scriptDependencyState().lastActionLog, std::string("Downloading Vantrel Node runtime…"));
        fixture.settle();

        const ScriptDependencyState& state = store.scriptDependencyState();
        QVERIFY(state.nodeRuntimeInstalled);
        QVERIFY(!state.pythonRuntimeInstalled);
        QVERIFY(!state.isInstallingNodeRuntime);
        QVERIFY(state.lastActionLog.starts_with("Vantrel Node.js runtime installed\nversion: " + fixture.node.version));
        QVERIFY(!store.lastErrorMessage());
    }

    void anInstalledRuntimeIsReportedAsSuchWithoutADownload() {
        RuntimeFixture fixture;
        fixture.servePython();
        // Installed through a separate installer before the store exists, so the store has to find
        // the runtime when it is made.
        fixture.installer()->installPythonRuntime();
        DashboardStore& store = fixture.makeStore();
        QVERIFY(store.scriptDependencyState().pythonRuntimeInstalled);
        // Counted after that first install, so an equal number at the end means the store's own
        // install asked the peer for nothing.
        const auto requests = fixture.environment.peer.requestCount();

        store.installPythonRuntime();
        // The log speaks of downloading at first even here; that the runtime is already present
        // comes out only when the installer has run.
        QCOMPARE(store.scriptDependencyState().lastActionLog, std::string("Downloading Vantrel Python runtime…"));
        QVERIFY(store.scriptDependencyState().isInstallingPythonRuntime);
        fixture.settle();

        QVERIFY(store.scriptDependencyState().lastActionLog.starts_with("Vantrel-managed CPython runtime already installed"));
        QVERIFY(!store.scriptDependencyState().isInstallingPythonRuntime);
        QCOMPARE(fixture.environment.peer.requestCount(), requests);
    }

    void aFailureGoesToTheLogAndTheBannerAndKeepsTheRuntimeFields() {
        RuntimeFixture fixture;
        fixture.servePython();
        // Scripted after servePython() for the same path, so the 404 takes the place of the
        // archive while the checksum list is still served.
        fixture.environment.peer.on("GET", "/python/" + fixture.python.archiveFileName(),
                                    ScriptedResponse::text(404, "gone"));
        DashboardStore& store = fixture.makeStore();
        // This has to be a copy: a reference would follow the store's state and compare it with
        // itself below.
        const ScriptDependencyState before = store.scriptDependencyState();

        store.installPythonRuntime();
        fixture.settle();

        const ScriptDependencyState& state = store.scriptDependencyState();
        QVERIFY2(state.lastActionLog.starts_with("Failed to download runtime: "), state.lastActionLog.c_str());
        // The banner carries the same text as the log, not a shorter version of its own.
        QCOMPARE(store.lastErrorMessage(), std::optional<std::string>(state.lastActionLog));
        QVERIFY(!state.isInstallingPythonRuntime);
        QCOMPARE(state.pythonRuntimeInstalled, before.pythonRuntimeInstalled);
        QCOMPARE(state.pythonRuntimeVersion, before.pythonRuntimeVersion);
        QCOMPARE(state.nodeRuntimeInstalled, before.nodeRuntimeInstalled);
    }
};

QTEST_GUILESS_MAIN(DashboardStoreRuntimesTest)
#include "DashboardStoreRuntimesTest.moc"
