#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/AppSupportPaths.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "core/scripts/ScriptRuntime.h"

namespace vantrel {

class HttpTransport;

// The managed runtimes as the settings screen shows them.
struct ScriptDependencyState {
    bool pythonRuntimeInstalled = false;
    bool nodeRuntimeInstalled = false;
    std::string pythonRuntimeVersion;
    std::string nodeRuntimeVersion;
    bool isInstallingPythonRuntime = false;
    bool isInstallingNodeRuntime = false;
    std::string lastActionLog;

    // Nothing installed, the catalogue's versions, and the "not downloaded yet" log.
    static ScriptDependencyState defaultState();

    friend bool operator==(const ScriptDependencyState&, const ScriptDependencyState&) = default;
};

class ScriptDependencyInstallerError : public std::runtime_error {
public:
    enum class Kind { runtimeNotInstalled, processFailed, downloadFailed };

    // `runtimeWord` is "Python" or "Node".
    static ScriptDependencyInstallerError runtimeNotInstalled(const std::string& runtimeWord);
    // The whole message is the child's standard error, or its standard output when that is empty.
    static ScriptDependencyInstallerError processFailed(const std::string& output);
    static ScriptDependencyInstallerError downloadFailed(const std::string& message);

    Kind kind() const noexcept { return kind_; }
    const std::string& payload() const noexcept { return payload_; }
    static const char* typeName() noexcept { return "ScriptDependencyInstallerError"; }

private:
    ScriptDependencyInstallerError(Kind kind, std::string payload, const std::string& message);
    Kind kind_;
    std::string payload_;
};

// Downloads the managed CPython and Node.js runtimes into the data root and installs a workflow's
// Python (pip) or Node (npm) packages into its own folder under script-dependencies, skipping the
// install while a marker file still matches the dependency file.
//
// Thread-safe; every call blocks until its downloads and children are done, so call it off the UI
// thread. A stop token ends a download, an unpack or a package installer early. Installs into one
// dependency folder, or of one runtime, are serialised across threads and processes by a lock file
// beside the folder; the currency check is repeated once the lock is held.
class ScriptDependencyInstaller {
public:
    static constexpr std::string_view dependencyMarkerFileName = ".vantrel-dependencies-installed";

    struct Options {
        // The HTTP client for runtime downloads; a default HttpClient when empty.
        std::shared_ptr<HttpTransport> http;
        // The pinned release of a runtime: where its archive lives and the digest we carry, if any.
        // Defaults to the catalogue for this machine's architecture; tests point it at a local server.
        std::function<ManagedRuntimeDescriptor(ScriptRuntime)> descriptor;
        // The folder of the active installed version of a workflow, if any; by default what the
        // bundle locator finds in the data root.
        std::function<std::optional<std::filesystem::path>(const std::string& workflowID)> activeInstalledWorkflowDirectory;
    };

    ScriptDependencyInstaller();
    explicit ScriptDependencyInstaller(Options options);

    // Throws when the data root cannot be resolved.
    ScriptDependencyState status() const;

    // Report texts. Throw ScriptDependencyInstallerError, RuntimeArchiveError (verification and
    // unpacking), HttpError, ScriptRunnerError (no interpreter in the archive), file-system errors
    // and InstallCancelledError.
    std::string installPythonRuntime(std::stop_token stop = {});
    std::string installNodeRuntime(std::stop_token stop = {});

    // Report texts. The workflow identifier must be one safe path component (PathError otherwise).
    std::string installPythonDependencies(const std::string& workflowID, const ResourceBundle& bundle,
                                          std::stop_token stop = {});
    std::string installNodeDependencies(const std::string& workflowID, const ResourceBundle& bundle,
                                        std::stop_token stop = {});

    // Nothing when the workflow has no dependency file or its marker still matches; else the
    // report of the install.
    std::optional<std::string> installDependenciesIfNeeded(const std::string& workflowID, ScriptRuntime runtime,
                                                           const ResourceBundle& bundle, std::stop_token stop = {});

    // The marker text recorded for a dependency file named `fileName` with these bytes.
    static std::string dependencyMarkerText(std::string_view fileName, std::string_view bytes);

private:
    struct DependencyJob;

    ManagedRuntimeDescriptor descriptorFor(ScriptRuntime runtime) const;
    std::string installRuntime(ScriptRuntime runtime, std::stop_token stop);
    std::string installDependencies(const DependencyJob& job, const std::string& workflowID,
                                    const ResourceBundle& bundle, std::stop_token stop);
    std::optional<std::filesystem::path> workflowResourceURL(const std::string& workflowID,
                                                             std::string_view resourcePath,
                                                             const ResourceBundle& bundle) const;

    Options options_;
};

}  // namespace vantrel
