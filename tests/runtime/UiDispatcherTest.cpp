/*
 * Checks the contract between a UI dispatcher and the tickets it hands out. A job posted from
 * another thread is queued for the UI thread, and the poster can wait on the returned ticket;
 * wait() returns once the job has run or been dropped, and ran() tells which. Latches hold jobs
 * and threads at chosen points, so the orderings under test don't depend on timing. The exception
 * test swaps in a dispatcher pumped by hand on the test's own thread, where a ticket left
 * unreleased would hang the test.
 */
#include "runtime/UiDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TestUiDispatcher.h"

namespace vantrel {
namespace {

using testing::TestUiDispatcher;

TEST(UiDispatcherTest, JobsFromSeveralThreadsRunOnTheUiThreadInPostOrder) {
    constexpr int posters = 4;
    constexpr int jobsEach = 50;
    std::vector<int> ran;            // written by jobs only, read after drain()
    std::atomic<int> offUiThread{0};
    {
        // Declared after ran and offUiThread, which its jobs capture by reference, so it is
        // destroyed before them.
        TestUiDispatcher dispatcher;
        // Posting under one lock, as the coordinator does, fixes one global order to compare with.
        std::mutex postLock;
        int nextNumber = 0;
        // Lets the four threads begin posting together, so their posts really compete.
        std::latch start(posters);
        std::vector<std::jthread> threads;
        for (int t = 0; t < posters; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (int i = 0; i < jobsEach; ++i) {
                    std::lock_guard lock(postLock);
                    // The number must be taken under the same lock as the post; otherwise a thread
                    // could take 5, be overtaken by the post of 6, and the expected order would be
                    // wrong.
                    const int number = nextNumber++;
                    dispatcher.post([&, number] {
                        if (!dispatcher.isUiThread()) ++offUiThread;
                        ran.push_back(number);
                    });
                }
            });
        }
        // Destroying the jthreads joins them, so the 200 posts are made before drain() is asked to
        // empty the queue.
        threads.clear();
        dispatcher.drain();
    }
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(posters * jobsEach));
    for (int i = 0; i < posters * jobsEach; ++i) ASSERT_EQ(ran[i], i);
    EXPECT_EQ(offUiThread.load(), 0);
}

TEST(UiDispatcherTest, TicketWaitReturnsOnlyAfterItsJobRan) {
    TestUiDispatcher dispatcher;
    // Holds the job inside its body, which makes the ran() check below certain to see an
    // unfinished job.
    std::latch jobMayFinish(1);
    int written = 0;  // plain int: the ticket's wait must order the job's write before our read
    auto ticket = dispatcher.post([&] {
        jobMayFinish.wait();
        written = 42;
    });
    EXPECT_FALSE(ticket.ran());
    jobMayFinish.count_down();
    ticket.wait();
    EXPECT_TRUE(ticket.ran());
    EXPECT_EQ(written, 42);
    ticket.wait();  // a second wait returns at once
}

TEST(UiDispatcherTest, CloseDropsQueuedJobsReleasesWaitersAndRefusesLaterPosts) {
    std::atomic<int> laterJobsRun{0};
    // Declared outside the dispatcher's scope because their outcome is read after it is gone.
    UiDispatchTicket running, queued, refused;
    {
        TestUiDispatcher dispatcher;
        std::latch jobStarted(1), jobMayFinish(1), waitersReleased(2);
        running = dispatcher.post([&] {
            jobStarted.count_down();
            jobMayFinish.wait();
        });
        // The first job now occupies the UI thread, so the next one has to stay queued until
        // close().
        jobStarted.wait();
        queued = dispatcher.post([&] { ++laterJobsRun; });

        // Posters blocked on a running and on a queued job both return once the dispatcher closes,
        // while the running job still blocks the UI thread.
        std::jthread waitRunning([&] { running.wait(); waitersReleased.count_down(); });
        std::jthread waitQueued([&] { queued.wait(); waitersReleased.count_down(); });
        dispatcher.close();
        // Hangs if close() releases just one of the two waiters.
        waitersReleased.wait();
        EXPECT_TRUE(dispatcher.isClosed());

        // A post after close() still returns a usable ticket, already released, so the wait below
        // doesn't block.
        refused = dispatcher.post([&] { ++laterJobsRun; });
        refused.wait();
        jobMayFinish.count_down();
    }
    // Its waiter was released before the job finished, yet the ticket reports the real outcome
    // afterwards.
    EXPECT_TRUE(running.ran());
    EXPECT_FALSE(queued.ran());
    EXPECT_FALSE(refused.ran());
    EXPECT_EQ(laterJobsRun.load(), 0);
    queued.wait();  // tickets outlive their dispatcher
}

TEST(UiDispatcherTest, RecordingHandlersKeepEachFlowsEventsInOrderOnTheUiThread) {
    TestUiDispatcher dispatcher;
    auto emitRun = [&](const std::string& flowID, const char* status) {
        const RunEventHandler handler = dispatcher.recordingHandler(flowID);
        FlowRunSession session;
        session.flowID = flowID;
        AuditRun run(UUID::random());
        run.status = status;
        // The lambdas copy session and run, so the later change to failed can't alter an event
        // already posted.
        dispatcher.post([=] { handler(SessionUpdatedEvent{session}); }).wait();
        dispatcher.post([=] { handler(AuditRunRecordedEvent{run}); }).wait();
        session.stage = RunStage::failed;
        dispatcher.post([=] { handler(RunFailedEvent{session}); });
        dispatcher.post([=] { handler(RunCancelledEvent{}); });
    };
    {
        std::jthread first([&] { emitRun("a", "Success"); });
        std::jthread second([&] { emitRun("b", "Failed"); });
    }
    // Two flows with four events each; the last two posts of a flow aren't waited for, so reading
    // earlier could miss them.
    dispatcher.waitForEvents(8);
    EXPECT_EQ(dispatcher.eventsOf("a"), (std::vector<std::string>{"sessionUpdated(running)",
                                                                  "auditRunRecorded(Success)", "failed(failed)",
                                                                  "cancelled"}));
    EXPECT_EQ(dispatcher.eventsOf("b")[1], "auditRunRecorded(Failed)");
    EXPECT_TRUE(dispatcher.allEventsOnUiThread());
}

// Runs jobs only when the test says so, on the test's own thread.
class ManualUiDispatcher final : public UiDispatcher {
public:
    using UiDispatcher::runNextJob;
    int drainRequests = 0;

protected:
    // Starts nothing, so posted jobs stay queued until the test calls runNextJob().
    void requestDrain() override { ++drainRequests; }
};

TEST(UiDispatcherTest, ThrowingJobStillReleasesItsPosterAndLaterJobsStillRun) {
    ManualUiDispatcher dispatcher;
    auto throwing = dispatcher.post([] { throw std::runtime_error("handler failed"); });
    bool secondRan = false;
    auto second = dispatcher.post([&] { secondRan = true; });
    EXPECT_EQ(dispatcher.drainRequests, 2);

    // The exception reaches whoever pumps the queue, but the job's ticket must be released on the
    // way out.
    EXPECT_THROW(dispatcher.runNextJob(), std::runtime_error);
    throwing.wait();
    EXPECT_TRUE(throwing.ran());
    EXPECT_TRUE(dispatcher.runNextJob());
    EXPECT_TRUE(secondRan);
    // False means the queue was empty.
    EXPECT_FALSE(dispatcher.runNextJob());

    EXPECT_TRUE(second.ran());

    dispatcher.close();
    EXPECT_FALSE(dispatcher.post([] {}).ran());
    EXPECT_EQ(dispatcher.drainRequests, 2);  // a refused post asks for no drain
}

// A ticket that never came from a post has nothing to wait for and counts as not run.
TEST(UiDispatcherTest, DefaultTicketIsReleased) {
    UiDispatchTicket ticket;
    ticket.wait();
    EXPECT_FALSE(ticket.ran());
}

}  // namespace
}  // namespace vantrel
