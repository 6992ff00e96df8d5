/*
 * Converts a plugin manifest between YAML and its structs. Reading goes from parse through decode
 * to one helper per nested mapping, each of which first checks that it has a mapping and then
 * picks its keys by name. Writing walks the same structs and sends keys and values to a
 * YamlEmitter in turn. The key names appear separately in both directions, so a renamed or added
 * key has to be changed in the decoder and in encodeYAML.
 */
#include "core/workflow/PluginManifest.h"

#include "core/yaml/YamlDecoder.h"
#include "core/yaml/YamlEmitter.h"

namespace vantrel {

namespace {

PluginRuntimeRequirement decodeRequirement(const YamlDecoder& decoder) {
    decoder.expectMapping();
    PluginRuntimeRequirement requirement;
    // The child decoder is kept so that an unknown runtime is reported at the "runtime" value and
    // not at the whole requirement.
    YamlDecoder runtime = decoder.required("runtime");
    std::optional<ScriptRuntime> parsed = scriptRuntimeFromText(runtime.string());
    if (!parsed) {
        // This call must not return, because the next statement dereferences parsed.
        runtime.fail(DecodingError::Kind::DataCorrupted,
                     "Unknown script runtime \"" + runtime.string() + "\" (expected python or node)");
    }
    requirement.runtime = *parsed;
    requirement.version = decoder.optionalString("version");
    return requirement;
}

// Both flags are optional booleans filled by position, so swapping the two lines would compile and
// exchange their meanings.
PluginDependencyPolicy decodePolicy(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return PluginDependencyPolicy{decoder.optionalBool("install_on_first_run"),
                                  decoder.optionalBool("allow_network_during_install")};
}

PluginArtifact decodeArtifact(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return PluginArtifact{decoder.requiredString("path")};
}

// Keys are read in this order, so a manifest with several faults reports the first one met here:
// with both id and version missing, the error is about id.
WorkflowPluginDefinition decodeDefinition(const YamlDecoder& decoder) {
    decoder.expectMapping();
    WorkflowPluginDefinition plugin;
    plugin.id = decoder.requiredString("id");
    plugin.version = decoder.requiredString("version");
    plugin.displayName = decoder.requiredString("display_name");
    plugin.entrypoint = decoder.requiredString("entrypoint");
    plugin.minVantrelVersion = decoder.optionalString("min_vantrel_version");
    plugin.author = decoder.optionalString("author");
    plugin.homepage = decoder.optionalString("homepage");
    plugin.runtimeRequirements = decoder.arrayOf("runtime_requirements", decodeRequirement);
    if (auto policy = decoder.optionalNested("dependency_policy")) plugin.dependencyPolicy = decodePolicy(*policy);
    plugin.permissions = decoder.requiredStringArray("permissions");
    plugin.artifacts = decoder.arrayOf("artifacts", decodeArtifact);
    // The checksums mapping may be left out, but once present it must have a "file" key.
    if (auto checksums = decoder.optionalNested("checksums")) {
        checksums->expectMapping();
        plugin.checksums = PluginChecksums{checksums->requiredString("file")};
    }
    return plugin;
}

// Writes the key and the value together or neither, since a lone key would take the next key as
// its value. An empty string counts as present and is written.
void emitOptionalText(YamlEmitter& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out.text(key);
    out.text(*value);
}

// An explicit false is written; only an unset flag is left out.
void emitOptionalBool(YamlEmitter& out, std::string_view key, const std::optional<bool>& value) {
    if (!value) return;
    out.text(key);
    out.boolean(*value);
}

}  // namespace

WorkflowPluginManifest WorkflowPluginManifest::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return WorkflowPluginManifest{decodeDefinition(decoder.nested("plugin"))};
}

WorkflowPluginManifest WorkflowPluginManifest::parse(std::string_view yaml, const YamlReaderLimits& limits) {
    return decode(YamlDecoder::parse(yaml, limits));
}

// Inside a mapping, the calls must alternate between key and value, and each begin needs its
// matching end before finish.
std::string WorkflowPluginManifest::encodeYAML() const {
    YamlEmitter out;
    out.beginMapping();
    out.text("plugin");
    out.beginMapping();
    out.text("id");
    out.text(plugin.id);
    out.text("version");
    out.text(plugin.version);
    out.text("display_name");
    out.text(plugin.displayName);
    out.text("entrypoint");
    out.text(plugin.entrypoint);
    emitOptionalText(out, "min_vantrel_version", plugin.minVantrelVersion);
    emitOptionalText(out, "author", plugin.author);
    emitOptionalText(out, "homepage", plugin.homepage);

    // Written even when the list is empty, because decoding requires the key. The same holds for
    // permissions and artifacts below.
    out.text("runtime_requirements");
    out.beginSequence();
    for (const PluginRuntimeRequirement& requirement : plugin.runtimeRequirements) {
        out.beginMapping();
        out.text("runtime");
        out.text(toText(requirement.runtime));
        emitOptionalText(out, "version", requirement.version);
        out.endMapping();
    }
    out.endSequence();

    // A policy with both flags unset still gets its key and an empty mapping, which keeps it
    // distinct from no policy.
    if (plugin.dependencyPolicy) {
        out.text("dependency_policy");
        out.beginMapping();
        emitOptionalBool(out, "install_on_first_run", plugin.dependencyPolicy->installOnFirstRun);
        emitOptionalBool(out, "allow_network_during_install", plugin.dependencyPolicy->allowNetworkDuringInstall);
        out.endMapping();
    }

    out.text("permissions");
    out.beginSequence();
    for (const std::string& permission : plugin.permissions) out.text(permission);
    out.endSequence();

    out.text("artifacts");
    out.beginSequence();
    for (const PluginArtifact& artifact : plugin.artifacts) {
        out.beginMapping();
        out.text("path");
        out.text(artifact.path);
        out.endMapping();
    }
    out.endSequence();

    if (plugin.checksums) {
        out.text("checksums");
        out.beginMapping();
        out.text("file");
        out.text(plugin.checksums->file);
        out.endMapping();
    }
    out.endMapping();
    out.endMapping();
    return out.finish();
}

}  // namespace vantrel
