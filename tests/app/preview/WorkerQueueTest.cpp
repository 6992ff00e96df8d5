// The preview renderers' worker queue: order, skipped cancelled requests, and stopping.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/preview/WorkerQueue.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Blocks the worker until opened, so that the test can queue behind a task under way.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> waitable = opened.get_future().share();
    std::promise<void> reached;

    std::function<void()> blocker(std::atomic<bool>* finished = nullptr) {
        return [this, finished] {
            reached.set_value();
            waitable.wait();
            if (finished) *finished = true;
        };
    }
    // Until the blocker is under way.
    void awaitBlocker() { reached.get_future().wait(); }
    void open() { opened.set_value(); }
};

// Waits until every task posted before this call has run.
void drain(WorkerQueue& queue) {
    std::promise<void> done;
    queue.post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(WorkerQueueTest, RunsTasksOneAtATimeInTheOrderPostedOnItsOwnThread) {
    WorkerQueue queue(QStringLiteral("Test worker"));
    std::vector<int> ran;  // only the worker touches it until drained
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) {
        queue.post([&ran, &threads, i] {
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    drain(queue);
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
    for (const auto id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// A caller that cancels its previous request whenever it asks anew has only its newest one run;
// a cancelled ticket skips only its own task.
TEST(WorkerQueueTest, SkipsTasksWhoseTicketWasCancelledBeforeTheirTurn) {
    WorkerQueue queue(QStringLiteral("Test worker"));
    Gate gate;
    queue.post(gate.blocker());
    std::vector<int> ran;
    std::shared_ptr<WorkerQueue::Ticket> previous;
    for (int request = 1; request <= 3; ++request) {
        if (previous) previous->cancelled = true;
        previous = std::make_shared<WorkerQueue::Ticket>();
        queue.post(previous, [&ran, request] { ran.push_back(request); });
    }
    queue.post([&ran] { ran.push_back(0); });  // no ticket: always runs
    gate.open();
    drain(queue);
    EXPECT_EQ(ran, (std::vector<int>{3, 0}));

    // Cancelling after the task has run changes nothing.
    const auto ticket = std::make_shared<WorkerQueue::Ticket>();
    queue.post(ticket, [&ran] { ran.push_back(4); });
    drain(queue);
    ticket->cancelled = true;
    EXPECT_EQ(ran, (std::vector<int>{3, 0, 4}));
}

TEST(WorkerQueueTest, DestructionLetsTheTaskUnderWayFinishAndDropsTheRest) {
    auto queue = std::make_unique<WorkerQueue>(QStringLiteral("Test worker"));
    Gate gate;
    std::atomic<bool> blockerFinished{false};
    std::atomic<int> laterRan{0};
    queue->post(gate.blocker(&blockerFinished));
    for (int i = 0; i < 5; ++i) queue->post([&laterRan] { ++laterRan; });
    gate.awaitBlocker();

    std::promise<void> destroying;
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        destroying.set_value();
        queue.reset();
        destroyed = true;
    });
    destroying.get_future().wait();
    // The destructor takes the queue at once; this margin only keeps a stalled machine from
    // opening the gate before it has.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(destroyed) << "the destructor returned while a task was under way";
    gate.open();
    destroyer.join();
    EXPECT_TRUE(blockerFinished);
    EXPECT_EQ(laterRan, 0);
}

TEST(WorkerQueueTest, StopRunsItsLastTaskOnTheThreadAndLaterPostsDoNothing) {
    WorkerQueue queue(QStringLiteral("Test worker"));
    std::thread::id worker;
    queue.post([&worker] { worker = std::this_thread::get_id(); });
    drain(queue);

    std::thread::id lastOn;
    int lastRuns = 0;
    queue.stop([&] {
        lastOn = std::this_thread::get_id();
        ++lastRuns;
    });
    EXPECT_EQ(lastRuns, 1);
    EXPECT_EQ(lastOn, worker);

    bool ran = false;
    queue.post([&ran] { ran = true; });
    queue.post(std::make_shared<WorkerQueue::Ticket>(), [&ran] { ran = true; });
    queue.stop([&] { ++lastRuns; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(lastRuns, 1);
}

// A queue that looks after something while it idles: its idle task runs on its thread while
// nothing is posted, until the task says it has nothing left, and again once a task has run.
TEST(WorkerQueueTest, AnIdleTaskRunsOnTheThreadUntilItHasNothingLeftAndAgainAfterATask) {
    std::atomic<int> idled{0};
    std::atomic<int> leftToWatch{3};
    std::set<std::thread::id> idledOn;  // only the worker touches it
    WorkerQueue queue(QStringLiteral("Test worker"), 1ms, [&] {
        idledOn.insert(std::this_thread::get_id());
        ++idled;
        return --leftToWatch > 0;
    });
    const auto idledTimes = [&](int times) {
        for (int wait = 0; wait < 10'000 && idled < times; ++wait) std::this_thread::sleep_for(1ms);
        return idled.load();
    };
    EXPECT_EQ(idledTimes(3), 3);
    leftToWatch = 2;
    queue.post([] {});
    EXPECT_EQ(idledTimes(5), 5);
    std::thread::id worker;
    std::set<std::thread::id> idledOnSoFar;
    queue.post([&] {
        worker = std::this_thread::get_id();
        idledOnSoFar = idledOn;
    });
    drain(queue);
    EXPECT_EQ(idledOnSoFar, std::set<std::thread::id>{worker});
}

}  // namespace
}  // namespace vantrel
