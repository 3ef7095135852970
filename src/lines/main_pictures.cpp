#include <optional>
#include <set>

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "item/page_forms.h"
#include "item/page_regions.h"
#include "lines/item_worker.h"
#include "runtime/files.h"

namespace taotu::item
{

using app::Control;
using app::Option;
using namespace runtime;

void saveMainPictures(ItemJob& job)
{
    batch::LineOutput& model = job.out();
    const auto& t = app::texts();
    model.step(batch::Step::MainPictures);
    job.pictureRole = batch::PictureRole::Main;

    const GbkText folder = pictureFolder(job, job.itemPath, t.mainPictureFolder);
    // Rewritten on every run, so it names the latest run's title and address.
    if (!job.folderName.empty())
        writeItemFile(job, TxtJoin(job.itemPath, t.recordFileName),
                      {job.title, "\r\n", job.address});

    model.setProgress(10);
    int number = 1;
    // A data object names the item's gallery and sale-property pictures by their meaning; the
    // page around it names the shop's, the site's and other items' pictures too.
    // A saved .json line or an API answer has no page to harvest: its object's pictures are all
    // there is.
    PicturePlan plan(job);
    if (job.dataObject && (!model.checked(Option::AllPictures) || job.pageText.empty())) {
        for (const GbkText& address : job.dataObject->pictures()) {
            GbkText name = model.checked(Option::SmartFolders)
                               ? TxtJoin(IntToTxt(number), objectPictureExtension(address))
                               : batch::addressFileName(address);
            // A name already there keeps its number, as on the page harvest below: the next
            // picture takes the next number, so a rerun fills exactly the gaps.
            plan.add(address, folder, name);
            ++number;
        }
        plan.run();
        return;
    }
    // Full-size addresses already handled for this item: a page names the same picture as a
    // thumbnail, a zoom view and a swatch.
    std::set<GbkText> taken;
    // On a page of a known generation only the item's own regions are harvested: the shop's
    // logo and banner and other items' thumbnails elsewhere look just like the item's pictures.
    std::optional<TextList> ownMatches;
    if (!model.checked(Option::AllPictures))
        ownMatches = itemOwnMatches(job.pageBytes, job.pageMatches, job.pageMatchOffsets);
    for (const GbkText& match : ownMatches ? *ownMatches : job.pageMatches) {
        for (const GbkText& piece : addressesOfMatch(match)) {
            GbkText address = fullSizePictureAddress(piece);
            // A loading placeholder stands in for a picture; it never is one.
            if (isPlaceholder(address))
                continue;
            if (!model.checked(Option::AllPictures)) {
                if (isSiteAsset(address) || !taken.insert(pictureIdentity(address)).second)
                    continue;
            }
            for (const GbkText& extension : mainPictureExtensions(address)) {
                GbkText name = model.checked(Option::SmartFolders)
                                   ? TxtJoin(IntToTxt(number), extension)
                                   : batch::addressFileName(address);
                plan.add(address, folder, name);
                ++number;
            }
        }
    }
    plan.run();
}

} // namespace taotu::item
