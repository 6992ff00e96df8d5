#pragma once

#include "core/profile/ClientProfile.h"
#include "dashboard/presentation/RunHistory.h"
#include "environment/AppSettings.h"
#include "environment/FlowLibraryPreferences.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/RuntimeClock.h"

namespace vantrel {

// Everything of the store's state that the presentation builders may read, handed to them
// explicitly so that they stay pure functions of their arguments. The store builds one per rebuild
// of its derived state, on the GUI thread, over its own members; it borrows them and must not
// outlive them.
struct PresentationContext {
    const AppSettings& appSettings;
    const ClientProfileDocument& clientProfile;
    const ScriptDependencyState& scriptDependencyState;
    const FlowLibraryPreferencesDocument& libraryPreferences;
    // The audit document, ordered and grouped by workflow once for the whole rebuild.
    const RunHistory& runHistory;
    // Wall time for next-run texts; tests pass a ManualClock.
    const RuntimeClock& clock;
};

}  // namespace vantrel
