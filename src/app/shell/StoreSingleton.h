#pragma once

#include <QObject>
#include <QtQml/qqml.h>

#include "dashboard/models/ApprovalItemListModel.h"
#include "dashboard/models/AuditLogPageModel.h"
#include "dashboard/models/LiveStepListModel.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/DashboardStoreModels.h"
#include "dashboard/store/DashboardStoreRecords.h"

class QJSEngine;
class QQmlEngine;

namespace vantrel {

// QML's `Store`: the dashboard store of the shell whose engine asks. Declared with the store's own
// type, so that the screens' bindings on it are compiled ahead of time like any other.
struct StoreSingleton {
    Q_GADGET
    QML_FOREIGN(vantrel::DashboardStore)
    QML_NAMED_ELEMENT(Store)
    QML_SINGLETON

public:
    static DashboardStore* create(QQmlEngine* engine, QJSEngine*);
};

// The types of the store's properties, known to QML by their members only (never made in QML).
// Their registration derives from the list models, which is why those are not `final`.
struct SidebarSelectionQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::SidebarSelection)
    QML_ANONYMOUS
};
struct AppSettingsRecordQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::AppSettingsRecord)
    QML_ANONYMOUS
};
struct OllamaConnectionStatusQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::OllamaConnectionStatus)
    QML_ANONYMOUS
};
struct ClientProfileRecordQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::ClientProfileRecord)
    QML_ANONYMOUS
};
struct ScriptDependencyStateRecordQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::ScriptDependencyStateRecord)
    QML_ANONYMOUS
};
struct LocalLLMStateRecordQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::LocalLLMStateRecord)
    QML_ANONYMOUS
};
struct FlowListModelQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::FlowListModel)
    QML_ANONYMOUS
};
struct FlowFolderSectionListModelQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::FlowFolderSectionListModel)
    QML_ANONYMOUS
};
struct AuditEntryListModelQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::AuditEntryListModel)
    QML_ANONYMOUS
};
struct RunSessionListModelQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::RunSessionListModel)
    QML_ANONYMOUS
};
struct ApprovalItemListModelQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::ApprovalItemListModel)
    QML_ANONYMOUS
};
struct LiveStepListModelQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::LiveStepListModel)
    QML_ANONYMOUS
};
struct AuditLogPageModelQmlType {
    Q_GADGET
    QML_FOREIGN(vantrel::AuditLogPageModel)
    QML_ANONYMOUS
};

}  // namespace vantrel
