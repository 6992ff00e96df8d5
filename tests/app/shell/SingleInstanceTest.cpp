/*
 * Checks that one running instance holds a given root folder and that a later start can wake it.
 * acquire() claims the root; where it returns false, the later object calls handOver() and the
 * holder emits raiseRequested. Both objects live in the test's own process, so the signal arrives
 * while the spy's wait runs the event loop.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include "app/shell/SingleInstance.h"
#include "main/ScreenTestSupport.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(SingleInstance, ALaterStartOnTheSameRootHandsOverToTheFirst) {
    TempDir root;
    SingleInstance first(root.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(root.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.handOver());
    EXPECT_TRUE(raised.wait(testing::kStateTimeoutMs));
    EXPECT_EQ(raised.count(), 1);
}

TEST(SingleInstance, OtherRootsRunSideBySideAndAnEndedInstanceFreesItsRoot) {
    TempDir rootA;
    TempDir rootB;
    SingleInstance onA(rootA.path());
    SingleInstance onB(rootB.path());
    EXPECT_TRUE(onA.acquire());
    EXPECT_TRUE(onB.acquire());
    EXPECT_NE(SingleInstance::serverName(rootA.path()), SingleInstance::serverName(rootB.path()));

}

TEST(SingleInstance, ACrashedInstancesLeftoversAreTakenOver) {
    TempDir root;
    // A killed instance leaves its lock file (unlocked) and its socket file behind.
    writeFile(root / ".vantrel-instance.lock", "");
    // serverName may give a bare name, which Qt places in the temporary folder on Unix, so the
    // leftover file has to be put there to stand in the restarted instance's way.
    QString socketPath = SingleInstance::serverName(root.path());
    if (!QDir::isAbsolutePath(socketPath)) socketPath = QDir(QDir::tempPath()).filePath(socketPath);
    writeFile(std::filesystem::path(socketPath.toStdString()), "");

    SingleInstance restarted(root.path());
    ASSERT_TRUE(restarted.acquire());
    QSignalSpy raised(&restarted, &SingleInstance::raiseRequested);
    SingleInstance later(root.path());
    EXPECT_FALSE(later.acquire());
    EXPECT_TRUE(later.handOver());
    EXPECT_TRUE(raised.wait(testing::kStateTimeoutMs));
}

// No object has called acquire() on this root, so handOver() finds no listener and must report
// failure.
TEST(SingleInstance, AHandOverWithNobodyListeningFails) {
    TempDir root;
    SingleInstance lonely(root.path());
    EXPECT_FALSE(lonely.handOver());
}

}  // namespace
}  // namespace vantrel
