/*
 * Passes each call on to a QSystemTrayIcon that it owns.
 */
#include "app/TrayIcon.h"

#include <QSystemTrayIcon>

namespace vantrel {

SystemTrayIcon::SystemTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {}
// Defined where QSystemTrayIcon is a complete type, as the unique_ptr needs to delete it.
SystemTrayIcon::~SystemTrayIcon() = default;

bool SystemTrayIcon::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }
void SystemTrayIcon::setIcon(const QIcon& icon) { icon_->setIcon(icon); }
void SystemTrayIcon::setToolTip(const QString& text) { icon_->setToolTip(text); }
// QSystemTrayIcon does not take ownership of the menu, so the caller must keep it alive.
void SystemTrayIcon::setContextMenu(QMenu* menu) { icon_->setContextMenu(menu); }
void SystemTrayIcon::setVisible(bool visible) { icon_->setVisible(visible); }
bool SystemTrayIcon::isVisible() const { return icon_->isVisible(); }

}  // namespace vantrel
