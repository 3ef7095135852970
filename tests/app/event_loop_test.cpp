/*
 * Checks that LocalEventLoop runs tasks posted from another thread in order on the thread that
 * called run, and that a timer handler can stop its own timer.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/event_loop.h"

namespace taotu::testing
{
namespace
{

TEST(LocalEventLoop, RunsPostedTasksInOrderOnItsThread)
{
    app::LocalEventLoop loop;
    std::vector<int> order;
    std::thread::id loopThread;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] { order.push_back(i); });
        // Posted last, so once the predicate sees a thread id all 100 pushes have run.
        loop.post([&] { loopThread = std::this_thread::get_id(); });
    });
    loop.run([&] { return loopThread != std::thread::id{}; });
    poster.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(loopThread, std::this_thread::get_id());
}

TEST(LocalEventLoop, TimerTicksWhileArmedAndStopsAtZero)
{
    app::LocalEventLoop loop;
    int ticks = 0;
    loop.setTimerHandler([&] {
        if (++ticks == 5)
            loop.setTimerPeriod(0);
    });
    loop.setTimerPeriod(1);
    loop.run([&] { return ticks >= 5; });
    // Tasks still run after the timer stopped, and the handler is not called again.
    bool ran = false;
    // These empty tasks give the loop more turns, in which a timer still armed could raise ticks
    // to 6.
    for (int i = 0; i < 20; ++i)
        loop.post([] {});
    loop.post([&] { ran = true; });
    loop.run([&] { return ran; });
    EXPECT_EQ(ticks, 5);
}

} // namespace
} // namespace taotu::testing
