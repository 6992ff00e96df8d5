/*
 * Gives tests a folder of their own, an environment variable pointed at such a folder, and
 * whole-file reads and writes that throw when a file cannot be opened.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vantrel::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, which then holds the real
    // name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedDataRoot::ScopedDataRoot() {
    if (const char* previous = std::getenv("VANTREL_APP_SUPPORT_ROOT")) {
        hadPrevious_ = true;
        previous_ = previous;
    }
    setenv("VANTREL_APP_SUPPORT_ROOT", dir_.path().c_str(), 1);
}

ScopedDataRoot::~ScopedDataRoot() {
    // The flag tells a variable that was set but empty from one that was unset. `dir_` is removed
    // only after this body.
    if (hadPrevious_) setenv("VANTREL_APP_SUPPORT_ROOT", previous_.c_str(), 1);
    else unsetenv("VANTREL_APP_SUPPORT_ROOT");
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << contents;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace vantrel::testing
