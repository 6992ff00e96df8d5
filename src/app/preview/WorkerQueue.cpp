/*
 * Hands tasks from posting threads to one worker thread, which sleeps until a task, a stop or the
 * idle interval wakes it. The mutex guards the queue and the stop flag but is released before a
 * task runs, so a task can itself post more.
 */
#include "app/preview/WorkerQueue.h"

#include <utility>

namespace vantrel {

WorkerQueue::WorkerQueue(const QString& threadName, std::chrono::milliseconds idleEvery, IdleTask idle)
    : idleEvery_(idleEvery), idle_(std::move(idle)), thread_(QThread::create([this] { run(); })) {
    thread_->setObjectName(threadName);
    thread_->start();
}

WorkerQueue::~WorkerQueue() { stop(); }

void WorkerQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerQueue::post(std::shared_ptr<const Ticket> ticket, std::function<void()> task) {
    post([ticket = std::move(ticket), task = std::move(task)] {
        if (!ticket->cancelled.load()) task();
    });
}

void WorkerQueue::stop(std::function<void()> last) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        last_ = std::move(last);
        // Swapped out so that the dropped tasks and what they captured are destroyed after the
        // lock is released.
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    thread_->wait();
}

void WorkerQueue::run() {
    bool idleWatch = static_cast<bool>(idle_);
    while (true) {
        std::function<void()> task;
        bool idled = false;
        {
            std::unique_lock lock(mutex_);
            const auto due = [this] { return stopping_ || !tasks_.empty(); };
            // False only when the interval passed with neither a stop nor a task.
            if (idleWatch) idled = !wake_.wait_for(lock, idleEvery_, due);
            else wake_.wait(lock, due);
            if (stopping_) break;
            if (!idled) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        if (idled) {
            idleWatch = idle_();
        } else {
            task();
            // The task may have left something new to look after, so the timed wait resumes.
            idleWatch = static_cast<bool>(idle_);
        }
    }
    // Needs no lock: it was set together with the stop flag and does not change afterwards.
    if (last_) last_();
}

}  // namespace vantrel
