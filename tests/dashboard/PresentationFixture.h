#pragma once

#include <optional>
#include <string_view>

#include "core/audit/AuditRecords.h"
#include "core/workflow/WorkflowDocument.h"
#include "dashboard/presentation/PresentationContext.h"
#include "dashboard/presentation/RunHistory.h"
#include "runtime/ManualClock.h"

namespace vantrel::testing {

// The store state the presentation builders read, with defaults that each test changes as needed.
// Call context() after the last change to the audit document: the run index is built there.
struct PresentationFixture {
    AppSettings appSettings = AppSettings::defaults(BuiltInGoogleClient{});
    ClientProfileDocument clientProfile;
    ScriptDependencyState scriptDependencyState;
    FlowLibraryPreferencesDocument libraryPreferences;
    AuditLogDocument auditDocument;
    std::optional<RunHistory> runHistory;
    ManualClock clock;

    PresentationContext context() {
        runHistory.emplace(auditDocument);
        return PresentationContext{appSettings, clientProfile, scriptDependencyState, libraryPreferences, *runHistory,
                                   clock};
    }
};

// A workflow written as the "flow:" mapping of a document.
inline FlowDefinition flowFromYaml(std::string_view yaml) { return WorkflowDocument::decodeYaml(yaml).flow; }

}  // namespace vantrel::testing
