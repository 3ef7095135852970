#include "runtime/workers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace taotu::runtime
{

WorkerRunner::~WorkerRunner()
{
    waitIdle();
}

void WorkerRunner::reapFinished()
{
    // A finished thread needs no lock any more, so joining it here cannot wait for us.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->finished) {
            if (it->thread.joinable())
                it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

bool WorkerRunner::WorkerStart(std::function<void()> routine)
{
    std::lock_guard lock(m_mutex);
    reapFinished();
    const auto worker = m_workers.emplace(m_workers.end());
    ++m_running;
    try {
        // The thread cannot mark itself finished before this function lets go of the lock, so
        // its entry holds the thread by then.
        worker->thread = std::thread([this, worker, routine = std::move(routine)]() mutable {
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
            worker->finished = true;
            if (--m_running == 0)
                m_idle.notify_all();
        });
    } catch (...) {
        m_workers.erase(worker);
        if (--m_running == 0)
            m_idle.notify_all();
        return false;
    }
    return true;
}

void WorkerRunner::waitIdle()
{
    std::list<Worker> ended;
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_running == 0; });
        ended.swap(m_workers);
    }
    // Joined outside the lock: a thread still ending may need nothing from us, but another
    // waiter should not queue behind the joins.
    for (auto& worker : ended) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

int WorkerRunner::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void RunConcurrently(std::size_t count, int threads, const std::function<void(std::size_t)>& task)
{
    std::atomic<std::size_t> next{0};
    std::mutex faultMutex;
    std::exception_ptr fault;
    auto drain = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            try {
                task(index);
            } catch (...) {
                std::lock_guard lock(faultMutex);
                if (!fault)
                    fault = std::current_exception();
            }
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0);
    std::vector<std::thread> started;
    started.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            started.emplace_back(drain);
        } catch (...) {
            // Fewer threads only make it slower: the caller's thread takes what is left.
            break;
        }
    }
    drain();
    for (std::thread& thread : started)
        thread.join();
    if (fault)
        std::rethrow_exception(fault);
}

} // namespace taotu::runtime
