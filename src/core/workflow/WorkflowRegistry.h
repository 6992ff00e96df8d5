#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/AppSupportPaths.h"
#include "core/workflow/WorkflowBundleLocator.h"
#include "core/workflow/WorkflowBundleReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowLoader.h"

namespace vantrel {

// A bundle that is available but does not load or fails its block checks: shown beside the
// workflows that load, so the user sees what is wrong and can remove it.
struct WorkflowLoadFailure {
    WorkflowBundleReference bundle;  // its flow id (or folder name) and folder
    std::string message;             // the error's own text
    std::string errorType;           // the error's type name, for the record
};

struct WorkflowListing {
    std::vector<WorkflowRegistryEntry> entries;  // in the locator's order
    std::vector<WorkflowLoadFailure> failures;   // in the locator's order
};

// Lists every available workflow with its checked document. Immutable.
class WorkflowRegistry {
public:
    explicit WorkflowRegistry(WorkflowBundleLocator locator = WorkflowBundleLocator(),
                              WorkflowLoader loader = WorkflowLoader());

    // Every available bundle, loaded and checked. One broken bundle never hides the others: it
    // becomes a failure beside the entries. Errors of listing the bundles themselves throw.
    WorkflowListing availableEntries(const ResourceBundle& bundle) const;

    const WorkflowBundleLocator& locator() const noexcept { return locator_; }
    const WorkflowLoader& loader() const noexcept { return loader_; }

private:
    WorkflowBundleLocator locator_;
    WorkflowLoader loader_;
};

}  // namespace vantrel
