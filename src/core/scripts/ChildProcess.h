#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/UniqueFd.h"

namespace vantrel {

struct PipedChild;

// How a child ended: a normal exit with its code, or a signal with its number. The two are never
// folded into one number, so "killed by SIGKILL" is not mistaken for "exit code 9".
struct ChildExitStatus {
    enum class Kind { Exited, Signaled };

    Kind kind = Kind::Exited;
    int value = 0;  // the exit code, or the signal number

    static ChildExitStatus exited(int code) { return {Kind::Exited, code}; }
    static ChildExitStatus signaled(int signal) { return {Kind::Signaled, signal}; }

    bool succeeded() const { return kind == Kind::Exited && value == 0; }
    // "exit code 2" or "signal 15 (SIGTERM)".
    std::string description() const;

    friend bool operator==(const ChildExitStatus&, const ChildExitStatus&) = default;
};

// Where one of the child's output streams goes.
struct ChildOutput {
    enum class Kind { Capture, Discard, AppendToFile };

    Kind kind = Kind::Capture;
    std::filesystem::path file;  // for AppendToFile; created 0600 when missing

    static ChildOutput capture() { return {}; }
    static ChildOutput discard() { return {Kind::Discard, {}}; }
    static ChildOutput appendTo(std::filesystem::path path) { return {Kind::AppendToFile, std::move(path)}; }
};

using ChildEnvironment = std::map<std::string, std::string>;

// Caps on what a child may use, set on it right after it starts. ChildProcess::run sets them
// before it writes a byte of input, so a child that takes its work from stdin does none of that
// work without them; a started child (ChildProcess::start) may run briefly before they hold. The soft and hard limits are the same, so the child cannot raise them again.
struct ChildResourceLimits {
    // Address space (RLIMIT_AS): past it, allocations fail in the child.
    std::optional<std::uint64_t> addressSpaceBytes;
    // Processor time (RLIMIT_CPU): past it, the kernel kills the child.
    std::optional<std::chrono::seconds> processorTime;
};

// Everything that decides what a child runs and where. The child receives exactly `environment`;
// callers that want the application's variables start from ChildProcess::currentEnvironment().
struct ChildProcessOptions {
    std::filesystem::path executable;      // run directly, never through a shell or PATH search
    std::vector<std::string> arguments;    // argv[1...]; argv[0] is the executable's path
    ChildEnvironment environment;
    std::optional<std::filesystem::path> workingDirectory;
    ChildOutput standardOutput = ChildOutput::capture();
    ChildOutput standardError = ChildOutput::capture();
    // How long a child may take to go after SIGTERM before its group gets SIGKILL.
    std::chrono::milliseconds terminateGrace{3000};
    // After the child itself has exited, how long descendants that inherited its output pipes may
    // keep them open before we stop reading; bounds a run against a lingering grandchild.
    std::chrono::milliseconds drainAfterExit{2000};
    // The most bytes kept of each captured stream. A child that writes more is stopped like a
    // timed-out one and the result says so; nothing means no limit.
    std::optional<std::size_t> maxCapturedBytes;
    // Once the child itself has exited, whatever is left of its process group (a `sleep &` it
    // started, say) is killed, so a finished run leaves nothing of its own running behind.
    bool endGroupAfterExit = true;
    ChildResourceLimits resourceLimits;
};

// The outcome of ChildProcess::run.
struct ChildProcessResult {
    ChildExitStatus status;
    std::string standardOutput;   // empty unless captured
    std::string standardError;    // empty unless captured
    bool timedOut = false;        // the deadline passed and the child was stopped
    bool cancelled = false;       // the stop token fired and the child was stopped
    bool inputComplete = true;    // every input byte was taken before the child closed its stdin
    // The stream that went past maxCapturedBytes first (1 for stdout, 2 for stderr), which got
    // the child stopped; that stream holds only its first maxCapturedBytes bytes.
    std::optional<int> outputLimitExceeded;
    double durationSeconds = 0;   // from just before the launch until the child was reaped
};

// The one way this application starts a process: posix_spawn with an argv and an explicit
// environment, in a process group of its own so that stopping it also stops its descendants.
// SIGPIPE is ignored process-wide once the first child starts: a child that stops reading must
// never kill the application.
//
// Failure to start throws std::system_error naming the executable.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Runs to completion: writes `input` to the child's stdin without blocking while draining
    // both output pipes in the same loop, so no size of input or output can stall either side.
    // When `deadline` passes or `stop` fires, the group gets SIGTERM, then SIGKILL after the
    // grace; the child is always reaped before this returns.
    static ChildProcessResult run(const ChildProcessOptions& options, std::string_view input = {},
                                  std::optional<Clock::time_point> deadline = std::nullopt,
                                  std::stop_token stop = {});

    // Starts a child that outlives this call (a server, say). Its stdin is /dev/null and its
    // outputs must be discarded or sent to a file (Capture is refused with std::invalid_argument,
    // since nobody would drain the pipe). The object owns the child: destroying it while the
    // child runs terminates it.
    static ChildProcess start(const ChildProcessOptions& options);

    // Starts a child that outlives this call and talks with its caller (a helper that answers
    // requests, say): its stdin and stdout are pipes whose other ends the caller holds, both
    // without blocking. Its stderr must be discarded or sent to a file.
    static PipedChild startPiped(const ChildProcessOptions& options);

    // Starts a child nobody waits for (opening a browser, say); a background thread reaps it.
    static void launchDetached(const ChildProcessOptions& options);

    // A copy of this process's environment, as a starting point for a child's.
    static ChildEnvironment currentEnvironment();

    // A deadline `seconds` from now; a zero, negative or NaN span has already passed, and a span
    // too long to represent (or infinite) means no deadline.
    static std::optional<Clock::time_point> deadlineAfter(double seconds);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Whether there is a child that has not been reaped.
    bool running() const { return pid_ > 0 && !reaped_; }

    // The exit status once the child has ended (reaping it), or nothing while it runs.
    std::optional<ChildExitStatus> tryWait();
    // Waits up to `timeout` (or until `stop` fires) for the child to end.
    std::optional<ChildExitStatus> waitFor(std::chrono::milliseconds timeout, std::stop_token stop = {});
    // SIGTERM to the group, SIGKILL after the grace, then reaps. Returns the child's status;
    // calling it on a child that has already ended just returns that status.
    ChildExitStatus terminate();
    // Lets a running child outlive this object: it is no longer stopped on destruction, and a
    // background thread reaps it when it ends. The object is empty afterwards.
    void detach();

private:
    ChildProcess(pid_t pid, int pidfd, std::chrono::milliseconds grace);
    void release() noexcept;

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::chrono::milliseconds grace_{3000};
    std::optional<ChildExitStatus> reaped_;
};

// A child started by ChildProcess::startPiped and the ends of its pipes.
struct PipedChild {
    ChildProcess process;
    UniqueFd input;   // the child's stdin
    UniqueFd output;  // the child's stdout
};

}  // namespace vantrel
