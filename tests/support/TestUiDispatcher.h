#pragma once

// Header-only, so the shared test-support library does not link the runtime; only tests that
// link vantrel_runtime include it.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "runtime/UiDispatcher.h"

namespace vantrel::testing {

// A UiDispatcher whose "UI thread" is one thread of its own draining the queue in order; a test
// checks with `isUiThread()` that a handler never ran on a run thread. The destructor closes the
// dispatcher and joins the thread.
class TestUiDispatcher final : public UiDispatcher {
public:
    TestUiDispatcher() : thread_([this] { drainLoop(); }) {}

    ~TestUiDispatcher() override {
        close();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    std::thread::id uiThreadID() const { return thread_.get_id(); }
    bool isUiThread() const { return std::this_thread::get_id() == uiThreadID(); }

    // Returns once every job posted before the call has run (or the dispatcher was closed).
    void drain() { post([] {}).wait(); }

protected:
    void requestDrain() override {
        {
            std::lock_guard lock(mutex_);
            ++requested_;
        }
        wake_.notify_one();
    }

private:
    void drainLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || requested_ > 0; });
            if (stopping_) return;
            --requested_;
            lock.unlock();
            runNextJob();
            lock.lock();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t requested_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after every member above exists
};

}  // namespace vantrel::testing
