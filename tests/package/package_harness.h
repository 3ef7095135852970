#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "fixture/batch_run.h"
#include "fixture/fixture_server.h"
#include "fixture/test_paths.h"
#include "runtime/encoding.h"
#include "wiring/package_wiring.h"

namespace taotu::testing
{

// The batch driver with its workers and the CSV package export wired as both front ends wire
// them, a fixture server as the marketplaces' proxy, and a clock that always says
// 2014-03-05 09:07:02, so a package file is the same on every run.
class PackageHarness
{
  public:
    PackageHarness()
    {
        package::wireBatchWorkers(driver, packageExport);
        model.setText(app::Control::SaveFolderBox, root.str());
        model.setObserver([this](app::Control control) {
            if (control == app::Control::CounterLabel) {
                std::lock_guard lock(m_mutex);
                m_counter.push_back(model.text(control));
            }
        });
    }
    ~PackageHarness() { model.setObserver({}); }

    bool run(const std::string& list)
    {
        model.setText(app::Control::UrlListBox, list);
        return pressAndRunBatch(loop, model, driver, std::chrono::seconds(120));
    }

    std::filesystem::path batchFolder() const
    {
        return std::filesystem::path(runtime::GbkToUtf8Lossy(driver.lastBatchPath()));
    }

    std::vector<std::string> counterTexts()
    {
        std::lock_guard lock(m_mutex);
        return m_counter;
    }

    FixtureServer server;
    ProxyEnvironment proxy{server};
    TempFolder root;
    app::MainWindowModel model;
    app::LocalEventLoop loop;
    package::ItemPackageExport packageExport{
        model, [] { return runtime::LocalDateTime{2014, 3, 5, 9, 7, 2}; }};
    batch::BatchDriver driver{model, loop};

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_counter;
};

} // namespace taotu::testing
