#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// Worker threads. A worker runs on a thread of its own and the caller returns at once; the runner
// owns the threads so that shutdown and tests can wait for the running ones.

namespace taotu::runtime
{

class WorkerRunner
{
  public:
    WorkerRunner() = default;
    ~WorkerRunner(); // waits for running workers
    WorkerRunner(const WorkerRunner&) = delete;
    WorkerRunner& operator=(const WorkerRunner&) = delete;

    // Runs routine on a new thread. An exception escaping the routine's own handling is written
    // to standard error and ends only that thread; false when the thread could not be started.
    bool WorkerStart(std::function<void()> routine);
    // Blocks until no worker runs and every worker thread has ended, its thread-local state (a TLS
    // library's, say) released; what a routine leaves behind is gone when this returns.
    void waitIdle();
    int running() const;

  private:
    struct Worker {
        std::thread thread;
        bool finished = false; // the routine is over; the thread only has to end
    };
    // Joins the threads whose routines are over; called with m_mutex held.
    void reapFinished();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
    std::list<Worker> m_workers;
};

// Runs task(0) ... task(count - 1) on up to threads threads, the caller's among them, and returns
// when every task has ended. Tasks are taken in index order; with one thread they run one after
// another on the caller's thread. A task that throws ends only itself: the first exception is
// thrown again here once all have ended.
void RunConcurrently(std::size_t count, int threads, const std::function<void(std::size_t)>& task);

} // namespace taotu::runtime
