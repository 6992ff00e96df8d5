#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

// A run's grant to one folder or file that the user chose. Linux has no sandbox that must grant
// access, so a bookmark is simply the Base64 text of the absolute path (UTF-8) and a scope only
// checks, when made, that something still exists there. Scopes are shared between the copies of
// a run context and never change after they are made.
class WorkflowFolderAccessScope {
public:
    // The scope for a stored bookmark, or nothing when the text is not Base64 (standard alphabet,
    // padded), names no absolute path, or names a path where nothing exists any more (a stale
    // bookmark). Callers trim the text and skip empty ones.
    static std::shared_ptr<const WorkflowFolderAccessScope> make(std::string_view bookmarkString);

    const std::filesystem::path& url() const noexcept { return url_; }
    // Always true here: there is no access to start that could fail.
    bool didStartAccessing() const noexcept { return didStartAccessing_; }

    // Releasing a scope gives nothing back to the system: there is nothing to stop.
    ~WorkflowFolderAccessScope() = default;
    WorkflowFolderAccessScope(const WorkflowFolderAccessScope&) = delete;
    WorkflowFolderAccessScope& operator=(const WorkflowFolderAccessScope&) = delete;

private:
    WorkflowFolderAccessScope(std::filesystem::path url, bool didStartAccessing)
        : url_(std::move(url)), didStartAccessing_(didStartAccessing) {}

    std::filesystem::path url_;
    bool didStartAccessing_;
};

// The bookmark text the library preferences store for a chosen folder or file: Base64 of the
// path's bytes. Pass an absolute path; a relative one makes a bookmark that yields no scope.
std::string bookmarkText(const std::filesystem::path& path);

}  // namespace vantrel
