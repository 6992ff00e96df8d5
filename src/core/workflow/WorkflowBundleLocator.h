#pragma once

#include "core/base/AppSupportPaths.h"
#include "core/workflow/ActivationRecord.h"
#include "core/workflow/PluginManifest.h"
#include "core/workflow/WorkflowBundleReference.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vantrel {

class WorkflowBundleLocatorError : public std::runtime_error {
public:
    enum class Kind { invalidBundleRoot };

    // The resource bundle given to a built-in listing has no resources folder.
    static WorkflowBundleLocatorError invalidBundleRoot(std::filesystem::path bundleURL);

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& bundleURL() const noexcept { return bundleURL_; }
    static const char* typeName() noexcept { return "WorkflowBundleLocatorError"; }

private:
    WorkflowBundleLocatorError(Kind kind, std::filesystem::path bundleURL, const std::string& message);
    Kind kind_;
    std::filesystem::path bundleURL_;
};

// Finds the workflow bundles on disk and decides which one is in force for each flow identifier:
//   built-in:  <resources>/Workflows/<folder>/flow.yaml (and an optional manifest.yaml)
//   installed: <data root>/bundles/<flow folder>/<version folder>/flow.yaml, with the flow
//              folder's active.json naming the version in force.
// A bundle's flow identifier and version come from its manifest, else its workflow document,
// else its folder names. Manifests, documents and activation records that cannot be read never
// fail a listing. Folders are walked in name order (hidden entries and links skipped), so every
// listing is deterministic; when two installed bundles claim one flow identifier, the first by
// name wins. Read-only towards bundles; nothing is cached.
class WorkflowBundleLocator {
public:
    WorkflowBundleLocator() = default;

    std::vector<WorkflowBundleReference> bundledWorkflowReferences(const ResourceBundle& bundle) const;
    WorkflowPluginManifest loadManifest(const std::filesystem::path& bundleFolder) const;

    std::vector<WorkflowBundleReference> installedWorkflowReferences() const;
    WorkflowActivationRecord loadActivationRecord(const std::filesystem::path& flowFolder) const;

    // Active installed bundles first, then the built-in bundles they do not replace, each group
    // by flow identifier in code-point order.
    std::vector<WorkflowBundleReference> availableWorkflowReferences(const ResourceBundle& bundle) const;

    // The first active installed bundle whose flow identifier is exactly `flowID`.
    std::optional<WorkflowBundleReference> activeInstalledWorkflowReference(std::string_view flowID) const;

    // <data root>/bundles/<flowID>/active.json; creates the flow folder. PathError for an unsafe id.
    std::filesystem::path activationRecordURL(std::string_view flowID) const;
};

}  // namespace vantrel
