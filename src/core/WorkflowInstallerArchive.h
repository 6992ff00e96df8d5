#pragma once

#include <filesystem>
#include <string>

// Reading plugin packages (zip archives) in-process. Internal to the workflow installer.
namespace vantrel::WorkflowInstallerArchive {

// What the archive's entries say about the package, from headers alone.
struct PackageLayout {
    // The package root inside the unpacked folder: the archive's single top-level folder, or ""
    // for the top level itself. Hidden top-level entries and "__MACOSX" do not count.
    std::string rootFolder;
};

// Reads every entry header and checks it before anything is written: names must be UTF-8 and
// safe relative paths (pathTraversal otherwise), entries must be files, folders or links (no
// devices, FIFOs or hard links), and no link may lie inside the package root
// (symlinkNotAllowed with its path relative to the root).
PackageLayout inspect(const std::filesystem::path& package);

// Unpacks the package root's files and folders into `destination` (an empty folder of ours),
// re-checking every entry as it goes. Nothing is written outside `destination`; links, "__MACOSX"
// and entries outside the package root are skipped. Returns the package root's path.
std::filesystem::path extract(const std::filesystem::path& package, const std::filesystem::path& destination,
                              const PackageLayout& layout);

}  // namespace vantrel::WorkflowInstallerArchive
