/*
 * Works out where the application keeps its data and where its read-only-by-convention resources
 * lie, and creates the data folders on request. Each path request resolves the root afresh: the
 * calling thread's override first, then the environment variable, then the user's data folder, so
 * a change of either shows in the next call. The root is created private to the user before the
 * folders below it, and identifiers pass a check before they become path components. Free-text
 * setting keys are rewritten into folder names instead. The resource bundle works differently: it
 * is resolved once, kept for the whole process behind a mutex, and can be replaced.
 */
#include "core/base/AppSupportPaths.h"

#include "core/base/FileSystem.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace vantrel::AppSupportPaths {

namespace fs = std::filesystem;

namespace {

// Bound per thread: work handed to another thread does not inherit the override and resolves the
// root from the environment or the default.
thread_local std::optional<fs::path> boundOverride;

// Whether `path` is a folder, or a link to one.
bool isFolder(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `folder` and every missing parent with `mode`; an existing folder (or a link to one)
// is fine, anything else in the way is an error.
void ensureDirectory(const fs::path& folder, mode_t mode) {
    // Nearly always the folder is there already, and a path that resolves to a folder has a
    // folder at every step on the way: one look instead of one per component. The paths of
    // every run step come through here several times.
    if (isFolder(folder)) return;
    fs::path current;
    // Walks the path from the front: "/a/b" gives "/", "a", "b", and `current` grows to "/", "/a",
    // "/a/b". A trailing slash yields an empty last part, which names no further folder.
    for (const fs::path& part : folder) {
        if (part.empty()) continue;
        current /= part;
        struct stat info {};
        if (stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                throw fs::filesystem_error("Cannot create folder, a file is in the way", current,
                                           std::make_error_code(std::errc::not_a_directory));
            }
            continue;
        }
        // EEXIST is let through because another thread or process may create the same folder
        // between the stat above and this call. It does not say what kind of entry is there, so
        // the look below decides: a file or a dangling link still ends in an error.
        if (mkdir(current.c_str(), mode) != 0 && errno != EEXIST) {
            throw fs::filesystem_error("Cannot create folder", current,
                                       std::error_code(errno, std::generic_category()));
        }
        if (!isFolder(current)) {
            throw fs::filesystem_error("Cannot create folder", current,
                                       std::make_error_code(std::errc::not_a_directory));
        }
    }
}

fs::path ensureFolder(const fs::path& folder) {
    ensureDirectory(folder, 0777);  // narrowed by the umask, like any folder the user makes
    return folder;
}

// Unicode White_Space at either end, as code points.
std::string_view trimmedWhiteSpace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// A variable that is unset, empty or all white space counts as absent. The trimming serves that
// test alone; the value itself is returned with its spaces.
std::optional<std::string> environmentValue(std::string_view key) {
    const char* value = std::getenv(std::string(key).c_str());
    if (value == nullptr) return std::nullopt;
    if (trimmedWhiteSpace(value).empty()) return std::nullopt;
    return std::string(value);
}

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    // No usable HOME, so the user database is asked. The entry's strings point into `buffer`,
    // hence the path is built from pw_dir before the buffer goes. A zero return with a null result
    // means that the user has no entry.
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    throw fs::filesystem_error("Cannot find the home folder", std::make_error_code(std::errc::no_such_file_or_directory));
}

// $XDG_DATA_HOME when it is an absolute path (relative values are invalid by the XDG rules),
// else ~/.local/share.
fs::path userDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    return homeDirectory() / ".local" / "share";
}

// Creates the root but not the file, so a caller can open the path for writing without preparing a
// folder.
fs::path fileInRoot(std::string_view name) { return appSupportDirectory() / std::string(name); }

fs::path folderInRoot(std::string_view name) { return ensureFolder(appSupportDirectory() / std::string(name)); }

fs::path identifiedFolder(const fs::path& parent, std::string_view identifier, std::string_view what) {
    FileSystem::requireSafePathComponent(identifier, what);
    return ensureFolder(parent / std::string(identifier));
}

// Decides for a whole user-perceived character by its first code point. Any numeric type passes,
// so "½" is kept as well as "5".
bool keepsCharacter(UChar32 first) {
    if (first == '-' || first == '_') return true;
    if (u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) return true;
    return u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isEdgeTrimmed(char c) { return c == '.' || c == '_' || c == '-'; }

}  // namespace

// The earlier override is saved before the new one is bound, so scopes nest. They must end in
// reverse order and on the thread that opened them, since the destructor writes back to the
// thread's own variable.
ScopedOverrideRoot::ScopedOverrideRoot(fs::path root) : previous_(boundOverride) {
    boundOverride = std::move(root);
}

ScopedOverrideRoot::~ScopedOverrideRoot() { boundOverride = previous_; }

std::optional<fs::path> overrideRootURL() { return boundOverride; }

// Tests the same sources in the same order as resolvedAppSupportDirectory(); the two must change
// together or the reported source would not match the root in use.
DataRootSource dataRootSource() {
    if (boundOverride) return DataRootSource::override;
    if (environmentValue(overrideEnvironmentKey)) return DataRootSource::environment;
    return DataRootSource::standard;
}

// Computes the root without creating it, which lets workflowSettingFolder() look for a folder
// first.
fs::path resolvedAppSupportDirectory() {
    if (boundOverride) return *boundOverride;
    // Taken as written: no trimming, no "~" expansion; a relative path is against the current folder.
    if (auto value = environmentValue(overrideEnvironmentKey)) return fs::absolute(fs::path(*value));
    return userDataDirectory() / std::string(appFolderName);
}

fs::path appSupportDirectory() {
    fs::path root = resolvedAppSupportDirectory();
    // The mode applies to the root and to missing parents made here; a root that already exists
    // keeps its permissions.
    ensureDirectory(root, 0700);
    return root;
}

fs::path appSettingsURL() { return fileInRoot("app-settings.json"); }
fs::path flowLibraryPreferencesURL() { return fileInRoot("flow-library-preferences.json"); }
fs::path clientProfileURL() { return fileInRoot("client_profile.yml"); }
fs::path databaseURL() { return fileInRoot("vantrel.sqlite"); }
fs::path auditLogURL() { return fileInRoot("audit-log.json"); }

fs::path bundlesDirectory() { return folderInRoot("bundles"); }
fs::path scriptDependenciesDirectory() { return folderInRoot("script-dependencies"); }
fs::path managedRuntimesDirectory() { return folderInRoot("managed-runtimes"); }
fs::path localLLMDirectory() { return folderInRoot("local-llm"); }
fs::path localLLMModelsDirectory() { return ensureFolder(localLLMDirectory() / "models"); }

fs::path workflowPluginRootDirectory(std::string_view flowID) {
    // Checked here although identifiedFolder() checks again: bundlesDirectory() is evaluated
    // before that call and creates folders, so a refused identifier has to stop earlier to leave
    // no trace on disk.
    FileSystem::requireSafePathComponent(flowID, "flow identifier");
    return identifiedFolder(bundlesDirectory(), flowID, "flow identifier");
}

fs::path workflowDataDirectory(std::string_view workflowID) {
    FileSystem::requireSafePathComponent(workflowID, "workflow identifier");
    return identifiedFolder(folderInRoot("workflow-data"), workflowID, "workflow identifier");
}

namespace {

// A workflow's managed input or output folder. Every run step that uses one asks for it, so the
// folder that is already there costs one look rather than one per folder on the way.
fs::path workflowSettingFolder(std::string_view workflowID, std::string_view kind, std::string_view settingKey) {
    FileSystem::requireSafePathComponent(workflowID, "workflow identifier");
    const std::string component = sanitizedWorkflowFolderComponent(settingKey);
    fs::path folder =
        resolvedAppSupportDirectory() / "workflow-data" / std::string(workflowID) / std::string(kind) / component;
    if (isFolder(folder)) return folder;
    // Goes through workflowDataDirectory() rather than creating `folder` directly, so that a
    // missing root is made by appSupportDirectory() with mode 0700 and not with the wider mode of
    // ensureFolder().
    return ensureFolder(workflowDataDirectory(workflowID) / std::string(kind) / component);
}

}  // namespace

fs::path workflowInputDirectory(std::string_view workflowID, std::string_view settingKey) {
    return workflowSettingFolder(workflowID, "inputs", settingKey);
}

fs::path workflowOutputDirectory(std::string_view workflowID, std::string_view settingKey) {
    return workflowSettingFolder(workflowID, "outputs", settingKey);
}

fs::path pythonDependenciesDirectory(std::string_view workflowID) {
    FileSystem::requireSafePathComponent(workflowID, "workflow identifier");
    // The "python" level needs no call of its own, as ensureFolder() creates missing parents.
    return identifiedFolder(scriptDependenciesDirectory() / "python", workflowID, "workflow identifier");
}

fs::path nodeDependenciesDirectory(std::string_view workflowID) {
    FileSystem::requireSafePathComponent(workflowID, "workflow identifier");
    return identifiedFolder(scriptDependenciesDirectory() / "node", workflowID, "workflow identifier");
}

fs::path managedRuntimeRootDirectory(ScriptRuntime runtime) {
    return ensureFolder(managedRuntimesDirectory() / std::string(toText(runtime)));
}

// Creates the runtime's root but not the version folder, so the returned path may not exist yet.
fs::path managedRuntimeVersionDirectory(ScriptRuntime runtime, std::string_view version) {
    FileSystem::requireSafePathComponent(version, "runtime version");
    return managedRuntimeRootDirectory(runtime) / std::string(version);
}

// Turns a free-text key into one path component. " My Key! " is trimmed to "My Key!", mapped to
// "My_Key_" and stripped at the edges to "My_Key"; "..." becomes "___", then nothing, and so
// "default".
std::string sanitizedWorkflowFolderComponent(std::string_view settingKey) {
    std::string_view trimmed = trimmedWhiteSpace(settingKey);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));

    std::string mapped;
    UErrorCode status = U_ZERO_ERROR;
    // Steps by user-perceived characters, so an "e" followed by a combining accent is kept whole,
    // and a CR LF pair becomes one underscore. If the iterator cannot be created, `mapped` stays
    // empty and the result is "default".
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        characters->setText(text);
        int32_t start = characters->first();
        for (int32_t end = characters->next(); end != icu::BreakIterator::DONE;
             start = end, end = characters->next()) {
            icu::UnicodeString character(text, start, end - start);
            if (keepsCharacter(character.char32At(0))) {
                character.toUTF8String(mapped);
            } else {
                mapped.push_back('_');
            }
        }
    }
    // A kept cluster may carry joiners or marks, never a separator, but the result becomes a path
    // component, so it is checked by code point as well.
    for (char& c : mapped) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }

    std::size_t first = 0;
    while (first < mapped.size() && isEdgeTrimmed(mapped[first])) ++first;
    std::size_t last = mapped.size();
    while (last > first && isEdgeTrimmed(mapped[last - 1])) --last;
    std::string result = mapped.substr(first, last - first);
    return result.empty() ? "default" : result;
}

}  // namespace vantrel::AppSupportPaths

namespace vantrel {

namespace fs = std::filesystem;

// The error_code overload makes a folder that is missing or cannot be examined an empty optional
// instead of an exception; the path looked at is kept either way.
ResourceBundle ResourceBundle::at(const fs::path& folder) {
    std::error_code error;
    bool exists = fs::is_directory(folder, error);
    return ResourceBundle{folder, exists ? std::optional<fs::path>(folder) : std::nullopt};
}

namespace VantrelResources {

namespace {

std::mutex bundleMutex;
std::optional<ResourceBundle> keptBundle;

std::optional<fs::path> executableDirectory() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

ResourceBundle resolvedBundle() {
    if (const char* value = std::getenv(std::string(resourcesEnvironmentKey).c_str());
        value != nullptr && value[0] != '\0') {
        // A set variable settles the matter: if its folder does not exist, the bundle comes back
        // without a directory and the places beside the executable are not tried.
        return ResourceBundle::at(fs::absolute(value));
    }
    std::optional<fs::path> exeDir = executableDirectory();
    if (!exeDir) return ResourceBundle{fs::path("resources"), std::nullopt};
    // For /opt/app/bin/tool these are /opt/app/bin/resources and then /opt/app/share/vantrel. If
    // neither exists, the first is still reported as the place looked in.
    std::vector<fs::path> candidates = {*exeDir / "resources",
                                        (*exeDir / ".." / "share" / "vantrel").lexically_normal()};
    for (const fs::path& candidate : candidates) {
        ResourceBundle found = ResourceBundle::at(candidate);
        if (found.resourcesDirectory) return found;
    }
    return ResourceBundle{candidates.front(), std::nullopt};
}

// Resolved under the lock at first use, so concurrent first callers share one result. Later
// changes to the environment have no effect, and callers get a copy that setBundle() cannot alter.
ResourceBundle bundle() {
    std::lock_guard lock(bundleMutex);
    if (!keptBundle) keptBundle = resolvedBundle();
    return *keptBundle;
}

void setBundle(ResourceBundle replacement) {
    std::lock_guard lock(bundleMutex);
    keptBundle = std::move(replacement);
}

}  // namespace VantrelResources
}  // namespace vantrel
