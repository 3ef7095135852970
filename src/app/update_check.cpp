#include "app/update_check.h"

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "app/shell.h"
#include "app/text_catalogue.h"
#include "runtime/text.h"
#include "runtime/web.h"

namespace taotu::app
{

using namespace runtime;

bool IsNewerVersion(std::string_view published)
{
    // The margin keeps rounding noise from counting as newer: "8.0" gives 0 and fails, "8.1" gives
    // about 0.1 and passes.
    return TxtToReal(published) - TxtToReal(CurrentVersion) > 0.0000001;
}

UpdateCheck::UpdateCheck(MainWindowModel& model, Shell& shell, EventLoop& loop)
    : m_model(model), m_shell(shell), m_loop(loop)
{
}

UpdateCheck::~UpdateCheck()
{
    *m_alive = false;
    // The worker uses this object's members, so it must end before they go; cancelling shortens
    // that wait.
    m_cancel = true;
    m_runner.waitIdle();
}

void UpdateCheck::start(const std::string& updateHost, const std::string& webSiteHost,
                        std::chrono::milliseconds timeout)
{
    if (updateHost.empty())
        return;
    const std::string address = "http://" + updateHost + "/lzqp/var.txt";
    m_runner.WorkerStart([this, address, webSiteHost, timeout] {
        const WebResult answer = m_web.get(address, {.cancel = &m_cancel, .totalTimeout = timeout});
        // An error page is no version number; the body reads as text up to its first zero byte.
        if (!answer.ok || !IsNewerVersion(BinToTxt(answer.body)))
            return;
        auto alive = m_alive;
        m_loop.post([this, alive, webSiteHost] {
            if (!*alive)
                return;
            m_model.showMessage(texts().newVersion, texts().messageCaption);
            if (!webSiteHost.empty())
                m_shell.ShellOpen("http://" + webSiteHost);
        });
    });
}

} // namespace taotu::app
