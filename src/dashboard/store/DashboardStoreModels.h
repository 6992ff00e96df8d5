#pragma once

#include <string>

#include <QHash>
#include <QObject>

#include "dashboard/models/KeyedListModel.h"
#include "dashboard/presentation/FlowSummary.h"
#include "dashboard/store/DashboardStoreRecords.h"
#include "dashboard/store/RunRecord.h"
#include "runtime/RunRecords.h"

namespace vantrel {

// Whether two summaries show the same: every field equal, routes compared without their ids (each
// build gives them fresh ones).
bool sameFlowSummary(const FlowSummary& lhs, const FlowSummary& rhs);

// The available workflows in library order, keyed by workflow id.
class FlowListModel : public KeyedListModel<FlowSummary> {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        VersionRole,
        DescriptionRole,
        SymbolRole,
        StatusLabelRole,
        StatusColorRole,
        LastRunRole,
        NextRunRole,
        TotalMinutesSavedRole,
        TotalRunsRole,
        TotalCostRole,
        SuccessRateRole,
        SuccessCountRole,
        AverageDurationRole,
        ScheduleDescriptionRole,
        ScheduleEnabledRole,
        StepCountLabelRole,
        SourceLabelRole,
        RequiresNetworkRole,
        IsRemovableRole,
        IsRunnableRole,
        StepsRole,
        FolderSettingsRole,
        NetworkStepCountRole,
        RecentRunsRole,
        AuthorRole,
        PermissionsRole,
        RequiredRuntimesRole,
        ScheduleRole,
        DataSourceSummaryRole,
        RoutesRole,
        LLMRequirementsRole,
        LLMStepsRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const { return rowMap(row); }
    // The workflow's summary by its id; empty when there is no such workflow.
    Q_INVOKABLE QVariantMap flowOf(const QString& flowID) const { return rowMap(indexOfKey(flowID.toStdString())); }
    // One of the workflow's recent runs with its step records, as the run detail sheet reads it;
    // empty when the workflow or the run is not (or no longer) there.
    Q_INVOKABLE QVariantMap recentRunOf(const QString& flowID, const QString& runID) const;

protected:
    std::string keyOf(const FlowSummary& flow) const override { return flow.id; }
    QVariant roleData(const FlowSummary& flow, int role) const override;
    bool sameRow(const FlowSummary& current, const FlowSummary& next) const override {
        return sameFlowSummary(current, next);
    }
};

// The library's sections: its folders in order, then the uncategorized workflows; keyed by
// section id.
class FlowFolderSectionListModel : public KeyedListModel<FlowFolderSection> {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, FolderIDRole, NameRole, FlowIDsRole, IsUncategorizedRole };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const { return rowMap(row); }

protected:
    std::string keyOf(const FlowFolderSection& section) const override { return section.id; }
    QVariant roleData(const FlowFolderSection& section, int role) const override;
    bool sameRow(const FlowFolderSection& current, const FlowFolderSection& next) const override;
};

// The live or last run session of each workflow, keyed by workflow id.
class RunSessionListModel : public KeyedListModel<FlowRunSession> {
    Q_OBJECT

public:
    enum Role {
        FlowIDRole = Qt::UserRole + 1,
        FlowNameRole,
        TriggerRole,
        StartedAtRole,
        StageRole,
        SubtitleRole,
        ResultOutputRole,
        FailureMessageRole,
        IsRetryableRole,
        IsAwaitingApprovalGateRole,
        ApprovalItemCountRole,
        LiveStepsRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const { return rowMap(row); }

    // The session of the workflow, if it has one.
    const FlowRunSession* session(const std::string& flowID) const { return find(flowID); }
    Q_INVOKABLE QVariantMap sessionOf(const QString& flowID) const { return rowMap(indexOfKey(flowID.toStdString())); }

protected:
    std::string keyOf(const FlowRunSession& session) const override { return session.flowID; }
    QVariant roleData(const FlowRunSession& session, int role) const override;
    bool sameRow(const FlowRunSession& current, const FlowRunSession& next) const override;
};

// Every recorded run, newest first, keyed by run id.
class AuditEntryListModel : public KeyedListModel<AuditEntry> {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SymbolRole,
        FlowNameRole,
        TimestampRole,
        TriggerRole,
        StatusRole,
        OutputRole,
        MinutesSavedRole,
        LLMCostRole,
        DurationRole,
        OutputFolderRole,
        StepCountRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const { return rowMap(row); }

protected:
    std::string keyOf(const AuditEntry& entry) const override { return entry.id.text(); }
    QVariant roleData(const AuditEntry& entry, int role) const override;
};

// The roles of a recorded run read without its steps (all but `stepCount`), shared by the list
// above and the audit page's paged list.
QHash<int, QByteArray> auditEntryRoleNames();
QVariant auditEntryRoleData(const AuditEntry& entry, int role);

}  // namespace vantrel
