#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "dashboard/presentation/LocalLLMSetupCardPresentation.h"
#include "dashboard/presentation/ManagedRuntimeCardPresentation.h"
#include "dashboard/store/DashboardStoreRecords.h"

namespace vantrel {

// What the local LLM card shows, for QML.
class LocalLLMSetupCardRecord {
    Q_GADGET
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QString engineBadge READ engineBadge)
    Q_PROPERTY(QString serviceBadge READ serviceBadge)
    Q_PROPERTY(QString modelBadge READ modelBadge)
    Q_PROPERTY(bool isBusy READ isBusy)
    Q_PROPERTY(double progressValue READ progressValue)
    Q_PROPERTY(QString progressLabel READ progressLabel)
    Q_PROPERTY(QString primaryButtonLabel READ primaryButtonLabel)
    Q_PROPERTY(bool showsStopButton READ showsStopButton)
    Q_PROPERTY(QString stopButtonLabel READ stopButtonLabel)
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled)

public:
    LocalLLMSetupCardRecord() = default;
    explicit LocalLLMSetupCardRecord(LocalLLMSetupCardPresentation value) : value(std::move(value)) {}

    QString description() const { return QString::fromStdString(value.description); }
    QString engineBadge() const { return QString::fromStdString(value.engineBadge); }
    QString serviceBadge() const { return QString::fromStdString(value.serviceBadge); }
    QString modelBadge() const { return QString::fromStdString(value.modelBadge); }
    bool isBusy() const { return value.isBusy; }
    double progressValue() const { return value.progressValue; }
    QString progressLabel() const { return QString::fromStdString(value.progressLabel); }
    QString primaryButtonLabel() const { return QString::fromStdString(value.primaryButtonLabel); }
    bool showsStopButton() const { return value.showsStopButton; }
    QString stopButtonLabel() const { return QString::fromStdString(value.stopButtonLabel); }
    bool buttonsEnabled() const { return value.buttonsEnabled; }

    LocalLLMSetupCardPresentation value;
};

// What a managed runtime card shows, for QML.
class ManagedRuntimeCardRecord {
    Q_GADGET
    Q_PROPERTY(QString symbol READ symbol)
    Q_PROPERTY(QString versionLine READ versionLine)
    Q_PROPERTY(QString versionLineLead READ versionLineLead)
    Q_PROPERTY(QString managedFolder READ managedFolder)
    Q_PROPERTY(QString badge READ badge)
    Q_PROPERTY(bool showsProgress READ showsProgress)
    Q_PROPERTY(double progressValue READ progressValue)
    Q_PROPERTY(QString progressLabel READ progressLabel)
    Q_PROPERTY(QString buttonLabel READ buttonLabel)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled)

public:
    ManagedRuntimeCardRecord() = default;
    explicit ManagedRuntimeCardRecord(ManagedRuntimeCardPresentation value) : value(std::move(value)) {}

    QString symbol() const { return QString::fromStdString(value.symbol); }
    QString versionLine() const { return QString::fromStdString(value.versionLine); }
    QString versionLineLead() const { return QString::fromStdString(value.versionLineLead); }
    QString managedFolder() const { return QString::fromStdString(value.managedFolder); }
    QString badge() const { return QString::fromStdString(value.badge); }
    bool showsProgress() const { return value.showsProgress; }
    double progressValue() const { return value.progressValue; }
    QString progressLabel() const { return QString::fromStdString(value.progressLabel); }
    QString buttonLabel() const { return QString::fromStdString(value.buttonLabel); }
    bool buttonEnabled() const { return value.buttonEnabled; }

    ManagedRuntimeCardPresentation value;
};

// The settings page's texts and rules, computed in C++ for its QML.
class SettingsPageSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The local models, in picker order: maps of "id", "title", "detail" and "text" (the entry).
    Q_PROPERTY(QVariantList modelOptions READ modelOptions CONSTANT)

public:
    using QObject::QObject;

    QVariantList modelOptions() const;

    Q_INVOKABLE vantrel::LocalLLMSetupCardRecord localLLMSetupCard(const vantrel::LocalLLMStateRecord& state) const;
    Q_INVOKABLE vantrel::ManagedRuntimeCardRecord managedRuntimeCard(const QString& title, const QString& version,
                                                                    bool runtimeInstalled,
                                                                    bool installingRuntime) const;
    Q_INVOKABLE QString localLLMAdvancedStatusText(const QString& lastActionLog) const;
    Q_INVOKABLE QString localLLMRoute(const QString& model) const;
    Q_INVOKABLE QString localLLMSectionSubtitle() const;
    Q_INVOKABLE QString localDataCaption() const;
    // A provider row's texts for a connection status: "badge", "buttonLabel", "buttonEnabled",
    // "failed", "connected" and "message"; "badges" and "buttonLabels" list every badge and button
    // label of any status.
    Q_INVOKABLE QVariantMap connectionRow(const vantrel::OllamaConnectionStatus& status) const;
    // The local server note's advice, ending in the address exactly as typed.
    Q_INVOKABLE QString ollamaQuickFixLine(const QString& typedURL) const;
    // The sign-in footnote (inline Markdown), naming the loopback port the sign-in listens on.
    Q_INVOKABLE QString googleRedirectFootnote() const;

    // The data root as the user reads it ("~/.local/share/Vantrel", or an override's own folder).
    static std::string displayedDataRoot();
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::LocalLLMSetupCardRecord)
Q_DECLARE_METATYPE(vantrel::ManagedRuntimeCardRecord)
