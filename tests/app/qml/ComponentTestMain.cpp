// The program that runs the QML component tests (tests/app/qml/tst_*.qml) with Qt Quick Test: each
// test file gets the Vantrel module, the application's fonts, `screenshotFolder`, where
// `grabImage(item).save(screenshotFolder + "/<name>.png")` leaves a picture for CI, and
// `stateTimeout`, the time-out every tryCompare and tryVerify passes.
#include <dlfcn.h>

#include <iostream>

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "app/design/QuarixFonts.h"
#include "app/shell/QmlModule.h"
#include "main/StateTimeout.h"

namespace {

// Under Xvfb, Mesa draws with its software driver, which it unloads when the last GL context goes;
// kept loaded, its memory stays reachable and LeakSanitizer reports only real leaks.
void keepSoftwareGlDriverLoaded() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
        if (dlopen(path, RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL)) return;
    }
}

class ComponentTestSetup : public QObject {
    Q_OBJECT

public:
    ComponentTestSetup() { keepSoftwareGlDriverLoaded(); }

public slots:
    void applicationAvailable() {
        vantrel::registerQuarixFonts({QStringLiteral(":/vantrel/fonts")}, std::cout);
        vantrel::registerVantrelQmlModule();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"),
                                                  QStringLiteral(VANTREL_SCREENSHOT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("stateTimeout"), vantrel::testing::kStateTimeoutMs);
    }
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(vantrel_components, ComponentTestSetup)

#include "ComponentTestMain.moc"
