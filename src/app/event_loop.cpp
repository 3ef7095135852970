/*
 * Holds a mutex-guarded task queue and one timer that run() serves on the thread calling it. run()
 * releases the mutex around each call, so a task may post, set the timer or quit without deadlock.
 * Queued tasks go before a due tick.
 */
#include "app/event_loop.h"

namespace taotu::app
{

void LocalEventLoop::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void LocalEventLoop::setTimerPeriod(int periodMs)
{
    {
        std::lock_guard lock(m_mutex);
        m_period = periodMs > 0 ? periodMs : 0;
        if (m_period > 0)
            m_due = Clock::now() + std::chrono::milliseconds(m_period);
    }
    m_wake.notify_all();
}

void LocalEventLoop::setTimerHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_timerHandler = std::move(handler);
}

void LocalEventLoop::quit()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
}

void LocalEventLoop::run(const std::function<bool()>& done)
{
    std::unique_lock lock(m_mutex);
    // A quit() made before this line is forgotten.
    m_quit = false;
    while (!m_quit) {
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            if (done && done())
                return;
            lock.lock();
            continue;
        }
        if (m_period > 0 && Clock::now() >= m_due) {
            // The next tick counts from now: at a period of 50 ms, a tick 120 ms late runs once
            // and the next comes 50 ms later, with no catching up.
            m_due = Clock::now() + std::chrono::milliseconds(m_period);
            auto handler = m_timerHandler;
            lock.unlock();
            if (handler)
                handler();
            if (done && done())
                return;
            lock.lock();
            continue;
        }
        if (m_period > 0)
            m_wake.wait_until(lock, m_due);
        else
            m_wake.wait(lock);
    }
}

} // namespace taotu::app
