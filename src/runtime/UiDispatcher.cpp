#include "runtime/UiDispatcher.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vantrel {

namespace detail {

struct UiDispatchJobState {
    bool finished = false;  // guarded by UiDispatchShared::mutex
};

struct UiDispatchShared {
    struct Queued {
        UiDispatcher::Job job;
        std::shared_ptr<UiDispatchJobState> state;
    };

    std::mutex mutex;
    std::condition_variable changed;  // a job finished, or the dispatcher closed
    bool closed = false;
    std::deque<Queued> queue;
};

}  // namespace detail

void UiDispatchTicket::wait() const {
    if (!shared_) return;
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return state_->finished || shared_->closed; });
}

bool UiDispatchTicket::ran() const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    return state_->finished;
}

UiDispatcher::UiDispatcher() : shared_(std::make_shared<detail::UiDispatchShared>()) {}

UiDispatcher::~UiDispatcher() { close(); }

UiDispatchTicket UiDispatcher::post(Job job) {
    auto state = std::make_shared<detail::UiDispatchJobState>();
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return UiDispatchTicket();
        shared_->queue.push_back({std::move(job), state});
    }
    requestDrain();
    return UiDispatchTicket(shared_, std::move(state));
}

void UiDispatcher::close() {
    std::deque<detail::UiDispatchShared::Queued> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        shared_->closed = true;
        dropped.swap(shared_->queue);
    }
    shared_->changed.notify_all();
    // `dropped` goes out of scope here, outside the lock: destroying a job may run arbitrary
    // destructors of what it captured.
}

bool UiDispatcher::isClosed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->closed;
}

bool UiDispatcher::runNextJob() {
    detail::UiDispatchShared::Queued next;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed || shared_->queue.empty()) return false;
        next = std::move(shared_->queue.front());
        shared_->queue.pop_front();
    }
    // The poster is released even when the job throws, so no emitter waits forever.
    struct Release {
        detail::UiDispatchShared& shared;
        detail::UiDispatchJobState& state;
        ~Release() {
            {
                std::lock_guard lock(shared.mutex);
                state.finished = true;
            }
            shared.changed.notify_all();
        }
    } release{*shared_, *next.state};
    if (next.job) next.job();
    return true;
}

}  // namespace vantrel
