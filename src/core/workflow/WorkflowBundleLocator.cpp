/*
 * Turns folders on disk into WorkflowBundleReference values and merges the installed and built-in
 * ones into one list. Both listings take the same path: walk the subfolders, keep those holding a
 * flow.yaml, read the manifest leniently, settle the identity, then append a reference. The
 * installed listing also reads one activation record per flow folder to mark active versions, and
 * the merged listing and the single lookup rely on that mark. No state is kept between calls, so
 * each call reads the disk again.
 */
#include "core/workflow/WorkflowBundleLocator.h"

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowDocument.h"

#include <algorithm>
#include <set>
#include <string>

namespace vantrel {

namespace fs = std::filesystem;

WorkflowBundleLocatorError::WorkflowBundleLocatorError(Kind kind, fs::path bundleURL, const std::string& message)
    : std::runtime_error(message), kind_(kind), bundleURL_(std::move(bundleURL)) {}

// The message is built before bundleURL is moved into the error, since the path may be empty after
// the move.
WorkflowBundleLocatorError WorkflowBundleLocatorError::invalidBundleRoot(fs::path bundleURL) {
    std::string message = "The application's resources folder is missing: " + bundleURL.string();
    return WorkflowBundleLocatorError(Kind::invalidBundleRoot, std::move(bundleURL), message);
}

namespace {

constexpr const char* kWorkflowDocumentName = "flow.yaml";
constexpr const char* kManifestName = "manifest.yaml";
constexpr const char* kActivationRecordName = "active.json";
// Version given to a built-in bundle when neither its manifest nor its document can be read; its
// folder name then serves as the flow identifier.
constexpr const char* kUnversionedBuiltIn = "0.1.0";

// The folders inside `folder` in name order; hidden entries, files and links are left out.
std::vector<FileSystem::DirectoryEntry> subfolders(const fs::path& folder) {
    std::vector<FileSystem::DirectoryEntry> entries = FileSystem::listDirectory(folder);
    std::erase_if(entries, [](const FileSystem::DirectoryEntry& entry) {
        return entry.kind != FileSystem::EntryKind::Directory;
    });
    return entries;
}

// Throws on text that is not UTF-8. The listings absorb that through readLeniently, but a direct
// caller of loadManifest gets the exception.
std::string readUTF8(const fs::path& file) {
    std::string text = FileSystem::readFile(file, FileSystem::workflowFileReadLimit);
    if (!Text::isValidUTF8(text)) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "", "The file is not UTF-8 text");
    }
    return text;
}

// The error_code overload makes a failed check count as no document instead of throwing. A folder
// needs flow.yaml to be listed, even when its manifest names another entrypoint.
bool hasWorkflowDocument(const fs::path& folder) {
    std::error_code error;
    return fs::exists(folder / kWorkflowDocumentName, error);
}

// Reading bundles is lenient: whatever cannot be read counts as absent.
template <typename Read>
auto readLeniently(Read read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct Identity {
    std::string flowID;
    std::string version;
};

// Identifier and version are taken together from one source, never mixed. An installed folder
// a/1.0 whose manifest says b and 2.0 is listed as b 2.0; with neither manifest nor document
// readable it is listed as a 1.0. The document is decoded only when there is no manifest.
Identity identify(const std::optional<WorkflowPluginManifest>& manifest, const fs::path& folder,
                  Identity fromFolderNames) {
    if (manifest) return {manifest->plugin.id, manifest->plugin.version};
    std::optional<WorkflowDocument> document = readLeniently(
        [&] { return WorkflowDocument::decodeYaml(readUTF8(folder / kWorkflowDocumentName)); });
    if (document) return {document->flow.id, document->flow.version};
    return fromFolderNames;
}

}  // namespace

std::vector<WorkflowBundleReference> WorkflowBundleLocator::bundledWorkflowReferences(
    const ResourceBundle& bundle) const {
    if (!bundle.resourcesDirectory) throw WorkflowBundleLocatorError::invalidBundleRoot(bundle.bundleURL);
    fs::path workflows = *bundle.resourcesDirectory / "Workflows";
    std::error_code error;
    // symlink_status looks at the entry itself, so a dangling link named Workflows still counts as
    // present and goes on to the listing. When there is no entry, the result is an empty list.
    if (!fs::exists(fs::symlink_status(workflows, error))) return {};

    std::vector<WorkflowBundleReference> references;
    for (const FileSystem::DirectoryEntry& folder : subfolders(workflows)) {
        if (!hasWorkflowDocument(folder.path)) continue;
        std::optional<WorkflowPluginManifest> manifest = readLeniently([&] { return loadManifest(folder.path); });
        Identity identity = identify(manifest, folder.path, {folder.name, kUnversionedBuiltIn});
        // A built-in is marked active without a record; whether an installed bundle replaces it is
        // settled in availableWorkflowReferences. The manifest can be moved here because identity
        // holds its own copies of the strings.
        references.emplace_back(identity.flowID, identity.version, WorkflowSourceKind::bundled, folder.path,
                                std::move(manifest), true);
    }
    return references;
}

WorkflowPluginManifest WorkflowBundleLocator::loadManifest(const fs::path& bundleFolder) const {
    return WorkflowPluginManifest::parse(readUTF8(bundleFolder / kManifestName));
}

std::vector<WorkflowBundleReference> WorkflowBundleLocator::installedWorkflowReferences() const {
    fs::path bundles = AppSupportPaths::bundlesDirectory();
    std::vector<WorkflowBundleReference> references;
    for (const FileSystem::DirectoryEntry& flowFolder : subfolders(bundles)) {
        std::optional<WorkflowActivationRecord> record =
            readLeniently([&] { return loadActivationRecord(flowFolder.path); });
        for (const FileSystem::DirectoryEntry& versionFolder : subfolders(flowFolder.path)) {
            if (versionFolder.name == kActivationRecordName) continue;
            if (!hasWorkflowDocument(versionFolder.path)) continue;
            std::optional<WorkflowPluginManifest> manifest =
                readLeniently([&] { return loadManifest(versionFolder.path); });
            Identity identity = identify(manifest, versionFolder.path, {flowFolder.name, versionFolder.name});
            // The record is compared with the version from identify, not with the folder name: for
            // a folder 1.0.0 whose manifest says 1.0.1, the record must say 1.0.1. Without a
            // readable record, no version in this flow folder is active.
            bool isActive = record && Text::canonicallyEqual(record->activeVersion, identity.version);
            references.emplace_back(identity.flowID, identity.version, WorkflowSourceKind::installed,
                                    versionFolder.path, std::move(manifest), isActive);
        }
    }
    return references;
}

WorkflowActivationRecord WorkflowBundleLocator::loadActivationRecord(const fs::path& flowFolder) const {
    return WorkflowActivationRecord::read(flowFolder / kActivationRecordName);
}

std::vector<WorkflowBundleReference> WorkflowBundleLocator::availableWorkflowReferences(
    const ResourceBundle& bundle) const {
    std::vector<WorkflowBundleReference> builtIn = bundledWorkflowReferences(bundle);
    std::vector<WorkflowBundleReference> installed = installedWorkflowReferences();

    std::vector<WorkflowBundleReference> available;
    std::set<std::string> activeFlowIDs;  // NFC forms, so canonically equal identifiers match
    for (WorkflowBundleReference& reference : installed) {
        // Inactive bundles are passed over before the insert below, so a flow that is installed
        // but not active does not hide its built-in counterpart.
        if (!reference.isActive) continue;
        // Two active bundles claiming one identifier: the first in listing order stays in force.
        if (!activeFlowIDs.insert(Text::nfc(reference.flowID)).second) continue;
        available.push_back(std::move(reference));
    }
    for (WorkflowBundleReference& reference : builtIn) {
        if (activeFlowIDs.count(Text::nfc(reference.flowID))) continue;
        available.push_back(std::move(reference));
    }
    // The comparison puts installed before bundled and looks at identifiers only within one group.
    // The sort is stable, so references with equal identifiers in a group keep their listing
    // order.
    std::stable_sort(available.begin(), available.end(),
                     [](const WorkflowBundleReference& a, const WorkflowBundleReference& b) {
                         if (a.source != b.source) return a.source == WorkflowSourceKind::installed;
                         return Text::less(a.flowID, b.flowID);
                     });
    return available;
}

std::optional<WorkflowBundleReference> WorkflowBundleLocator::activeInstalledWorkflowReference(
    std::string_view flowID) const {
    for (WorkflowBundleReference& reference : installedWorkflowReferences()) {
        if (reference.isActive && Text::canonicallyEqual(reference.flowID, flowID)) return std::move(reference);
    }
    return std::nullopt;
}

fs::path WorkflowBundleLocator::activationRecordURL(std::string_view flowID) const {
    return AppSupportPaths::workflowPluginRootDirectory(flowID) / kActivationRecordName;
}

}  // namespace vantrel
