/*
 * Checks which Python and Node releases are pinned for Linux and how an installed copy is found on
 * disk. The catalogue tests compare fixed descriptors. The locator tests build folder trees under
 * a temporary data root and ask for the interpreter or package manager. The locator takes no root
 * argument, so each of those tests creates its ScopedDataRoot before the first lookup. Nothing
 * found is ever started, so small placeholder files are enough.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/base/AppSupportPaths.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "core/scripts/ScriptRunnerError.h"
#include "support/TempDir.h"

using namespace vantrel;
namespace vt = vantrel::testing;
namespace fs = std::filesystem;

namespace {

// Gives the owner execute permission, which the interpreter search requires. The content doesn't
// matter because it isn't run.
void executable(const fs::path& path) {
    vt::writeFile(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

TEST(ManagedRuntimeCatalog, PinsTheLinuxReleases) {
    auto python = ManagedRuntimeCatalog::descriptor(ScriptRuntime::python, ManagedRuntimeArchitecture::arm64);
    EXPECT_EQ(python.displayName, "CPython");
    EXPECT_EQ(python.version, "3.10.20+20260414");
    // The release folder in the address is the part of the version after the "+", and the file
    // name repeats the full version. Here arm64 is spelled "aarch64".
    EXPECT_EQ(python.archiveURL,
              "https://github.com/astral-sh/python-build-standalone/releases/download/20260414/"
              "cpython-3.10.20+20260414-aarch64-unknown-linux-gnu-install_only.tar.gz");
    // The order is a preference: at equal depth, python3 is chosen over python.
    EXPECT_EQ(python.executableSuffixes, (std::vector<std::string>{"bin/python3", "bin/python"}));
    EXPECT_EQ(python.packageManagerSuffixes, (std::vector<std::string>{"bin/pip3", "bin/pip"}));
    EXPECT_EQ(ManagedRuntimeCatalog::descriptor(ScriptRuntime::python, ManagedRuntimeArchitecture::x86_64).archiveFileName(),
              "cpython-3.10.20+20260414-x86_64-unknown-linux-gnu-install_only.tar.gz");

    auto node = ManagedRuntimeCatalog::descriptor(ScriptRuntime::node, ManagedRuntimeArchitecture::x86_64);
    EXPECT_EQ(node.displayName, "Node.js");
    EXPECT_EQ(node.version, "24.14.1");
    // Node spells things differently: the version gains a "v", and x86_64 becomes "x64", while
    // arm64 stays as it is.
    EXPECT_EQ(node.archiveURL, "https://nodejs.org/dist/v24.14.1/node-v24.14.1-linux-x64.tar.gz");
    EXPECT_EQ(ManagedRuntimeCatalog::descriptor(ScriptRuntime::node, ManagedRuntimeArchitecture::arm64).archiveFileName(),
              "node-v24.14.1-linux-arm64.tar.gz");
    EXPECT_EQ(node.executableSuffixes, (std::vector<std::string>{"bin/node"}));
    // Names npm's JavaScript entry file, which has to be run with Node, unlike pip's executables.
    EXPECT_EQ(node.packageManagerSuffixes, (std::vector<std::string>{"lib/node_modules/npm/bin/npm-cli.js"}));

    EXPECT_EQ(managedRuntimeArchitectureFromText("arm64"), ManagedRuntimeArchitecture::arm64);
    EXPECT_EQ(managedRuntimeArchitectureFromText("x86_64"), ManagedRuntimeArchitecture::x86_64);
    // Matching is exact: neither a common alias nor a different case is accepted.
    EXPECT_EQ(managedRuntimeArchitectureFromText("amd64"), std::nullopt);
    EXPECT_EQ(managedRuntimeArchitectureFromText("ARM64"), std::nullopt);
}

TEST(ManagedRuntimeLocator, MissingOrEmptyVersionFolderIsRuntimeNotFound) {
    vt::ScopedDataRoot root;
    // The yes-or-no question answers false for a missing runtime, where asking for the path
    // throws.
    EXPECT_FALSE(ManagedRuntimeLocator::isRuntimeInstalled(ScriptRuntime::python));
    try {
        ManagedRuntimeLocator::runtimeExecutableURL(ScriptRuntime::python);
        FAIL();
    } catch (const ScriptRunnerError& error) {
        EXPECT_EQ(error, ScriptRunnerError::runtimeNotFound(ScriptRuntime::python));
    }
    // The test never made this folder, so a lookup creates the runtime's parent folder even when
    // it finds nothing.
    EXPECT_TRUE(fs::is_directory(root.path() / "managed-runtimes/python"));

    auto node = ManagedRuntimeLocator::descriptor(ScriptRuntime::node, currentManagedRuntimeArchitecture);
    EXPECT_EQ(ManagedRuntimeLocator::runtimeDirectory(node), root.path() / "managed-runtimes/node/24.14.1");
    // An existing version folder isn't proof of an installation; it must contain a matching
    // executable.
    fs::create_directories(ManagedRuntimeLocator::runtimeDirectory(node));
    EXPECT_FALSE(ManagedRuntimeLocator::isRuntimeInstalled(ScriptRuntime::node));
}

// The tree grows from step to step, so each new file competes with those already there.
TEST(ManagedRuntimeLocator, PrefersTheShallowestExecutableWholeComponentMatch) {
    vt::ScopedDataRoot root;
    fs::path version = root.path() / "managed-runtimes/python/3.10.20+20260414";
    executable(version / "a/b/c/bin/python3");
    EXPECT_EQ(ManagedRuntimeLocator::runtimeExecutableURL(ScriptRuntime::python), version / "a/b/c/bin/python3");

    // Depth is compared before suffix order: one folder above bin beats three, although "python"
    // is the second choice and "z" sorts after "a".
    executable(version / "z/bin/python");  // shallower wins, whatever its name sorts as
    EXPECT_EQ(ManagedRuntimeLocator::runtimeExecutableURL(ScriptRuntime::python), version / "z/bin/python");

    executable(version / "m/bin/python3");  // same depth: the preferred suffix wins
    EXPECT_EQ(ManagedRuntimeLocator::runtimeExecutableURL(ScriptRuntime::python), version / "m/bin/python3");

    executable(version / ".hidden/bin/python3");  // hidden folders are never searched
    // This would be the shallowest match of all, but without execute permission it is passed over.
    vt::writeFile(version / "bin/python3", "not executable");
    // As plain text the path does end in "bin/python", which is why suffixes have to be compared
    // by whole path components.
    executable(version / "tools/sbin/python");  // "sbin" is not "bin"
    EXPECT_EQ(ManagedRuntimeLocator::runtimeExecutableURL(ScriptRuntime::python), version / "m/bin/python3");
}

TEST(ManagedRuntimeLocator, AcceptsLinksToExecutablesAndFindsPackageManagers) {
    vt::ScopedDataRoot root;
    fs::path node = root.path() / "managed-runtimes/node/24.14.1";
    fs::create_directories(node / "dist/bin");
    // The target decides whether the link counts as executable, but the path returned is the
    // link's own.
    fs::create_symlink("/bin/sh", node / "dist/bin/node");
    fs::create_directories(node / "broken/bin");
    // A link that leads nowhere sits at the same depth as the good one and must be skipped without
    // an error.
    fs::create_symlink(node / "nowhere", node / "broken/bin/node");
    EXPECT_EQ(ManagedRuntimeLocator::runtimeExecutableURL(ScriptRuntime::node), node / "dist/bin/node");
    EXPECT_TRUE(ManagedRuntimeLocator::isRuntimeInstalled(ScriptRuntime::node));

    // Written without execute permission and still found, since the file is input for Node and not
    // a program.
    vt::writeFile(node / "dist/lib/node_modules/npm/bin/npm-cli.js", "// npm");
    EXPECT_EQ(ManagedRuntimeLocator::packageManagerURL(ScriptRuntime::node),
              node / "dist/lib/node_modules/npm/bin/npm-cli.js");

    fs::path python = root.path() / "managed-runtimes/python/3.10.20+20260414";
    // With no pip3 present the search falls back to the second suffix. There is no interpreter in
    // this tree, so the package manager is found independently of it.
    executable(python / "python/bin/pip");
    EXPECT_EQ(ManagedRuntimeLocator::packageManagerURL(ScriptRuntime::python), python / "python/bin/pip");
}
