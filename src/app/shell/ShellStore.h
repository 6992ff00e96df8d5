#pragma once

#include <QObject>

namespace vantrel {

class DashboardStore;

// What the application shell needs of the one store: the object QML knows as `Store`, the two
// settings that shape the shell, the settings page of the main window, and word of the first load.
// The store stays on the GUI thread; so does every call here.
class ShellStore : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ShellStore() override;

    // The object registered as the QML singleton `Store`; lives as long as this object.
    virtual DashboardStore* qmlStore() = 0;

    // The live (possibly unsaved) settings.
    virtual bool showMenuBar() const = 0;
    virtual bool openWindowOnLaunch() const = 0;

    // True once the start-up load has finished, failed or not.
    virtual bool isBootstrapped() const = 0;

    // Switches the main window to its settings page.
    virtual void selectSettingsPage() = 0;

signals:
    void showMenuBarChanged();
    void bootstrapFinished();
};

}  // namespace vantrel
