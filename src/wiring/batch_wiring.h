#pragma once

#include <optional>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "item/marketplace_api.h"
#include "package/package_wiring.h"

// The batch as both front ends run it: one driver over the window model, the item worker with the
// CSV package export (and the marketplace's API when the user asked for it), the seller-package
// worker, and the fetching every batch uses. The command line and the desktop window differ only
// in what they put around it.

namespace taotu::wiring
{

class BatchWiring
{
  public:
    // api, when given, must outlive this.
    BatchWiring(app::MainWindowModel& model, app::EventLoop& loop,
                item::MarketplaceApi* api = nullptr);
    BatchWiring(const BatchWiring&) = delete;
    BatchWiring& operator=(const BatchWiring&) = delete;

    batch::BatchDriver& driver() { return m_driver; }
    const batch::BatchDriver& driver() const { return m_driver; }

  private:
    package::ItemPackageExport m_packageExport; // outlives the driver, which calls it
    batch::BatchDriver m_driver;
};

// Many transfers at once, a failure that may pass tried again: what batches fetch with unless the
// user says otherwise. perHost keeps the current cap when not given.
void UseBatchFetching(int jobs = batch::kDefaultJobs, int retries = batch::kDefaultRetries,
                      std::optional<int> perHost = std::nullopt);

} // namespace taotu::wiring
