#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Picture work beside the fetching: tasks run on a few threads of their own, so that no fetch
// waits for a picture to be resized; whoever needs the results waits for the queue to empty.

namespace taotu::imaging
{

class WorkQueue
{
  public:
    // threads: at most this many tasks at once (at least one); the threads start with the first
    // task.
    explicit WorkQueue(int threads);
    ~WorkQueue(); // runs what is queued, then ends the threads
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // A task that throws ends as if it had returned.
    void post(std::function<void()> task);
    // Blocks until every task posted so far has run.
    void wait();
    // Tasks posted and not yet finished.
    std::size_t pending() const;

    // Half of the machine's processors, 1 to 8: the fetching and the window keep the rest.
    static int defaultThreads();

  private:
    void work();
    const int m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_running = 0;
    bool m_ending = false;
    std::vector<std::thread> m_workers;
};

} // namespace taotu::imaging
