#include "batch/batch_context.h"

#include <utility>

#include "batch/batch_driver.h"

namespace taotu::batch
{

const GbkText& BatchContext::batchFolderName() const
{
    return m_driver.state().batchFolderName;
}

GbkText BatchContext::batchPath() const
{
    return m_driver.batchPath();
}

std::optional<GbkText> BatchContext::listLine(int line) const
{
    const LineList& lines = m_driver.state().lines;
    // Testing for below 1 first keeps a negative number from becoming a huge unsigned one. With 3
    // lines, 1 gives index 0, 3 gives index 2, and 0 or 4 gives none.
    if (line < 1 || static_cast<std::size_t>(line) > lines.size())
        return std::nullopt;
    return lines[static_cast<std::size_t>(line) - 1];
}

runtime::WebRequestOptions BatchContext::fetchRequest(runtime::WebRequestOptions options) const
{
    return m_driver.fetchRequest(std::move(options));
}

runtime::FetchSettings BatchContext::fetchSettings() const
{
    return m_driver.webSession().fetchSettings();
}

const runtime::WebSession& BatchContext::webSession() const
{
    return m_driver.webSession();
}

bool BatchContext::stopRequested() const
{
    return m_driver.stopRequested();
}

void BatchContext::requestStop(StopReason reason) const
{
    // The first reason in a batch stays; later calls and StopReason::None change nothing.
    m_driver.requestStop(reason);
}

void BatchContext::requestStopAt(StopReason reason, GbkText address) const
{
    // The address is kept only if no stop is in force and none was named before.
    m_driver.requestStopAt(reason, std::move(address));
}

void BatchContext::report(LineRun& run, const Outcome& outcome) const
{
    m_driver.report(run, outcome);
}

void BatchContext::reportLineFault(LineRun& run, std::string_view what) const
{
    m_driver.reportLineFault(run, what);
}

} // namespace taotu::batch
