/*
 * Starts child processes with posix_spawn and sees them through to their end. One spawning helper
 * prepares the streams, process group, signals, argv and environment; a blocking run then feeds
 * and drains the child in a single poll loop, while the other ways to start one hand back an
 * owning object or leave the reaping to a thread. Ending is split in two throughout: the exit is
 * first noticed without reaping, the group is signalled while its id is still reserved, and the
 * child is reaped last. Changing that order could send a signal to an unrelated group.
 */
#include "core/scripts/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/UniqueFd.h"

extern char** environ;

namespace vantrel {

namespace {

using Clock = ChildProcess::Clock;
using std::chrono::milliseconds;

// Without a pidfd (old kernels, some sandboxes) exits are noticed by polling this often.
constexpr milliseconds kExitPollInterval{10};

std::system_error systemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

// With the signal ignored, writing to a pipe whose reader has gone fails with EPIPE, which the run
// loop answers by closing the child's input.
void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends are close-on-exec, so a child keeps just the copies made by dup2. Otherwise a second
// child started meanwhile could inherit a write end, and the reader would not see end of file
// until that child ended too.
Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw systemError(errno, "Couldn't create a pipe for a child process");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// RAII for the two posix_spawn attribute objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// For the posix_spawn family, which returns its error number instead of setting errno.
void check(int error, const char* what) {
    if (error != 0) throw systemError(error, what);
}

// The descriptors close themselves, but the pid is a bare number: whoever receives this must see
// that the child is reaped.
struct Spawned {
    pid_t pid = -1;
    UniqueFd pidfd;
    UniqueFd input;   // our end of the child's stdin, when piped
    UniqueFd output;  // our end of the child's stdout, when captured
    UniqueFd error;   // our end of the child's stderr, when captured
};

// Wires one output stream (1 or 2) of the child; returns the pipe when it is captured.
std::optional<Pipe> wireOutput(SpawnSetup& setup, int fd, const ChildOutput& target,
                               const ChildOutput* sharedFileWith) {
    switch (target.kind) {
    case ChildOutput::Kind::Capture: {
        Pipe pipe = makePipe();
        check(posix_spawn_file_actions_adddup2(&setup.actions, pipe.write.get(), fd), "posix_spawn setup");
        return pipe;
    }
    case ChildOutput::Kind::Discard:
        check(posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", O_WRONLY, 0), "posix_spawn setup");
        return std::nullopt;
    case ChildOutput::Kind::AppendToFile:
        // When both streams append to the same path, stderr becomes a duplicate of descriptor 1
        // rather than a second open of the file. This relies on stdout having been wired first,
        // because file actions run in the order they were added.
        if (sharedFileWith != nullptr && sharedFileWith->kind == ChildOutput::Kind::AppendToFile &&
            sharedFileWith->file == target.file) {
            check(posix_spawn_file_actions_adddup2(&setup.actions, 1, fd), "posix_spawn setup");
        } else {
            check(posix_spawn_file_actions_addopen(&setup.actions, fd, target.file.c_str(),
                                                   O_WRONLY | O_CREAT | O_APPEND, 0600),
                  "posix_spawn setup");
        }
        return std::nullopt;
    }
    return std::nullopt;
}

Spawned spawnChild(const ChildProcessOptions& options, bool pipeInput) {
    ignoreSigpipe();
    if (options.executable.empty()) throw std::invalid_argument("A child process needs an executable");

    SpawnSetup setup;
    std::optional<Pipe> input;
    if (pipeInput) {
        input = makePipe();
        check(posix_spawn_file_actions_adddup2(&setup.actions, input->read.get(), 0), "posix_spawn setup");
    } else {
        check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0), "posix_spawn setup");
    }
    std::optional<Pipe> output = wireOutput(setup, 1, options.standardOutput, nullptr);
    std::optional<Pipe> error = wireOutput(setup, 2, options.standardError, &options.standardOutput);
    if (options.workingDirectory) {
        // Added after the streams are wired, so a relative output file is resolved against this
        // process's directory, while a relative executable is resolved against the child's new
        // one.
        check(posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str()),
              "posix_spawn setup");
    }

    // Own process group, a clean signal mask, and default dispositions for the signals this
    // application may ignore or handle (ignored dispositions would otherwise survive exec).
    sigset_t mask;
    sigemptyset(&mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ})
        sigaddset(&defaults, signal);
    check(posix_spawnattr_setflags(&setup.attributes,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "posix_spawn setup");
    // Group 0 means a new group whose id equals the child's pid; signalGroup depends on that
    // equality.
    check(posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawn setup");
    check(posix_spawnattr_setsigmask(&setup.attributes, &mask), "posix_spawn setup");
    check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults), "posix_spawn setup");

    std::vector<std::string> argvStorage;
    argvStorage.reserve(options.arguments.size() + 1);
    argvStorage.push_back(options.executable.string());
    argvStorage.insert(argvStorage.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken once argvStorage is complete. Adding strings later could reallocate the
    // vector and move short strings, whose characters live inside the string object, leaving argv
    // dangling.
    for (auto& argument : argvStorage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStorage;
    envStorage.reserve(options.environment.size());
    for (const auto& [name, value] : options.environment) envStorage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envStorage) envp.push_back(entry.data());
    // An empty environment leaves just this terminator, so the child then starts with no variables
    // at all.
    envp.push_back(nullptr);

    pid_t pid = -1;
    int result = posix_spawn(&pid, options.executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                             envp.data());
    if (result != 0) {
        std::string what = "Couldn't start " + options.executable.string();
        // A directory that cannot be entered is reported through the same error number as a
        // program that cannot be run, so the message names both.
        if (options.workingDirectory) what += " in " + options.workingDirectory->string();
        throw systemError(result, what);
    }

    Spawned spawned;
    spawned.pid = pid;
    // -1 when the kernel lacks pidfds: exits are then polled for. (The syscall is used directly because
    // glibc 2.36's <sys/pidfd.h> is not usable from C++.)
    spawned.pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Our ends move out; the child's ends stay in the local pipes and close on return. If we kept
    // a write end of its output open, drain would never reach end of file.
    if (input) spawned.input = std::move(input->write);
    if (output) spawned.output = std::move(output->read);
    if (error) spawned.error = std::move(error->read);
    return spawned;
}

// Sets the caps of `limits` on the child `pid`; throws when one cannot be set.
void applyLimits(pid_t pid, const ChildResourceLimits& limits, const std::filesystem::path& executable) {
    const auto set = [&](enum __rlimit_resource resource, std::uint64_t value) {
        const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        if (::prlimit(pid, resource, &limit, nullptr) != 0)
            throw systemError(errno, "Couldn't limit what " + executable.string() + " may use");
    };
    if (limits.addressSpaceBytes) set(RLIMIT_AS, *limits.addressSpaceBytes);
    // At least one second is set: a count of 0 or -5 becomes 1, where a plain cast would turn -5
    // into an enormous unsigned limit.
    if (limits.processorTime) set(RLIMIT_CPU, static_cast<std::uint64_t>(std::max<std::int64_t>(limits.processorTime->count(), 1)));
}

// Expects a status from a waitpid call without WUNTRACED or WCONTINUED, so anything not killed by
// a signal has exited.
ChildExitStatus statusFromWait(int status) {
    if (WIFSIGNALED(status)) return ChildExitStatus::signaled(WTERMSIG(status));
    return ChildExitStatus::exited(WEXITSTATUS(status));
}

// Reports whether the child has ended without reaping it: while it stays a zombie its process
// group id cannot be reused, so signalling the group afterwards cannot hit a stranger.
bool hasExited(pid_t pid) {
    // Zeroed because waitid also returns 0 when WNOHANG finds no ended child; si_pid then stays 0
    // and does not match the pid.
    siginfo_t info{};
    while (true) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR) return true;  // ECHILD: nothing left to wait for
    }
}

// Blocks until the child ends and then frees its pid, so no group signal may follow this call.
ChildExitStatus reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ChildExitStatus::exited(-1);  // someone else reaped it
    }
    return statusFromWait(status);
}

// A negative pid addresses the whole group. The pid must be positive: 0 would signal this
// application's own group.
void signalGroup(pid_t pid, int signal) {
    ::kill(-pid, signal);
}

// Turns a point in time into a poll timeout, where -1 waits without end. Rounding up keeps the
// last fraction of a millisecond from becoming a busy loop: 2.3 ms left gives 3. Without a pidfd
// the wait is at most 10 ms, and five minutes left gives 60000, after which the caller's loop
// simply asks again.
int pollTimeout(std::optional<Clock::time_point> until, bool needsExitPolling) {
    milliseconds wait{-1};
    if (until) {
        auto left = std::chrono::ceil<milliseconds>(*until - Clock::now());
        wait = std::max(left, milliseconds{0});
    }
    if (needsExitPolling && (wait.count() < 0 || wait > kExitPollInterval)) wait = kExitPollInterval;
    return static_cast<int>(std::min<long long>(wait.count(), 60'000));
}

// Blocks until the child has ended (unreaped), `until` passes or `wakeFd` becomes readable.
bool waitForExit(pid_t pid, int pidfd, std::optional<Clock::time_point> until, int wakeFd = -1) {
    while (true) {
        // Checked before the time, so a timeout of zero still notices a child that has already
        // ended.
        if (hasExited(pid)) return true;
        if (until && Clock::now() >= *until) return false;
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
        if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
        int ready = ::poll(fds.data(), count, pollTimeout(until, pidfd < 0));
        // The wake descriptor is added last, hence count - 1. The exit is checked once more
        // because the child may have ended at the same moment. Other results, including a readable
        // pidfd, go round the loop to be judged at its top.
        if (ready > 0 && wakeFd >= 0 && (fds[count - 1].revents & POLLIN)) return hasExited(pid);
    }
}

// Reads whatever is available; closes the descriptor at end of file or on error. Keeps at most
// `limit` bytes in `sink` and returns false once more than that arrived (the rest is read and
// dropped, so the writer never blocks on a full pipe).
bool drain(UniqueFd& fd, std::string& sink, std::optional<std::size_t> limit) {
    std::array<char, 65536> buffer;
    bool withinLimit = true;
    while (fd.valid()) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got > 0) {
            std::size_t size = static_cast<std::size_t>(got);
            if (limit && sink.size() + size > *limit) {
                // Keeps the part that still fits. With a limit of 10, 8 bytes held and 5 arriving,
                // 2 are appended and the call returns false; exactly 10 bytes in total is still
                // within the limit.
                sink.append(buffer.data(), *limit - std::min(sink.size(), *limit));
                withinLimit = false;
                continue;
            }
            sink.append(buffer.data(), size);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return withinLimit;
        fd.reset();
    }
    return withinLimit;
}

}  // namespace

std::string ChildExitStatus::description() const {
    if (kind == Kind::Exited) return "exit code " + std::to_string(value);
    std::string text = "signal " + std::to_string(value);
    // sigabbrev_np gives the name without its SIG prefix, or null for a number it does not know,
    // in which case the number stands alone.
    if (const char* name = sigabbrev_np(value)) text += std::string(" (SIG") + name + ")";
    return text;
}

ChildEnvironment ChildProcess::currentEnvironment() {
    ChildEnvironment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        // Entries without a name are skipped, and emplace keeps the first of two entries with the
        // same name.
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::optional<ChildProcess::Clock::time_point> ChildProcess::deadlineAfter(double seconds) {
    auto now = Clock::now();
    // NaN needs its own test: its comparisons are false, so it would otherwise slip past both
    // range checks and reach the conversion.
    if (std::isnan(seconds) || seconds <= 0) return now;
    // Anything beyond a century is "no deadline"; this also keeps the conversion in range.
    if (seconds > 100.0 * 365 * 24 * 3600) return std::nullopt;
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One loop moves the run through its states: running, stopping after SIGTERM, killed after
// SIGKILL, and exited with its pipes still draining. With the default options and a deadline at 10
// s, a child that ignores SIGTERM gets SIGKILL at about 13 s, and its pipes are then read for at
// most another 2 s.
ChildProcessResult ChildProcess::run(const ChildProcessOptions& options, std::string_view input,
                                     std::optional<Clock::time_point> deadline, std::stop_token stop) {
    ChildProcessResult result;
    auto started = Clock::now();

    // The stop callback may fire on any thread; it only nudges the poll loop through an eventfd.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) throw systemError(errno, "Couldn't create an eventfd for a child process");

    Spawned child = spawnChild(options, /*pipeInput=*/true);
    // Should anything below throw, the child and its group still go and the child is reaped.
    struct ReapOnUnwind {
        pid_t pid;
        bool armed = true;
        ~ReapOnUnwind() {
            if (!armed) return;
            signalGroup(pid, SIGKILL);
            reap(pid);
        }
    } unwindGuard{child.pid};
    // The child waits for its input, so nothing it reads is worked on before these hold.
    applyLimits(child.pid, options.resourceLimits, options.executable);
    // Declared after wake, so it is destroyed first and cannot write to a closed descriptor. If a
    // stop was already requested, the callback runs right here and the first poll returns at once.
    std::stop_callback onStop(stop, [fd = wake.get()] {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
    });

    // A blocking write of a large input could wait on a child that is itself waiting for us to
    // read its output.
    setNonBlocking(child.input.get());
    if (child.output.valid()) setNonBlocking(child.output.get());
    if (child.error.valid()) setNonBlocking(child.error.get());

    std::size_t written = 0;
    // Closing straight away gives a child without input its end of file.
    if (input.empty()) child.input.reset();

    bool exited = false;
    bool stopping = false;   // SIGTERM sent
    bool killed = false;     // SIGKILL sent
    // Each of these is set together with its state, graceEnd on stopping and drainEnd on exit, and
    // is dereferenced only under that flag.
    std::optional<Clock::time_point> graceEnd;
    std::optional<Clock::time_point> drainEnd;

    auto beginStopping = [&] {
        // The first reason to stop starts the grace period; a later one does not extend it.
        if (stopping) return;
        stopping = true;
        signalGroup(child.pid, SIGTERM);
        graceEnd = Clock::now() + options.terminateGrace;
    };

    while (true) {
        if (!exited && hasExited(child.pid)) {
            exited = true;
            child.input.reset();  // nobody is left to read it
            drainEnd = Clock::now() + options.drainAfterExit;
            // The leader is a zombie until reaped below, so the group id cannot have been reused.
            if (options.endGroupAfterExit) signalGroup(child.pid, SIGKILL);
        }
        // A stream that is not captured has no valid descriptor from the start, so it does not
        // hold up the end.
        if (exited && !child.output.valid() && !child.error.valid()) break;

        auto now = Clock::now();
        // A descendant may still hold a pipe open, so end of file is not waited for beyond this
        // point.
        if (exited && now >= *drainEnd) break;
        // Skipped once stopping, so a run already being cancelled is not reported as timed out
        // too.
        if (!exited && !stopping && deadline && now >= *deadline) {
            result.timedOut = true;
            beginStopping();
        }
        if (!exited && stopping && !killed && now >= *graceEnd) {
            killed = true;
            signalGroup(child.pid, SIGKILL);
        }

        // After SIGKILL there is no further time to wait for, so until stays empty and the exit
        // itself wakes the loop, through the pidfd or the short polling interval.
        std::optional<Clock::time_point> until;
        if (exited) until = drainEnd;
        else if (stopping && !killed) until = graceEnd;
        else if (!stopping) until = deadline;

        std::array<pollfd, 5> fds{};
        nfds_t count = 0;
        // Positions shift when a stream is absent, so each index is recorded: with stdout
        // discarded, stderr takes slot 0. The pidfd needs no index, since it just wakes poll and
        // hasExited does the rest.
        int outputSlot = -1, errorSlot = -1, inputSlot = -1, wakeSlot = -1;
        if (child.output.valid()) { outputSlot = static_cast<int>(count); fds[count++] = {child.output.get(), POLLIN, 0}; }
        if (child.error.valid()) { errorSlot = static_cast<int>(count); fds[count++] = {child.error.get(), POLLIN, 0}; }
        if (child.input.valid()) { inputSlot = static_cast<int>(count); fds[count++] = {child.input.get(), POLLOUT, 0}; }
        if (!exited && child.pidfd.valid()) fds[count++] = {child.pidfd.get(), POLLIN, 0};
        // The eventfd is not read back, so it stays readable once written. It is left out after
        // stopping begins, or poll would return immediately each time round.
        if (!exited && !stopping) { wakeSlot = static_cast<int>(count); fds[count++] = {wake.get(), POLLIN, 0}; }

        int ready = ::poll(fds.data(), count, pollTimeout(until, !exited && !child.pidfd.valid()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw systemError(errno, "Couldn't wait for " + options.executable.string());
        }
        // Keeps the first stream that overflowed, as drain reports false again whenever more
        // excess arrives. A child that has already exited keeps its own status, with no stop
        // begun.
        auto noteOverflow = [&](int stream) {
            if (result.outputLimitExceeded) return;
            result.outputLimitExceeded = stream;
            if (!exited) beginStopping();
        };
        // Any event counts, not just POLLIN: a hang-up without data must reach drain too, so that
        // it reads end of file and closes the descriptor.
        if (outputSlot >= 0 && fds[outputSlot].revents != 0 &&
            !drain(child.output, result.standardOutput, options.maxCapturedBytes))
            noteOverflow(1);
        if (errorSlot >= 0 && fds[errorSlot].revents != 0 &&
            !drain(child.error, result.standardError, options.maxCapturedBytes))
            noteOverflow(2);
        if (inputSlot >= 0 && fds[inputSlot].revents != 0) {
            if (fds[inputSlot].revents & (POLLERR | POLLHUP)) {
                child.input.reset();  // the child closed its end: the rest is never read
            } else {
                // The pipe may take only part of the input: if 65536 of 200000 bytes go through,
                // the next write starts at offset 65536.
                ssize_t sent = ::write(child.input.get(), input.data() + written, input.size() - written);
                if (sent > 0) written += static_cast<std::size_t>(sent);
                else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) child.input.reset();
                // Closing after the last byte is what tells the child that its input is complete.
                if (written == input.size()) child.input.reset();
            }
        }
        if (wakeSlot >= 0 && (fds[wakeSlot].revents & POLLIN)) {
            result.cancelled = true;
            beginStopping();
        }
    }

    // A stopped child's descendants go with it; the leader is still unreaped, so the group id
    // is still ours to signal.
    if (stopping) signalGroup(child.pid, SIGKILL);
    child.output.reset();
    child.error.reset();
    // Disarmed before reaping, because afterwards the pid may belong to another process that the
    // guard must not signal.
    unwindGuard.armed = false;
    result.status = reap(child.pid);
    // Counts bytes the pipe accepted, which the child may have left unread; empty input counts as
    // complete.
    result.inputComplete = written == input.size();
    result.durationSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result;
}

ChildProcess ChildProcess::start(const ChildProcessOptions& options) {
    if (options.standardOutput.kind == ChildOutput::Kind::Capture ||
        options.standardError.kind == ChildOutput::Kind::Capture)
        throw std::invalid_argument("A started child's output must be discarded or go to a file");
    Spawned spawned = spawnChild(options, /*pipeInput=*/false);
    // The owning object is made before the limits are set, so if applyLimits throws, its
    // destructor terminates and reaps the child.
    ChildProcess child(spawned.pid, spawned.pidfd.release(), options.terminateGrace);
    applyLimits(child.pid_, options.resourceLimits, options.executable);
    return child;
}

PipedChild ChildProcess::startPiped(const ChildProcessOptions& options) {
    if (options.standardOutput.kind != ChildOutput::Kind::Capture)
        throw std::invalid_argument("A piped child's stdout must be captured");
    // PipedChild has no descriptor for stderr, so a captured stream would have no reader.
    if (options.standardError.kind == ChildOutput::Kind::Capture)
        throw std::invalid_argument("A piped child's stderr must be discarded or go to a file");
    Spawned spawned = spawnChild(options, /*pipeInput=*/true);
    PipedChild child{ChildProcess(spawned.pid, spawned.pidfd.release(), options.terminateGrace), std::move(spawned.input),
                     std::move(spawned.output)};
    // Only our ends become non-blocking, so the caller must expect EAGAIN; the child's ends keep
    // their ordinary blocking behaviour.
    setNonBlocking(child.input.get());
    setNonBlocking(child.output.get());
    applyLimits(child.process.pid_, options.resourceLimits, options.executable);
    return child;
}

void ChildProcess::launchDetached(const ChildProcessOptions& options) {
    ChildProcess child = start(options);
    pid_t pid = child.pid_;
    // Forgets the child without signalling it, so the destructor of this local object leaves it
    // running.
    child.release();
    std::thread([pid] { reap(pid); }).detach();
}

ChildProcess::ChildProcess(pid_t pid, int pidfd, milliseconds grace) : pid_(pid), pidfd_(pidfd), grace_(grace) {}

// The source is left with no pid or pidfd, so its destructor neither stops the child nor closes
// the descriptor.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      grace_(other.grace_),
      reaped_(std::exchange(other.reaped_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child owned so far is stopped first, so an assignment can block for up to its grace
        // period, and until it has been reaped.
        if (pid_ > 0 && !reaped_) terminate();
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        grace_ = other.grace_;
        reaped_ = std::exchange(other.reaped_, std::nullopt);
    }
    return *this;
}

// Can block like terminate: a child that ignores SIGTERM holds up destruction for the grace
// period, three seconds by default.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) terminate();
    release();
}

void ChildProcess::detach() {
    pid_t pid = pid_;
    // Worked out before release, which clears pid_. A child already reaped must not be waited for
    // again, so it gets no thread.
    bool running = pid > 0 && !reaped_;
    release();
    reaped_.reset();
    if (running) std::thread([pid] { reap(pid); }).detach();
}

// Gives up the handle only: no signal is sent, nothing is reaped, and reaped_ is kept for the
// caller to deal with.
void ChildProcess::release() noexcept {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

std::optional<ChildExitStatus> ChildProcess::tryWait() {
    // A child can be reaped just once, so its status is remembered and later calls return it. An
    // empty object returns nothing.
    if (reaped_ || pid_ <= 0) return reaped_;
    if (!hasExited(pid_)) return std::nullopt;
    reaped_ = reap(pid_);
    return reaped_;
}

std::optional<ChildExitStatus> ChildProcess::waitFor(milliseconds timeout, std::stop_token stop) {
    if (reaped_ || pid_ <= 0) return reaped_;
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::stop_callback onStop(stop, [fd = wake.get()] {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
    });
    // Nothing is returned for a timeout and for a stop alike, and in both cases the child is left
    // running.
    if (!waitForExit(pid_, pidfd_, Clock::now() + timeout, wake.get())) return std::nullopt;
    reaped_ = reap(pid_);
    return reaped_;
}

ChildExitStatus ChildProcess::terminate() {
    // An object without a child or a remembered status answers with exit code -1.
    if (reaped_ || pid_ <= 0) return reaped_.value_or(ChildExitStatus::exited(-1));
    if (!hasExited(pid_)) {
        signalGroup(pid_, SIGTERM);
        // The result is not needed: SIGKILL follows whether the child left in time or not, and it
        // does not change the status of one that has already ended.
        waitForExit(pid_, pidfd_, Clock::now() + grace_);
    }
    // Whatever is left of the group goes now; the leader is unreaped, so the id is still ours.
    signalGroup(pid_, SIGKILL);
    reaped_ = reap(pid_);
    return *reaped_;
}

}  // namespace vantrel
