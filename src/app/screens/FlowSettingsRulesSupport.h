#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "dashboard/store/DashboardStoreRecords.h"

namespace vantrel {

// The settings tab's and the step sheet's rules (FlowSettingsRules), as the QML singleton
// `FlowSettingsRules`, over the maps the store publishes.
class FlowSettingsRulesSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowSettingsRules)
    QML_SINGLETON
    Q_PROPERTY(QString workflowDefaultMarker READ workflowDefaultMarker CONSTANT)

public:
    using QObject::QObject;

    // [label, value] pairs of the workflow's "Basics" card.
    Q_INVOKABLE QVariantList basicsRows(const QVariantMap& flow) const;
    Q_INVOKABLE QString scheduleStatus(const QVariantMap& schedule) const;
    // {label, value} maps of the step's meta cards.
    Q_INVOKABLE QVariantList stepMetaCards(const QVariantMap& step) const;
    Q_INVOKABLE QString itemCountText(int count) const;
    Q_INVOKABLE QString emptySectionText(const QString& title) const;
    // Where the folder picker opens for a stored path: "~" stands for the home folder.
    Q_INVOKABLE QString folderPickerStart(const QString& path) const;
    // The bookmark stored with a folder chosen in the picker; "" for an empty path.
    Q_INVOKABLE QString folderBookmark(const QString& path) const;

    // ---- Model pickers.
    QString workflowDefaultMarker() const;
    // {displayName, subtitle, value} maps of the hosted models, in order.
    Q_INVOKABLE QVariantList hostedOptions() const;
    // A provider's section in a picker: {label, hint (null for none), available, checking,
    // buttonLabel, emptyListText}. `provider` is "hosted" or "local".
    Q_INVOKABLE QVariantMap providerSection(const QString& provider, const vantrel::OllamaConnectionStatus& status,
                                            int installedModelCount) const;
    // `defaultProvider` is a text, or null/undefined for none.
    Q_INVOKABLE QString defaultRowSubtitle(const QVariant& defaultProvider) const;
    Q_INVOKABLE QString localModelRoute(const QString& model) const;

    // ---- Model routing of the store's profile. `store` is the QML `Store`; `flow` a workflow
    // summary as the flows model gives it.
    Q_INVOKABLE QString workflowDefaultProvider(QObject* store, const QVariantMap& flow) const;
    Q_INVOKABLE QString stepRoute(QObject* store, const QString& workflowID, const QString& stepID) const;
    // Each edits the profile only when the value changes it; whether it did.
    Q_INVOKABLE bool setStepRoute(QObject* store, const QString& workflowID, const QString& stepID,
                                  const QString& written) const;
    Q_INVOKABLE bool setWorkflowDefault(QObject* store, const QString& workflowID, const QString& written) const;

    // ---- The receipts workflow's cards.
    Q_INVOKABLE bool showsReceiptsCards(const QString& flowID) const;
    // One typed field of the profile: "clientName", "folderNameTemplate", "gmailAccount",
    // "gmailSearchQuery", "targetYearMonth" or "monthlyLLMBudget". Whether the profile changed.
    Q_INVOKABLE bool setProfileText(QObject* store, const QString& field, const QString& text) const;
    Q_INVOKABLE QString googleStatusText(bool isConnected, const QString& connectedEmail) const;
    Q_INVOKABLE QString tokenStatus(const QString& token) const;
};

}  // namespace vantrel
