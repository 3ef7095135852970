#pragma once

#include "batch/batch_context.h"
#include "batch/line_run.h"

// The workers of the lines that name no item; the item line's is in item_worker.h. Each runs on a
// worker thread for its line and tells what it does only as the line's events.

namespace taotu::lines
{

// Saves the line that is itself a picture address into the batch folder.
void DirectPictureWorker(const batch::BatchContext& batch, batch::LineRun& run);
// Downloads every picture that the seller-tool package named by the line links to.
void CsvPackageWorker(const batch::BatchContext& batch, batch::LineRun& run);

} // namespace taotu::lines
