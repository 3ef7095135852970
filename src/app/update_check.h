#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/web.h"
#include "runtime/workers.h"

// The update notice: the newest published version number is fetched off the window thread, and
// when it is higher than this version the notice appears on the window thread once the answer
// has arrived. The window never waits for the update host.

namespace taotu::app
{

class EventLoop;
class MainWindowModel;
class Shell;

// This program's version, compared with the published one: the project's (CMakeLists.txt).
inline constexpr std::string_view CurrentVersion = TAOTU_VERSION;

// True when the published text reads as a number (its leading number; none reads as 0) higher
// than CurrentVersion.
bool IsNewerVersion(std::string_view published);

class UpdateCheck
{
  public:
    UpdateCheck(MainWindowModel& model, Shell& shell, EventLoop& loop);
    // Cuts off a fetch in flight and waits for it; an answer not yet shown is dropped.
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Fetches "http://" + updateHost + "/lzqp/var.txt"; nothing when updateHost is empty. A newer
    // version shows the notice and opens "http://" + webSiteHost (unless that is empty).
    void start(const std::string& updateHost, const std::string& webSiteHost,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Blocks until the fetch has been answered (or cut off) and any notice posted to the loop.
    void wait() { m_runner.waitIdle(); }

  private:
    MainWindowModel& m_model;
    Shell& m_shell;
    EventLoop& m_loop;
    std::atomic<bool> m_cancel{false};
    // Read by the task posted to the loop: false once this object is gone.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    // The update host is no marketplace: it gets a session of its own, without the user's
    // cookies.
    runtime::WebSession m_web;
    runtime::WorkerRunner m_runner; // last member: its threads end before the rest goes
};

} // namespace taotu::app
