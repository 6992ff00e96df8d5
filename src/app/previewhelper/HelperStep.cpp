#include "app/previewhelper/HelperStep.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <ctime>

namespace vantrel::previewhelper::HelperStep {

namespace {

std::atomic<std::uint64_t> current{0};
// The last step the application gave up; the step under way is given up when it is that one.
std::atomic<std::uint64_t> givenUp{0};
std::chrono::microseconds deadline{0};
// Asking the clock costs a system call: drawing asks far more often than the budget needs.
int asksUntilClock = 0;
bool spent = false;
bool stopped = false;

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the signal handler needs lock-free atomics");

void onCancel(int, siginfo_t* info, void*) {
    givenUp.store(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(info->si_value.sival_ptr)));
}

}  // namespace

void listenForCancellation() {
    struct sigaction action {};
    action.sa_sigaction = &onCancel;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
}

std::chrono::microseconds processorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

void begin(std::uint64_t number, std::chrono::microseconds budget) {
    const auto used = processorTime();
    deadline = used + budget;
    spent = false;
    stopped = false;
    asksUntilClock = 0;
    current.store(number);
}

// The budget and a second more: a step's budget is counted by the application to the
// millisecond; this only ends an operation that never returns to ask.
void limitProcessorTimeToStep() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0) return;
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(deadline) + std::chrono::seconds(1);
    limit.rlim_cur = static_cast<rlim_t>(seconds.count());
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CPU, &limit);
}

bool overBudget() {
    if (!spent) spent = processorTime() >= deadline;
    return spent;
}

bool cancelled() {
    const std::uint64_t step = current.load();
    return step != 0 && givenUp.load() == step;
}

bool shouldStop() {
    if (!stopped && cancelled()) stopped = true;
    if (stopped || --asksUntilClock > 0) return stopped;
    asksUntilClock = 64;
    stopped = overBudget();
    return stopped;
}

bool toldToStop() { return stopped; }

}  // namespace vantrel::previewhelper::HelperStep
