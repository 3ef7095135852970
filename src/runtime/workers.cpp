#include "runtime/workers.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace taotu::runtime
{

WorkerRunner::~WorkerRunner()
{
    waitIdle();
}

bool WorkerRunner::WorkerStart(std::function<void()> routine)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    try {
        std::thread thread([this, routine = std::move(routine)]() mutable {
            try {
                routine();
            } catch (const std::exception& e) {
                // Routines report their own failures; one that escapes them is still told.
                std::fprintf(stderr, "taotu: a worker thread ended with an exception: %s\n",
                             e.what());
            } catch (...) {
                std::fprintf(stderr, "taotu: a worker thread ended with an unknown exception\n");
            }
            // The routine's captures go before the count drops, so whoever waited for idle may
            // destroy what they refer to.
            routine = nullptr;
            std::lock_guard lock(m_mutex);
            if (--m_running == 0)
                m_idle.notify_all();
        });
        thread.detach();
    } catch (...) {
        std::lock_guard lock(m_mutex);
        if (--m_running == 0)
            m_idle.notify_all();
        return false;
    }
    return true;
}

void WorkerRunner::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

int WorkerRunner::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

} // namespace taotu::runtime
