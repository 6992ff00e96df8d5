// Runs with QT_SCALE_FACTOR=2 (set by the test's environment).
#include <gtest/gtest.h>

#include <memory>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "main/ScreenTestSupport.h"
#include "support/DashboardTestServices.h"

namespace vantrel {
namespace {

TEST(ScaleFactor, AtTwiceTheScaleTheMainWindowGrabDoubles) {
    // Qt takes the factor from the environment when the application starts, so setting it here
    // would come too late. Without it the sizes below cannot hold, and the test stops at once.
    ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), "2");
    testing::DashboardTestEnvironment environment;
    environment.useApplicationResources();
    testing::registerApplicationFonts();
    DashboardShellStore store(environment.services());
    AppShell shell(store, std::make_unique<testing::FakeTrayIcon>(), AppShell::Options{});
    ASSERT_TRUE(testing::waitUntil([&] { return store.isBootstrapped(); }));
    shell.start();

    QQuickWindow* window = shell.mainWindow();
    const QImage grab = testing::saveScreenshot(window, "shell-main-window-2x");
    // The window's size stays in device-independent pixels while the grab is in device pixels:
    // 1280 by 820 at a ratio of 2 gives 2560 by 1640.
    EXPECT_EQ(window->size(), QSize(1280, 820));
    EXPECT_EQ(window->devicePixelRatio(), 2.0);
    EXPECT_EQ(grab.size(), QSize(2560, 1640));
    EXPECT_FALSE(testing::isBlank(grab));

    // The mark is drawn at the doubled resolution: its 72-point square holds ink and signal pixels.
    QQuickItem* mark = testing::findItem(window, "homeMark");
    ASSERT_NE(mark, nullptr);
    const QRectF area = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
    // The mark's box is in scene coordinates, so both its corner and its size are doubled to find
    // it in the grab: 72 points become 144 pixels.
    const QImage markPixels = grab.copy(QRectF(area.topLeft() * 2, area.size() * 2).toRect());
    EXPECT_EQ(markPixels.size(), QSize(144, 144));
    EXPECT_FALSE(testing::isBlank(markPixels));
}

}  // namespace
}  // namespace vantrel
