// The main of every app test program: a QApplication (the tray needs widgets) around GoogleTest.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QQuickStyle>

namespace {

// Under Xvfb, Mesa draws with its software driver, which it unloads when the last GL context goes.
// Memory the driver still held then looks leaked to LeakSanitizer, with stacks it cannot name. Kept
// loaded for the whole run, the driver's memory stays reachable and real leaks stand out.
void keepSoftwareGlDriverLoaded() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
        if (dlopen(path, RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL)) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    keepSoftwareGlDriverLoaded();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral("0.0.0-test"));
    return RUN_ALL_TESTS();
}
