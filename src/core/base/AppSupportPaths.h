#pragma once

#include "core/scripts/ScriptRuntime.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Every file and folder kept between launches lives under one folder, the data root:
// $XDG_DATA_HOME/Vantrel (default ~/.local/share/Vantrel), or the folder named by
// VANTREL_APP_SUPPORT_ROOT, or a per-thread override. The data root is decided afresh on every
// call, and each operation that names a folder creates it (and its missing parents) when absent.
// Failures are std::filesystem::filesystem_error; identifiers that would not make one folder
// name fail with PathError before anything is created.
namespace vantrel::AppSupportPaths {

inline constexpr std::string_view appFolderName = "Vantrel";
inline constexpr std::string_view overrideEnvironmentKey = "VANTREL_APP_SUPPORT_ROOT";

// Binds a data root for the current thread while the object lives; it wins over the environment.
// Nests: the innermost binding is in force, and the previous one comes back on destruction.
class ScopedOverrideRoot {
public:
    explicit ScopedOverrideRoot(std::filesystem::path root);
    ~ScopedOverrideRoot();
    ScopedOverrideRoot(const ScopedOverrideRoot&) = delete;
    ScopedOverrideRoot& operator=(const ScopedOverrideRoot&) = delete;

private:
    std::optional<std::filesystem::path> previous_;
};

// The override bound on this thread, if any.
std::optional<std::filesystem::path> overrideRootURL();

// Where the data root comes from at this moment. Callers with a fallback of their own must not
// fall back when the user chose the folder (override or environment).
enum class DataRootSource { override, environment, standard };
DataRootSource dataRootSource();

// The data root, created with mode 0700 (with any missing parents) when absent.
std::filesystem::path appSupportDirectory();
// The data root as it is decided now, without creating anything: for texts that name the folder.
std::filesystem::path resolvedAppSupportDirectory();

// Files in the data root (the data root is created, the file never is).
std::filesystem::path appSettingsURL();
std::filesystem::path flowLibraryPreferencesURL();
std::filesystem::path clientProfileURL();
std::filesystem::path databaseURL();
std::filesystem::path auditLogURL();

// Folders in the data root, created on demand.
std::filesystem::path bundlesDirectory();
std::filesystem::path scriptDependenciesDirectory();
std::filesystem::path managedRuntimesDirectory();
std::filesystem::path localLLMDirectory();
std::filesystem::path localLLMModelsDirectory();

// Folders named after an identifier: the identifier must be one safe path component.
std::filesystem::path workflowPluginRootDirectory(std::string_view flowID);
std::filesystem::path workflowDataDirectory(std::string_view workflowID);
std::filesystem::path workflowInputDirectory(std::string_view workflowID, std::string_view settingKey);
std::filesystem::path workflowOutputDirectory(std::string_view workflowID, std::string_view settingKey);
std::filesystem::path pythonDependenciesDirectory(std::string_view workflowID);
std::filesystem::path nodeDependenciesDirectory(std::string_view workflowID);
std::filesystem::path managedRuntimeRootDirectory(ScriptRuntime runtime);
// Creates managed-runtimes/<runtime> and only names the version folder inside it.
std::filesystem::path managedRuntimeVersionDirectory(ScriptRuntime runtime, std::string_view version);

// The folder name for a workflow setting key: trimmed; every character (grapheme cluster) whose
// first code point is neither alphabetic nor numeric, other than "-" and "_", becomes "_";
// leading and trailing ".", "_" and "-" removed; "default" when nothing is left.
std::string sanitizedWorkflowFolderComponent(std::string_view settingKey);

}  // namespace vantrel::AppSupportPaths

namespace vantrel {

// The read-only folder that ships with the application: Workflows/<id>/ and Defaults/.
struct ResourceBundle {
    std::filesystem::path bundleURL;                               // where the bundle was looked for
    std::optional<std::filesystem::path> resourcesDirectory;       // absent when there is none

    // A bundle whose resources folder is `folder` (absent when the folder does not exist).
    static ResourceBundle at(const std::filesystem::path& folder);
};

namespace VantrelResources {

inline constexpr std::string_view resourcesEnvironmentKey = "VANTREL_RESOURCES_DIR";

// The process-wide resource bundle, resolved on first use and kept: the folder named by
// VANTREL_RESOURCES_DIR when it is set and not blank (meant for tests and development runs),
// else <exe dir>/resources (build tree), else <exe dir>/../share/vantrel (installed). Never the
// current folder. When none exists the bundle has no resources folder.
ResourceBundle bundle();

// Resolves afresh, ignoring the kept value.
ResourceBundle resolvedBundle();

// Replaces the kept bundle for the rest of the process (tests).
void setBundle(ResourceBundle bundle);

}  // namespace VantrelResources
}  // namespace vantrel
