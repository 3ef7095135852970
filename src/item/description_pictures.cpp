#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "item/item_worker.h"
#include "item/page_forms.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::item
{

using app::Control;
using app::Option;
using namespace runtime;

namespace
{

int progressAfter(DescriptionSource source)
{
    switch (source) {
    case DescriptionSource::DynamicScript:
        return 25;
    case DescriptionSource::DescUrl:
        return 50;
    case DescriptionSource::TfsUrl:
        return 70;
    }
    return 70;
}

void runSource(ItemJob& job, DescriptionSource source, std::string_view descriptionAddress,
               const GbkText& folder)
{
    app::MainWindowModel& model = job.driver.model();
    const GbkText pagePath = TxtJoin(folder, app::texts().descriptionPage);
    const bool ownFolder = !job.folderName.empty();

    GbkText fetched = fetchTextForItem(job, descriptionAddress);
    TextList candidates;
    for (const GbkText& match : harvestAddresses(fetched))
        for (GbkText& address : addressesOfMatch(match))
            candidates.push_back(std::move(address));
    GbkText description = cleanDescription(fetched);
    model.setText(Control::ScratchBox, description);

    // A later source adds its rewrites to the page an earlier source or run wrote.
    if (source != DescriptionSource::DynamicScript && ownFolder && PathExists(pagePath))
        description = BinToTxt(FileReadAll(pagePath));

    int k = 0;
    int n = 1;
    if (source == DescriptionSource::TfsUrl)
        model.setProgress(60);

    for (const GbkText& candidate : candidates) {
        GbkText address = stripQuotes(candidate);
        std::optional<GbkText> extension = pictureExtension(address);
        if (!extension)
            continue;
        ++k;
        GbkText name = model.checked(Option::SmartFolders)
                           ? descriptionPictureName(source, k, n, *extension)
                           : batch::addressFileName(address);
        SaveOutcome outcome = savePicture(job, address, folder, name);
        if (outcome == SaveOutcome::Skipped)
            continue;
        if (outcome == SaveOutcome::Stopped)
            break;
        // A picture that failed keeps its marketplace address in the page.
        if (outcome == SaveOutcome::Saved && ownFolder) {
            GbkText url = LocalFileUrl(TxtJoin(folder, name));
            if (!url.empty())
                description = TxtReplace(description, address, url);
        }
        ++n;
    }

    if (ownFolder) {
        writeItemFile(job, pagePath, {description});
        model.setText(Control::ScratchBox, description);
    }
}

} // namespace

void saveDescriptionPictures(ItemJob& job)
{
    app::MainWindowModel& model = job.driver.model();
    const auto& t = app::texts();
    model.setProgress(20);
    model.setText(Control::StatusLabel, job.driver.statusText(t.description));
    // An item whose page names no description must not pass on the previous item's description.
    model.setText(Control::ScratchBox, "");

    const GbkText folder = pictureFolder(job, job.itemPath, t.descriptionFolder);

    for (DescriptionSource source : kDescriptionSources) {
        // The page may name it without a scheme or relative to itself.
        std::optional<GbkText> address = descriptionAddress(job.pageText, source);
        if (address)
            address = resolveAddress(*address, job.pageAddress);
        if (address)
            runSource(job, source, *address, folder);
        model.setProgress(progressAfter(source));
    }

    BuildItemRecord(job);
}

} // namespace taotu::item
