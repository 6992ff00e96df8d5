/*
 * Starts the desktop application and turns the outcome into an exit status. Process-wide settings
 * come first, then the command line is parsed, the data root is claimed, and the store and the
 * shell are built as locals before the event loop runs. The shell is declared after the store it
 * is built on, so it is destroyed first. Exceptions thrown while either is built end the start
 * with a message and status 1.
 */
#include "app/shell/VantrelApplication.h"

#include <sys/prctl.h>

#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include <QApplication>
#include <QQuickStyle>

#include "app/design/QuarixFonts.h"
#include "app/shell/AppShell.h"
#include "app/shell/DashboardShellStore.h"
#include "app/shell/RunInputFileDialog.h"
#include "app/shell/SceneGraphBackend.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StartupProbe.h"
#include "core/base/AppSupportPaths.h"
#include "dashboard/store/DashboardStoreServices.h"

namespace vantrel {

LaunchOptions parseLaunchOptions(const QStringList& arguments) {
    LaunchOptions options;
    // Starts at 1 because the first argument is the program's name. Arguments that match nothing
    // are ignored.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--autostart")) options.autostart = true;
    }
    return options;
}

namespace {

// The shell's lifetime: one instance per data root, the store and the window, until quit.
int runShell(const LaunchOptions& options, StartupProbe::Clock::time_point started) {
    std::filesystem::path dataRoot;
    try {
        dataRoot = AppSupportPaths::appSupportDirectory();
    } catch (const std::exception& error) {
        std::cerr << "Vantrel: cannot use the data folder: " << error.what() << std::endl;
        return 1;
    }
    SingleInstance instance(dataRoot);
    if (!instance.acquire()) {
        // A login start finds the user's own start already running: nothing to bring forward.
        if (!options.autostart && !instance.handOver())
            std::cerr << "Vantrel is already running on " << dataRoot << std::endl;
        // Finding another instance counts as success: the status is 0 whether or not the hand-over
        // worked.
        return 0;
    }

    auto probe = StartupProbe::fromEnvironment(started);
    registerQuarixFonts();
    if (probe) probe->mark(QStringLiteral("fontsRegistered"));

    try {
        DashboardServices services = DashboardServices::production();
        services.runInputFilePicker = std::make_shared<RunInputFileDialog>();
        DashboardShellStore store(std::move(services));
        if (probe) probe->mark(QStringLiteral("storeConstructed"));
        AppShell shell(store, std::make_unique<SystemTrayIcon>(), AppShell::Options{options.autostart});
        if (probe) probe->mark(QStringLiteral("qmlLoaded"));

        QObject::connect(&instance, &SingleInstance::raiseRequested, &shell, &AppShell::showMainWindow);
        // Queued, so that a quit requested inside start() is carried out once exec() is running;
        // Qt ignores a quit() made before the event loop starts.
        QObject::connect(&shell, &AppShell::quitRequested, QCoreApplication::instance(), &QApplication::quit, Qt::QueuedConnection);
        if (probe) {
            probe->watch(shell.mainWindow());
            QObject::connect(probe.get(), &StartupProbe::finished, QCoreApplication::instance(),
                             [](bool saved) { QApplication::exit(saved ? 0 : 1); }, Qt::QueuedConnection);
        }
        shell.start();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::cerr << "Vantrel could not start: " << error.what() << std::endl;
        return 1;
    }
}

}  // namespace

int runVantrel(int argc, char** argv) {
    // Taken ahead of all other setup, so that the start time given to the probe also covers the
    // construction of QApplication.
    const auto started = StartupProbe::Clock::now();
    ::prctl(PR_SET_NAME, "Vantrel", 0, 0, 0);

    applySceneGraphBackend();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    // Qt Quick Controls accepts a style only before QML that imports it is loaded, so this must
    // stay ahead of the shell.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const LaunchOptions options = parseLaunchOptions(QApplication::arguments());

    return runShell(options, started);
}

}  // namespace vantrel

