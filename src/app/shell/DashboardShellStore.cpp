/*
 * Adapts a dashboard store, which it owns, to the interface the shell works with. Settings are
 * read live from the store, while its broad signals are narrowed: one is passed on only when the
 * menu bar flag really changed, the other only once.
 */
#include "app/shell/DashboardShellStore.h"

#include "dashboard/store/DashboardStore.h"

namespace vantrel {

DashboardShellStore::DashboardShellStore(DashboardServices services, QObject* parent)
    : ShellStore(parent), store_(std::make_unique<DashboardStore>(std::move(services))) {
    // Read before connecting, so the first settings change is compared with the store's value and
    // not with the false default.
    showMenuBar_ = store_->appSettings().showMenuBar;
    connect(store_.get(), &DashboardStore::appSettingsChanged, this, [this] {
        if (store_->appSettings().showMenuBar == showMenuBar_) return;
        showMenuBar_ = store_->appSettings().showMenuBar;
        emit showMenuBarChanged();
    });
    // Only the first load decides how the shell opens; a reset's reload does not.
    connect(store_.get(), &DashboardStore::bootstrapFinished, this, [this] {
        if (bootstrapped_) return;
        // Set before the signal, so a slot that asks isBootstrapped already gets true.
        bootstrapped_ = true;
        emit bootstrapFinished();
    });
}

DashboardShellStore::~DashboardShellStore() = default;

DashboardStore* DashboardShellStore::qmlStore() { return store_.get(); }

bool DashboardShellStore::showMenuBar() const { return store_->appSettings().showMenuBar; }

bool DashboardShellStore::openWindowOnLaunch() const { return store_->appSettings().openWindowOnLaunch; }

void DashboardShellStore::selectSettingsPage() { store_->setSelection(SidebarSelection::settings()); }

}  // namespace vantrel
