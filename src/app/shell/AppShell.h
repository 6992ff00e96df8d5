#pragma once

#include <memory>

#include <QObject>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlregistration.h>

#include "app/shell/TrayController.h"

class QJSEngine;
class QQuickWindow;

namespace vantrel {

class DesktopServices;
class ShellStore;
class TrayIcon;

// The running application's windows: the main window (the root view), the settings window and the
// About dialog, all from the QML module, with the notification-area item beside them. It takes the
// one store from its owner and gives it to QML as the singleton `Store`; itself it is `Shell`.
class AppShell : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON
    // False until the store's first load ends: the pages show no counts or empty states before it.
    Q_PROPERTY(bool libraryLoaded READ libraryLoaded NOTIFY libraryLoadedChanged)

public:
    struct Options {
        // Started by the login autostart entry: the main window waits for the settings, and stays
        // hidden when they say not to open it and the notification-area icon shows.
        bool autostart = false;
    };

    AppShell(ShellStore& store, std::unique_ptr<TrayIcon> trayIcon, Options options, QObject* parent = nullptr);
    // With the dialogs and file browser the screens use (QML's `DesktopServices`) given; the other
    // constructor uses the system's.
    AppShell(ShellStore& store, std::unique_ptr<TrayIcon> trayIcon, Options options,
             std::shared_ptr<DesktopServices> desktopServices, QObject* parent = nullptr);
    ~AppShell() override;

    // The shell whose engine `engine` is; null for an engine no shell owns.
    static AppShell* forEngine(const QQmlEngine* engine);
    // QML's `Shell`: the shell of the engine that asks.
    static AppShell* create(QQmlEngine* engine, QJSEngine*);

    // Shows the main window, or for an autostart decides once the settings are in.
    void start();

    QQmlApplicationEngine& engine() { return engine_; }
    QQuickWindow* mainWindow() const { return mainWindow_; }
    // Made on first use: a start shows the main window without building them.
    QQuickWindow* settingsWindow();
    QQuickWindow* aboutDialog();
    TrayController& tray() { return *tray_; }
    ShellStore& store() { return store_; }
    DesktopServices& desktopServices() { return *desktopServices_; }
    bool libraryLoaded() const;

    // Brings the main window forward (shown, raised, active).
    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void openSettingsWindow();
    Q_INVOKABLE void openAboutDialog();
    Q_INVOKABLE void quit();

signals:
    // The user asked to end the application; its owner quits the event loop.
    void quitRequested();
    void libraryLoadedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window `objectName` of the main window, made from `file` of the QML module if it is not
    // there yet (when `make` is set).
    QQuickWindow* childWindow(const char* objectName, const char* file, bool make);
    static void bringForward(QQuickWindow* window);

    ShellStore& store_;
    Options options_;
    std::shared_ptr<DesktopServices> desktopServices_;
    QQmlApplicationEngine engine_;
    QQuickWindow* mainWindow_ = nullptr;
    std::unique_ptr<TrayController> tray_;
};

}  // namespace vantrel
