#pragma once

// Header-only, so the shared test-support library does not link the runtime; only tests that
// link vantrel_runtime include it.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "runtime/RunEvent.h"
#include "runtime/UiDispatcher.h"

namespace vantrel::testing {

// One event as a recording handler saw it.
struct RecordedRunEvent {
    std::string flowID;
    RunEvent event;
    std::thread::id thread;
};

// "sessionUpdated(running)", "auditRunRecorded(Success)", "failed(failed)", "cancelled": short
// enough to compare whole event sequences.
inline std::string describe(const RunEvent& event) {
    static const char* const stages[] = {"running", "approval", "filing", "failed", "complete"};
    std::string text(runEventName(event));
    if (const auto* updated = std::get_if<SessionUpdatedEvent>(&event)) {
        text += std::string("(") + stages[static_cast<int>(updated->session.stage)] + ")";
    } else if (const auto* failed = std::get_if<RunFailedEvent>(&event)) {
        text += std::string("(") + stages[static_cast<int>(failed->session.stage)] + ")";
    } else if (const auto* recorded = std::get_if<AuditRunRecordedEvent>(&event)) {
        text += "(" + recorded->run.status + ")";
    }
    return text;
}

// A UiDispatcher whose "UI thread" is one thread of its own draining the queue in order. The
// handlers it makes record every event with its flow and the thread it arrived on, so a test can
// assert whole event sequences and that none reached a handler from a run thread. The destructor
// closes the dispatcher and joins the thread.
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

    // A handler for the flow that records what it is called with. `onEvent`, when given, runs
    // after the recording, on the same thread (a test may block it on a latch).
    RunEventHandler recordingHandler(std::string flowID, RunEventHandler onEvent = {}) {
        return [this, flowID = std::move(flowID), onEvent = std::move(onEvent)](const RunEvent& event) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back({flowID, event, std::this_thread::get_id()});
            }
            recorded_.notify_all();
            if (onEvent) onEvent(event);
        };
    }

    std::vector<RecordedRunEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The described events of one flow, in the order they arrived.
    std::vector<std::string> eventsOf(const std::string& flowID) const {
        std::vector<std::string> texts;
        std::lock_guard lock(mutex_);
        for (const auto& recorded : events_) {
            if (recorded.flowID == flowID) texts.push_back(describe(recorded.event));
        }
        return texts;
    }
    // The same, with each run of running-session updates after the first event shown as one:
    // the reports the UI had not drawn yet reach it together, so how many updates a run's reports
    // make depends on how fast the UI thread is.
    std::vector<std::string> eventsWithProgressCoalesced(const std::string& flowID) const {
        static const std::string running = "sessionUpdated(running)";
        std::vector<std::string> texts;
        for (std::string& text : eventsOf(flowID)) {
            if (text == running && texts.size() >= 2 && texts.back() == running && texts[texts.size() - 2] == running) {
                continue;
            }
            texts.push_back(std::move(text));
        }
        return texts;
    }
    // Blocks until at least `count` events were recorded in all.
    void waitForEvents(std::size_t count) const {
        std::unique_lock lock(mutex_);
        recorded_.wait(lock, [&] { return events_.size() >= count; });
    }
    // True when every recorded event arrived on the dispatcher's own thread.
    bool allEventsOnUiThread() const {
        std::lock_guard lock(mutex_);
        for (const auto& recorded : events_) {
            if (recorded.thread != thread_.get_id()) return false;
        }
        return true;
    }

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
    mutable std::condition_variable recorded_;
    std::vector<RecordedRunEvent> events_;
    std::size_t requested_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after every member above exists
};

}  // namespace vantrel::testing
