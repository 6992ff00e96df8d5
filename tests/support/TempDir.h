#pragma once

#include <filesystem>
#include <string>

namespace vantrel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points VANTREL_APP_SUPPORT_ROOT at a temporary folder for the lifetime of the object and
// restores the previous value afterwards, so no test can reach the real data root.
class ScopedDataRoot {
public:
    ScopedDataRoot();
    ~ScopedDataRoot();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool hadPrevious_ = false;
    std::string previous_;
};

void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);

}  // namespace vantrel::testing
