#include "runtime/RunCoordinator.h"

#include <exception>
#include <filesystem>
#include <iterator>
#include <list>
#include <system_error>
#include <utility>

// The run tasks' lifetimes: launching, stopping, ending and joining them, and the staging folders
// that may go only once no task works in them.

namespace fs = std::filesystem;

namespace vantrel {

void RunCoordinator::shutdown() {
    std::list<RunTask> tasks;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        for (auto& [flowID, task] : runTasks_) tasks.push_back(std::move(task));
        runTasks_.clear();
        tasks.splice(tasks.end(), endedTasks_);
    }
    // Stopped first, so a run whose emit the closing releases sees its stop and records nothing.
    for (RunTask& task : tasks) task.thread.request_stop();
    dispatcher_->close();
    for (RunTask& task : tasks) {
        if (task.thread.joinable()) task.thread.join();
    }
    // Every task has ended, so nothing works in these folders any more.
    for (const RunTask& task : tasks) {
        for (const fs::path& folder : task.removeWhenDone) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
}

RunCoordinator::Launch RunCoordinator::launchRunTask(const std::string& flowID, Operation operation,
                                                     std::optional<fs::path> stagingInUse) {
    retire(flowID);
    const std::uint64_t generation = ++lastGeneration_;
    RunTask& task = runTasks_[flowID];
    task.generation = generation;
    task.flowID = flowID;
    task.stagingInUse = std::move(stagingInUse);
    try {
        // The thread waits for this lock before it touches anything of ours.
        task.thread = std::jthread([this, flowID, generation, operation = std::move(operation)](std::stop_token stop) {
            runTask(flowID, generation, operation, std::move(stop));
        });
    } catch (...) {
        return Launch{generation, std::current_exception()};
    }
    return Launch{generation, nullptr};
}

void RunCoordinator::retire(const std::string& flowID) {
    const auto found = runTasks_.find(flowID);
    if (found == runTasks_.end()) return;
    found->second.thread.request_stop();
    endedTasks_.push_back(std::move(found->second));
    runTasks_.erase(found);
}

RunCoordinator::RunTask* RunCoordinator::taskOf(std::uint64_t generation) {
    for (auto& [flowID, task] : runTasks_) {
        if (task.generation == generation) return &task;
    }
    for (RunTask& task : endedTasks_) {
        if (task.generation == generation) return &task;
    }
    return nullptr;
}

RunCoordinator::RunTask* RunCoordinator::taskWorkingIn(const fs::path& folder) {
    const auto worksIn = [&](const RunTask& task) { return !task.operationDone && task.stagingInUse == folder; };
    for (auto& [flowID, task] : runTasks_) {
        if (worksIn(task)) return &task;
    }
    for (RunTask& task : endedTasks_) {
        if (worksIn(task)) return &task;
    }
    return nullptr;
}

void RunCoordinator::joinFinishedTasks() {
    std::list<RunTask> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto task = endedTasks_.begin(); task != endedTasks_.end();) {
            const auto next = std::next(task);
            if (task->finished) finished.splice(finished.end(), endedTasks_, task);
            task = next;
        }
    }
    // Each thread has only its return left: joining does not wait for any work.
    for (RunTask& task : finished) {
        if (task.thread.joinable()) task.thread.join();
    }
}

void RunCoordinator::runTask(const std::string& flowID, std::uint64_t generation, const Operation& operation,
                             std::stop_token stop) {
    std::exception_ptr error;
    try {
        operation(generation, stop);
    } catch (...) {
        error = std::current_exception();
    }
    // A stopped run was cancelled or replaced, whatever it threw on the way out.
    if (error && !stop.stop_requested()) failRunTask(flowID, generation, error, stop);
    finishRunTask(generation);
}

void RunCoordinator::finishRunTask(std::uint64_t generation) {
    std::vector<fs::path> removals;
    {
        std::lock_guard lock(mutex_);
        RunTask* task = taskOf(generation);
        if (!task) return;  // shutdown holds it
        task->operationDone = true;
        removals = std::move(task->removeWhenDone);
        task->removeWhenDone.clear();
        const auto current = runTasks_.find(task->flowID);
        if (current != runTasks_.end() && current->second.generation == generation) {
            endedTasks_.push_back(std::move(current->second));
            runTasks_.erase(current);
        }
    }
    for (const fs::path& folder : removals) removeFolder(folder);
    std::lock_guard lock(mutex_);
    if (RunTask* task = taskOf(generation)) task->finished = true;
}

void RunCoordinator::failUnstartedTask(const std::string& flowID, const Launch& launch) {
    if (!launch.error) return;
    // A run that got no thread fails like one whose operation threw at once.
    failRunTask(flowID, launch.generation, launch.error, std::stop_token{});
    finishRunTask(launch.generation);
}

void RunCoordinator::cleanupPreparedApprovalRun(const PreparedApprovalWorkflowRun& prepared) {
    removeFolder(prepared.checkpoint.stagingDirectory);
}

void RunCoordinator::removeFolder(const fs::path& folder) {
    if (folder.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (RunTask* user = taskWorkingIn(folder)) {
            user->removeWhenDone.push_back(folder);
            return;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);  // a folder that cannot be removed stays on disk
}

}  // namespace vantrel
