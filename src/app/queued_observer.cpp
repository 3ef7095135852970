#include "app/queued_observer.h"

#include <atomic>

#include "app/event_loop.h"

namespace taotu::app
{

struct QueuedObserver::Shared {
    std::atomic<bool> alive{true};
    View view;
};

QueuedObserver::QueuedObserver(MainWindowModel& model, EventLoop& loop, View view)
    : m_model(model), m_shared(std::make_shared<Shared>())
{
    m_shared->view = std::move(view);
    std::weak_ptr<Shared> weak = m_shared;
    EventLoop* target = &loop;
    MainWindowModel* source = &model;
    m_model.setObserver([weak, target, source](Control control) {
        ModelChange change{control, 0};
        if (control == Control::ProgressBar)
            change.progress = source->progress();
        target->post([weak, change] {
            const auto shared = weak.lock();
            if (shared && shared->alive)
                shared->view(change);
        });
    });
}

QueuedObserver::~QueuedObserver()
{
    m_shared->alive = false;
    m_model.setObserver({});
}

} // namespace taotu::app
