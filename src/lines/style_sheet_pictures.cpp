#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "item/page_forms.h"
#include "lines/item_worker.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::item
{

using app::Control;
using app::Option;
using namespace runtime;

void saveStyleSheetPictures(ItemJob& job)
{
    batch::LineOutput& model = job.out();
    const auto& t = app::texts();
    model.setProgress(90);
    job.pictureRole = batch::PictureRole::Other;

    // The page as fetched, before the parenthesis replacement: a second fetch would give the same.
    TextList pageCandidates = harvestAddresses(BinToTxt(job.pageBytes));
    int position = 0;
    for (const GbkText& pageCandidate : pageCandidates) {
        ++position;
        GbkText candidate = cleanStyleSheetCandidate(pageCandidate);

        // The save root may have changed since the item began; the folders follow it.
        ItemPaths paths =
            itemFolderPath(model.saveFolder(), job.context.batchFolderName(), job.folderName);
        const GbkText folder = pictureFolder(job, paths.itemPath, t.otherPictureFolder);

        if (TxtFind(candidate, ".css") < 1)
            continue;
        // The site's own sheets name its interface sprites; the seller's are the shop's.
        if (!model.checked(Option::AllPictures) && isSiteStyleSheet(candidate))
            continue;
        model.setProgress(model.progress() + position);
        model.listStyleSheet(candidate);

        TextList sheetCandidates = harvestStyleSheetPictures(fetchTextForItem(job, candidate));
        int n = 1;
        PicturePlan plan(job);
        for (const GbkText& sheetCandidate : sheetCandidates) {
            std::optional<GbkText> extension = pictureExtension(sheetCandidate);
            GbkText address = stripQuotes(sheetCandidate);
            if (!extension || isPlaceholder(address))
                continue;
            GbkText name = model.checked(Option::SmartFolders) ? TxtJoin(IntToTxt(n), *extension)
                                                               : batch::addressFileName(address);
            plan.add(address, folder, name);
            ++n;
        }
        plan.run();
    }
}

} // namespace taotu::item
