#pragma once

#include <memory>

#include <QStringList>
#include <QThreadPool>

#include "app/ShellStore.h"
#include "environment/AppSettings.h"

namespace vantrel {

class SecretStoring;

// A small store that the shell runs on until the dashboard store takes its place: it loads the
// settings and the client profile (writing the defaults into an empty data root) and lists the
// available workflows, on a worker thread, and publishes what the shell and the root view show.
class InterimStore final : public ShellStore {
    Q_OBJECT
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool showMenuBar READ showMenuBar WRITE setShowMenuBar NOTIFY showMenuBarChanged)
    Q_PROPERTY(QStringList flowNames READ flowNames NOTIFY flowsChanged)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessage WRITE setLastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(bool bootstrapped READ isBootstrapped NOTIFY bootstrapFinished)

public:
    explicit InterimStore(std::shared_ptr<SecretStoring> secrets, QObject* parent = nullptr);
    ~InterimStore() override;

    QObject* qmlStore() override { return this; }
    bool showMenuBar() const override { return settings_.showMenuBar; }
    bool openWindowOnLaunch() const override { return settings_.openWindowOnLaunch; }
    bool isBootstrapped() const override { return bootstrapped_; }
    void selectSettingsPage() override { setSelection(QStringLiteral("settings")); }

    // Changes the live settings only; nothing is saved.
    void setShowMenuBar(bool show);

    QString selection() const { return selection_; }
    void setSelection(const QString& selection);
    QStringList flowNames() const { return flowNames_; }
    QString lastErrorMessage() const { return lastErrorMessage_; }
    void setLastErrorMessage(const QString& message);

signals:
    void selectionChanged();
    void flowsChanged();
    void lastErrorMessageChanged();

private:
    struct Loaded;
    void bootstrap();
    void apply(const Loaded& loaded);

    std::shared_ptr<SecretStoring> secrets_;
    QThreadPool workers_;
    AppSettings settings_;
    QString selection_ = QStringLiteral("home");
    QStringList flowNames_;
    QString lastErrorMessage_;
    bool bootstrapped_ = false;
};

}  // namespace vantrel
