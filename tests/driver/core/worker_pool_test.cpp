/*
 * Checks the worker pool by running counted jobs through it, with the fixture itself as the
 * processor that the pool calls back. Jobs belong to the tests and are queued by address, so they
 * are declared before the pool or waited for before they go. The ordering tests hold the single
 * worker inside a first job, arrange the queue behind it, and let the worker go once a trace event
 * shows that the waiter has acted.
 */
#include "driver/core/worker_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "platform/sync.h"
#include "platform/thread_control.h"
#include "tests/driver/core/logging_fixture.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

struct Job : PoolJob {
    std::function<void()> work;
    // Not atomic, so that ThreadSanitizer sees a wait that orders nothing.
    int runs = 0;
};

// Protected inheritance lets the test classes derived from this one pass themselves to the pool as
// its processor.
class WorkerPoolTest : public test::LoggingFixture, protected JobProcessor {
    void ProcessJob(PoolJob& base) override {
        // Holds because the tests queue nothing but Job objects.
        auto& job = static_cast<Job&>(base);
        if (job.work) {
            job.work();
        }
        // Counted after the work, so a wait that returns too early finds 0.
        ++job.runs;
    }
};

TEST_F(WorkerPoolTest, RunsEachJobOnceUnlessWithdrawn) {
    // Outlives the pool, whose destruction must finish the jobs that nobody waited for.
    std::vector<Job> unawaited(200);
    {
        WorkerPool pool(*this);
        ASSERT_TRUE(pool.Start(4, true));
        auto client = [&] {
            std::vector<Job> jobs(300);
            for (Job& job : jobs) {
                ASSERT_TRUE(pool.Enqueue(&job));
            }
            // Going backwards waits first for the jobs queued last, while earlier ones may still
            // be pending. Each of the three ways to wait gets 100 of the 300 jobs.
            for (size_t i = jobs.size(); i-- > 0;) {
                bool withdrawn = false;
                switch (i % 3) {
                case 0: pool.WaitForJob(&jobs[i]); break;
                case 1: pool.WaitPrioritized(&jobs[i]); break;
                default: withdrawn = pool.CancelOrWait(&jobs[i]);
                }
                // CancelOrWait returns false when the job was not withdrawn; it must then have run
                // before the call returned.
                ASSERT_EQ(jobs[i].runs, withdrawn ? 0 : 1);
            }
        };
        // The clients run beside the enqueues below, and are joined before the pool goes.
        const std::array clients{std::jthread(client), std::jthread(client), std::jthread(client)};
        for (Job& job : unawaited) {
            ASSERT_TRUE(pool.Enqueue(&job));
        }
    }
    EXPECT_TRUE(std::ranges::all_of(unawaited, [](const Job& job) { return job.runs == 1; }));
}

TEST_F(WorkerPoolTest, AnAwaitedJobOvertakesTheQueueIfAllowed) {
    for (bool allowReordering : {true, false}) {
        platform::TraceSession session;
        std::string order;
        // The platform's events, since the Windows cross compiler's run time can lose the release of a semaphore
        // that a thread waits on.
        platform::AutoResetEvent running, proceed;
        ASSERT_TRUE(running.Create() && proceed.Create());
        Job a, b, c, withdrawn;
        a.work = [&] {
            running.Set();
            proceed.Wait();
            order += 'a';
        };
        b.work = [&] { order += 'b'; };
        c.work = [&] { order += 'c'; };
        WorkerPool pool(*this);
        ASSERT_TRUE(pool.Start(1, allowReordering));
        ASSERT_TRUE(pool.Enqueue(&a) && pool.Enqueue(&b) && pool.Enqueue(&withdrawn) && pool.Enqueue(&c));
        // From here the only worker is stuck in a, so the other three jobs are certain to be still
        // queued.
        running.Wait();
        EXPECT_TRUE(pool.CancelOrWait(&withdrawn));
        // Must return at once for a withdrawn job: the worker stays blocked until proceed is set
        // below, so a real wait would hang.
        pool.WaitForJob(&withdrawn);

        std::jthread waiter([&] { pool.WaitPrioritized(&c); });
        std::vector<int> ids;
        // Event 7102 comes before 7101 when the queue is reordered, so the move is done before the
        // worker is released.
        while (ids.empty() || ids.back() != 7101) {
            std::ranges::copy(TakeIds(session), std::back_inserter(ids));
            std::this_thread::yield();
        }
        proceed.Set();
        waiter.join();
        // In the order "acb" the waiter returns after c while b may still be running, so the
        // string is read only once the pool is idle.
        pool.WaitIdle();
        EXPECT_EQ(order, allowReordering ? "acb" : "abc");
        EXPECT_EQ(ids, allowReordering ? (std::vector{7102, 7101}) : std::vector{7101});
        EXPECT_EQ(withdrawn.runs, 0);
    }
}

// A job that is already the next to run is not moved, and the queue is not reported as reordered.
TEST_F(WorkerPoolTest, AnAwaitedJobThatIsNextStaysWhereItIs) {
    platform::TraceSession session;
    platform::AutoResetEvent running, proceed;
    ASSERT_TRUE(running.Create() && proceed.Create());
    std::string order;
    Job a, b, c;
    a.work = [&] {
        running.Set();
        proceed.Wait();
        order += 'a';
    };
    b.work = [&] { order += 'b'; };
    c.work = [&] { order += 'c'; };
    WorkerPool pool(*this);
    ASSERT_TRUE(pool.Start(1, true));
    ASSERT_TRUE(pool.Enqueue(&a) && pool.Enqueue(&b) && pool.Enqueue(&c));
    running.Wait();
    // The worker has already taken a, which leaves b at the head of the queue.
    std::jthread waiter([&] { pool.WaitPrioritized(&b); });
    std::vector<int> ids;
    while (ids.empty() || ids.back() != 7101) {
        std::ranges::copy(TakeIds(session), std::back_inserter(ids));
        std::this_thread::yield();
    }
    proceed.Set();
    waiter.join();
    pool.WaitIdle();
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(ids, std::vector{7101});
}

TEST_F(WorkerPoolTest, FailsCleanlyWithoutThreadsOrMemory) {
    {
        // No thread would ever take a job, so none is queued and nobody waits for one.
        WorkerPool pool(*this);
        EXPECT_FALSE(pool.Start(0, false));
        Job job;
        EXPECT_FALSE(pool.Enqueue(&job));
        pool.WaitForJob(&job);
        EXPECT_EQ(job.runs, 0);
    }
    // Fails the first, second or third thread in turn; the pool must then also go away with the
    // threads it did start.
    for (int nth = 0; nth < 3; ++nth) {
        platform::FailedThreadCreation failure(nth);
        EXPECT_FALSE(WorkerPool(*this).Start(3, false));
    }
    test::ExpectCleanAllocationFailures([&] {
        WorkerPool pool(*this);
        Job job;
        const bool queued = pool.Start(2, false) && pool.Enqueue(&job);
        // Waits even if the job was never queued, which must not block.
        pool.WaitForJob(&job);
        EXPECT_EQ(job.runs, queued);
        return queued;
    });
}

TEST(LockCs, ExcludesOnlyWhenLockingIsOn) {
    for (bool enabled : {true, false}) {
        LockCs lock(enabled);
        LockGuard guard(lock);
        // The temporary thread is joined at the end of the statement, while the guard still holds
        // the lock. A second thread is needed because a re-entrant lock would admit its owner.
        std::jthread([&] { EXPECT_EQ(lock.TryEnter(), !enabled); });
    }
}

}  // namespace
}  // namespace yub
