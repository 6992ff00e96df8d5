/*
 * Checks the choice between the software renderer and the platform's default in two halves. A pure
 * function maps two facts, whether the user chose a renderer and whether a graphics device exists,
 * to a backend; another function gathers those facts from the environment variables and a device
 * directory. The directory is passed in, so a temporary one stands in for the real devices and the
 * results don't depend on the machine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/shell/SceneGraphBackend.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

TEST(SceneGraphBackend, TheRasterRendererIsChosenOnlyWithoutADeviceAndWithoutTheUsersChoice) {
    struct Case {
        bool chosenByUser;
        bool hasGraphicsDevice;
        SceneGraphBackend backend;
    };
    // All four combinations are listed; a user's choice wins even where no device exists.
    const Case cases[] = {
        {false, false, SceneGraphBackend::software},
        {false, true, SceneGraphBackend::platformDefault},
        {true, false, SceneGraphBackend::platformDefault},
        {true, true, SceneGraphBackend::platformDefault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseSceneGraphBackend({c.chosenByUser, c.hasGraphicsDevice}), c.backend)
            << c.chosenByUser << c.hasGraphicsDevice;
    }
}

TEST(SceneGraphBackend, OnlyARenderNodeCountsAsAGraphicsDevice) {
    const testing::TempDir devices;
    // A directory that doesn't exist is read as having no device, not as an error.
    EXPECT_FALSE(currentSceneGraphEnvironment(devices / "missing").hasGraphicsDevice);
    EXPECT_FALSE(currentSceneGraphEnvironment(devices.path()).hasGraphicsDevice);

    // A display node alone ("card0") is not one that a renderer opens.
    std::ofstream(devices / "card0").put('\0');
    EXPECT_FALSE(currentSceneGraphEnvironment(devices.path()).hasGraphicsDevice);

    // This is an ordinary file, so it is found by its name and not by being a real device node.
    // The temporary stream closes at the end of the statement, before the directory is read.
    std::ofstream(devices / "renderD128").put('\0');
    EXPECT_TRUE(currentSceneGraphEnvironment(devices.path()).hasGraphicsDevice);
}

TEST(SceneGraphBackend, EitherOfQtsOwnVariablesIsTheUsersChoice) {
    const testing::TempDir devices;
    for (const char* chosen : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        // Both variables are cleared first, so a value set where the tests run can't make the
        // check before the choice fail.
        const testing::ScopedEnvironmentVariable noQuickBackend("QT_QUICK_BACKEND", std::nullopt);
        const testing::ScopedEnvironmentVariable noRhiBackend("QSG_RHI_BACKEND", std::nullopt);
        EXPECT_FALSE(currentSceneGraphEnvironment(devices.path()).chosenByUser) << chosen;
        const testing::ScopedEnvironmentVariable choice(chosen, "opengl");
        EXPECT_TRUE(currentSceneGraphEnvironment(devices.path()).chosenByUser) << chosen;
    }
}

}  // namespace
}  // namespace vantrel
