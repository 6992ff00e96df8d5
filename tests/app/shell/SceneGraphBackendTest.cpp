#include <gtest/gtest.h>

#include <fstream>

#include <QByteArray>
#include <QtGlobal>

#include "app/shell/SceneGraphBackend.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

TEST(SceneGraphBackend, TheRasterRendererIsChosenOnlyWithoutADeviceAndWithoutTheUsersChoice) {
    struct Case {
        bool chosenByUser;
        bool hasGraphicsDevice;
        SceneGraphBackend backend;
    };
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
    EXPECT_FALSE(currentSceneGraphEnvironment(devices / "missing").hasGraphicsDevice);
    EXPECT_FALSE(currentSceneGraphEnvironment(devices.path()).hasGraphicsDevice);

    // A display node alone ("card0") is not one that a renderer opens.
    std::ofstream(devices / "card0").put('\0');
    EXPECT_FALSE(currentSceneGraphEnvironment(devices.path()).hasGraphicsDevice);

    std::ofstream(devices / "renderD128").put('\0');
    EXPECT_TRUE(currentSceneGraphEnvironment(devices.path()).hasGraphicsDevice);
}

// Sets or clears one environment variable for the lifetime of the object.
class ScopedVariable {
public:
    explicit ScopedVariable(const char* name)
        : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {}
    ~ScopedVariable() {
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    void set(const char* value) { qputenv(name_, value); }
    void clear() { qunsetenv(name_); }

private:
    const char* name_;
    bool wasSet_;
    QByteArray saved_;
};

TEST(SceneGraphBackend, EitherOfQtsOwnVariablesIsTheUsersChoice) {
    const testing::TempDir devices;
    ScopedVariable quickBackend("QT_QUICK_BACKEND");
    ScopedVariable rhiBackend("QSG_RHI_BACKEND");
    for (ScopedVariable* chosen : {&quickBackend, &rhiBackend}) {
        quickBackend.clear();
        rhiBackend.clear();
        EXPECT_FALSE(currentSceneGraphEnvironment(devices.path()).chosenByUser);
        chosen->set("opengl");
        EXPECT_TRUE(currentSceneGraphEnvironment(devices.path()).chosenByUser);
    }
}

}  // namespace
}  // namespace vantrel
