#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_context.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "lines/item_worker.h"
#include "runtime/files.h"

namespace taotu::item
{

using app::Control;
using namespace runtime;

namespace
{

GbkText mainVideoAddress(const ItemJob& job)
{
    // A data object names the item's own video by its meaning; the page around it may play
    // the shop's or another item's. Only a page without one is searched.
    if (job.dataObject)
        return job.dataObject->videoAddress;
    return pageVideoAddress(job.pageBytes);
}

} // namespace

void saveMainVideo(ItemJob& job)
{
    const GbkText address = mainVideoAddress(job);
    if (address.empty() || job.context.stopRequested())
        return;
    const auto& t = app::texts();
    job.out().step(batch::Step::MainVideo);

    // Without item folders every file is named after its address, the video too.
    GbkText name = t.videoFileName;
    if (job.folderName.empty()) {
        if (GbkText own = batch::addressFileName(address); !own.empty())
            name = std::move(own);
    } else {
        makeItemFolder(job, WithoutTrailingSeparator(job.itemPath));
    }
    const GbkText path = TxtJoin(job.itemPath, name);

    if (PathExistsLiteral(path)) {
        batch::Outcome skipped;
        skipped.kind = batch::OutcomeKind::VideoSkipped;
        skipped.line = batch::LineKind::Item;
        skipped.subject = address;
        skipped.path = path;
        job.report(skipped);
        return;
    }
    const batch::FetchResult result =
        batch::StreamToFile(address, path, job.context.fetchRequest());
    // A picture's outcome, told as the video's.
    batch::Outcome o = batch::pictureOutcome(address, path, result, batch::LineKind::Item);
    if (o.kind == batch::OutcomeKind::Saved) {
        o.kind = batch::OutcomeKind::VideoSaved;
        ++job.newFileCount;
    } else if (o.kind == batch::OutcomeKind::FetchFailed) {
        o.kind = batch::OutcomeKind::VideoFailed;
    }
    job.report(o);
}

} // namespace taotu::item
