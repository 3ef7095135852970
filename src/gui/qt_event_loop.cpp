#include "gui/qt_event_loop.h"

#include <QThread>

namespace taotu::gui
{

QtEventLoop::QtEventLoop()
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_handler)
            m_handler();
    });
}

void QtEventLoop::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtEventLoop::setTimerPeriod(int periodMs)
{
    // On the window thread the change takes effect at once: the tick that stops the timer must
    // not be followed by one more tick already due.
    if (QThread::currentThread() == thread())
        applyPeriod(periodMs);
    else
        QMetaObject::invokeMethod(
            this, [this, periodMs] { applyPeriod(periodMs); }, Qt::QueuedConnection);
}

void QtEventLoop::setTimerHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
}

void QtEventLoop::applyPeriod(int periodMs)
{
    if (periodMs > 0)
        m_timer.start(periodMs);
    else
        m_timer.stop();
}

} // namespace taotu::gui
