#include "app/preview/WorkerQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace vantrel {

// Shared by the queue and its thread, so that an abandoned thread outlives its queue.
struct WorkerQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::function<void()> last;
    bool stopping = false;
    bool working = false;
};

namespace {

// The threads left to finish on their own. A QThread must not be deleted while it runs, so they
// are kept here and deleted once ended; those still running at exit are never deleted.
class AbandonedThreads {
public:
    static AbandonedThreads& instance() {
        static auto* threads = new AbandonedThreads();
        return *threads;
    }

    void add(std::unique_ptr<QThread> thread) {
        std::lock_guard lock(mutex_);
        reap();
        threads_.push_back(std::move(thread));
    }

    int running() {
        std::lock_guard lock(mutex_);
        reap();
        return static_cast<int>(threads_.size());
    }

private:
    void reap() {
        std::erase_if(threads_, [](const std::unique_ptr<QThread>& thread) { return thread->isFinished() && thread->wait(); });
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<QThread>> threads_;
};

}  // namespace

WorkerQueue::WorkerQueue(const QString& threadName) : state_(std::make_shared<State>()) {
    thread_.reset(QThread::create([state = state_] { run(state); }));
    thread_->setObjectName(threadName);
    thread_->start();
}

WorkerQueue::~WorkerQueue() { stop(); }

void WorkerQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

void WorkerQueue::post(std::shared_ptr<const Ticket> ticket, std::function<void()> task) {
    post([ticket = std::move(ticket), task = std::move(task)] {
        if (!ticket->cancelled.load()) task();
    });
}

bool WorkerQueue::beginStopping(std::function<void()> last) {
    std::deque<std::function<void()>> dropped;
    bool working = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return false;
        state_->stopping = true;
        state_->last = std::move(last);
        dropped.swap(state_->tasks);
        working = state_->working;
    }
    state_->wake.notify_all();
    return working;
}

void WorkerQueue::stop(std::function<void()> last) {
    beginStopping(std::move(last));
    if (thread_) thread_->wait();
}

bool WorkerQueue::abandon(std::function<void()> last) {
    if (!thread_) return false;
    if (!beginStopping(std::move(last))) {
        // Idle: the thread only runs `last` before it ends.
        thread_->wait();
        return true;
    }
    AbandonedThreads::instance().add(std::move(thread_));
    return false;
}

int WorkerQueue::abandonedThreads() { return AbandonedThreads::instance().running(); }

void WorkerQueue::run(const std::shared_ptr<State>& state) {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->working = false;
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->stopping) break;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
            state->working = true;
        }
        task();
    }
    std::function<void()> last;
    {
        std::lock_guard lock(state->mutex);
        last = std::move(state->last);
    }
    if (last) last();
}

}  // namespace vantrel
