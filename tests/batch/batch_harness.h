#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "fixture/batch_run.h"
#include "lines/line_workers.h"

namespace taotu::testing
{

// A window model, the command line's event loop and a batch driver, with every status text and
// progress position recorded as the observer sees them.
class BatchHarness
{
  public:
    BatchHarness() : driver(model, loop)
    {
        driver.setPictureWorker(lines::DirectPictureWorker);
        model.setObserver([this](app::Control control) {
            std::lock_guard lock(m_mutex);
            if (control == app::Control::StatusLabel)
                statuses.push_back(model.text(app::Control::StatusLabel));
            else if (control == app::Control::ProgressBar)
                progress.push_back(model.progress());
        });
    }
    ~BatchHarness() { model.setObserver({}); }

    // Presses the download button with the list and runs the loop until the batch is idle again.
    // Returns false when the batch did not end within the deadline.
    bool run(const std::string& list, const std::string& saveRoot,
             std::chrono::seconds deadline = std::chrono::seconds(120))
    {
        model.setText(app::Control::SaveFolderBox, saveRoot);
        model.setText(app::Control::UrlListBox, list);
        return press(deadline);
    }

    bool press(std::chrono::seconds deadline = std::chrono::seconds(120))
    {
        return pressAndRunBatch(loop, model, driver, deadline);
    }

    // Goes on with the stopped batch (继续) and runs the loop until the batch is idle again.
    bool continueBatch(std::chrono::seconds deadline = std::chrono::seconds(120))
    {
        return pressAndRunBatch(loop, model, driver, deadline, [this] { driver.ContinueBatch(); });
    }

    std::vector<std::string> statusLog()
    {
        std::lock_guard lock(m_mutex);
        return statuses;
    }
    std::vector<int> progressLog()
    {
        std::lock_guard lock(m_mutex);
        return progress;
    }

    app::MainWindowModel model;
    app::LocalEventLoop loop;
    batch::BatchDriver driver;

  private:
    std::mutex m_mutex;
    std::vector<std::string> statuses;
    std::vector<int> progress;
};

} // namespace taotu::testing
