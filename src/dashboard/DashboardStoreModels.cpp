/*
 * Supplies Qt views with the rows of four dashboard lists: flows, folder sections, run sessions
 * and audit entries. For each list, roleNames() ties role numbers to the names that QML delegates
 * bind to, and roleData() answers one role by converting a field of the row into a QVariant. The
 * two go together: a role added to only one of them either has no name to bind to or reads as an
 * invalid value. The comparison functions tell whether two states of a row are equal.
 */
#include "dashboard/DashboardStoreModels.h"

#include <algorithm>

#include <QStringList>

#include "dashboard/DataSourcePresentation.h"
#include "dashboard/PresentationMaps.h"

namespace vantrel {

namespace {

// Reads the bytes as UTF-8, as QString::fromStdString does.
QString text(const std::string& value) { return QString::fromStdString(value); }

// A missing value becomes an invalid QVariant, which QML sees as undefined, so a delegate can tell
// it from an empty string.
QVariant optionalText(const std::optional<std::string>& value) {
    return value ? QVariant(text(*value)) : QVariant();
}

}  // namespace

bool sameFlowSummary(const FlowSummary& lhs, const FlowSummary& rhs) {
    // Routes are judged by sameRoute, in order. The form of std::equal with four iterators also
    // returns false when the lengths differ, without reading past the shorter list.
    if (!std::equal(lhs.routes.begin(), lhs.routes.end(), rhs.routes.begin(), rhs.routes.end(), sameRoute)) return false;
    FlowSummary withoutRoutes = lhs;
    // With the routes already found equal, giving the copy those of rhs takes them out of the
    // comparison, so operator== decides on the remaining fields. Doing the routes first also
    // avoids copying the summary when they differ.
    withoutRoutes.routes = rhs.routes;
    return withoutRoutes == rhs;
}

// The strings are the contract with the delegates: renaming one here breaks the bindings that use
// it, and the C++ compiler does not notice.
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
    };
}

// An unknown role yields an invalid QVariant, not an error.
QVariant FlowListModel::roleData(const FlowSummary& flow, int role) const {
    switch (role) {
    case IdRole: return text(flow.id);
    case NameRole: return text(flow.name);
    case VersionRole: return text(flow.version);
    case DescriptionRole: return text(flow.description);
    case SymbolRole: return text(flow.symbol);
    case StatusLabelRole: return text(flow.status.label);
    case StatusColorRole: return text(flow.status.colorName);
    case LastRunRole: return text(flow.lastRun);
    case NextRunRole: return text(flow.nextRun);
    // Naming qint64 fixes the type stored in the QVariant, whichever integer type the field has.
    case TotalMinutesSavedRole: return QVariant::fromValue<qint64>(flow.totalMinutesSaved);
    case TotalRunsRole: return QVariant::fromValue<qint64>(flow.totalRuns);
    case TotalCostRole: return text(flow.totalCost);
    case SuccessRateRole: return flow.successRate;
    case ScheduleDescriptionRole: return text(flow.scheduleDescription);
    case ScheduleEnabledRole: return flow.schedule.isEnabled;
    case StepCountLabelRole: return text(flow.stepCountLabel);
    case SourceLabelRole: return text(flow.sourceLabel);
    case RequiresNetworkRole: return flow.requiresNetwork;
    case IsRemovableRole: return flow.isRemovable;
    case IsRunnableRole: return flow.isRunnable;
    // The list functions are called at each request and no result is kept here, so a delegate that
    // reads such a role repeatedly pays for the call each time.
    case StepsRole: return stepPresentationList(flow.steps);
    case FolderSettingsRole: return folderSettingList(flow.folderSettings);
    case NetworkStepCountRole: return QVariant::fromValue<qint64>(flow.networkStepCount);
    case RecentRunsRole: return runRecordList(flow.recentRuns);
    default: return {};
    }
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
    case IdRole: return text(section.id);
    // A section without a folder ID reads as undefined here, while its "id" role still has a
    // value.
    case FolderIDRole: return section.folderID ? QVariant(text(section.folderID->text())) : QVariant();
    case NameRole: return text(section.name);
    case FlowIDsRole: {
        // Hands out just the flows' ids, in the section's order; a section without flows gives an
        // empty list.
        QStringList ids;
        for (const auto& flow : section.flows) ids.append(text(flow.id));
        return ids;
    }
    case IsUncategorizedRole: return section.isUncategorized;
    default: return {};
    }
}

// Compares the flows in full although the roles expose only their ids, so a change inside one
// flow, such as its last run, makes the section count as changed. The order of the flows matters
// too.
bool FlowFolderSectionListModel::sameRow(const FlowFolderSection& current, const FlowFolderSection& next) const {
    return current.id == next.id && current.folderID == next.folderID && current.name == next.name &&
           current.isUncategorized == next.isUncategorized &&
           std::equal(current.flows.begin(), current.flows.end(), next.flows.begin(), next.flows.end(),
                      sameFlowSummary);
}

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
    };
}

// Conversions follow the same pattern as for flows: plain text, an optional that may be undefined,
// and lists built by helper functions.
QVariant RunSessionListModel::roleData(const FlowRunSession& session, int role) const {
    switch (role) {
    case FlowIDRole: return text(session.flowID);
    case FlowNameRole: return text(session.flowName);
    case TriggerRole: return text(session.trigger);
    case StartedAtRole: return text(session.startedAt);
    // Passed as a plain int, so delegates depend on the numeric values of the stages; reordering
    // the enumerators changes what they see.
    case StageRole: return static_cast<int>(session.stage);
    case SubtitleRole: return text(session.subtitle);
    case ResultOutputRole: return text(session.resultOutput);
    case FailureMessageRole: return optionalText(session.failureMessage);
    case IsRetryableRole: return session.isRetryable;
    case IsAwaitingApprovalGateRole: return session.isAwaitingApprovalGate();
    // Only the number of items is exposed. The cast turns the size_t into an int, a type that
    // QVariant takes directly.
    case ApprovalItemCountRole: return static_cast<int>(session.approvalItems.size());
    case LiveStepsRole: return liveStepList(session.liveSteps);
    default: return {};
    }
}

bool RunSessionListModel::sameRow(const FlowRunSession& a, const FlowRunSession& b) const {
    // Listing the fields once in a lambda applies the same list to both sessions. The parameter
    // must stay a reference: std::tie stores references, and with a by-value parameter they would
    // dangle after the return.
    const auto fields = [](const FlowRunSession& s) {
        // Also covers fields that have no role, such as retryCount, privacyNote and approvalItems,
        // so replacing an approval item counts as a change even if the count stays the same. A new
        // field of the session has to be added here, or a change in it alone goes unnoticed.
        return std::tie(s.flowID, s.flowName, s.trigger, s.startedAt, s.stage, s.subtitle, s.liveSteps,
                        s.approvalItems, s.resultOutput, s.resultMinutes, s.resultTotalMinutes, s.resultCost,
                        s.outputFolder, s.privacyNote, s.failureMessage, s.retryCount, s.isRetryable);
    };
    // Tuples compare in the order listed and stop at the first difference, so the cheap fields at
    // the front can spare comparing the live steps.
    return fields(a) == fields(b);
}

// Names such as "id", "symbol" and "flowName" also occur in other models here, but the role
// numbers behind them belong to each model's own enumeration.
QHash<int, QByteArray> AuditEntryListModel::roleNames() const {
    return {
        {IdRole, "id"},
        {SymbolRole, "symbol"},
        {FlowNameRole, "flowName"},
        {TimestampRole, "timestamp"},
        {TriggerRole, "trigger"},
        {StatusRole, "status"},
        {OutputRole, "output"},
        {MinutesSavedRole, "minutesSaved"},
        {LLMCostRole, "llmCost"},
        {DurationRole, "duration"},
        {OutputFolderRole, "outputFolder"},
        {StepCountRole, "stepCount"},
    };
}

// The identifier is handed out in its text form, and an entry without an output folder reads as
// undefined for that role.
QVariant AuditEntryListModel::roleData(const AuditEntry& entry, int role) const {
    switch (role) {
    case IdRole: return text(entry.id.text());
    case SymbolRole: return text(entry.symbol);
    case FlowNameRole: return text(entry.flowName);
    case TimestampRole: return text(entry.timestamp);
    case TriggerRole: return text(entry.trigger);
    case StatusRole: return text(entry.status);
    case OutputRole: return text(entry.output);
    case MinutesSavedRole: return QVariant::fromValue<qint64>(entry.minutesSaved);
    case LLMCostRole: return text(entry.llmCost);
    case DurationRole: return text(entry.duration);
    case OutputFolderRole: return optionalText(entry.outputFolder);
    // Gives the number of step records, not the records themselves.
    case StepCountRole: return static_cast<int>(entry.stepRecords.size());
    default: return {};
    }
}

}  // namespace vantrel
