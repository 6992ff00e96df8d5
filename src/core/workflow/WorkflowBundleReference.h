#pragma once

#include "core/workflow/PluginManifest.h"
#include "core/workflow/WorkflowDocument.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Where a workflow bundle comes from.
enum class WorkflowSourceKind { bundled, installed };

constexpr std::string_view toText(WorkflowSourceKind kind) {
    return kind == WorkflowSourceKind::bundled ? "bundled" : "installed";
}

constexpr std::optional<WorkflowSourceKind> workflowSourceKindFromText(std::string_view text) {
    if (text == "bundled") return WorkflowSourceKind::bundled;
    if (text == "installed") return WorkflowSourceKind::installed;
    return std::nullopt;
}

// One workflow bundle folder found on disk, built-in or installed, active or not.
// The workflow document is `directoryURL` joined with the manifest's entrypoint when there is a
// manifest, else "flow.yaml".
struct WorkflowBundleReference {
    WorkflowBundleReference(std::string flowID, std::string version, WorkflowSourceKind source,
                            std::filesystem::path directoryURL, std::optional<WorkflowPluginManifest> manifest,
                            bool isActive)
        : flowID(std::move(flowID)),
          version(std::move(version)),
          source(source),
          directoryURL(std::move(directoryURL)),
          manifest(std::move(manifest)),
          isActive(isActive) {}

    std::string flowID;
    std::string version;
    WorkflowSourceKind source;
    std::filesystem::path directoryURL;
    std::optional<WorkflowPluginManifest> manifest;  // present when manifest.yaml was read without error
    bool isActive;                                    // the bundle in force for its flow identifier
};

// One listed workflow with its loaded document.
struct WorkflowRegistryEntry {
    WorkflowRegistryEntry(WorkflowBundleReference bundle, WorkflowDocument document)
        : bundle(std::move(bundle)), document(std::move(document)) {}

    WorkflowBundleReference bundle;
    WorkflowDocument document;
};

}  // namespace vantrel
