#include "item/item_worker.h"

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::item
{

using app::Control;
using app::Option;
using namespace runtime;

namespace
{

void startUpDisplay(ItemJob& job)
{
    app::MainWindowModel& model = job.driver.model();
    const auto& t = app::texts();
    model.setText(Control::DownloadButton, t.downloadingCaption);
    model.setEnabled(Control::DownloadButton, false);
    model.setText(Control::StatusLabel, job.driver.statusText(t.analysing));
    model.setProgress(1);
    job.newFileCount = 0;
    model.setText(Control::CounterLabel, "");
}

void fetchPage(ItemJob& job)
{
    // Whatever body arrives is the page: an error page is searched like any other.
    job.pageBytes = fetchForItem(job, job.address);
    // A url( ) address then ends in a double quote and the harvest catches it like a quoted one.
    job.pageText = TxtReplace(BinToTxt(job.pageBytes), ")", "\"");
}

void takeTitle(ItemJob& job)
{
    std::optional<GbkText> raw = rawTitle(job.pageText);
    if (!raw)
        return;
    job.title = cleanTitle(*raw);
    if (job.driver.model().checked(Option::ShowItemTitle))
        job.folderName = TxtJoin(job.folderName, "_", SafePathComponent(job.title));
}

void runItem(ItemJob& job)
{
    batch::BatchDriver& driver = job.driver;
    app::MainWindowModel& model = driver.model();

    startUpDisplay(job);

    job.address = driver.state().currentLine;
    if (model.checked(Option::SmartFolders)) {
        ItemNaming naming = itemFolderName(job.address, LocalNow());
        job.folderName = naming.folderName;
        job.itemId = naming.itemId;
    }

    fetchPage(job);
    if (!job.folderName.empty())
        takeTitle(job);
    job.pageMatches = harvestAddresses(job.pageText);

    ItemPaths paths = itemFolderPath(model.text(Control::SaveFolderBox),
                                     driver.state().batchFolderName, job.folderName);
    job.batchPath = paths.batchPath;
    job.itemPath = paths.itemPath;

    PreparePackageFolder(job);

    if (model.checked(Option::DownloadMainImages))
        saveMainPictures(job);
    if (model.checked(Option::DownloadDetailImages))
        saveDescriptionPictures(job);
    if (model.checked(Option::DownloadOtherImages))
        saveStyleSheetPictures(job);
}

} // namespace

void ItemWorker(batch::BatchDriver& driver)
{
    try {
        ItemJob job(driver);
        runItem(job);
    } catch (...) {
        // The batch must move on whatever went wrong inside the item.
    }
    driver.HandBack();
}

ByteBlock fetchForItem(ItemJob& job, std::string_view address)
{
    WebResult fetched = WebGet(address);
    if (!fetched.ok) {
        job.driver.model().appendText(Control::LogBox,
                                      TxtJoin(app::texts().fetchFailedLine, address, "\r\n"));
        job.driver.noteFetchFailed();
    }
    return std::move(fetched.body);
}

SaveOutcome savePicture(ItemJob& job, std::string_view address, std::string_view folder,
                        std::string_view fileName)
{
    app::MainWindowModel& model = job.driver.model();
    model.appendText(Control::LogBox, TxtJoin(address, "\r\n"));

    GbkText path = TxtJoin(folder, fileName);
    if (PathExists(path)) {
        job.driver.noteSkipped();
        // Without item folders, pictures of different items meet under their address names; the
        // user is told which item's picture gave way.
        if (job.folderName.empty())
            model.appendText(Control::LogBox, TxtJoin(app::texts().alreadyThereLine, fileName,
                                                      app::texts().fromItemOpen, job.address,
                                                      app::texts().fromItemClose, "\r\n"));
        return SaveOutcome::Skipped;
    }

    if (batch::FetchToFile(address, path) == batch::FetchOutcome::Written) {
        ++job.newFileCount;
        model.setText(Control::CounterLabel, batch::BatchDriver::counterText(job.newFileCount));
        job.driver.noteFileWritten();
        return SaveOutcome::Saved;
    }
    model.appendText(Control::LogBox, TxtJoin(app::texts().fetchFailedLine, address, "\r\n"));
    job.driver.noteFetchFailed();
    return SaveOutcome::Failed;
}

GbkText pictureFolder(const ItemJob& job, std::string_view itemPath, std::string_view subfolder)
{
    if (job.folderName.empty())
        return GbkText(itemPath);
    FolderCreate(WithoutTrailingSeparator(itemPath));
    GbkText folder = FolderPrefix(PathJoin(itemPath, subfolder));
    FolderCreate(WithoutTrailingSeparator(folder));
    return folder;
}

} // namespace taotu::item
