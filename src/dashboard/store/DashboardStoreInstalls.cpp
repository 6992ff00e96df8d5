// Installing plugin packages and removing installed workflows.

#include <filesystem>
#include <string>

#include "core/install/WorkflowInstaller.h"
#include "dashboard/store/DashboardStore.h"
#include "dashboard/store/FlowLibraryEdits.h"
#include "runtime/RunCoordinator.h"

namespace vantrel {

void DashboardStore::installWorkflowPackage(const QUrl& package) {
    setLastErrorMessage(std::nullopt);
    const std::filesystem::path path =
        package.isLocalFile() ? package.toLocalFile().toStdString() : package.toString().toStdString();
    runAsync([installer = services_.workflowInstaller, path] { return installer->installPackage(path); },
             [this](StoreOutcome<WorkflowInstallResult> outcome) {
                 if (outcome.failed()) {
                     setLastErrorMessage(describeError(outcome.error));
                     emit workflowInstallFinished(false);
                     return;
                 }
                 // The refresh lists the new workflow and places it in the uncategorized list; that
                 // placement is saved with the next library edit.
                 refreshDerivedState();
                 setSelection(SidebarSelection::flow(outcome.value->flowID));
                 emit workflowInstallFinished(true);
             });
}

void DashboardStore::uninstallWorkflow(const QString& flowIDText) {
    setLastErrorMessage(std::nullopt);
    const std::string flowID = flowIDText.toStdString();
    // A run left going would work on files that are being removed; cancelled, it records nothing.
    const bool cancelRunFirst = isRunLive(flowID);
    runCoordinatorCall(
        flowID,
        [coordinator = runCoordinator(), installer = services_.workflowInstaller, flowID, cancelRunFirst] {
            if (cancelRunFirst) coordinator->cancel(flowID);
            installer->uninstallWorkflow(flowID);
        },
        [this, flowID](std::exception_ptr error) {
            if (error) {
                setLastErrorMessage(describeError(error));
                emit workflowInstallFinished(false);
                return;
            }
            FlowLibraryEdits::removeFlowFromLibrary(flowLibraryPreferences_, flowID);
            // A built-in workflow of the same id is listed again and keeps its schedule and paths;
            // otherwise the normalisation drops them.
            refreshDerivedState();
            if (selection_ == SidebarSelection::flow(flowID) || selection_ == SidebarSelection::run(flowID))
                setSelection(SidebarSelection::flowsPage());
            // An uninstall is no edit of a library whose file could not be loaded: that file stays.
            if (!flowLibraryPreferencesUnloaded_) persistFlowLibraryPreferences();
            emit workflowInstallFinished(true);
        });
}

}  // namespace vantrel
