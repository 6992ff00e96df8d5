#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>
#include <QThread>

namespace vantrel {

// One thread that runs the tasks posted to it, one at a time in the order they were posted. A
// task posted with a ticket is skipped when its ticket was cancelled before the task's turn came,
// so a caller that cancels the ticket of an older request whenever it asks anew only ever has its
// newest request run. Stopping (at the latest on destruction) drops everything still queued, lets
// the task under way finish and waits for the thread to end.
//
// A queue may be given a task for its idle time: it runs on the thread each time the queue has had
// nothing to do for `idleEvery`, for as long as it says it has more to look after, and again once
// a task has run after it said it had not.
class WorkerQueue {
public:
    // A request that its caller may give up on.
    struct Ticket {
        std::atomic<bool> cancelled{false};
    };

    // Whether the idle task has more to look after.
    using IdleTask = std::function<bool()>;

    // Starts the thread, named `threadName` (a QThread: Qt objects made by the tasks may start timers).
    explicit WorkerQueue(const QString& threadName, std::chrono::milliseconds idleEvery = {}, IdleTask idle = {});
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Runs `task` on the thread after everything posted before it; nothing once stopped.
    void post(std::function<void()> task);
    // The same, skipped when `ticket` is cancelled by the time the task would start.
    void post(std::shared_ptr<const Ticket> ticket, std::function<void()> task);

    // Drops every task not yet started, runs `last` on the thread once the task under way has
    // finished, and waits for the thread to end. Later calls and posts do nothing.
    void stop(std::function<void()> last = {});

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::function<void()> last_;
    const std::chrono::milliseconds idleEvery_;
    const IdleTask idle_;
    bool stopping_ = false;
    std::unique_ptr<QThread> thread_;
};

}  // namespace vantrel
