#include "wiring/batch_wiring.h"

#include "item/item_worker.h"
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
    : m_session(batchSession(std::move(session))), m_packageExport(model), m_driver(model, loop)
{
    m_driver.setWebSession(m_session);
    m_reportWriter.emplace(m_driver);
    package::wireBatchWorkers(m_driver, m_packageExport, api);
}

void BatchWiring::useApi(item::MarketplaceApi* api)
{
    // The export and the seller-package worker stay as they were wired; only the item worker's
    // services change.
    item::setItemWorker(m_driver, {&m_packageExport, api});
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
