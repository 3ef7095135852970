#include "package/package_wiring.h"

#include "item/item_parsers.h"
#include "item/item_worker.h"

namespace taotu::package
{

using runtime::GbkText;

namespace
{

// The item run as the export reads it. The title is taken from the page whatever the folder
// options, so a record always has the page's own title.
ItemRun itemRun(item::ItemJob& job, const GbkText& title)
{
    ItemRun run;
    run.line = job.run.line();
    run.address = job.address;
    run.pageText = job.pageText;
    run.itemId = job.itemId;
    run.title = title;
    run.batchPath = job.batchPath;
    run.itemPath = job.itemPath;
    run.packageFolder = job.packageFolder;
    if (job.dataObject) {
        run.dataObjectJson = job.dataObject->objectJson;
        run.dataObjectGeneration = job.dataObject->generation;
    }
    run.description = job.description;
    run.log = [&job](std::string_view line) {
        job.out().note(batch::NoteKind::PackageRecordNote, {}, line);
    };
    run.showStep = [&job](ExportStep step) {
        job.out().step(step == ExportStep::Exporting       ? batch::Step::ExportingPackage
                       : step == ExportStep::RemovingLinks ? batch::Step::RemovingPackageLinks
                                                           : batch::Step::AnalysingPackagePictures);
    };
    run.showDescription = [&job](std::string_view description) {
        job.out().showDescription(description);
    };
    run.fetch = [&job](std::string_view address) { return item::fetchForItem(job, address); };
    run.savePictures = [&job](const std::vector<ItemRun::Picture>& pictures) {
        const batch::PictureRole role = job.pictureRole;
        job.pictureRole = batch::PictureRole::Package;
        item::PicturePlan plan(job, item::PicturePlan::Quiet);
        for (const ItemRun::Picture& picture : pictures)
            plan.add(picture.address, "", picture.path);
        plan.run();
        job.pictureRole = role;
    };
    run.waitForTurn = [&job] { return job.run.waitForTurn(); };
    run.makeFolder = [&job](std::string_view folder) { return item::makeItemFolder(job, folder); };
    run.writeFile = [&job](std::string_view path, std::string_view bytes) {
        return item::writeItemFile(job, path, {bytes});
    };
    return run;
}

GbkText pageTitle(const item::ItemJob& job)
{
    // A page without a title gives the empty title and the export still goes ahead.
    const std::optional<GbkText> raw = item::rawTitle(job.pageText);
    return raw ? item::cleanTitle(*raw) : GbkText();
}

} // namespace

ItemPackageExport::ItemPackageExport(app::MainWindowModel& model, PackageExporter::Clock clock)
    : m_exporter(model, std::move(clock))
{
}

void ItemPackageExport::listenTo(batch::BatchDriver& driver)
{
    // Kept without ownership: batchEnded asks the driver for its stop reason later.
    m_driver = &driver;
    driver.addBatchListener(this);
}

void ItemPackageExport::batchStarted()
{
    m_exporter.startBatch();
}

void ItemPackageExport::batchContinued(int fromLine)
{
    m_exporter.continueBatch(fromLine);
}

void ItemPackageExport::batchEnded()
{
    // With no driver set the answer is false, as nothing could continue the batch. A stop that
    // waits for the user passes true, so the combined package's records remain for batchContinued.
    m_exporter.endBatch(m_driver && batch::WaitsForUser(m_driver->stopReason()));
}

void ItemPackageExport::prepareItem(item::ItemJob& job)
{
    ItemRun run = itemRun(job, {});
    m_exporter.prepareItem(run);
    // The run has its own copy of the folder name, so it must be put back for exportItem to find
    // it.
    job.packageFolder = run.packageFolder;
}

void ItemPackageExport::exportItem(item::ItemJob& job)
{
    // A named local, because the run only views the title and must find it alive throughout the
    // export.
    const GbkText title = pageTitle(job);
    ItemRun run = itemRun(job, title);
    m_exporter.exportItem(run);
}

void wireBatchWorkers(batch::BatchDriver& driver, ItemPackageExport& packageExport,
                      item::MarketplaceApi* api)
{
    item::setItemWorker(driver, {&packageExport, api});
    driver.setCsvPackageWorker(batch::CsvPackageWorker);
    packageExport.listenTo(driver);
}

} // namespace taotu::package
