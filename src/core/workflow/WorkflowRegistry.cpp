/*
 * Lists the available workflows by having the locator name the bundles and the loader read and
 * check each one, so that every bundle ends up either as an entry or as a failure with the error's
 * text and type name.
 */
#include "core/workflow/WorkflowRegistry.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "core/base/DecodingError.h"
#include "core/workflow/BlockRegistry.h"
#include "core/yaml/YamlReader.h"

namespace vantrel {

namespace {

// The type name that the audit and the screens show for an error.
std::string errorTypeName(const std::exception& error) {
    // The casts look at the thrown object's real type, and the first match wins. An error of none
    // of these types, such as a plain std::runtime_error, is recorded as "Error".
    if (dynamic_cast<const WorkflowBlockValidationError*>(&error)) return WorkflowBlockValidationError::typeName();
    if (dynamic_cast<const WorkflowLoaderError*>(&error)) return WorkflowLoaderError::typeName();
    if (dynamic_cast<const DecodingError*>(&error)) return DecodingError::typeName();
    if (dynamic_cast<const YamlReaderError*>(&error)) return YamlReaderError::typeName();
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return "FileSystemError";
    return "Error";
}

}  // namespace

WorkflowRegistry::WorkflowRegistry(WorkflowBundleLocator locator, WorkflowLoader loader)
    : locator_(std::move(locator)), loader_(std::move(loader)) {}

WorkflowListing WorkflowRegistry::availableEntries(const ResourceBundle& bundle) const {
    WorkflowListing listing;
    for (auto& reference : locator_.availableWorkflowReferences(bundle)) {
        try {
            // The loader only reads the reference. It is moved after loading has succeeded, so
            // when loading throws, the handler still has it whole for the failure.
            WorkflowDocument document = loader_.loadWorkflowBundle(reference);
            listing.entries.emplace_back(std::move(reference), std::move(document));
        } catch (const std::exception& error) {
            listing.failures.push_back({std::move(reference), error.what(), errorTypeName(error)});
        }
    }
    return listing;
}

}  // namespace vantrel
