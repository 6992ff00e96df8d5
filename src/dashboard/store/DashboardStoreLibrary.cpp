// The user's edits of the workflow library, its schedules and data paths, and the totals over the
// audit log.

#include <optional>
#include <string>

#include "dashboard/scheduling/WorkflowScheduler.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/FlowLibraryEdits.h"
#include "dashboard/store/LibraryPreferencesSaver.h"

namespace vantrel {

namespace {

int offsetOf(DashboardStore::ReorderDirection direction) {
    return direction == DashboardStore::ReorderDirection::up ? -1 : 1;
}

// A folder id from the screens; an empty or malformed one names no folder.
std::optional<UUID> folderIDOf(const QString& text) { return UUID::parse(text.toStdString()); }

}  // namespace

void DashboardStore::openFlow(const QString& flowIDText) {
    const std::string flowID = flowIDText.toStdString();
    const FlowRunSession* session = runSession(flowID);
    if (session != nullptr && isLiveRunStage(session->stage)) {
        setSelection(SidebarSelection::run(flowID));
    } else {
        setSelection(SidebarSelection::flow(flowID));
    }
}

void DashboardStore::createFlowFolder(const QString& name) {
    if (FlowLibraryEdits::createFolder(flowLibraryPreferences_, name.toStdString())) libraryEdited();
}

void DashboardStore::deleteFlowFolder(const QString& folderID) {
    const auto id = folderIDOf(folderID);
    if (id && FlowLibraryEdits::deleteFolder(flowLibraryPreferences_, *id)) libraryEdited();
}

void DashboardStore::moveFolder(const QString& folderID, ReorderDirection direction) {
    const auto id = folderIDOf(folderID);
    if (id && FlowLibraryEdits::moveFolder(flowLibraryPreferences_, *id, offsetOf(direction))) libraryEdited();
}

void DashboardStore::moveFlow(const QString& flowID, const QString& folderID, ReorderDirection direction) {
    // A folder id that does not parse names no folder; it must not fall back to the uncategorized list.
    const auto id = folderIDOf(folderID);
    if (!folderID.isEmpty() && !id) return;
    if (FlowLibraryEdits::moveFlow(flowLibraryPreferences_, flowID.toStdString(), id, offsetOf(direction)))
        libraryEdited();
}

void DashboardStore::assignFlow(const QString& flowID, const QString& folderID) {
    if (FlowLibraryEdits::assignFlow(flowLibraryPreferences_, flowID.toStdString(), folderIDOf(folderID)))
        libraryEdited();
}

void DashboardStore::setScheduleEnabled(bool isEnabled, const QString& flowID) {
    FlowLibraryEdits::setScheduleEnabled(flowLibraryPreferences_, flowID.toStdString(), isEnabled);
    scheduleEdited();
}

void DashboardStore::setScheduleCronExpression(const QString& expression, const QString& flowIDText) {
    const std::string flowID = flowIDText.toStdString();
    const FlowSummary* flow = flowSummary(flowID);
    FlowLibraryEdits::setScheduleCronExpression(flowLibraryPreferences_, flowID, expression.toStdString(),
                                                flow != nullptr && flow->schedule.isEnabled);
    scheduleEdited();
}

void DashboardStore::setWorkflowFolderPath(const QString& path, const QString& workflowID, const QString& settingKey,
                                           const QString& securityScopedBookmark) {
    std::optional<std::string> bookmark;
    if (!securityScopedBookmark.isEmpty()) bookmark = securityScopedBookmark.toStdString();
    FlowLibraryEdits::setWorkflowFolderPath(flowLibraryPreferences_, workflowID.toStdString(), settingKey.toStdString(),
                                            path.toStdString(), std::move(bookmark));
    libraryEdited();
}

std::int64_t DashboardStore::totalMinutesSaved() const { return runHistory_.totalMinutes(); }

std::string DashboardStore::totalCost() const { return runHistory_.totalCost(); }

void DashboardStore::persistFlowLibraryPreferences() {
    // Asked for by the user's edit or save: a library whose file could not be loaded is now theirs
    // to replace (the store keeps the damaged file beside).
    flowLibraryPreferencesUnloaded_ = false;
    librarySaver_->save(flowLibraryPreferences_);
    emit flowLibraryPreferencesSaveRequested();
}

void DashboardStore::libraryEdited() {
    // The refresh normalises the document first, so what is saved is what the screens show.
    refreshDerivedState();
    persistFlowLibraryPreferences();
}

void DashboardStore::scheduleEdited() {
    libraryEdited();
    scheduler_->scheduleNextSystemWake(services_.clock->wallNow());
}

}  // namespace vantrel
