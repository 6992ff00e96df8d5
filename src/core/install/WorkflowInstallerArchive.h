#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// Reading plugin packages (zip archives) in-process. Internal to the workflow installer.
namespace vantrel::WorkflowInstallerArchive {

// How much a package may unpack to. No workflow comes near these; a package that does is a bomb.
struct Limits {
    std::uint64_t maxUnpackedBytes = std::uint64_t{1} << 30;
    std::size_t maxEntries = 20000;
};

// What the archive's listing says about the package, checked against every entry's own header.
struct PackageLayout {
    // The package root inside the unpacked folder: the archive's single top-level folder, or ""
    // for the top level itself. Hidden top-level entries and "__MACOSX" do not count.
    std::string rootFolder;
    // Every entry name as the listing stores it, with the unpacked size it promises.
    std::map<std::string, std::uint64_t> listedSizes;
    Limits limits;
};

// Reads the zip's listing (its central directory) and every entry's local header before anything
// is written. Refuses with pathTraversal any name that is not a safe relative path, with
// symlinkNotAllowed any link inside the package root, and with invalidPackageContents
// ("Couldn't read plugin package file list: <reason>: <entry>") a damaged or truncated archive,
// names that are not UTF-8, too long, or equal to another entry's after normalisation, a file and
// a folder of one name, encrypted entries, devices and FIFOs, a local header that disagrees with
// the listing, entries whose data overlap, and packages over the limits.
PackageLayout inspect(const std::filesystem::path& package, const Limits& limits = {});

// Unpacks the package root's files and folders into `destination` (an empty folder of ours),
// re-checking every entry as it goes against the listing that `inspect` read: its name, its
// size, and the limits. Nothing is written outside `destination`; links, "__MACOSX" and entries
// outside the package root are skipped. Returns the package root's path. Failures are
// invalidPackageContents ("Couldn't unzip the plugin package: <reason>: <entry>").
std::filesystem::path extract(const std::filesystem::path& package, const std::filesystem::path& destination,
                              const PackageLayout& layout);

}  // namespace vantrel::WorkflowInstallerArchive
