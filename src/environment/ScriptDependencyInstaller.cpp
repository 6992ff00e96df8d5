/*
 * Installs the managed Python and Node runtimes and, per workflow, the packages listed in its
 * requirements.txt or package.json. A runtime is downloaded, checked and unpacked into a temporary
 * folder, then renamed into its version folder. Dependency installs need that runtime in place:
 * they run pip or npm through its interpreter into a per-workflow folder and finish by writing a
 * marker that holds the dependency file's content. Later calls compare the marker with the current
 * file to decide whether work is needed. Both kinds of install take a lock and repeat their check
 * under it, so a caller that waited does not redo finished work.
 */
#include "environment/ScriptDependencyInstaller.h"

#include <openssl/evp.h>

#include <system_error>
#include <vector>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/scripts/ScriptRunnerError.h"
#include "core/workflow/WorkflowBundleLocator.h"
#include "environment/InstallFolders.h"
#include "environment/InstallerProcess.h"
#include "environment/RuntimeArchive.h"
#include "services/HttpClient.h"

namespace vantrel {

namespace fs = std::filesystem;

// ---- State and errors

ScriptDependencyState ScriptDependencyState::defaultState() {
    // Takes the versions straight from the catalog without looking at the disk; status() is the
    // call that checks what is installed.
    ScriptDependencyState state;
    state.pythonRuntimeVersion =
        ManagedRuntimeCatalog::descriptor(ScriptRuntime::python, currentManagedRuntimeArchitecture).version;
    state.nodeRuntimeVersion =
        ManagedRuntimeCatalog::descriptor(ScriptRuntime::node, currentManagedRuntimeArchitecture).version;
    state.lastActionLog = "Vantrel-managed Python / Node runtimes haven't been downloaded yet.";
    return state;
}

// The payload keeps the variable part, such as the runtime word or the process output, apart from
// the full message shown to the user.
ScriptDependencyInstallerError::ScriptDependencyInstallerError(Kind kind, std::string payload,
                                                               const std::string& message)
    : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}

ScriptDependencyInstallerError ScriptDependencyInstallerError::runtimeNotInstalled(const std::string& runtimeWord) {
    return {Kind::runtimeNotInstalled, runtimeWord, "Download the Vantrel-managed " + runtimeWord + " runtime first."};
}

ScriptDependencyInstallerError ScriptDependencyInstallerError::processFailed(const std::string& output) {
    return {Kind::processFailed, output, output};
}

ScriptDependencyInstallerError ScriptDependencyInstallerError::downloadFailed(const std::string& message) {
    return {Kind::downloadFailed, message, message};
}

// ---- Helpers

namespace {

std::string runtimeWord(ScriptRuntime runtime) { return runtime == ScriptRuntime::python ? "Python" : "Node"; }

// The publisher's checksum list that sits beside each release archive.
std::string checksumListURL(const ManagedRuntimeDescriptor& descriptor) {
    std::string name = descriptor.runtime == ScriptRuntime::python ? "SHA256SUMS" : "SHASUMS256.txt";
    return RuntimeArchive::parentURL(descriptor.archiveURL) + "/" + name;
}

std::string base64(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9, and the returned length of 8 leaves
    // the NUL out of the string.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length));
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// Throws instead of returning an empty result, for the places where a missing interpreter must end
// the install.
fs::path executableIn(const fs::path& folder, const ManagedRuntimeDescriptor& descriptor) {
    auto found = ManagedRuntimeLocator::findBySuffixes(folder, descriptor.executableSuffixes, true);
    if (!found) throw ScriptRunnerError::runtimeNotFound(descriptor.runtime);
    return *found;
}

// Rebuilds the marker text from the current source file and compares the whole of it, so any
// changed byte or a different file name makes the folder stale. A missing marker or a failed read
// also counts as stale, which leads to a reinstall rather than an error.
bool dependenciesCurrent(const fs::path& target, const fs::path& source) {
    try {
        std::string marker = FileSystem::readFile(target / std::string(ScriptDependencyInstaller::dependencyMarkerFileName),
                                                  FileSystem::workflowFileReadLimit);
        if (!Text::isValidUTF8(marker)) return false;
        std::string bytes = FileSystem::readFile(source, FileSystem::workflowFileReadLimit);
        return marker == ScriptDependencyInstaller::dependencyMarkerText(source.filename().string(), bytes);
    } catch (const std::exception&) {
        return false;
    }
}

// Beside the folder, so that emptying the folder never touches the lock.
fs::path dependencyLockFile(const fs::path& target) {
    // For a target "/x/abc" the lock is "/x/.abc.lock", so each workflow folder has its own and
    // installs for different workflows do not wait for each other.
    return target.parent_path() / ("." + target.filename().string() + ".lock");
}

}  // namespace

// What differs between the two runtimes before the installer is run: the dependency file, the
// target folder and the wording of reports. The shared install code takes the rest from the
// runtime's descriptor.
struct ScriptDependencyInstaller::DependencyJob {
    ScriptRuntime runtime;
    std::string resourcePath;  // inside the workflow bundle
    std::string title;         // "Python workflow dependencies"

    static DependencyJob forRuntime(ScriptRuntime runtime) {
        if (runtime == ScriptRuntime::python) {
            return {runtime, "scripts/requirements.txt", "Python workflow dependencies"};
        }
        return {runtime, "scripts/package.json", "Node workflow dependencies"};
    }

    fs::path targetDirectory(const std::string& workflowID) const {
        return runtime == ScriptRuntime::python ? AppSupportPaths::pythonDependenciesDirectory(workflowID)
                                                : AppSupportPaths::nodeDependenciesDirectory(workflowID);
    }
};

// ---- Construction and status

ScriptDependencyInstaller::ScriptDependencyInstaller() : ScriptDependencyInstaller(Options{}) {}

// Fills each option the caller left empty with the production version, so that the other methods
// can call all three without checking them. A caller can replace one, such as the HTTP transport,
// and keep the defaults for the others.
ScriptDependencyInstaller::ScriptDependencyInstaller(Options options) : options_(std::move(options)) {
    if (!options_.http) options_.http = std::make_shared<HttpClient>();
    if (!options_.descriptor) {
        options_.descriptor = [](ScriptRuntime runtime) {
            return ManagedRuntimeCatalog::descriptor(runtime, currentManagedRuntimeArchitecture);
        };
    }
    if (!options_.activeInstalledWorkflowDirectory) {
        options_.activeInstalledWorkflowDirectory = [](const std::string& workflowID) -> std::optional<fs::path> {
            auto reference = WorkflowBundleLocator().activeInstalledWorkflowReference(workflowID);
            if (!reference) return std::nullopt;
            return reference->directoryURL;
        };
    }
}

ManagedRuntimeDescriptor ScriptDependencyInstaller::descriptorFor(ScriptRuntime runtime) const {
    return options_.descriptor(runtime);
}

// The text is both written after an install and rebuilt for comparison, so changing its format
// makes every existing folder stale and reinstalls it once. A requirements.txt holding "six" and a
// newline gives "source: requirements.txt", "bytes: 4", "content:" and then the file itself. Bytes
// that are not UTF-8 are stored as base64 to keep the marker readable as text, while the count
// stays that of the raw bytes.
std::string ScriptDependencyInstaller::dependencyMarkerText(std::string_view fileName, std::string_view bytes) {
    std::string content = Text::isValidUTF8(bytes) ? std::string(bytes) : base64(bytes);
    return "source: " + std::string(fileName) + "\nbytes: " + std::to_string(bytes.size()) + "\ncontent:\n" + content;
}

ScriptDependencyState ScriptDependencyInstaller::status() const {
    ScriptDependencyState state;
    ManagedRuntimeDescriptor python = descriptorFor(ScriptRuntime::python);
    ManagedRuntimeDescriptor node = descriptorFor(ScriptRuntime::node);
    // Looks for the interpreter itself, so a version folder without one is reported as not
    // installed. A lookup that throws gives the same answer, which keeps one broken runtime from
    // hiding the state of the other.
    auto installed = [](const ManagedRuntimeDescriptor& descriptor) {
        try {
            fs::path folder = AppSupportPaths::managedRuntimeVersionDirectory(descriptor.runtime, descriptor.version);
            return ManagedRuntimeLocator::findBySuffixes(folder, descriptor.executableSuffixes, true).has_value();
        } catch (const std::exception&) {
            return false;
        }
    };
    state.pythonRuntimeInstalled = installed(python);
    state.nodeRuntimeInstalled = installed(node);
    state.pythonRuntimeVersion = python.version;
    state.nodeRuntimeVersion = node.version;
    state.lastActionLog = joinLines({"Vantrel downloads runtimes and workflow dependencies into:",
                                     AppSupportPaths::appSupportDirectory().string(), "",
                                     "Python runtime: " + python.version, "Node runtime: " + node.version});
    return state;
}

// ---- Runtimes

std::string ScriptDependencyInstaller::installPythonRuntime(std::stop_token stop) {
    return installRuntime(ScriptRuntime::python, std::move(stop));
}

std::string ScriptDependencyInstaller::installNodeRuntime(std::stop_token stop) {
    return installRuntime(ScriptRuntime::node, std::move(stop));
}

// Nothing touches the version folder until the new runtime is fully unpacked and its interpreter
// found, so a failed download or a damaged archive leaves the existing folder as it was. Throws
// when any step fails; otherwise returns a report for the user.
std::string ScriptDependencyInstaller::installRuntime(ScriptRuntime runtime, std::stop_token stop) {
    ManagedRuntimeDescriptor descriptor = descriptorFor(runtime);
    fs::path versionFolder = AppSupportPaths::managedRuntimeVersionDirectory(runtime, descriptor.version);
    fs::path runtimeRoot = versionFolder.parent_path();

    // Runs twice: first without the lock, so that an installed runtime is reported without
    // waiting, then again once the lock is held.
    auto alreadyInstalled = [&]() -> std::optional<std::string> {
        auto executable = ManagedRuntimeLocator::findBySuffixes(versionFolder, descriptor.executableSuffixes, true);
        if (!executable) return std::nullopt;
        return joinLines({"Vantrel-managed " + descriptor.displayName + " runtime already installed",
                          "version: " + descriptor.version, "path: " + versionFolder.string(),
                          "executable: " + executable->string()});
    };
    if (auto report = alreadyInstalled()) return *report;

    // The lock file lies in the runtime's root, above the version folders, so replacing a version
    // folder does not remove it. Installs of different versions of the same runtime also take
    // turns.
    InstallLock lock(runtimeRoot / ".install.lock", stop);
    // Another install may have finished while we waited.
    if (auto report = alreadyInstalled()) return *report;

    // A sibling of the version folder, because the final rename works only within one file system.
    // The random part keeps the name clear of leftovers from an interrupted install.
    fs::path temporary = runtimeRoot / (".tmp-" + UUID::random().text());
    // Set up before the folder is created, so that a failure in any later step removes it.
    RemoveOnExit removeTemporary(temporary);
    resetDirectory(temporary);

    // The digest is settled before the archive is fetched, so a release without one costs no download.
    std::string expected = RuntimeArchive::expectedSHA256(
        *options_.http, PinnedArchive{descriptor.archiveURL, descriptor.archiveSHA256, checksumListURL(descriptor)},
        stop);
    // An empty result means the server answered outside 2xx; a digest mismatch throws instead.
    auto archive = RuntimeArchive::downloadVerified(*options_.http, descriptor.archiveURL, expected, runtimeRoot, stop);
    if (!archive) throw ScriptDependencyInstallerError::downloadFailed("Failed to download runtime: " + descriptor.archiveURL);
    {
        // The inner scope deletes the archive as soon as unpacking ends, whether it succeeded or
        // threw.
        RemoveOnExit removeArchive(*archive);
        RuntimeArchive::extract(*archive, temporary, stop);
    }
    // An archive without an interpreter never replaces anything.
    executableIn(temporary, descriptor);

    // symlink_status looks at the name itself, so a dangling link is found and removed too. The
    // old folder has to go first because a directory cannot be renamed over one that still has
    // content.
    if (fs::exists(fs::symlink_status(versionFolder))) fs::remove_all(versionFolder);
    fs::rename(temporary, versionFolder);
    // After the rename the temporary name no longer exists, so the guard is released.
    removeTemporary.keep();

    // Searched again because the path found before the rename pointed into the temporary folder.
    fs::path executable = executableIn(versionFolder, descriptor);
    return joinLines({"Vantrel " + descriptor.displayName + " runtime installed", "version: " + descriptor.version,
                      "source: " + descriptor.archiveURL, "path: " + versionFolder.string(),
                      "executable: " + executable.string()});
}

// ---- Workflow dependencies

std::optional<fs::path> ScriptDependencyInstaller::workflowResourceURL(const std::string& workflowID,
                                                                       std::string_view resourcePath,
                                                                       const ResourceBundle& bundle) const {
    // An active installed version takes precedence over the copy in the app's resources, which
    // lies under "Workflows/<workflowID>/". An empty result means that the chosen place has no
    // such regular file, which callers treat as having no dependencies.
    std::optional<fs::path> installed;
    try {
        installed = options_.activeInstalledWorkflowDirectory(workflowID);
    } catch (const std::exception&) {
        installed.reset();  // an unreadable installation counts as none
    }
    // With an error code, is_regular_file returns false for a path it cannot examine instead of
    // throwing.
    std::error_code error;
    if (installed) {
        fs::path file = *installed / std::string(resourcePath);
        if (fs::is_regular_file(file, error)) return file;
        return std::nullopt;  // an active installed version never falls back to the built-in copy
    }
    if (!bundle.resourcesDirectory) return std::nullopt;
    fs::path file = *bundle.resourcesDirectory / "Workflows" / workflowID / std::string(resourcePath);
    if (fs::is_regular_file(file, error)) return file;
    return std::nullopt;
}

std::string ScriptDependencyInstaller::installPythonDependencies(const std::string& workflowID,
                                                                 const ResourceBundle& bundle, std::stop_token stop) {
    return installDependencies(DependencyJob::forRuntime(ScriptRuntime::python), workflowID, bundle, std::move(stop));
}

std::string ScriptDependencyInstaller::installNodeDependencies(const std::string& workflowID,
                                                               const ResourceBundle& bundle, std::stop_token stop) {
    return installDependencies(DependencyJob::forRuntime(ScriptRuntime::node), workflowID, bundle, std::move(stop));
}

std::optional<std::string> ScriptDependencyInstaller::installDependenciesIfNeeded(const std::string& workflowID,
                                                                                  ScriptRuntime runtime,
                                                                                  const ResourceBundle& bundle,
                                                                                  std::stop_token stop) {
    // Checked before the identifier becomes part of a path, since it names both the target folder
    // and the workflow's resource folder.
    FileSystem::requireSafePathComponent(workflowID, "workflow identifier");
    DependencyJob job = DependencyJob::forRuntime(runtime);
    fs::path target = job.targetDirectory(workflowID);
    auto source = workflowResourceURL(workflowID, job.resourcePath, bundle);
    // Returns before the runtime is looked up, so a workflow without a dependency file needs no
    // managed runtime on this path.
    if (!source) return std::nullopt;
    // A quick check without the lock; installDependencies repeats it under the lock before
    // changing anything.
    if (dependenciesCurrent(target, *source)) return std::nullopt;
    return installDependencies(job, workflowID, bundle, std::move(stop));
}

std::string ScriptDependencyInstaller::installDependencies(const DependencyJob& job, const std::string& workflowID,
                                                           const ResourceBundle& bundle, std::stop_token stop) {
    FileSystem::requireSafePathComponent(workflowID, "workflow identifier");
    ManagedRuntimeDescriptor descriptor = descriptorFor(job.runtime);
    fs::path runtimeFolder = AppSupportPaths::managedRuntimeVersionDirectory(job.runtime, descriptor.version);
    auto executable = ManagedRuntimeLocator::findBySuffixes(runtimeFolder, descriptor.executableSuffixes, true);
    // Comes before the search for the dependency file, so a direct call fails without the runtime
    // even when the workflow has nothing to install.
    if (!executable) throw ScriptDependencyInstallerError::runtimeNotInstalled(runtimeWord(job.runtime));

    auto source = workflowResourceURL(workflowID, job.resourcePath, bundle);
    if (!source) {
        return workflowID + " has no " + job.resourcePath + "; no " + runtimeWord(job.runtime) +
               " workflow dependencies needed.";
    }

    fs::path target = job.targetDirectory(workflowID);
    InstallLock lock(dependencyLockFile(target), stop);
    if (dependenciesCurrent(target, *source)) {
        return joinLines({job.title + " are up to date", "workflow: " + workflowID, "target: " + target.string()});
    }

    // The marker records exactly the bytes this install started from.
    std::string bytes = FileSystem::readFile(*source, FileSystem::workflowFileReadLimit);
    // Emptying the folder also removes the old marker, so an install that fails from here on
    // leaves the folder stale and the next call starts over. It also clears packages that the new
    // file no longer lists.
    resetDirectory(target);

    InstallerProcessResult result;
    if (job.runtime == ScriptRuntime::python) {
        // pip runs as a module of the managed interpreter, so packages are chosen for that Python
        // version, and --target puts them in the workflow's folder instead of the runtime's own.
        // Both the flag and the variable turn prompts off, as an unanswered one would stall the
        // install.
        result = InstallerProcess::run(*executable,
                                       {"-m", "pip", "install", "-r", source->string(), "--target", target.string(),
                                        "--upgrade", "--disable-pip-version-check", "--no-input"},
                                       {{"PIP_NO_INPUT", "1"}}, std::nullopt, stop);
    } else {
        // npm is a script, so its path is handed to the managed node executable as the first
        // argument instead of being run directly.
        auto npm = ManagedRuntimeLocator::findBySuffixes(runtimeFolder, descriptor.packageManagerSuffixes, false);
        if (!npm) throw ScriptRunnerError::runtimeNotFound(job.runtime);
        // npm reads package.json from the prefix folder, so the bytes read above are copied there
        // first.
        FileSystem::atomicReplace(target / "package.json", bytes);
        result = InstallerProcess::run(*executable, {npm->string(), "install", "--prefix", target.string()}, {},
                                       target, stop);
    }
    // Leaves before the marker is written, with the installer's failure text as the error message.
    if (!result.status.succeeded()) throw ScriptDependencyInstallerError::processFailed(result.failureText());

    // Written last, because its presence with matching content is what declares the folder
    // complete.
    FileSystem::atomicReplace(target / std::string(dependencyMarkerFileName),
                              dependencyMarkerText(source->filename().string(), bytes));
    return joinLines({job.title + " installed", "workflow: " + workflowID, "runtime: " + executable->string(),
                      "target: " + target.string(), "", result.standardOutput, result.standardError});
}

}  // namespace vantrel
