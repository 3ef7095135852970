#pragma once

#include <functional>
#include <memory>

#include "app/main_window_model.h"

// Carries the model's changes to the window thread. A change made on any thread posts one task to
// the window's loop and returns at once, so a worker never waits for the window and the window
// never waits for a worker; the task hands the change to the view there. This object owns the
// model's observer connection for its lifetime.

namespace taotu::app
{

class EventLoop;

struct ModelChange {
    Control control;
    // For the progress bar: its position at the moment of the change, so that a quick 100 then
    // 0 is shown as both and not only as the later one.
    int progress = 0;
};

class QueuedObserver
{
  public:
    using View = std::function<void(const ModelChange&)>;

    // Installs itself as the model's observer; view runs on the loop's thread.
    QueuedObserver(MainWindowModel& model, EventLoop& loop, View view);
    // Removes the observer, waiting for calls in flight on worker threads; tasks still queued
    // afterwards do nothing.
    ~QueuedObserver();
    QueuedObserver(const QueuedObserver&) = delete;
    QueuedObserver& operator=(const QueuedObserver&) = delete;

  private:
    struct Shared;
    MainWindowModel& m_model;
    std::shared_ptr<Shared> m_shared;
};

} // namespace taotu::app
