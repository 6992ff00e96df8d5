// Installing the managed Python and Node runtimes.

#include <string>
#include <utility>

#include "dashboard/store/DashboardStore.h"
#include "environment/ScriptDependencyInstaller.h"

namespace vantrel {

namespace {

// Carries both results of the background work to the completion callback as one value: the text
// the install returned and the status read after it.
struct RuntimeInstall {
    std::string report;
    ScriptDependencyState status;
};

}  // namespace

void DashboardStore::installPythonRuntime() { installRuntime(true); }

void DashboardStore::installNodeRuntime() { installRuntime(false); }

void DashboardStore::installRuntime(bool python) {
    // A pointer to member picks the flag once, so the start, the failure path and both runtimes
    // share this code: with python true, state.*flag is isInstallingPythonRuntime.
    bool ScriptDependencyState::*flag =
        python ? &ScriptDependencyState::isInstallingPythonRuntime : &ScriptDependencyState::isInstallingNodeRuntime;
    ScriptDependencyState state = scriptDependencyState_;
    state.*flag = true;
    state.lastActionLog = python ? "Downloading Vantrel Python runtime…" : "Downloading Vantrel Node runtime…";
    setScriptDependencyState(std::move(state));

    // The work holds its own shared pointer to the installer and a stop token, and does not touch
    // the store; only the completion callback uses this.
    runAsync(
        [installer = services_.scriptDependencyInstaller, python, stop = workerStop_.get_token()] {
            RuntimeInstall install;
            install.report = python ? installer->installPythonRuntime(stop) : installer->installNodeRuntime(stop);
            // Read after the install call returns, so the status reflects what that install left
            // behind.
            install.status = installer->status();
            return install;
        },
        [this, flag](StoreOutcome<RuntimeInstall> outcome) {
            if (outcome.failed()) {
                // Only this install's flag: the other runtime may be installing still.
                const std::string message = describeError(outcome.error);
                // Starts from the state as it is now, not from the copy made at the start, so
                // changes made while the install ran are kept.
                ScriptDependencyState failed = scriptDependencyState_;
                failed.*flag = false;
                failed.lastActionLog = message;
                setScriptDependencyState(std::move(failed));
                setLastErrorMessage(message);
                return;
            }
            // A fresh status has both flags down; the report of the install replaces its own.
            ScriptDependencyState installed = std::move(outcome.value->status);
            installed.lastActionLog = std::move(outcome.value->report);
            setScriptDependencyState(std::move(installed));
            refreshDerivedState();
        });
}

}  // namespace vantrel
