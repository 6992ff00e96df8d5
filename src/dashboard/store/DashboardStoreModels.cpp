/*
 * Turns the store's records into what Qt list views read: workflows, library sections, run
 * sessions and audit entries. For each model, `roleNames` gives a role the name a view asks for
 * and `roleData` converts the matching field to a QVariant, so a new role needs an entry in both.
 * Nested records become lists of maps or strings through the helpers at the top. The `sameRow`
 * overrides and `sameFlowSummary` decide whether a rebuilt record differs from the one held. The
 * audit functions stand outside their model so that another list can share them.
 */
#include "dashboard/store/DashboardStoreModels.h"

#include <algorithm>

#include <QStringList>

#include "dashboard/presentation/DataSourcePresentation.h"
#include "dashboard/presentation/PresentationMaps.h"
#include "dashboard/presentation/QtText.h"
#include "dashboard/presentation/RunDetailPresentation.h"

namespace vantrel {

namespace {

// Keeps order and duplicates; an empty vector gives an empty list.
QStringList textList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list.append(qtText(text));
    return list;
}

// [label, value] pairs, as the form rows take them.
QVariantList dataSourceRowList(const std::vector<DataSourceRow>& rows) {
    QVariantList list;
    // The explicit QVariant keeps each pair together as one nested element: two rows give a list
    // of two entries with two strings each, not a flat list of four.
    for (const DataSourceRow& row : rows) list.append(QVariant(QStringList{qtText(row.label), qtText(row.value)}));
    return list;
}

// The map keys are the names the screens read, so renaming one here breaks its readers without a
// compile error. The `id` is fresh with each build of the summary and cannot be used to recognise
// a route later.
QVariantList providerRouteList(const std::vector<ProviderRoute>& routes) {
    QVariantList list;
    for (const ProviderRoute& route : routes) {
        list.append(QVariantMap{{"id", qtText(route.id.text())},
                                {"role", qtText(route.role)},
                                {"provider", qtText(route.provider)},
                                {"note", qtText(route.note)}});
    }
    return list;
}

QVariantList llmRequirementList(const std::vector<FlowLLMRequirementPresentation>& requirements) {
    QVariantList list;
    for (const auto& requirement : requirements) {
        list.append(QVariantMap{{"id", qtText(requirement.id)},
                                {"label", qtText(requirement.label)},
                                {"defaultProvider", qtText(requirement.defaultProvider)}});
    }
    return list;
}

// `stepID` and `workflowID` are passed on beside the entry's own `id`, so a reader need not take
// that id apart to find the step.
QVariantList llmStepList(const std::vector<FlowLLMStepPresentation>& steps) {
    QVariantList list;
    for (const auto& step : steps) {
        list.append(QVariantMap{{"id", qtText(step.id)},
                                {"workflowID", qtText(step.workflowID)},
                                {"stepID", qtText(step.stepID)},
                                {"title", qtText(step.title)},
                                {"role", qtText(step.role)},
                                {"defaultProvider", qtText(step.defaultProvider)}});
    }
    return list;
}

// The outcome fields of a session, which only the run page reads: numbered after the roles the
// other screens share.
enum RunOutcomeRole {
    // Counts on from the last role of the public enum. `LiveStepsRole` is `Qt::UserRole + 12`, so
    // this is `+ 13` and `RetryCountRole` is `+ 18`. A role added to the public enum after
    // `LiveStepsRole` would take the same number as this one unless the start here moves too.
    ResultMinutesRole = RunSessionListModel::LiveStepsRole + 1,
    ResultTotalMinutesRole,
    ResultCostRole,
    OutputFolderRole,
    PrivacyNoteRole,
    RetryCountRole,
};

}  // namespace

// Compares the routes first and on their own, then everything else through the summary's `==`. Two
// builds of an unchanged workflow differ in their route ids, so a plain `==` would report a change
// each time.
bool sameFlowSummary(const FlowSummary& lhs, const FlowSummary& rhs) {
    // Given both ends of both lists, `std::equal` also returns false when the lengths differ.
    // Order counts: the same two routes swapped are a difference.
    if (!std::equal(lhs.routes.begin(), lhs.routes.end(), rhs.routes.begin(), rhs.routes.end(), sameRoute)) return false;
    FlowSummary withoutRoutes = lhs;
    // With the right side's routes put into the copy, the `==` below finds the routes equal and
    // decides on the remaining fields. A field added to the summary's `==` is therefore compared
    // here without further change.
    withoutRoutes.routes = rhs.routes;
    return withoutRoutes == rhs;
}

// Views address roles by these strings, so they must stay in step with the names used there. The
// numbers behind them may shift when the enum grows.
QHash<int, QByteArray> FlowListModel::roleNames() const {
    return {
        {IdRole, "id"},
        {NameRole, "name"},
        {VersionRole, "version"},
        {DescriptionRole, "description"},
        {SymbolRole, "symbol"},
        {StatusLabelRole, "statusLabel"},
        {StatusColorRole, "statusColor"},
        {LastRunRole, "lastRun"},
        {NextRunRole, "nextRun"},
        {TotalMinutesSavedRole, "totalMinutesSaved"},
        {TotalRunsRole, "totalRuns"},
        {TotalCostRole, "totalCost"},
        {SuccessRateRole, "successRate"},
        {SuccessCountRole, "successCount"},
        {AverageDurationRole, "averageDuration"},
        {ScheduleDescriptionRole, "scheduleDescription"},
        {ScheduleEnabledRole, "scheduleEnabled"},
        {StepCountLabelRole, "stepCountLabel"},
        {SourceLabelRole, "sourceLabel"},
        {RequiresNetworkRole, "requiresNetwork"},
        {IsRemovableRole, "isRemovable"},
        {IsRunnableRole, "isRunnable"},
        {StepsRole, "steps"},
        {FolderSettingsRole, "folderSettings"},
        {NetworkStepCountRole, "networkStepCount"},
        {RecentRunsRole, "recentRuns"},
        {AuthorRole, "author"},
        {PermissionsRole, "permissions"},
        {RequiredRuntimesRole, "requiredRuntimes"},
        {ScheduleRole, "schedule"},
        {DataSourceSummaryRole, "dataSourceSummary"},
        {RoutesRole, "routes"},
        {LLMRequirementsRole, "llmRequirements"},
        {LLMStepsRole, "llmSteps"},
    };
}

// Converts on each call and keeps nothing, so the list and map roles are built anew whenever they
// are read. A role without a case gives an invalid QVariant.
QVariant FlowListModel::roleData(const FlowSummary& flow, int role) const {
    switch (role) {
    case IdRole: return qtText(flow.id);
    case NameRole: return qtText(flow.name);
    case VersionRole: return qtText(flow.version);
    case DescriptionRole: return qtText(flow.description);
    case SymbolRole: return qtText(flow.symbol);
    case StatusLabelRole: return qtText(flow.status.label);
    case StatusColorRole: return qtText(flow.status.colorName);
    case LastRunRole: return qtText(flow.lastRun);
    case NextRunRole: return qtText(flow.nextRun);
    // The stated type settles the conversion: a 64-bit integer that is a `long` on the platform
    // matches several QVariant constructors equally well and would not compile without it.
    case TotalMinutesSavedRole: return QVariant::fromValue<qint64>(flow.totalMinutesSaved);
    case TotalRunsRole: return QVariant::fromValue<qint64>(flow.totalRuns);
    case TotalCostRole: return qtText(flow.totalCost);
    case SuccessRateRole: return flow.successRate;
    case SuccessCountRole: return QVariant::fromValue<qint64>(flow.successCount);
    case AverageDurationRole: return qtText(flow.averageDuration);
    case ScheduleDescriptionRole: return qtText(flow.scheduleDescription);
    case ScheduleEnabledRole: return flow.schedule.isEnabled;
    case StepCountLabelRole: return qtText(flow.stepCountLabel);
    case SourceLabelRole: return qtText(flow.sourceLabel);
    case RequiresNetworkRole: return flow.requiresNetwork;
    case IsRemovableRole: return flow.isRemovable;
    case IsRunnableRole: return flow.isRunnable;
    case StepsRole: return stepPresentationList(flow.steps);
    case FolderSettingsRole: return folderSettingList(flow.folderSettings);
    case NetworkStepCountRole: return QVariant::fromValue<qint64>(flow.networkStepCount);
    case RecentRunsRole: return runRecordList(flow.recentRuns);
    // Null when the workflow names no author, which reads differently from an empty name.
    case AuthorRole: return flow.author ? QVariant(qtText(*flow.author)) : QVariant();
    case PermissionsRole: return textList(flow.permissions);
    case RequiredRuntimesRole: return textList(flow.requiredRuntimes);
    case ScheduleRole: return schedulePresentationMap(flow.schedule);
    case DataSourceSummaryRole: return dataSourceRowList(flow.dataSourceSummary);
    case RoutesRole: return providerRouteList(flow.routes);
    case LLMRequirementsRole: return llmRequirementList(flow.llmRequirements);
    case LLMStepsRole: return llmStepList(flow.llmSteps);
    default: return {};
    }
}

// Finds the workflow by its key, then walks its recent runs from the front. The map comes from
// `RunDetailPresentation::runRecordMap`, not from the `RecentRunsRole` conversion.
QVariantMap FlowListModel::recentRunOf(const QString& flowID, const QString& runID) const {
    const FlowSummary* flow = find(flowID.toStdString());
    if (!flow) return {};
    const std::string id = runID.toStdString();
    for (const RunRecord& run : flow->recentRuns) {
        // The ids are compared as text, so `runID` must be spelled exactly as `text()` writes it;
        // one that differs only in letter case finds nothing.
        if (run.id.text() == id) return RunDetailPresentation::runRecordMap(run);
    }
    return {};
}

QHash<int, QByteArray> FlowFolderSectionListModel::roleNames() const {
    return {
        {IdRole, "id"},
        {FolderIDRole, "folderID"},
        {NameRole, "name"},
        {FlowIDsRole, "flowIDs"},
        {IsUncategorizedRole, "isUncategorized"},
    };
}

QVariant FlowFolderSectionListModel::roleData(const FlowFolderSection& section, int role) const {
    switch (role) {
    case IdRole: return qtText(section.id);
    // Null for a section without a folder, so a view can tell it from a section that has a folder
    // id.
    case FolderIDRole: return section.folderID ? QVariant(qtText(section.folderID->text())) : QVariant();
    case NameRole: return qtText(section.name);
    // Hands out only the workflow ids, in section order. They are the keys of `FlowListModel`, so
    // `flowOf` there gives the rest of a workflow's data.
    case FlowIDsRole: {
        QStringList ids;
        for (const auto& flow : section.flows) ids.append(qtText(flow.id));
        return ids;
    }
    case IsUncategorizedRole: return section.isUncategorized;
    default: return {};
    }
}

// The section's workflows are compared in full although the roles expose only their ids, so a new
// run total in one of them counts as a change of the section. Order counts too: workflows A, B
// against B, A are different rows.
bool FlowFolderSectionListModel::sameRow(const FlowFolderSection& current, const FlowFolderSection& next) const {
    return current.id == next.id && current.folderID == next.folderID && current.name == next.name &&
           current.isUncategorized == next.isUncategorized &&
           std::equal(current.flows.begin(), current.flows.end(), next.flows.begin(), next.flows.end(),
                      sameFlowSummary);
}

// Joins the roles of the public enum with the outcome roles declared in this file. The latter are
// outside `Q_ENUM`, so views can reach them by name but not as enumerators of the model.
QHash<int, QByteArray> RunSessionListModel::roleNames() const {
    return {
        {FlowIDRole, "flowID"},
        {FlowNameRole, "flowName"},
        {TriggerRole, "trigger"},
        {StartedAtRole, "startedAt"},
        {StageRole, "stage"},
        {SubtitleRole, "subtitle"},
        {ResultOutputRole, "resultOutput"},
        {FailureMessageRole, "failureMessage"},
        {IsRetryableRole, "isRetryable"},
        {IsAwaitingApprovalGateRole, "isAwaitingApprovalGate"},
        {ApprovalItemCountRole, "approvalItemCount"},
        {LiveStepsRole, "liveSteps"},
        {ResultMinutesRole, "resultMinutes"},
        {ResultTotalMinutesRole, "resultTotalMinutes"},
        {ResultCostRole, "resultCost"},
        {OutputFolderRole, "outputFolder"},
        {PrivacyNoteRole, "privacyNote"},
        {RetryCountRole, "retryCount"},
    };
}

QVariant RunSessionListModel::roleData(const FlowRunSession& session, int role) const {
    switch (role) {
    case FlowIDRole: return qtText(session.flowID);
    case FlowNameRole: return qtText(session.flowName);
    case TriggerRole: return qtText(session.trigger);
    case StartedAtRole: return qtText(session.startedAt);
    // Sent as a plain number, so reordering the stage enum changes what the views receive.
    case StageRole: return static_cast<int>(session.stage);
    case SubtitleRole: return qtText(session.subtitle);
    case ResultOutputRole: return qtText(session.resultOutput);
    case FailureMessageRole: return qtOptionalText(session.failureMessage);
    case IsRetryableRole: return session.isRetryable;
    case IsAwaitingApprovalGateRole: return session.isAwaitingApprovalGate();
    // Only the number of items goes out through this model, not the items themselves.
    case ApprovalItemCountRole: return static_cast<int>(session.approvalItems.size());
    case LiveStepsRole: return liveStepList(session.liveSteps);
    case ResultMinutesRole: return QVariant::fromValue<qint64>(session.resultMinutes);
    case ResultTotalMinutesRole: return QVariant::fromValue<qint64>(session.resultTotalMinutes);
    case ResultCostRole: return qtText(session.resultCost);
    case OutputFolderRole: return qtOptionalText(session.outputFolder);
    case PrivacyNoteRole: return qtOptionalText(session.privacyNote);
    case RetryCountRole: return QVariant::fromValue<qint64>(session.retryCount);
    default: return {};
    }
}

// Compares field by field through tuples of references, so nothing is copied. The list is kept by
// hand: a field that a role reads but that is missing here could change without the row counting
// as changed.
bool RunSessionListModel::sameRow(const FlowRunSession& a, const FlowRunSession& b) const {
    const auto fields = [](const FlowRunSession& s) {
        return std::tie(s.flowID, s.flowName, s.trigger, s.startedAt, s.stage, s.subtitle, s.liveSteps,
                        s.approvalItems, s.resultOutput, s.resultMinutes, s.resultTotalMinutes, s.resultCost,
                        s.outputFolder, s.privacyNote, s.failureMessage, s.retryCount, s.isRetryable);
    };
    return fields(a) == fields(b);
}

// Leaves out `StepCountRole`, since its value needs the step records, which a reader of these
// shared roles may not have loaded.
QHash<int, QByteArray> auditEntryRoleNames() {
    using Model = AuditEntryListModel;
    return {
        {Model::IdRole, "id"},
        {Model::SymbolRole, "symbol"},
        {Model::FlowNameRole, "flowName"},
        {Model::TimestampRole, "timestamp"},
        {Model::TriggerRole, "trigger"},
        {Model::StatusRole, "status"},
        {Model::OutputRole, "output"},
        {Model::MinutesSavedRole, "minutesSaved"},
        {Model::LLMCostRole, "llmCost"},
        {Model::DurationRole, "duration"},
        {Model::OutputFolderRole, "outputFolder"},
    };
}

// Reads no step records. Asked for `StepCountRole`, it falls to the default and gives an invalid
// QVariant, so a caller that offers that role must answer it before calling.
QVariant auditEntryRoleData(const AuditEntry& entry, int role) {
    using Model = AuditEntryListModel;
    switch (role) {
    case Model::IdRole: return qtText(entry.id.text());
    case Model::SymbolRole: return qtText(entry.symbol);
    case Model::FlowNameRole: return qtText(entry.flowName);
    case Model::TimestampRole: return qtText(entry.timestamp);
    case Model::TriggerRole: return qtText(entry.trigger);
    case Model::StatusRole: return qtText(entry.status);
    case Model::OutputRole: return qtText(entry.output);
    case Model::MinutesSavedRole: return QVariant::fromValue<qint64>(entry.minutesSaved);
    case Model::LLMCostRole: return qtText(entry.llmCost);
    case Model::DurationRole: return qtText(entry.duration);
    // The output folder is optional in the entry, hence the separate conversion for optional text.
    case Model::OutputFolderRole: return qtOptionalText(entry.outputFolder);
    default: return {};
    }
}

// Starts from the shared names and adds the one role that only this list offers, so a role added
// to the shared set appears here as well.
QHash<int, QByteArray> AuditEntryListModel::roleNames() const {
    QHash<int, QByteArray> names = auditEntryRoleNames();
    names.insert(StepCountRole, "stepCount");
    return names;
}

QVariant AuditEntryListModel::roleData(const AuditEntry& entry, int role) const {
    // Must come before the shared function, which has no case for this role. An entry with three
    // step records gives 3, and one without any gives 0, not a null value.
    if (role == StepCountRole) return static_cast<int>(entry.stepRecords.size());
    return auditEntryRoleData(entry, role);
}

}  // namespace vantrel
