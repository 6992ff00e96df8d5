#pragma once

#include <filesystem>

namespace vantrel {

// Removes a path (with everything in it) when the scope ends, unless told to keep it: the
// temporary folders and archives of an install never outlive a failure.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    ~RemoveOnExit();
    void keep() { path_.clear(); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::filesystem::path path_;
};

// Empties a folder by removing it (a link in its place is removed, not followed) and creating it
// again with any missing parents.
void resetDirectory(const std::filesystem::path& folder);

}  // namespace vantrel
