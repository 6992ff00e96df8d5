#pragma once

#include <chrono>
#include <cstdint>

namespace vantrel::previewhelper {

// The step the helper works on: its number and its processor-time budget. Drawing asks between
// its operations whether to stop (the budget is spent, or the application gave the step up); a
// single operation that runs on past the budget is ended by the kernel, which kills the helper a
// little after it (RLIMIT_CPU).
namespace HelperStep {

// Makes SIGUSR1 carrying a step's number (see sigqueue) give up that step and no other: a signal
// that comes late, once its step is over, changes nothing.
void listenForCancellation();

// Starts step `number` with `budget` of processor time from now.
void begin(std::uint64_t number, std::chrono::microseconds budget);
// Has the kernel end this process a little after the step's budget is spent (RLIMIT_CPU, on whole
// seconds): for an operation that never returns to ask.
void limitProcessorTimeToStep();
// Whether the step under way should stop where it is. Once it has said so, it says so until the
// next step begins.
bool shouldStop();
// Whether shouldStop has said so during this step.
bool toldToStop();
// Whether it spent its budget, and whether it was given up.
bool overBudget();
bool cancelled();

// The processor time this process has used.
std::chrono::microseconds processorTime();

}  // namespace HelperStep
}  // namespace vantrel::previewhelper
