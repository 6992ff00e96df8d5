#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "core/scripts/ChildProcess.h"
#include "support/ProcessState.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using vantrel::ChildExitStatus;
using vantrel::ChildOutput;
using vantrel::ChildProcess;
using vantrel::ChildProcessOptions;

namespace {

ChildProcessOptions shell(const std::string& script) {
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", script};
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    options.terminateGrace = 300ms;
    return options;
}

auto in(std::chrono::milliseconds span) { return ChildProcess::Clock::now() + span; }

}  // namespace

TEST(ChildProcess, PassesArgvEnvironmentAndFolderAndKeepsStreamsApart) {
    vantrel::testing::TempDir dir;
    auto options = shell("printf '%s|%s|%s|' \"$1\" \"$ONLY\" \"${HOME-unset}\"; pwd; echo oops >&2; exit 3");
    options.arguments.push_back("sh");               // $0
    options.arguments.push_back("two words; $(no)"); // $1 reaches the child untouched, no shell in between
    options.environment["ONLY"] = "given";
    options.workingDirectory = dir.path();

    auto result = ChildProcess::run(options);
    EXPECT_EQ(result.status, ChildExitStatus::exited(3));
    EXPECT_EQ(result.standardOutput, "two words; $(no)|given|unset|" + dir.path().string() + "\n");
    EXPECT_EQ(result.standardError, "oops\n");
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.cancelled);
}

TEST(ChildProcess, ReportsASignalAsASignalNotAnExitCode) {
    auto result = ChildProcess::run(shell("kill -KILL $$"));
    EXPECT_EQ(result.status, ChildExitStatus::signaled(SIGKILL));
    EXPECT_EQ(result.status.description(), "signal 9 (SIGKILL)");
    EXPECT_EQ(ChildExitStatus::exited(9).description(), "exit code 9");
}

TEST(ChildProcess, StopsAChildAtItsDeadlineWithItsDescendants) {
    auto started = std::chrono::steady_clock::now();
    // The background sleep keeps stdout open: unless the whole group is stopped, nothing ends early.
    // The deadline leaves a busy machine time to start the shell and print before it is stopped:
    // under heavy load that alone has taken two seconds.
    auto result = ChildProcess::run(shell("sleep 120 & echo started; wait"), {}, in(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, vantrel::testing::kStateTimeout);  // not the sleep's 120 s
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, ChildExitStatus::signaled(SIGTERM));
    EXPECT_EQ(result.standardOutput, "started\n");
}

TEST(ChildProcess, KillsAChildThatIgnoresSigtermAfterTheGrace) {
    // Stopped once the shell has set its trap, however long a busy machine takes to get there:
    // SIGTERM before that would end it at once.
    vantrel::testing::TempDir dir;
    const auto trapped = dir / "trapped";
    std::stop_source source;
    ChildProcess::Clock::time_point stopped;
    bool sawTrap = false;
    std::thread stopper([&] {
        sawTrap = vantrel::testing::pollUntil([&] { return std::filesystem::exists(trapped); });
        stopped = ChildProcess::Clock::now();
        source.request_stop();
    });
    auto result = ChildProcess::run(shell("trap '' TERM; : > '" + trapped.string() + "'; while :; do sleep 0.05; done"),
                                    {}, in(vantrel::testing::kStateTimeout), source.get_token());
    const auto ended = ChildProcess::Clock::now();
    stopper.join();
    const auto took = ended - stopped;
    EXPECT_TRUE(sawTrap);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, ChildExitStatus::signaled(SIGKILL));
    EXPECT_GE(took, 300ms);  // the grace
    EXPECT_LT(took, 20s);    // not left running
}

TEST(ChildProcess, CancelsThroughTheStopToken) {
    std::stop_source source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(150ms);
        source.request_stop();
    });
    auto result = ChildProcess::run(shell("sleep 30"), {}, std::nullopt, source.get_token());
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, ChildExitStatus::signaled(SIGTERM));

    // Already stopped before the start: the child is stopped at once.
    auto early = ChildProcess::run(shell("sleep 30"), {}, std::nullopt, source.get_token());
    EXPECT_TRUE(early.cancelled);
}

TEST(ChildProcess, HoldsTheChildToItsLimitsBeforeItReadsItsInput) {
    // The shell reads its script from stdin, so what it runs already sees the limits.
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    options.resourceLimits.addressSpaceBytes = 512ULL * 1024 * 1024;
    options.resourceLimits.processorTime = 7s;
    auto result = ChildProcess::run(options, "ulimit -v; ulimit -Hv; ulimit -t; ulimit -Ht\n");
    EXPECT_EQ(result.status, ChildExitStatus::exited(0));
    EXPECT_EQ(result.standardOutput, "524288\n524288\n7\n7\n");

    // A child past its processor time is killed by the kernel, not by a deadline.
    options.resourceLimits = {};
    options.resourceLimits.processorTime = 1s;
    auto started = std::chrono::steady_clock::now();
    // A busy machine gives the loop a fraction of a core: its second of processor time may take several.
    auto spinning = ChildProcess::run(options, "while :; do :; done\n", in(vantrel::testing::kStateTimeout));
    EXPECT_FALSE(spinning.timedOut);
    EXPECT_EQ(spinning.status.kind, ChildExitStatus::Kind::Signaled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, vantrel::testing::kStateTimeout);
}

TEST(ChildProcess, MovesMegabytesThroughAllThreePipesAtOnce) {
    std::string input(3'000'000, 'x');
    input += "end";
    // cat echoes stdin while more than a pipe's worth also goes to stderr.
    auto result = ChildProcess::run(shell("head -c 2000000 /dev/zero >&2; cat"), input, in(20s));
    EXPECT_EQ(result.status, ChildExitStatus::exited(0));
    EXPECT_EQ(result.standardOutput, input);
    EXPECT_EQ(result.standardError.size(), 2'000'000u);
    EXPECT_TRUE(result.inputComplete);
}

TEST(ChildProcess, EndsPromptlyWhenTheChildLeavesItsInputUnread) {
    const std::string input(4'000'000, 'y');
    struct Case {
        const char* script;
        const char* output;
    };
    for (const Case& c : {Case{"head -c 5", "yyyyy"},             // exits after reading a little
                          Case{"sleep 0.2; echo done", "done\n"}}) { // never reads, then exits
        SCOPED_TRACE(c.script);
        auto started = std::chrono::steady_clock::now();
        auto result = ChildProcess::run(shell(c.script), input, in(vantrel::testing::kStateTimeout));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // not held to the deadline
        EXPECT_EQ(result.status, ChildExitStatus::exited(0));
        EXPECT_EQ(result.standardOutput, c.output);
        EXPECT_FALSE(result.inputComplete);
        EXPECT_FALSE(result.timedOut);
    }
}

using vantrel::testing::hasEnded;

TEST(ChildProcess, EndsWhatTheChildLeftRunningInItsGroup) {
    auto options = shell("sleep 300 & echo $!");
    options.drainAfterExit = 120s;  // were the sleep left running, its open stdout would hold the run this long
    auto started = std::chrono::steady_clock::now();
    auto result = ChildProcess::run(options, {}, in(vantrel::testing::kStateTimeout));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(result.status, ChildExitStatus::exited(0));
    ASSERT_FALSE(result.standardOutput.empty());
    pid_t leftover = std::stoi(result.standardOutput);
    // SIGKILL is delivered asynchronously: allow the kernel a moment to finish the process.
    EXPECT_TRUE(vantrel::testing::pollUntil([&] { return hasEnded(leftover); }));
}

TEST(ChildProcess, StopsAChildThatWritesMoreThanTheCaptureLimit) {
    struct Case {
        const char* script;
        int stream;
    };
    for (const Case& c : {Case{"echo small >&2; head -c 300000 /dev/zero; sleep 30", 1},
                          Case{"echo small; head -c 300000 /dev/zero >&2; sleep 30", 2}}) {
        SCOPED_TRACE(c.script);
        auto options = shell(c.script);
        options.maxCapturedBytes = 1000;
        auto started = std::chrono::steady_clock::now();
        auto result = ChildProcess::run(options, {}, in(60s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // not the sleep's 30 s
        EXPECT_EQ(result.outputLimitExceeded, c.stream);
        EXPECT_EQ(result.status, ChildExitStatus::signaled(SIGTERM));
        EXPECT_EQ((c.stream == 1 ? result.standardOutput : result.standardError).size(), 1000u);
        EXPECT_EQ(c.stream == 1 ? result.standardError : result.standardOutput, "small\n");
    }
    // Exactly at the limit is still within it.
    auto options = shell("head -c 1000 /dev/zero");
    options.maxCapturedBytes = 1000;
    auto exact = ChildProcess::run(options, {}, in(20s));
    EXPECT_FALSE(exact.outputLimitExceeded);
    EXPECT_EQ(exact.standardOutput.size(), 1000u);
}

TEST(ChildProcess, StopsReadingSoonAfterExitWhenADescendantHoldsThePipes) {
    // A descendant that is left running (or has left the group) may keep the pipes open.
    auto options = shell("sleep 120 & echo $! >&2; echo hi");
    options.endGroupAfterExit = false;
    options.drainAfterExit = 200ms;
    auto started = std::chrono::steady_clock::now();
    auto result = ChildProcess::run(options, {}, in(vantrel::testing::kStateTimeout));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // not the sleep's 120 s
    EXPECT_EQ(result.status, ChildExitStatus::exited(0));
    EXPECT_EQ(result.standardOutput, "hi\n");
    ASSERT_FALSE(result.standardError.empty());
    ::kill(std::stoi(result.standardError), SIGKILL);
}

TEST(ChildProcess, ReportsAFailedLaunchNamingTheExecutable) {
    vantrel::testing::TempDir dir;
    ChildProcessOptions missing;
    missing.executable = dir / "no-such-tool";
    try {
        ChildProcess::run(missing);
        FAIL() << "expected a launch failure";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("no-such-tool"), std::string::npos);
    }

    auto inMissingFolder = shell("true");
    inMissingFolder.workingDirectory = dir / "gone";
    EXPECT_THROW(ChildProcess::run(inMissingFolder), std::system_error);
}

TEST(ChildProcess, StartedChildWritesToAFileAndIsTerminatedOnRequest) {
    vantrel::testing::TempDir dir;
    auto options = shell("echo out; echo err >&2; exec sleep 30");
    options.standardOutput = ChildOutput::appendTo(dir / "server.log");
    options.standardError = ChildOutput::appendTo(dir / "server.log");
    auto child = ChildProcess::start(options);
    EXPECT_GT(child.pid(), 0);
    // A busy machine may take long to start the shell: stop it only once it has written both lines.
    const auto log = [&] { return vantrel::testing::readFile(dir / "server.log"); };
    EXPECT_TRUE(vantrel::testing::pollUntil([&] { return log() == "out\nerr\n"; })) << log();
    EXPECT_EQ(child.waitFor(100ms), std::nullopt);
    EXPECT_EQ(child.tryWait(), std::nullopt);
    EXPECT_EQ(child.terminate(), ChildExitStatus::signaled(SIGTERM));
    EXPECT_EQ(log(), "out\nerr\n");
    EXPECT_EQ(child.tryWait(), ChildExitStatus::signaled(SIGTERM));  // reaped once, remembered

    auto quick = shell("exit 4");
    quick.standardOutput = ChildOutput::discard();
    quick.standardError = ChildOutput::discard();
    auto finished = ChildProcess::start(quick);
    EXPECT_EQ(finished.waitFor(5s), ChildExitStatus::exited(4));

    EXPECT_THROW(ChildProcess::start(shell("true")), std::invalid_argument);  // nobody would drain a pipe
}

TEST(ChildProcess, DestroyingAStartedChildStopsIt) {
    auto options = shell("trap '' TERM; while :; do sleep 0.05; done");
    options.standardOutput = ChildOutput::discard();
    options.standardError = ChildOutput::discard();
    pid_t pid;
    {
        auto child = ChildProcess::start(options);
        pid = child.pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
}

TEST(ChildProcess, DeadlineAfterHandlesOddSpans) {
    auto now = ChildProcess::Clock::now();
    for (double span : {0.0, -2.5, std::nan("")}) {
        auto deadline = ChildProcess::deadlineAfter(span);
        ASSERT_TRUE(deadline.has_value());
        EXPECT_LE(*deadline, ChildProcess::Clock::now());
    }
    EXPECT_EQ(ChildProcess::deadlineAfter(1e300), std::nullopt);
    EXPECT_EQ(ChildProcess::deadlineAfter(INFINITY), std::nullopt);
    EXPECT_GE(*ChildProcess::deadlineAfter(30), now + 29s);
}
