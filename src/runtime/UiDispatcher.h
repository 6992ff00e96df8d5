#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace vantrel {

namespace detail {

// What a dispatcher and the tickets it handed out share: one lock, one condition and the queue.
// Tickets keep it alive, so a ticket may outlive its dispatcher.
struct UiDispatchShared;
struct UiDispatchJobState;

}  // namespace detail

// The poster's handle on one posted job. `wait()` blocks until the job has run on the UI thread,
// or returns at once when the dispatcher is closed (the job was dropped or refused, or the
// dispatcher was closed while it was queued or running). Copies share the same job.
class UiDispatchTicket {
public:
    // A ticket for nothing: `wait()` returns at once and `ran()` is false.
    UiDispatchTicket() = default;

    void wait() const;
    // True once the job has run to its end (or thrown) on the UI thread.
    bool ran() const;

private:
    friend class UiDispatcher;
    UiDispatchTicket(std::shared_ptr<detail::UiDispatchShared> shared,
                     std::shared_ptr<detail::UiDispatchJobState> state)
        : shared_(std::move(shared)), state_(std::move(state)) {}

    std::shared_ptr<detail::UiDispatchShared> shared_;
    std::shared_ptr<detail::UiDispatchJobState> state_;
};

// The way the runtime, which has no Qt, reaches the UI thread. Jobs run on the UI thread one at a
// time, in the order they were posted, whichever threads posted them.
//
// The queue lives here, so the order does not depend on the UI toolkit: an implementation only
// arranges for `runNextJob()` to be called on its UI thread once per `requestDrain()`. Posting
// never blocks, so it may be done under the poster's own lock; waiting on the ticket must be done
// outside it. A job must not wait on a ticket of its own dispatcher (it would wait for itself).
class UiDispatcher {
public:
    using Job = std::function<void()>;

    UiDispatcher();
    // Closes the dispatcher. An implementation must stop calling `runNextJob()` before this base
    // destructor runs (its own destructor closes first and then stops its thread or timer).
    virtual ~UiDispatcher();
    UiDispatcher(const UiDispatcher&) = delete;
    UiDispatcher& operator=(const UiDispatcher&) = delete;

    // Queues the job behind every job posted before it. After `close()` the job is refused: it
    // never runs and its ticket is released at once. Any thread may post.
    UiDispatchTicket post(Job job);

    // Drops every queued job, releases every waiting poster (also one whose job is running right
    // now) and refuses every later post. Idempotent; any thread may call it.
    void close();
    bool isClosed() const;

protected:
    // Called once per accepted job, on the posting thread and with no lock held: ask the UI
    // thread to call `runNextJob()` once.
    virtual void requestDrain() = 0;

    // On the UI thread: runs the oldest queued job, if any and the dispatcher is open, and
    // releases its ticket. Returns whether a job ran. A job's exception propagates to the caller
    // after its ticket has been released.
    bool runNextJob();

private:
    std::shared_ptr<detail::UiDispatchShared> shared_;
};

}  // namespace vantrel
