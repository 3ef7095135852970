#pragma once

#include <optional>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "batch/batch_driver.h"
#include "item/marketplace_api.h"
#include "package/package_wiring.h"
#include "report/batch_report_writer.h"

// The batch as both front ends run it: one driver over the window model, the item worker with the
// CSV package export (and the marketplace's API when the user asked for it), the seller-package
// worker, the report page every batch leaves in its folder, and the fetching every batch uses.
// The command line and the desktop window differ only in what they put around it.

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
    report::BatchReportWriter& reportWriter() { return *m_reportWriter; }
    report::PictureWork& pictureWork() { return *m_pictureWork; }

    // Items are read through this API from the next batch on; null reads their pages. Only
    // between batches, as a running batch's workers call the API they were handed, which must
    // outlive this or the next change of it.
    void useApi(item::MarketplaceApi* api);

  private:
    // Both outlive the driver, which calls them.
    package::ItemPackageExport m_packageExport;
    // Made once the driver is; the picture work listens before the report's writer, which waits
    // for it.
    std::optional<report::PictureWork> m_pictureWork;
    std::optional<report::BatchReportWriter> m_reportWriter;
    batch::BatchDriver m_driver;
};

// Many transfers at once, a failure that may pass tried again: what batches fetch with unless the
// user says otherwise. Without jobs, the batch's default: more where hosts offer HTTP/2 streams,
// the smaller default among hosts that speak HTTP/1.1. perHost keeps the current cap when not
// given.
void UseBatchFetching(std::optional<int> jobs = std::nullopt, int retries = batch::kDefaultRetries,
                      std::optional<int> perHost = std::nullopt);

} // namespace taotu::wiring
