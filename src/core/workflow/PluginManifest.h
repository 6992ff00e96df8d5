#pragma once

#include "core/scripts/ScriptRuntime.h"
#include "core/yaml/YamlReader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class YamlDecoder;

// One runtime a plugin needs.
struct PluginRuntimeRequirement {
    ScriptRuntime runtime = ScriptRuntime::python;
    std::optional<std::string> version;

    friend bool operator==(const PluginRuntimeRequirement&, const PluginRuntimeRequirement&) = default;
};

// How a plugin's script dependencies may be installed; an absent flag is neither true nor false.
struct PluginDependencyPolicy {
    std::optional<bool> installOnFirstRun;
    std::optional<bool> allowNetworkDuringInstall;

    friend bool operator==(const PluginDependencyPolicy&, const PluginDependencyPolicy&) = default;
};

// A package-relative path that the installer checks.
struct PluginArtifact {
    std::string path;

    friend bool operator==(const PluginArtifact&, const PluginArtifact&) = default;
};

// The package-relative path of the checksum list.
struct PluginChecksums {
    std::string file;

    friend bool operator==(const PluginChecksums&, const PluginChecksums&) = default;
};

// The plugin itself: the flow identifier and version of the workflow the package carries, and
// the path of its workflow document relative to the bundle folder.
struct WorkflowPluginDefinition {
    std::string id;
    std::string version;
    std::string displayName;
    std::string entrypoint;
    std::optional<std::string> minVantrelVersion;
    std::optional<std::string> author;
    std::optional<std::string> homepage;
    std::vector<PluginRuntimeRequirement> runtimeRequirements;
    std::optional<PluginDependencyPolicy> dependencyPolicy;
    std::vector<std::string> permissions;
    std::vector<PluginArtifact> artifacts;
    std::optional<PluginChecksums> checksums;

    friend bool operator==(const WorkflowPluginDefinition&, const WorkflowPluginDefinition&) = default;
};

// "manifest.yaml": the top of every plugin package and installed workflow version.
// Keys match exactly; unknown keys are ignored at every level; the three lists are required
// (an empty list is fine). Failures are DecodingError with the coding path.
struct WorkflowPluginManifest {
    WorkflowPluginDefinition plugin;

    static WorkflowPluginManifest decode(const YamlDecoder& decoder);
    // Parses UTF-8 YAML text; text that is no YAML is a DecodingError too.
    static WorkflowPluginManifest parse(std::string_view yaml, const YamlReaderLimits& limits = {});
    // The same keys in declaration order, absent optional fields left out.
    std::string encodeYAML() const;

    friend bool operator==(const WorkflowPluginManifest&, const WorkflowPluginManifest&) = default;
};

}  // namespace vantrel
