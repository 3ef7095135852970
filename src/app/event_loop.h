#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The window thread as an interface: tasks posted to it run there, one at a time, and its one
// periodic timer (the dispatch timer) calls a handler there while its period is above 0.

namespace taotu::app
{

class EventLoop
{
  public:
    virtual ~EventLoop() = default;
    // Runs task on the loop's thread; callable from any thread.
    virtual void post(std::function<void()> task) = 0;
    // Sets the timer period in milliseconds; 0 stops the timer. Callable from any thread.
    virtual void setTimerPeriod(int periodMs) = 0;
    // The handler the timer calls on the loop's thread.
    virtual void setTimerHandler(std::function<void()> handler) = 0;
};

// A small loop of our own for the command line and the tests.
class LocalEventLoop : public EventLoop
{
  public:
    void post(std::function<void()> task) override;
    void setTimerPeriod(int periodMs) override;
    void setTimerHandler(std::function<void()> handler) override;

    // Runs tasks and timer events on the calling thread until done() holds after a task or a tick,
    // or until quit() is called.
    void run(const std::function<bool()>& done);
    void quit();

  private:
    using Clock = std::chrono::steady_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::function<void()> m_timerHandler;
    int m_period = 0;
    Clock::time_point m_due{};
    bool m_quit = false;
};

} // namespace taotu::app
