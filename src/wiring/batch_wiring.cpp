#include "wiring/batch_wiring.h"

#include "item/item_worker.h"
#include "runtime/web.h"

namespace taotu::wiring
{

BatchWiring::BatchWiring(app::MainWindowModel& model, app::EventLoop& loop,
                         item::MarketplaceApi* api)
    : m_packageExport(model), m_driver(model, loop)
{
    m_pictureWork.emplace(m_driver, model);
    m_reportWriter.emplace(m_driver);
    m_reportWriter->usePictures(&*m_pictureWork);
    package::wireBatchWorkers(m_driver, m_packageExport, api);
}

void BatchWiring::useApi(item::MarketplaceApi* api)
{
    // The export and the seller-package worker stay as they were wired; only the item worker's
    // services change.
    item::setItemWorker(m_driver, {&m_packageExport, api});
}

void UseBatchFetching(std::optional<int> jobs, int retries, std::optional<int> perHost)
{
    runtime::FetchSettings settings = runtime::CurrentFetchSettings();
    if (jobs) {
        settings.jobs = *jobs;
        settings.unmultiplexedJobs = 0;
    } else {
        settings = runtime::WithDefaultJobs(settings, batch::kDefaultJobs);
    }
    settings.retries = retries;
    if (perHost)
        settings.perHost = *perHost;
    runtime::SetFetchSettings(settings);
}

} // namespace taotu::wiring
