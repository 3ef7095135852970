/*
 * Checks that a WorkerRunner runs each routine on a thread of its own and that waitIdle() and the
 * destructor return only once the work is over. The tests steer the workers through promises and
 * atomics on the test's stack, which the routines mostly capture by reference. A runner therefore
 * has to be idle before those locals go, and the tests call waitIdle() or end the runner's scope
 * first.
 */
#include "runtime/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace taotu::runtime
{
namespace
{

TEST(WorkerRunner, RunsTheRoutineOnAnotherThread)
{
    WorkerRunner runner;
    std::promise<std::thread::id> ranOn;

    ASSERT_TRUE(runner.WorkerStart([&] { ranOn.set_value(std::this_thread::get_id()); }));

    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    // ranOn is destroyed before the runner, being declared after it. Without this wait the worker
    // could still be inside set_value() when the promise goes.
    runner.waitIdle();
    EXPECT_EQ(runner.running(), 0);
}

TEST(WorkerRunner, StartReturnsBeforeTheRoutineEndsAndWaitIdleWaitsForIt)
{
    WorkerRunner runner;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};

    // The shared_future is captured by value, which keeps the lambda copyable; a plain std::future
    // would make it move-only.
    ASSERT_TRUE(runner.WorkerStart([&, released] {
        released.wait();
        finished = true;
    }));

    // The routine cannot end before the release, so the start did not wait for it.
    EXPECT_EQ(runner.running(), 1);
    EXPECT_FALSE(finished);
    release.set_value();
    runner.waitIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(runner.running(), 0);
}

TEST(WorkerRunner, ManyWorkersAllRun)
{
    WorkerRunner runner;
    std::atomic<int> done{0};
    constexpr int kWorkers = 32;
    for (int i = 0; i < kWorkers; ++i)
        ASSERT_TRUE(runner.WorkerStart([&] { ++done; }));

    runner.waitIdle();

    EXPECT_EQ(done, kWorkers);
    EXPECT_EQ(runner.running(), 0);
}

// Per-thread state that a library keeps (OpenSSL's, for one) is released when its thread ends;
// a leak checker at process exit must find it gone.
std::atomic<int> threadStatesAlive{0};
struct ThreadState {
    ThreadState() { ++threadStatesAlive; }
    ~ThreadState() { --threadStatesAlive; }
};

TEST(WorkerRunner, WaitIdleReturnsAfterTheThreadsHaveEnded)
{
    WorkerRunner runner;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(runner.WorkerStart([] {
            // Constructed when a thread first passes this line and destroyed when that thread
            // exits, so a zero count proves the threads ended, not just that their routines
            // returned.
            thread_local ThreadState state;
            (void)state;
        }));
    }
    runner.waitIdle();
    EXPECT_EQ(threadStatesAlive, 0);

    // Threads that ended between starts are reaped by the next start as well.
    ASSERT_TRUE(runner.WorkerStart([] {
        thread_local ThreadState state;
        (void)state;
    }));
    runner.waitIdle();
    EXPECT_EQ(threadStatesAlive, 0);
}

TEST(WorkerRunner, EscapingExceptionIsSwallowed)
{
    WorkerRunner runner;
    ASSERT_TRUE(runner.WorkerStart([] { throw std::runtime_error("page could not be parsed"); }));
    // An int does not derive from std::exception, so a handler for that type alone would miss it
    // and std::terminate would end the process.
    ASSERT_TRUE(runner.WorkerStart([] { throw 42; }));
    runner.waitIdle();
    EXPECT_EQ(runner.running(), 0);

    std::atomic<bool> ranAfter{false};
    ASSERT_TRUE(runner.WorkerStart([&] { ranAfter = true; }));
    runner.waitIdle();
    EXPECT_TRUE(ranAfter);
}

TEST(WorkerRunner, CapturesAreReleasedBeforeIdle)
{
    WorkerRunner runner;
    auto job = std::make_shared<int>(7);
    ASSERT_TRUE(runner.WorkerStart([job] { (void)*job; }));

    runner.waitIdle();

    // One owner left means that the routine, with its copy of job, was destroyed before waitIdle()
    // returned.
    EXPECT_EQ(job.use_count(), 1);
}

TEST(WorkerRunner, DestructorWaitsForRunningWorkers)
{
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    // Declared outside the block so that it outlives the runner. The release may come before or
    // during the runner's destructor; finished must be true after the block either way.
    std::thread releaser;
    {
        WorkerRunner runner;
        ASSERT_TRUE(runner.WorkerStart([&, released] {
            started.set_value();
            released.wait();
            finished = true;
        }));
        started.get_future().wait();
        releaser = std::thread([&] { release.set_value(); });
    }
    EXPECT_TRUE(finished);
    releaser.join();
}

TEST(WorkerRunner, WaitIdleWithoutWorkersReturns)
{
    WorkerRunner runner;
    runner.waitIdle();
    EXPECT_EQ(runner.running(), 0);
}

} // namespace
} // namespace taotu::runtime
