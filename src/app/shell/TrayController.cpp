/*
 * Ties the tray icon and its menu to the shell: menu entries call the given actions, and the
 * store's setting drives the icon's visibility through syncVisibility. The store is held by
 * reference and must outlive the controller.
 */
#include "app/shell/TrayController.h"

#include <QAction>

#include "app/design/BrandPainter.h"
#include "app/shell/ShellStore.h"

namespace vantrel {

TrayController::TrayController(ShellStore& store, std::unique_ptr<TrayIcon> icon, Actions actions, QObject* parent)
    : QObject(parent), store_(store), icon_(std::move(icon)), actions_(std::move(actions)) {
    open_ = menu_.addAction(QStringLiteral("Open Vantrel"));
    settings_ = menu_.addAction(QStringLiteral("Settings"));
    menu_.addSeparator();
    quit_ = menu_.addAction(QStringLiteral("Quit Vantrel"));

    connect(open_, &QAction::triggered, this, [this] { actions_.showMainWindow(); });
    // The settings page of the main window, not the settings window.
    connect(settings_, &QAction::triggered, this, [this] {
        // Selected first, so the window comes up already on that page.
        store_.selectSettingsPage();
        actions_.showMainWindow();
    });
    connect(quit_, &QAction::triggered, this, [this] { actions_.quit(); });

    // The full icon: Linux trays do not tint template images.
    icon_->setIcon(BrandPainter::applicationIcon());
    icon_->setToolTip(QStringLiteral("Vantrel"));
    icon_->setContextMenu(&menu_);
    connect(&store_, &ShellStore::showMenuBarChanged, this, &TrayController::syncVisibility);
    // The signal reports only later changes, so the initial state is applied here.
    syncVisibility();
}

TrayController::~TrayController() {
    // menu_ is destroyed before icon_, so the icon must let go of it first.
    icon_->setContextMenu(nullptr);
    icon_->setVisible(false);
}

bool TrayController::iconShows() const { return icon_->isAvailable() && icon_->isVisible(); }

void TrayController::syncVisibility() {
    const bool before = iconShows();
    icon_->setVisible(store_.showMenuBar());
    // Without a notification area both values are false, and no signal goes out.
    if (iconShows() != before) emit iconShowsChanged();
}

}  // namespace vantrel
