#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripts/ScriptRuntime.h"

namespace vantrel {

enum class ManagedRuntimeArchitecture { arm64, x86_64 };

std::string_view toText(ManagedRuntimeArchitecture architecture);
// Exactly "arm64" or "x86_64"; anything else gives no value.
std::optional<ManagedRuntimeArchitecture> managedRuntimeArchitectureFromText(std::string_view text);

// The processor architecture this build runs on, fixed at build time.
inline constexpr ManagedRuntimeArchitecture currentManagedRuntimeArchitecture =
#if defined(__aarch64__)
    ManagedRuntimeArchitecture::arm64;
#else
    ManagedRuntimeArchitecture::x86_64;
#endif

// One pinned runtime release for one architecture.
struct ManagedRuntimeDescriptor {
    ScriptRuntime runtime = ScriptRuntime::python;
    std::string displayName;
    std::string version;            // also the name of the runtime's version folder
    std::string archiveURL;         // HTTPS download address of the release archive
    // Lower-case hex SHA-256 of the archive, or empty where we do not carry it; the installer then
    // verifies against the publisher's checksum file of the same release.
    std::string archiveSHA256;
    std::vector<std::string> executableSuffixes;      // relative paths of the interpreter, preferred first
    std::vector<std::string> packageManagerSuffixes;  // relative paths of the package manager, preferred first

    // The last path component of archiveURL.
    std::string archiveFileName() const;

    friend bool operator==(const ManagedRuntimeDescriptor&, const ManagedRuntimeDescriptor&) = default;
};

namespace ManagedRuntimeCatalog {

// The pinned CPython and Node.js releases, as Linux builds.
ManagedRuntimeDescriptor descriptor(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture);

}  // namespace ManagedRuntimeCatalog

// Finds an unpacked runtime under managed-runtimes/<runtime>/<version>/ in the data root.
// The version folder is searched breadth first, each folder's entries in sorted order, hidden
// entries skipped and links never descended into. An entry matches a suffix when its relative
// path ends with the suffix's whole components ("tools/sbin/python" does not match "bin/python").
// The shallowest match wins; at one depth, the earlier suffix, then the earlier entry.
// The interpreter must be an executable regular file and the package manager a regular file,
// links resolved.
namespace ManagedRuntimeLocator {

ManagedRuntimeDescriptor descriptor(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture);

// managed-runtimes/<runtime>/<version>: the runtime folder is created, the version folder never is.
// Throws std::filesystem::filesystem_error when the runtime folder cannot be created.
std::filesystem::path runtimeDirectory(const ManagedRuntimeDescriptor& descriptor);

// Throw ScriptRunnerError::runtimeNotFound, or a file-system error when the runtime folder
// cannot be created.
std::filesystem::path runtimeExecutableURL(ScriptRuntime runtime,
                                           ManagedRuntimeArchitecture architecture = currentManagedRuntimeArchitecture);
std::filesystem::path packageManagerURL(ScriptRuntime runtime,
                                        ManagedRuntimeArchitecture architecture = currentManagedRuntimeArchitecture);

// True when runtimeExecutableURL finds an interpreter; every failure answers false.
bool isRuntimeInstalled(ScriptRuntime runtime,
                        ManagedRuntimeArchitecture architecture = currentManagedRuntimeArchitecture);

// The search itself, over any folder (exposed for the installer's checks and for tests).
std::optional<std::filesystem::path> findBySuffixes(const std::filesystem::path& root,
                                                    const std::vector<std::string>& suffixes,
                                                    bool requireExecutable);

}  // namespace ManagedRuntimeLocator

}  // namespace vantrel
