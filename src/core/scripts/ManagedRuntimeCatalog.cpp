/*
 * Describes the pinned Python and Node.js archives and finds their executables in an unpacked
 * version folder. A descriptor supplies the version that names the folder and the suffix lists
 * that say what to look for; `findOrThrow` joins these to the search, and the interpreter and
 * package manager lookups differ only in the list they use and in whether an execute bit is
 * demanded. The search walks the folder level by level and keeps no state between calls, so a
 * newly unpacked runtime is seen at the next lookup.
 */
#include "core/scripts/ManagedRuntimeCatalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/base/AppSupportPaths.h"
#include "core/scripts/ScriptRunnerError.h"

namespace vantrel {

namespace fs = std::filesystem;

std::string_view toText(ManagedRuntimeArchitecture architecture) {
    return architecture == ManagedRuntimeArchitecture::arm64 ? "arm64" : "x86_64";
}

std::optional<ManagedRuntimeArchitecture> managedRuntimeArchitectureFromText(std::string_view text) {
    if (text == "arm64") return ManagedRuntimeArchitecture::arm64;
    if (text == "x86_64") return ManagedRuntimeArchitecture::x86_64;
    return std::nullopt;
}

std::string ManagedRuntimeDescriptor::archiveFileName() const {
    // For a URL ending in "/node-v24.14.1-linux-x64.tar.gz" this gives
    // "node-v24.14.1-linux-x64.tar.gz". Text without a slash is returned whole.
    auto slash = archiveURL.rfind('/');
    return slash == std::string::npos ? archiveURL : archiveURL.substr(slash + 1);
}

namespace ManagedRuntimeCatalog {

namespace {

constexpr std::string_view kPythonVersion = "3.10.20+20260414";
// The release tag equals the part of kPythonVersion after the '+'. Both go into the download URL,
// so they have to be changed together.
constexpr std::string_view kPythonRelease = "20260414";
constexpr std::string_view kNodeVersion = "24.14.1";

}  // namespace

ManagedRuntimeDescriptor descriptor(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture) {
    // The two publishers spell architectures differently: CPython archives use "aarch64" and
    // "x86_64", Node.js archives "arm64" and "x64". archiveSHA256 stays empty in both branches.
    bool arm = architecture == ManagedRuntimeArchitecture::arm64;
    ManagedRuntimeDescriptor d;
    d.runtime = runtime;
    if (runtime == ScriptRuntime::python) {
        std::string file = "cpython-" + std::string(kPythonVersion) + "-" + (arm ? "aarch64" : "x86_64") +
                           "-unknown-linux-gnu-install_only.tar.gz";
        d.displayName = "CPython";
        d.version = std::string(kPythonVersion);
        d.archiveURL = "https://github.com/astral-sh/python-build-standalone/releases/download/" +
                       std::string(kPythonRelease) + "/" + file;
        d.executableSuffixes = {"bin/python3", "bin/python"};
        d.packageManagerSuffixes = {"bin/pip3", "bin/pip"};
    } else {
        std::string file = "node-v" + std::string(kNodeVersion) + "-linux-" + (arm ? "arm64" : "x64") + ".tar.gz";
        d.displayName = "Node.js";
        d.version = std::string(kNodeVersion);
        d.archiveURL = "https://nodejs.org/dist/v" + std::string(kNodeVersion) + "/" + file;
        d.executableSuffixes = {"bin/node"};
        // This is a JavaScript file to be handed to node, which is why package managers are looked
        // up without demanding an execute bit.
        d.packageManagerSuffixes = {"lib/node_modules/npm/bin/npm-cli.js"};
    }
    return d;
}

}  // namespace ManagedRuntimeCatalog

namespace ManagedRuntimeLocator {

namespace {

// Splits on '/' and drops empty parts, so "/bin//node/" gives {"bin", "node"} and an empty string
// gives nothing. After a trailing slash `start` equals the size; the loop then runs once more,
// adds nothing and stops.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool endsWithComponents(const std::vector<std::string>& path, const std::vector<std::string>& suffix) {
    // An empty suffix would match every path, so it matches none. The size test also keeps the
    // backward comparison from running past the front of a shorter path.
    if (suffix.empty() || suffix.size() > path.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), path.rbegin());
}

bool qualifies(const fs::path& path, bool requireExecutable) {
    struct stat info {};
    // stat follows links, so a link such as bin/python3 counts when its target is a regular file,
    // while a dangling link fails. Any one of the owner, group or other execute bits is enough.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return !requireExecutable || (info.st_mode & 0111) != 0;
}

struct Pending {
    fs::path path;
    std::vector<std::string> relative;  // components below the root
};

std::filesystem::path findOrThrow(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture,
                                  bool interpreter) {
    ManagedRuntimeDescriptor d = descriptor(runtime, architecture);
    fs::path versionFolder = runtimeDirectory(d);
    const auto& suffixes = interpreter ? d.executableSuffixes : d.packageManagerSuffixes;
    auto found = findBySuffixes(versionFolder, suffixes, interpreter);
    if (!found) throw ScriptRunnerError::runtimeNotFound(runtime);
    return *found;
}

}  // namespace

ManagedRuntimeDescriptor descriptor(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture) {
    return ManagedRuntimeCatalog::descriptor(runtime, architecture);
}

fs::path runtimeDirectory(const ManagedRuntimeDescriptor& descriptor) {
    return AppSupportPaths::managedRuntimeVersionDirectory(descriptor.runtime, descriptor.version);
}

std::optional<fs::path> findBySuffixes(const fs::path& root, const std::vector<std::string>& suffixes,
                                       bool requireExecutable) {
    // Positions in `wanted` match those in `suffixes`, so a lower index means a more preferred
    // suffix.
    std::vector<std::vector<std::string>> wanted;
    for (const auto& suffix : suffixes) {
        wanted.push_back(components(suffix));
    }
    if (wanted.empty()) return std::nullopt;
    std::error_code error;
    if (!fs::is_directory(root, error)) return std::nullopt;

    // Breadth first, so the first level holding a match holds the shallowest one.
    std::vector<Pending> level{{root, {}}};
    while (!level.empty()) {
        std::vector<Pending> next;
        // Starts empty at each level and is judged only once all folders of that level are done. A
        // better suffix in a later folder can therefore still win, but a deeper one cannot.
        std::optional<std::pair<std::size_t, fs::path>> best;  // suffix index, path
        for (const auto& folder : level) {
            std::vector<fs::directory_entry> entries;
            // Errors go to `error` instead of being thrown. If listing fails partway, the entries
            // read so far are still examined.
            for (fs::directory_iterator it(folder.path, error), end; !error && it != end; it.increment(error)) {
                std::string name = it->path().filename().string();
                if (!name.empty() && name[0] != '.') entries.push_back(*it);
            }
            error.clear();  // a folder that cannot be listed is skipped, the walk goes on
            // Directory order is unspecified; sorting makes the choice among equal matches
            // repeatable.
            std::sort(entries.begin(), entries.end(),
                      [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
            for (const auto& entry : entries) {
                Pending item{entry.path(), folder.relative};
                item.relative.push_back(entry.path().filename().string());
                for (std::size_t index = 0; index < wanted.size(); ++index) {
                    // Only a strictly lower index may replace the current best. In a bin folder
                    // "python" sorts before "python3", so "bin/python" is taken first with index
                    // 1, then "bin/python3" replaces it with index 0. A later "bin/python3" at the
                    // same depth changes nothing.
                    if (best && best->first <= index) break;
                    if (endsWithComponents(item.relative, wanted[index]) && qualifies(item.path, requireExecutable)) {
                        best = std::make_pair(index, item.path);
                        break;
                    }
                }
                std::error_code kindError;
                // is_directory follows links, so the separate link test is what keeps the walk out
                // of link cycles. The size limit bounds the depth: folders up to 63 components
                // below the root are entered. The item is moved from here, after its last use.
                if (entry.is_directory(kindError) && !entry.is_symlink(kindError) && item.relative.size() < 64)
                    next.push_back(std::move(item));
            }
        }
        if (best) return best->second;
        level = std::move(next);
    }
    return std::nullopt;
}

fs::path runtimeExecutableURL(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture) {
    return findOrThrow(runtime, architecture, /*interpreter=*/true);
}

fs::path packageManagerURL(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture) {
    return findOrThrow(runtime, architecture, /*interpreter=*/false);
}

bool isRuntimeInstalled(ScriptRuntime runtime, ManagedRuntimeArchitecture architecture) {
    try {
        // Performs the full search and discards the path. Like any lookup it goes through
        // `runtimeDirectory`, so asking can create the runtime's parent folder.
        runtimeExecutableURL(runtime, architecture);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace ManagedRuntimeLocator

}  // namespace vantrel
