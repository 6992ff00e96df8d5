#pragma once

#include <functional>
#include <memory>

#include <QMenu>
#include <QObject>

#include "app/shell/TrayIcon.h"

class QAction;

namespace vantrel {

class ShellStore;

// The notification-area item: the brand icon with the menu "Open Vantrel", "Settings", a separator
// and "Quit Vantrel". It is shown while the store's live `showMenuBar` is on, so turning the setting
// on or off takes effect at once, before any save.
class TrayController : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> showMainWindow;
        std::function<void()> quit;
    };

    TrayController(ShellStore& store, std::unique_ptr<TrayIcon> icon, Actions actions, QObject* parent = nullptr);
    ~TrayController() override;

    // Whether an icon is on screen now: the setting is on and the desktop has a notification area.
    bool iconShows() const;

    QMenu& menu() { return menu_; }
    QAction* openAction() const { return open_; }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    TrayIcon& icon() { return *icon_; }

signals:
    void iconShowsChanged();

private:
    void syncVisibility();

    ShellStore& store_;
    std::unique_ptr<TrayIcon> icon_;
    Actions actions_;
    QMenu menu_;
    QAction* open_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
};

}  // namespace vantrel
