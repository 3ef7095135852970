#pragma once

#include <QObject>
#include <QTimer>

#include "app/event_loop.h"

// The window thread's loop as the toolkit's event loop: posted tasks are queued events of this
// object, the dispatch timer a QTimer. Both live on the thread that made the object.

namespace taotu::gui
{

class QtEventLoop : public QObject, public app::EventLoop
{
  public:
    QtEventLoop();
    void post(std::function<void()> task) override;
    void setTimerPeriod(int periodMs) override;
    void setTimerHandler(std::function<void()> handler) override;

  private:
    void applyPeriod(int periodMs);

    QTimer m_timer;
    std::function<void()> m_handler;
};

} // namespace taotu::gui
