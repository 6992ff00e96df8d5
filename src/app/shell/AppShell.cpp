#include "app/shell/AppShell.h"

#include <iostream>
#include <stdexcept>

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include "app/design/BrandPainter.h"
#include "app/preview/PreviewHelperProcess.h"
#include "app/shell/DesktopServices.h"
#include "app/shell/KeyboardFocus.h"
#include "app/shell/QmlModule.h"
#include "app/shell/ShellStore.h"
#include "dashboard/store/DashboardStore.h"

namespace vantrel {

namespace {

const QUrl kMainQml(QStringLiteral("qrc:/Vantrel/Main.qml"));

// The shell of each engine. The singletons are looked up per engine, so that every shell of the
// process (tests start several) gives its own QML its own objects.
QHash<const QQmlEngine*, AppShell*>& engineShells() {
    static QHash<const QQmlEngine*, AppShell*> shells;
    return shells;
}

}  // namespace

AppShell::AppShell(ShellStore& store, std::unique_ptr<TrayIcon> trayIcon, Options options, QObject* parent)
    : AppShell(store, std::move(trayIcon), options, std::make_shared<SystemDesktopServices>(), parent) {}

AppShell::AppShell(ShellStore& store, std::unique_ptr<TrayIcon> trayIcon, Options options,
                   std::shared_ptr<DesktopServices> desktopServices, QObject* parent)
    : QObject(parent), store_(store), options_(options), desktopServices_(std::move(desktopServices)) {
    registerVantrelQmlModule();

    // Closing the main window hides it while the tray icon can bring it back, and quits otherwise
    // (see eventFilter); no window's closing ends the application by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setWindowIcon(BrandPainter::applicationIcon());

    tray_ = std::make_unique<TrayController>(
        store_, std::move(trayIcon),
        TrayController::Actions{[this] { showMainWindow(); }, [this] { quit(); }});

    connect(&store_, &ShellStore::bootstrapFinished, this, &AppShell::libraryLoadedChanged);

    // Owned here, never by the engine.
    QQmlEngine::setObjectOwnership(store_.qmlStore(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(desktopServices_.get(), QQmlEngine::CppOwnership);
    engineShells().insert(&engine_, this);

    engine_.addImportPath(QStringLiteral("qrc:/"));
    // Made before the window, so that it has seen every key press when a screen first asks it.
    engine_.singletonInstance<KeyboardFocus*>(qmlTypeId("Vantrel", 1, 0, "KeyboardFocus"));
    engine_.load(kMainQml);
    const auto roots = engine_.rootObjects();
    mainWindow_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!mainWindow_) throw std::runtime_error("The main window could not be loaded from " + kMainQml.toString().toStdString());
    mainWindow_->installEventFilter(this);
}

AppShell::~AppShell() { engineShells().remove(&engine_); }

AppShell* AppShell::forEngine(const QQmlEngine* engine) { return engineShells().value(engine); }

AppShell* AppShell::create(QQmlEngine* engine, QJSEngine*) { return forEngine(engine); }

bool AppShell::libraryLoaded() const { return store_.isBootstrapped(); }

void AppShell::start() {
    // The preview helper starts once the window has shown its first frame, so that it neither
    // slows the start nor makes the first preview wait for it.
    connect(mainWindow_, &QQuickWindow::frameSwapped, this, [this] { previewHelperOf(&engine_); },
            Qt::SingleShotConnection);
    if (!options_.autostart) {
        showMainWindow();
        return;
    }
    const auto decide = [this] {
        if (store_.openWindowOnLaunch() || !tray_->iconShows()) showMainWindow();
    };
    if (store_.isBootstrapped()) decide();
    else connect(&store_, &ShellStore::bootstrapFinished, this, decide, Qt::SingleShotConnection);
}

QQuickWindow* AppShell::childWindow(const char* objectName, const char* file, bool make) {
    if (auto* window = mainWindow_->findChild<QQuickWindow*>(QLatin1String(objectName))) return window;
    if (!make) return nullptr;

    const QUrl source(QStringLiteral("qrc:/Vantrel/") + QLatin1String(file));
    QQmlComponent component(&engine_, source);
    QObject* object = component.beginCreate(engine_.rootContext());
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        delete object;
        std::cerr << "Vantrel: the window " << objectName << " could not be made from " << source.toString().toStdString()
                  << ": " << component.errorString().toStdString() << std::endl;
        return nullptr;
    }
    // As if declared inside the main window: owned by it, found as its child and transient for it
    // (QObject's parent: QWindow's would embed it in the main window).
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    window->QObject::setParent(mainWindow_);
    window->setTransientParent(mainWindow_);
    component.completeCreate();
    return window;
}

QQuickWindow* AppShell::settingsWindow() { return childWindow("settingsWindow", "SettingsWindow.qml", true); }
QQuickWindow* AppShell::aboutDialog() { return childWindow("aboutDialog", "AboutDialog.qml", true); }

void AppShell::bringForward(QQuickWindow* window) {
    if (!window) return;
    if (window->windowState() & Qt::WindowMinimized) window->showNormal();
    else window->show();
    window->raise();
    window->requestActivate();
}

void AppShell::showMainWindow() { bringForward(mainWindow_); }
void AppShell::openSettingsWindow() { bringForward(settingsWindow()); }
void AppShell::openAboutDialog() { bringForward(aboutDialog()); }

void AppShell::quit() {
    for (QQuickWindow* window : {childWindow("settingsWindow", "", false), childWindow("aboutDialog", "", false), mainWindow_}) {
        if (window) window->hide();
    }
    emit quitRequested();
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    // The window hides itself on close; only without an icon to bring it back does closing quit.
    if (watched == mainWindow_ && event->type() == QEvent::Close && !tray_->iconShows()) quit();
    return QObject::eventFilter(watched, event);
}

}  // namespace vantrel
