#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/WorkflowInstallerArchive.h"
#include "core/install/WorkflowInstallerError.h"
#include "core/workflow/PluginManifest.h"

namespace vantrel {

// What a successful install put where.
struct WorkflowInstallResult {
    std::string flowID;
    std::string version;
    std::filesystem::path installDirectory;   // bundles/<id>/<version>
    WorkflowPluginManifest manifest;
};

// Installs plugin packages (zip archives named *.vantrelflow) into <data root>/bundles/<id>/<version>/
// and marks the installed version active; uninstalls whole workflows. Every check runs before
// anything reaches the data root: the archive's listing against every entry's own header, entry
// names and kinds, unpacked size and entry count (read in-process, nothing outside the temporary
// folder is ever written, links are never created), the manifest and its workflow
// document, and the optional SHA-256 list. A new version is copied beside the old one and swapped
// in, so a failed install never loses the version that was there.
//
// Requests run one at a time: the installer is safe to share between threads.
// Refusals are WorkflowInstallerError; file-system errors (std::filesystem::filesystem_error),
// decoding errors (DecodingError) and unsafe identifiers on uninstall (PathError) pass through.
class WorkflowInstaller {
public:
    static constexpr std::string_view packageExtension = "vantrelflow";
    // The most a package may unpack to (bytes and entries); larger ones are refused unread.
    using PackageLimits = WorkflowInstallerArchive::Limits;

    WorkflowInstaller() = default;
    explicit WorkflowInstaller(PackageLimits limits) : limits_(limits) {}
    WorkflowInstaller(const WorkflowInstaller&) = delete;
    WorkflowInstaller& operator=(const WorkflowInstaller&) = delete;

    WorkflowInstallResult installPackage(const std::filesystem::path& package);
    // Removes bundles/<flowID>/ with every version and its activation record. An identifier that
    // was never installed is no error; one that is not a single folder name is refused.
    void uninstallWorkflow(std::string_view flowID);

    // The rule every package path obeys: trimmed of white space and line breaks, (directory form
    // only) one trailing "/" removed, then not empty, not starting with "/" or "~", no backslash,
    // and no empty, "." or ".." component. Returns the trimmed text; throws pathTraversal with the
    // text exactly as given.
    static std::string validateRelativePackagePath(std::string_view path, bool allowDirectory);

    // The package's regular files, relative to the package root, sorted (hidden files included).
    static std::vector<std::string> regularFilePaths(const std::filesystem::path& packageRoot);

    // Checks a manifest against the unpacked package (identifiers, paths, entrypoint document).
    static void validateManifest(const WorkflowPluginManifest& manifest, const std::filesystem::path& packageRoot);
    // Verifies the checksum list, when the manifest names one.
    static void validateChecksums(const WorkflowPluginManifest& manifest, const std::filesystem::path& packageRoot);
    // No item below the root may escape it, have an unsafe relative path or be a link.
    static void validateExpandedContents(const std::filesystem::path& packageRoot);

private:
    PackageLimits limits_;
    std::mutex mutex_;
};

}  // namespace vantrel
