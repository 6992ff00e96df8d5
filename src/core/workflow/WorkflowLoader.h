#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/AppSupportPaths.h"
#include "core/workflow/BlockRegistry.h"
#include "core/workflow/WorkflowBundleReference.h"
#include "core/workflow/WorkflowDocument.h"

namespace vantrel {

class WorkflowLoaderError : public std::runtime_error {
public:
    enum class Kind {
        WorkflowNotFound,     // "Workflow not found: <id>"
        InvalidResourcePath,  // the text itself
        DuplicateStepID,      // two steps of one workflow share an id
    };

    static WorkflowLoaderError workflowNotFound(std::string workflowID);
    static WorkflowLoaderError invalidResourcePath(std::string text);
    static WorkflowLoaderError duplicateStepID(std::string flowID, std::string stepID);

    Kind kind() const noexcept { return kind_; }
    // The workflow id, the resource-path text, or the repeated step id.
    const std::string& payload() const noexcept { return payload_; }
    static const char* typeName() noexcept { return "WorkflowLoaderError"; }

    friend bool operator==(const WorkflowLoaderError& lhs, const WorkflowLoaderError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.payload_ == rhs.payload_;
    }

private:
    WorkflowLoaderError(Kind kind, std::string payload, const std::string& message);
    Kind kind_;
    std::string payload_;
};

// Turns a workflow bundle into its decoded document and checks every step that names a block
// against the block's manifest: a blocks/<id>/block.yaml shipped in the bundle, else the block
// registry. Immutable; every call reads the files afresh.
class WorkflowLoader {
public:
    explicit WorkflowLoader(BlockRegistry blockRegistry = BlockRegistry::builtIn());

    // Reads and decodes a workflow document; blocks are not checked.
    WorkflowDocument loadWorkflow(const std::filesystem::path& file) const;
    // The bundle's workflow document: the manifest's entrypoint, else flow.yaml. Throws
    // workflowNotFound when nothing is there.
    std::filesystem::path workflowURL(const WorkflowBundleReference& reference) const;
    // Loads the bundle's document and checks its blocks.
    WorkflowDocument loadWorkflowBundle(const WorkflowBundleReference& reference) const;
    // Resolves and checks the block of every step that names one, in step order. The first
    // failure (WorkflowBlockValidationError, or duplicateStepID) stops the whole check.
    std::vector<WorkflowBlockResolution> validateWorkflowBlocks(const WorkflowDocument& document,
                                                                const std::filesystem::path& bundleDirectory) const;

    // Built-in workflows: Workflows/<id>/flow.yaml in the resources folder.
    std::filesystem::path bundledWorkflowURL(std::string_view workflowID, const ResourceBundle& bundle) const;
    WorkflowDocument loadBundledWorkflow(std::string_view workflowID, const ResourceBundle& bundle) const;

    // The bundle in force for a workflow id: its active installed version, else the built-in one.
    WorkflowBundleReference availableWorkflowReference(std::string_view workflowID, const ResourceBundle& bundle) const;
    WorkflowDocument loadAvailableWorkflow(std::string_view workflowID, const ResourceBundle& bundle) const;
    std::filesystem::path installedWorkflowURL(std::string_view flowID) const;
    WorkflowDocument loadInstalledWorkflow(std::string_view flowID) const;

    // A path relative to a bundle: trimmed, not empty, not absolute, no "~" start, no backslash,
    // and no empty, "." or ".." piece. Returns the trimmed path; throws invalidBundledPath with
    // empty step and block ids and the path as given.
    static std::string validateRelativePackagePath(std::string_view path);

    const BlockRegistry& blockRegistry() const noexcept { return blockRegistry_; }

private:
    BlockDefinition loadBlockDefinition(const std::filesystem::path& file) const;
    void validate(const BlockDefinition& definition, const BlockReference& reference, const FlowStep& step,
                  BlockDefinitionSource source, const std::filesystem::path& bundleDirectory) const;
    void validateBundledPaths(const BlockDefinition& definition, const std::string& stepID,
                              const std::filesystem::path& bundleDirectory) const;

    BlockRegistry blockRegistry_;
};

}  // namespace vantrel
