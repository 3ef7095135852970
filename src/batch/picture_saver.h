#pragma once

#include <string_view>

#include "batch/line_run.h"
#include "batch/outcome.h"

// Saving a picture of a line, the one way every worker does it: fetched, written only when the
// fetch succeeded, and its outcome counted, logged and kept with the line.

namespace taotu::batch
{

class BatchContext;

class PictureSaver
{
  public:
    PictureSaver(const BatchContext& batch, LineRun& run) : m_batch(batch), m_run(run) {}

    // Fetches address into path and reports the outcome. Once the batch is stopping nothing is
    // fetched: the outcome is Stopped.
    Outcome save(std::string_view address, std::string_view path);
    // Fetches without reporting, so that pictures fetched together are reported in their order.
    Outcome fetch(std::string_view address, std::string_view path) const;
    // A picture whose file is there already; item names the item whose picture gave way when
    // the log is to say so.
    Outcome skipped(std::string_view address, std::string_view path,
                    std::string_view item = {}) const;
    // A picture the line has as a file already, given a second name: a hard link to that file or
    // a copy of it; nothing is fetched.
    Outcome reuse(std::string_view address, std::string_view from, std::string_view path) const;
    void report(const Outcome& outcome);

  private:
    const BatchContext& m_batch;
    LineRun& m_run;
};

} // namespace taotu::batch
