#pragma once

#include <memory>

#include <QObject>
#include <QQmlApplicationEngine>

#include "app/TrayController.h"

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

    // Shows the main window, or for an autostart decides once the settings are in.
    void start();

    QQmlApplicationEngine& engine() { return engine_; }
    QQuickWindow* mainWindow() const { return mainWindow_; }
    QQuickWindow* settingsWindow() const;
    QQuickWindow* aboutDialog() const;
    TrayController& tray() { return *tray_; }
    ShellStore& store() { return store_; }
    DesktopServices& desktopServices() { return *desktopServices_; }

    // Brings the main window forward (shown, raised, active).
    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void openSettingsWindow();
    Q_INVOKABLE void openAboutDialog();
    Q_INVOKABLE void quit();

signals:
    // The user asked to end the application; its owner quits the event loop.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow* childWindow(const char* objectName) const;
    static void bringForward(QQuickWindow* window);

    ShellStore& store_;
    Options options_;
    std::shared_ptr<DesktopServices> desktopServices_;
    QQmlApplicationEngine engine_;
    QQuickWindow* mainWindow_ = nullptr;
    std::unique_ptr<TrayController> tray_;
};

}  // namespace vantrel
