#include "wiring/batch_wiring.h"

#include <filesystem>
#include <string>

#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"
#include "lines/item_worker.h"
#include "runtime/encoding.h"
#include "runtime/web.h"

namespace taotu::wiring
{

namespace
{

std::shared_ptr<runtime::WebSession> batchSession(std::shared_ptr<runtime::WebSession> given)
{
    if (given)
        return given;
    auto made = std::make_shared<runtime::WebSession>();
    UseBatchFetching(*made);
    made->setPace(runtime::kPersonsPace);
    return made;
}

} // namespace

BatchWiring::BatchWiring(app::MainWindowModel& model, app::EventLoop& loop,
                         item::MarketplaceApi* api, std::shared_ptr<runtime::WebSession> session)
    : m_model(model), m_session(batchSession(std::move(session))), m_packageExport(model),
      m_driver(model, loop)
{
    m_driver.setWebSession(m_session);
    // First, so that the archive is open before the report's and the package's batch starts.
    m_driver.addBatchListener(this);
    // Then the package, whose end (the combined package written whole) the report counts.
    package::wireBatchWorkers(m_driver, m_packageExport, api);
    m_pictureWork.emplace(m_driver, model);
    m_reportWriter.emplace(m_driver);
    m_reportWriter->usePictures(&*m_pictureWork);
    useApi(api);
}

void BatchWiring::useApi(item::MarketplaceApi* api)
{
    // The export and the seller-package worker stay as they were wired; only the item worker's
    // services change.
    item::setItemWorker(m_driver, {&m_packageExport, api, &m_archive});
}

void BatchWiring::batchStarted()
{
    // Told of every press: a running batch keeps the archive it started with.
    if (m_driver.running())
        return;
    const runtime::GbkText path = m_model.downloadArchive();
    if (path.empty()) {
        m_archive.close();
        return;
    }
    const std::string utf8 = runtime::GbkToUtf8Lossy(path);
    int error = 0;
    if (m_archive.open(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())), &error))
        return;
    // The batch runs without it, and the user is told why: nothing is skipped or recorded.
    const auto& t = app::texts();
    m_model.showMessage(runtime::TxtJoin(t.archiveUnusable, path, t.reasonOpen,
                                         batch::WriteFailureReason(error), t.reasonClose),
                        t.archiveBoxCaption);
}

void UseBatchFetching(runtime::WebSession& session, std::optional<int> jobs, int retries,
                      std::optional<int> perHost)
{
    runtime::FetchSettings settings = session.fetchSettings();
    if (jobs) {
        settings.jobs = *jobs;
        settings.unmultiplexedJobs = 0;
    } else {
        settings = runtime::WithDefaultJobs(settings, batch::kDefaultJobs);
    }
    settings.retries = retries;
    if (perHost)
        settings.perHost = *perHost;
    session.setFetchSettings(settings);
}

void UseIdentity(runtime::WebSession& session, const app::Session& identity,
                 const std::string& userAgent, const std::string& proxy)
{
    session.setCookies(identity.cookies);
    session.setClientOptions({userAgent.empty() ? identity.userAgent : userAgent, proxy});
}

} // namespace taotu::wiring
