/*
 * Forwards the tray interface to one owned QSystemTrayIcon. The menu pointer is held twice: Qt
 * opens the menu on a context click, and the copy kept here lets a plain click pop it up at the
 * cursor.
 */
#include "app/shell/TrayIcon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vantrel {

SystemTrayIcon::SystemTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
    // A pull-down item: a plain click opens the menu too, not only the context click.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
}
SystemTrayIcon::~SystemTrayIcon() = default;

bool SystemTrayIcon::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }
void SystemTrayIcon::setIcon(const QIcon& icon) { icon_->setIcon(icon); }
void SystemTrayIcon::setToolTip(const QString& text) { icon_->setToolTip(text); }
void SystemTrayIcon::setContextMenu(QMenu* menu) {
    // With a null menu the click handler does nothing, so clicks before the first call are
    // harmless.
    menu_ = menu;
    icon_->setContextMenu(menu);
}
void SystemTrayIcon::setVisible(bool visible) { icon_->setVisible(visible); }
bool SystemTrayIcon::isVisible() const { return icon_->isVisible(); }

}  // namespace vantrel
