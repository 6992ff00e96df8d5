#include "app/preview/WorkerQueue.h"

#include <utility>

namespace vantrel {

WorkerQueue::WorkerQueue(const QString& threadName) : thread_(QThread::create([this] { run(); })) {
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
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    thread_->wait();
}

void WorkerQueue::run() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
    if (last_) last_();
}

}  // namespace vantrel
