#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "fixture/batch_run.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "lines/item_worker.h"
#include "lines/line_workers.h"
#include "runtime/encoding.h"

namespace taotu::testing
{

// The names directly in folder, sorted; none when it is not there. Safe while another thread
// renames or removes entries in it.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A fixture server acting as the marketplaces' proxy, a save root, and a window model with the
// command line's event loop and a batch driver running the item worker. Every change of the
// controls an item run writes is recorded as the observer sees it.
class ItemHarness
{
  public:
    struct Event {
        app::Control control;
        std::string text;     // the control's text, empty for the progress bar
        int progress = 0;     // the progress bar's position
        bool enabled = false; // the download button's state
    };

    ItemHarness() : driver(model, loop)
    {
        driver.setPictureWorker(lines::DirectPictureWorker);
        driver.setItemWorker(item::ItemWorker);
        model.setText(app::Control::SaveFolderBox, root.str());
        model.setObserver([this](app::Control control) {
            Event e{control, {}, 0, false};
            if (control == app::Control::ProgressBar)
                e.progress = model.progress();
            else
                e.text = model.text(control);
            if (control == app::Control::DownloadButton)
                e.enabled = model.enabled(control);
            std::function<void(app::Control)> hook;
            {
                std::lock_guard lock(m_mutex);
                m_events.push_back(std::move(e));
                hook = m_hook;
            }
            if (hook)
                hook(control);
        });
    }
    ~ItemHarness() { model.setObserver({}); }

    // Called on the thread that changed a control, right after the change is recorded.
    void onChange(std::function<void(app::Control)> hook)
    {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

    // Presses the download button with the list and runs the loop until the batch is idle again.
    // False when the batch did not end within the deadline.
    bool run(const std::string& list, std::chrono::seconds deadline = std::chrono::seconds(120))
    {
        model.setText(app::Control::UrlListBox, list);
        return pressAndRunBatch(loop, model, driver, deadline);
    }

    std::vector<Event> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> texts(app::Control control)
    {
        std::vector<std::string> out;
        for (const Event& e : events())
            if (e.control == control)
                out.push_back(e.text);
        return out;
    }
    std::vector<int> progress()
    {
        std::vector<int> out;
        for (const Event& e : events())
            if (e.control == app::Control::ProgressBar)
                out.push_back(e.progress);
        return out;
    }
    // Caption and state of the download button at each of its changes.
    std::vector<std::pair<std::string, bool>> downloadButton()
    {
        std::vector<std::pair<std::string, bool>> out;
        for (const Event& e : events())
            if (e.control == app::Control::DownloadButton)
                out.emplace_back(e.text, e.enabled);
        return out;
    }
    int changes(app::Control control)
    {
        auto all = events();
        return static_cast<int>(std::count_if(
            all.begin(), all.end(), [&](const Event& e) { return e.control == control; }));
    }

    // The batch folder of the latest batch, as a file-system path.
    std::filesystem::path batchFolder() const
    {
        return std::filesystem::path(runtime::GbkToUtf8Lossy(driver.lastBatchPath()));
    }

    FixtureServer server;
    ProxyEnvironment proxy{server};
    TempFolder root;
    app::MainWindowModel model;
    app::LocalEventLoop loop;
    batch::BatchDriver driver;

  private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
    std::function<void(app::Control)> m_hook;
};

} // namespace taotu::testing
