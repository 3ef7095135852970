#include "wiring/batch_wiring.h"

#include "runtime/web.h"

namespace taotu::wiring
{

BatchWiring::BatchWiring(app::MainWindowModel& model, app::EventLoop& loop,
                         item::MarketplaceApi* api)
    : m_packageExport(model), m_driver(model, loop)
{
    package::wireBatchWorkers(m_driver, m_packageExport, api);
}

void UseBatchFetching(int jobs, int retries, std::optional<int> perHost)
{
    runtime::FetchSettings settings = runtime::CurrentFetchSettings();
    settings.jobs = jobs;
    settings.retries = retries;
    if (perHost)
        settings.perHost = *perHost;
    runtime::SetFetchSettings(settings);
}

} // namespace taotu::wiring
