/*
 * Covers the data that describes an installable workflow plugin: its YAML manifest, the JSON
 * record naming the active version, and the text forms of source kinds and script runtimes.
 * Manifests are parsed from one minimal text, edited or extended per test, and encoded back to
 * compare the round trip. Activation records are decoded from inline JSON or written to and read
 * from a temporary folder. Unknown keys are tolerated, while missing or mistyped required ones
 * raise DecodingError.
 */
#include "core/base/DecodingError.h"
#include "core/workflow/ActivationRecord.h"
#include "core/workflow/PluginManifest.h"
#include "core/workflow/WorkflowBundleReference.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using vantrel::testing::TempDir;
using vantrel::testing::readFile;
using vantrel::testing::writeFile;

namespace {

// Every key is indented by two spaces under plugin and the text ends with a newline. Tests rely on
// this when they append another indented line to add a key to the plugin.
const char* kMinimal = R"(plugin:
  id: receipts-to-folder-v1
  version: 1.0
  display_name: Receipts
  entrypoint: flow.yaml
  runtime_requirements: []
  permissions: []
  artifacts: []
)";

// Changes the first occurrence only, in its own copy of the text. The fragment must be present:
// otherwise find returns npos and std::string::replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

}  // namespace

TEST(PluginManifestTest, MinimalManifestKeepsVersionsAsWrittenAndOptionalsAbsent) {
    WorkflowPluginManifest manifest = WorkflowPluginManifest::parse(kMinimal);
    EXPECT_EQ(manifest.plugin.id, "receipts-to-folder-v1");
    // The version is unquoted and would be a number in plain YAML, yet it must come back as the
    // text that was written.
    EXPECT_EQ(manifest.plugin.version, "1.0");
    EXPECT_FALSE(manifest.plugin.minVantrelVersion || manifest.plugin.author || manifest.plugin.homepage);
    EXPECT_FALSE(manifest.plugin.dependencyPolicy);
    EXPECT_FALSE(manifest.plugin.checksums);
    EXPECT_TRUE(manifest.plugin.permissions.empty());

    // Read as a number, 1.10 would turn into 1.1 and name a different version.
    EXPECT_EQ(WorkflowPluginManifest::parse(replaced(kMinimal, "1.0", "1.10")).plugin.version, "1.10");
}

TEST(PluginManifestTest, FullManifestDecodesEveryFieldAndRoundTrips) {
    // The sample mixes forms on purpose: quoted and unquoted versions, a runtime with no version,
    // the boolean words yes and Off, a quoted "true" that must stay text, and a key that the
    // decoder does not know.
    const char* full = R"(plugin:
  id: demo
  version: "2.0.0"
  display_name: Demo
  entrypoint: workflows/flow.yaml
  min_vantrel_version: 0.3.0
  author: Someone
  homepage: https://example.invalid
  description: not a field we know
  runtime_requirements:
    - runtime: python
      version: "3.12"
    - runtime: node
  dependency_policy:
    install_on_first_run: yes
    allow_network_during_install: Off
  permissions: [google.gmail.readonly, "true"]
  artifacts:
    - path: scripts/run.py
  checksums:
    file: SHA256SUMS
)";
    WorkflowPluginManifest manifest = WorkflowPluginManifest::parse(full);
    const WorkflowPluginDefinition& plugin = manifest.plugin;
    EXPECT_EQ(plugin.runtimeRequirements,
              (std::vector<PluginRuntimeRequirement>{{ScriptRuntime::python, "3.12"}, {ScriptRuntime::node, std::nullopt}}));
    // The flags are reached through the optional below, so the test must stop here if the policy
    // is absent.
    ASSERT_TRUE(plugin.dependencyPolicy);
    EXPECT_EQ(plugin.dependencyPolicy->installOnFirstRun, true);
    EXPECT_EQ(plugin.dependencyPolicy->allowNetworkDuringInstall, false);
    EXPECT_EQ(plugin.permissions, (std::vector<std::string>{"google.gmail.readonly", "true"}));
    EXPECT_EQ(plugin.artifacts, (std::vector<PluginArtifact>{{"scripts/run.py"}}));
    EXPECT_EQ(plugin.checksums, PluginChecksums{"SHA256SUMS"});
    EXPECT_EQ(plugin.homepage, "https://example.invalid");

    std::string encoded = manifest.encodeYAML();
    // Equality after encoding and parsing again covers all the fields compared by the manifest, so
    // a field forgotten by the encoder would show up here if the sample sets it.
    EXPECT_EQ(WorkflowPluginManifest::parse(encoded), manifest);
    // An unknown key is dropped while decoding, so writing the manifest out again loses it.
    EXPECT_EQ(encoded.find("description"), std::string::npos);
    EXPECT_LT(encoded.find("entrypoint"), encoded.find("runtime_requirements"));

    WorkflowPluginManifest minimal = WorkflowPluginManifest::parse(kMinimal);
    std::string minimalEncoded = minimal.encodeYAML();
    EXPECT_EQ(WorkflowPluginManifest::parse(minimalEncoded), minimal);
    // An absent optional is left out of the output altogether; its key is not written with an
    // empty value.
    EXPECT_EQ(minimalEncoded.find("author"), std::string::npos);
}

TEST(PluginManifestTest, EmptyPolicyHasBothFlagsAbsent) {
    // An empty mapping is still a policy. The policy is present and each flag is absent, which
    // differs from leaving out dependency_policy, where the whole optional is empty.
    auto manifest = WorkflowPluginManifest::parse(std::string(kMinimal) + "  dependency_policy: {}\n");
    ASSERT_TRUE(manifest.plugin.dependencyPolicy);
    EXPECT_FALSE(manifest.plugin.dependencyPolicy->installOnFirstRun);
    EXPECT_FALSE(manifest.plugin.dependencyPolicy->allowNetworkDuringInstall);
}

TEST(PluginManifestTest, FaultyManifestsFailWithTheirPath) {
    struct Case { std::string name; std::string yaml; std::string path; };
    // Paths name the keys from the root and give list positions in brackets, counted from zero, as
    // in runtime_requirements[0]. Runtime names must match exactly, so neither Python nor python3
    // passes, and a quoted "yes" is a string where a boolean is needed.
    std::vector<Case> cases = {
        {"missing permissions", replaced(kMinimal, "  permissions: []\n", ""), "plugin.permissions"},
        {"runtime Python", replaced(kMinimal, "runtime_requirements: []", "runtime_requirements: [{runtime: Python}]"),
         "plugin.runtime_requirements[0].runtime"},
        {"runtime python3", replaced(kMinimal, "runtime_requirements: []", "runtime_requirements: [{runtime: python3}]"),
         "plugin.runtime_requirements[0].runtime"},
        {"quoted boolean", std::string(kMinimal) + "  dependency_policy: {install_on_first_run: \"yes\"}\n",
         "plugin.dependency_policy.install_on_first_run"},
        {"id as mapping", replaced(kMinimal, "id: receipts-to-folder-v1", "id: {a: b}"), "plugin.id"},
        {"artifacts as scalar", replaced(kMinimal, "artifacts: []", "artifacts: x"), "plugin.artifacts"},
        {"no plugin", "other: 1\n", "plugin"},
    };
    for (const Case& c : cases) {
        try {
            WorkflowPluginManifest::parse(c.yaml);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.codingPath(), c.path) << c.name << ": " << error.what();
        }
    }
    // Text that is not valid YAML raises the same exception type as a bad field, so callers need
    // only one handler.
    EXPECT_THROW(WorkflowPluginManifest::parse("plugin: [unclosed"), DecodingError);
}

TEST(ActivationRecordTest, DecodesLenientlyAboutExtraKeysAndStrictlyAboutRequiredOnes) {
    auto record = WorkflowActivationRecord::decodeJSON(
        R"({"flow_id": "demo", "active_version": "1.0.0", "installed_at": "2026-01-02T03:04:05Z", "extra": 1})");
    EXPECT_EQ(record, (WorkflowActivationRecord{"demo", "1.0.0", "2026-01-02T03:04:05Z"}));
    EXPECT_THROW(WorkflowActivationRecord::decodeJSON(R"({"flow_id": "demo", "active_version": "1.0.0"})"),
                 DecodingError);
    // The version is a JSON number here; it is not converted to text.
    EXPECT_THROW(WorkflowActivationRecord::decodeJSON(R"({"flow_id": "d", "active_version": 1, "installed_at": ""})"),
                 DecodingError);
    EXPECT_THROW(WorkflowActivationRecord::decodeJSON("not json"), DecodingError);
    // This is valid JSON, but the top level has to be an object.
    EXPECT_THROW(WorkflowActivationRecord::decodeJSON("[]"), DecodingError);
    // A record cut short by a NUL byte is damaged, not the record before the NUL.
    const std::string cut = R"({"flow_id": "d", "active_version": "1.0.0", "installed_at": ""})";
    // The NUL is built with a count because a string made from a literal would end at it. The part
    // before the NUL is a whole JSON object, so a reader that stopped there would wrongly succeed.
    EXPECT_THROW(WorkflowActivationRecord::decodeJSON(cut + std::string(1, '\0') + "garbage"), DecodingError);
}

TEST(ActivationRecordTest, WritesSortedPrettyJSONAtomically) {
    TempDir dir;
    WorkflowActivationRecord record{"demo", "1.1.0", "2026-01-02T03:04:05Z"};
    // An older file is already in place, so write must replace its content and not append to it or
    // refuse.
    writeFile(dir / "active.json", "old");
    record.write(dir / "active.json");
    // The exact bytes matter: keys in alphabetical order, an indent of two spaces and a final
    // newline.
    EXPECT_EQ(readFile(dir / "active.json"),
              "{\n  \"active_version\": \"1.1.0\",\n  \"flow_id\": \"demo\",\n  \"installed_at\": "
              "\"2026-01-02T03:04:05Z\"\n}\n");
    EXPECT_EQ(WorkflowActivationRecord::read(dir / "active.json"), record);
    // A file that cannot be opened is reported as a filesystem error, unlike damaged content,
    // which gives a DecodingError.
    EXPECT_THROW(WorkflowActivationRecord::read(dir / "missing.json"), std::filesystem::filesystem_error);
}

TEST(WorkflowBundleReferenceTest, TextFormsAreExact) {
    EXPECT_EQ(workflowSourceKindFromText("bundled"), WorkflowSourceKind::bundled);
    EXPECT_EQ(workflowSourceKindFromText("installed"), WorkflowSourceKind::installed);
    // Parsing the text forms neither folds case nor trims; a text that does not match exactly
    // gives an empty optional.
    EXPECT_FALSE(workflowSourceKindFromText("Installed"));
    EXPECT_EQ(toText(WorkflowSourceKind::installed), "installed");
    EXPECT_EQ(scriptRuntimeFromText("node"), ScriptRuntime::node);
    EXPECT_FALSE(scriptRuntimeFromText(" python"));
    EXPECT_EQ(toText(ScriptRuntime::python), "python");
}
