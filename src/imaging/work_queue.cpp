#include "imaging/work_queue.h"

#include <algorithm>

namespace taotu::imaging
{

WorkQueue::WorkQueue(int threads) : m_threads(std::max(threads, 1)) {}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

int WorkQueue::defaultThreads()
{
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors / 2, 1, 8);
}

void WorkQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (m_workers.size() < static_cast<std::size_t>(m_threads) &&
            m_workers.size() < m_tasks.size() + m_running)
            m_workers.emplace_back([this] { work(); });
    }
    m_changed.notify_all();
}

void WorkQueue::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

std::size_t WorkQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size() + m_running;
}

void WorkQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_running;
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        lock.lock();
        --m_running;
        m_changed.notify_all();
    }
}

} // namespace taotu::imaging
