#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/FileSystem.h"
#include "core/profile/ClientProfile.h"
#include "core/workflow/WorkflowBundleReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "dashboard/presentation/PresentationContext.h"
#include "dashboard/presentation/WorkflowFolderSettingPresentation.h"

namespace vantrel {

// One labelled line of a workflow's data-source summary.
struct DataSourceRow {
    std::string label;
    std::string value;

    friend bool operator==(const DataSourceRow&, const DataSourceRow&) = default;
};

// Which service feeds which role of a workflow. The id is fresh on every build, so two builds of
// the same workflow never compare equal: screens key routes by position, and code that compares
// summaries compares routes with sameRoute().
struct ProviderRoute {
    UUID id = UUID::random();
    std::string role;
    std::string provider;
    std::string note;

    friend bool operator==(const ProviderRoute&, const ProviderRoute&) = default;
};

// Equal role, provider and note; the id is ignored.
bool sameRoute(const ProviderRoute& lhs, const ProviderRoute& rhs);

// One row per listed client-profile key, in list order, with the profile's value; keys the
// profile has no field for say that the profile must provide them. No list, no rows.
std::vector<DataSourceRow> profileSummaryRows(const std::optional<std::vector<std::string>>& keys,
                                              const ClientProfile& profile);

// The Gmail query a run will use: the settings' query when a step's "query" refers to it, else the
// client profile's search query.
std::string gmailQueryLabel(const FlowDefinition& flow, const PresentationContext& context);

// The overview's "where the data comes from and goes to" rows: source, author, entrypoint, the
// profile keys, the Google services and sign-in state, the network need, the data folders, the
// run-time input files and the install path. A label appears once: the first row with it wins.
// `permissions` are the plugin manifest's, `networkStepCount` the steps that need the network.
std::vector<DataSourceRow> workflowDataSourceSummary(const WorkflowRegistryEntry& entry,
                                                     const std::vector<WorkflowFolderSettingPresentation>& folderSettings,
                                                     std::int64_t networkStepCount,
                                                     const std::vector<std::string>& permissions,
                                                     const PresentationContext& context);

// The Gmail and Drive routes when the workflow reads them, then its source and its permissions.
std::vector<ProviderRoute> providerRoutes(const WorkflowRegistryEntry& entry, const std::vector<std::string>& permissions,
                                          const PresentationContext& context);

}  // namespace vantrel
