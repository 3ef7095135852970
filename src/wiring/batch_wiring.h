#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/event_loop.h"
#include "app/main_window_model.h"
#include "app/session.h"
#include "batch/batch_driver.h"
#include "batch/download_archive.h"
#include "lines/marketplace_api.h"
#include "report/batch_report_writer.h"
#include "wiring/package_wiring.h"

// The batch as both front ends run it: one driver over the window model, the item worker with the
// CSV package export (and the marketplace's API when the user asked for it), the seller-package
// worker, the report page every batch leaves in its folder, and the one web session every request
// of its batches goes out as. The command line and the desktop window differ only in what they
// put around it.

namespace taotu::wiring
{

class BatchWiring : private batch::BatchListener
{
  public:
    // api, when given, must outlive this. Without a session, the batches go out as a new one of
    // the batch fetching (UseBatchFetching) at a person's pace (runtime::kPersonsPace).
    BatchWiring(app::MainWindowModel& model, app::EventLoop& loop,
                item::MarketplaceApi* api = nullptr,
                std::shared_ptr<runtime::WebSession> session = nullptr);
    BatchWiring(const BatchWiring&) = delete;
    BatchWiring& operator=(const BatchWiring&) = delete;

    batch::BatchDriver& driver() { return m_driver; }
    const batch::BatchDriver& driver() const { return m_driver; }
    report::BatchReportWriter& reportWriter() { return *m_reportWriter; }
    // The session of every request of the batches; the front end sets who it goes out as.
    runtime::WebSession& webSession() { return *m_session; }
    const std::shared_ptr<runtime::WebSession>& sharedWebSession() const { return m_session; }
    report::PictureWork& pictureWork() { return *m_pictureWork; }

    // Items are read through this API from the next batch on; null reads their pages. Only
    // between batches, as a running batch's workers call the API they were handed, which must
    // outlive this or the next change of it.
    void useApi(item::MarketplaceApi* api);

    // The download archive of the model's setting, opened at each batch start.
    const batch::DownloadArchive& archive() const { return m_archive; }

  private:
    void batchStarted() override;
    void batchEnded() override {}

    app::MainWindowModel& m_model;
    std::shared_ptr<runtime::WebSession> m_session;
    // These outlive the driver, which calls them.
    batch::DownloadArchive m_archive;
    package::ItemPackageExport m_packageExport;
    // Made once the driver is; the picture work listens before the report's writer, which waits
    // for it.
    std::optional<report::PictureWork> m_pictureWork;
    std::optional<report::BatchReportWriter> m_reportWriter;
    batch::BatchDriver m_driver;
};

// Many transfers at once, a failure that may pass tried again: what batches fetch with unless the
// user says otherwise. Without jobs, the batch's default: more where hosts offer HTTP/2 streams,
// the smaller default among hosts that speak HTTP/1.1. perHost keeps the session's cap when not
// given.
void UseBatchFetching(runtime::WebSession& session, std::optional<int> jobs = std::nullopt,
                      int retries = batch::kDefaultRetries,
                      std::optional<int> perHost = std::nullopt);

// Who the session's requests go out as: the identity's cookies and user agent (the user's own
// userAgent in its place when given), through proxy when given.
void UseIdentity(runtime::WebSession& session, const app::Session& identity,
                 const std::string& userAgent = {}, const std::string& proxy = {});

} // namespace taotu::wiring
