/*
 * Runs installer commands as child processes with a filtered environment, and keeps two installs
 * from working in one folder at once. run builds the environment, waits for the child and turns a
 * cancelled result into an exception; a failing exit status is left for the caller to check.
 * InstallLock takes a mutex against threads of this process, then an flock against other
 * processes. Both waits poll, so a stop request is noticed after about one interval.
 */
#include "environment/InstallerProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "core/base/Text.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace InstallerProcess {

// Matches substrings of an upper-cased copy, so github_token is caught, and so is TOKENIZER_PATH.
bool isSecretEnvironmentName(std::string_view name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::string_view markers[] = {"TOKEN",      "SECRET",      "PASSWORD",   "PASSWD",
                                                   "API_KEY",    "APIKEY",      "CREDENTIAL", "PRIVATE_KEY",
                                                   "ACCESS_KEY", "CLIENT_KEY"};
    for (auto marker : markers) {
        if (upper.find(marker) != std::string::npos) return true;
    }
    return false;
}

ChildEnvironment environment(const ChildEnvironment& additions) {
    ChildEnvironment result;
    for (auto& [name, value] : ChildProcess::currentEnvironment()) {
        if (!isSecretEnvironmentName(name)) result.emplace(name, value);
    }
    // Additions go in last and unfiltered, so a caller can pass a secret-looking name on purpose.
    for (const auto& [name, value] : additions) result[name] = value;
    return result;
}

InstallerProcessResult run(const fs::path& executable, std::vector<std::string> arguments,
                           const ChildEnvironment& additions, std::optional<fs::path> workingDirectory,
                           std::stop_token stop) {
    ChildProcessOptions options;
    options.executable = executable;
    options.arguments = std::move(arguments);
    options.environment = environment(additions);
    options.workingDirectory = std::move(workingDirectory);
    ChildProcessResult result = ChildProcess::run(options, {}, std::nullopt, stop);
    if (result.cancelled) throw InstallCancelledError();
    InstallerProcessResult outcome;
    outcome.status = result.status;
    if (Text::isValidUTF8(result.standardOutput)) outcome.standardOutput = std::move(result.standardOutput);
    if (Text::isValidUTF8(result.standardError)) outcome.standardError = std::move(result.standardError);
    return outcome;
}

}  // namespace InstallerProcess

namespace {

// The registry holds weak pointers, so a mutex lives only while some InstallLock uses it; a later
// request makes a new one. The key is the absolute, normalised path: a/../b.lock and b.lock share
// a mutex, but links are not resolved.
std::shared_ptr<std::timed_mutex> mutexFor(const fs::path& lockFile) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<std::timed_mutex>> registry;
    std::lock_guard guard(registryMutex);
    std::string key = fs::absolute(lockFile).lexically_normal().string();
    if (auto existing = registry[key].lock()) return existing;
    auto created = std::make_shared<std::timed_mutex>();
    registry[key] = created;
    return created;
}

constexpr auto kPollInterval = std::chrono::milliseconds(50);

}  // namespace

InstallLock::InstallLock(const fs::path& lockFile, std::stop_token stop) : mutex_(mutexFor(lockFile)) {
    while (!mutex_->try_lock_for(kPollInterval)) {
        if (stop.stop_requested()) throw InstallCancelledError();
    }
    // O_NOFOLLOW makes a link at this path fail instead of opening its target; O_CLOEXEC keeps
    // executed children from inheriting the descriptor and with it the flock.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        int error = errno;
        // A constructor that throws gets no destructor call, so each failure path from here on
        // unlocks by hand.
        mutex_->unlock();
        throw fs::filesystem_error("Cannot open the install lock", lockFile, std::error_code(error, std::generic_category()));
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd_);
            mutex_->unlock();
            throw fs::filesystem_error("Cannot lock the install lock", lockFile,
                                       std::error_code(error, std::generic_category()));
        }
        if (stop.stop_requested()) {
            ::close(fd_);
            mutex_->unlock();
            throw InstallCancelledError();
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The flock goes first, so a thread woken by the mutex does not find the file still locked by this
// one.
InstallLock::~InstallLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    mutex_->unlock();
}

}  // namespace vantrel
