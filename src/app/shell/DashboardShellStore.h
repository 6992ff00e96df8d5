#pragma once

#include <memory>

#include "app/shell/ShellStore.h"
#include "dashboard/store/DashboardStoreServices.h"

namespace vantrel {

class DashboardStore;

// The application shell's view of the dashboard store: the store is what QML knows as `Store`, and
// the shell follows its live settings and its first load.
class DashboardShellStore final : public ShellStore {
    Q_OBJECT

public:
    explicit DashboardShellStore(DashboardServices services, QObject* parent = nullptr);
    ~DashboardShellStore() override;

    DashboardStore* qmlStore() override;
    bool showMenuBar() const override;
    bool openWindowOnLaunch() const override;
    bool isBootstrapped() const override { return bootstrapped_; }
    void selectSettingsPage() override;

    DashboardStore& store() { return *store_; }

private:
    std::unique_ptr<DashboardStore> store_;
    bool bootstrapped_ = false;
    bool showMenuBar_ = false;
};

}  // namespace vantrel
