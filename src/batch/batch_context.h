#pragma once

#include <optional>
#include <string_view>

#include "batch/line_run.h"
#include "batch/outcome.h"
#include "runtime/text.h"
#include "runtime/web.h"

// What a worker sees of the batch it runs in: where the batch saves, the list it came from, the
// fetch request that carries the batch's stop, and the one way its line's outcomes are counted
// and shown. Workers never see the dispatcher's cursor, timer or counters, which move on the
// window thread while they run.

namespace taotu::batch
{

using runtime::GbkText;

class BatchDriver;

class BatchContext
{
  public:
    explicit BatchContext(BatchDriver& driver) : m_driver(driver) {}
    BatchContext(const BatchContext&) = delete;
    BatchContext& operator=(const BatchContext&) = delete;

    // The running batch's folder name and the path every worker saves into (the save root read
    // now, the folder name and a closing separator). Both are set at batch start and stay while
    // any worker runs.
    const GbkText& batchFolderName() const;
    GbkText batchPath() const;
    // The list's line at a 1-based place, as the batch took it at its start; none past the end.
    std::optional<GbkText> listLine(int line) const;

    // What every fetch of a worker passes on, so that a stop reaches it.
    runtime::WebRequestOptions fetchRequest(runtime::WebRequestOptions options = {}) const;
    // The transfers at once and the further tries that the batch's fetches use.
    runtime::FetchSettings fetchSettings() const;
    // The session every request of the batch goes out as.
    const runtime::WebSession& webSession() const;
    bool stopRequested() const;
    void requestStop(StopReason reason) const;
    // A stop for a check or a sign-in, naming the item the marketplace stopped at.
    void requestStopAt(StopReason reason, GbkText address) const;

    // An outcome of the worker's line: counted at once, kept with the line, shown in its turn.
    void report(LineRun& run, const Outcome& outcome) const;
    // The line's worker failed with what the failure says.
    void reportLineFault(LineRun& run, std::string_view what) const;

  private:
    BatchDriver& m_driver;
};

} // namespace taotu::batch
