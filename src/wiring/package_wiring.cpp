#include "wiring/package_wiring.h"

#include <cstdio>
#include <set>

#include "app/text_catalogue.h"
#include "batch/batch_context.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "item/page_forms.h"
#include "lines/item_worker.h"
#include "lines/line_workers.h"
#include "package/item_record.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "sites/sites.h"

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
    run.appendFile = [&job](std::string_view path, std::string_view bytes) {
        return item::appendItemFile(job, path, bytes);
    };
    return run;
}

GbkText pageTitle(std::string_view pageText)
{
    const std::optional<GbkText> raw = item::rawTitle(pageText);
    return raw ? item::cleanTitle(*raw) : GbkText();
}

std::string utf8(std::string_view gbk)
{
    return runtime::GbkToUtf8Lossy(gbk);
}

// A file of the item as a path relative to its folder, "/" between folders; empty for one outside.
std::string relativePath(std::string_view itemPath, std::string_view path)
{
    if (path.empty() || !path.starts_with(itemPath))
        return {};
    std::string relative = utf8(path.substr(itemPath.size()));
    for (char& c : relative)
        if (c == runtime::kPathSeparator[0])
            c = '/';
    return relative;
}

bool namesPicture(batch::OutcomeKind kind)
{
    return kind == batch::OutcomeKind::Saved || kind == batch::OutcomeKind::Skipped ||
           kind == batch::OutcomeKind::Reused;
}

std::string isoTime(const runtime::LocalDateTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// The sites table's paths of an offer's own model and page components, for the row that read
// the object; empty for item objects.
std::pair<std::string_view, std::string_view> offerPaths(std::string_view generation)
{
    for (const sites::TaggedDataObjectRow& tagged : sites::dataObjectRows())
        if (tagged.row->name == generation && !tagged.row->offerModel.empty())
            return {tagged.row->offerModel, tagged.row->offerComponents};
    return {};
}

} // namespace

exports::ItemData itemDataOf(const item::ItemEnd& job, const std::vector<batch::Outcome>& outcomes,
                             const runtime::LocalDateTime& readAt)
{
    const auto& t = app::texts();
    exports::ItemData d;
    const sites::Site* site = nullptr;
    if (job.dataObject) {
        const auto [model, components] = offerPaths(job.dataObject->generation);
        d = exports::itemDataFromObject(job.dataObject->objectJson, model, components);
        d.generation = utf8(job.dataObject->generation);
        site = job.dataObject->site;
    } else {
        d = exports::itemDataFromPage(job.pageText, job.address);
        switch (pageLayout(job.pageText)) {
        case PageLayout::DescUrl:
            d.generation = "page with descUrl";
            break;
        case PageLayout::DynamicScript:
            d.generation = "page with g_config.dynamicScript";
            break;
        case PageLayout::Plain:
            d.generation = "page";
            break;
        }
    }
    if (site == nullptr)
        site = sites::siteOfAddress(job.address);
    if (site != nullptr)
        d.marketplace = std::string(site->name);
    d.sourceAddress = utf8(job.address);
    if (d.itemId.empty())
        d.itemId = utf8(job.itemId);
    if (d.title.empty())
        d.title = utf8(!job.title.empty() ? job.title : pageTitle(job.pageText));
    d.folder = job.folderName.empty() ? std::string() : utf8(job.folderName);
    d.readAt = isoTime(readAt);

    // Each picture with the file the item keeps it in, found the way the item's steps tell one
    // picture from another.
    auto fileOf = [&job](const std::string& address) -> std::string {
        if (address.empty())
            return {};
        const auto it =
            job.pictureFiles.find(item::pictureKey(runtime::Utf8ToGbkReplacing(address).text));
        return it == job.pictureFiles.end() ? std::string()
                                            : relativePath(job.itemPath, it->second);
    };
    std::set<GbkText> mainKeys;
    auto attach = [&](exports::Picture& p) {
        p.file = fileOf(p.source);
        if (!p.source.empty())
            mainKeys.insert(item::pictureKey(runtime::Utf8ToGbkReplacing(p.source).text));
    };
    for (exports::Picture& p : d.gallery)
        attach(p);
    for (exports::SaleProperty& property : d.saleProperties)
        for (exports::SaleValue& value : property.values)
            attach(value.picture);
    for (exports::Sku& sku : d.skus)
        attach(sku.picture);

    // The description as the item's own output holds it, its links to saved pictures made
    // relative to the item folder; its pictures as the description step saved them.
    const GbkText& description = job.description;
    const GbkText folderUrl = runtime::LocalFileUrl(job.itemPath);
    d.descriptionHtml = exports::relativeDescription(utf8(description), utf8(folderUrl));
    const GbkText descriptionFolder =
        job.folderName.empty()
            ? job.itemPath
            : runtime::FolderPrefix(runtime::PathJoin(job.itemPath, t.descriptionFolder));
    std::set<GbkText> described;
    for (const batch::Outcome& o : outcomes) {
        if (o.kind == batch::OutcomeKind::VideoSaved ||
            o.kind == batch::OutcomeKind::VideoSkipped) {
            d.video = {utf8(o.subject), relativePath(job.itemPath, o.path)};
            continue;
        }
        const bool picture = namesPicture(o.kind) || o.kind == batch::OutcomeKind::FetchFailed;
        if (!picture || mainKeys.count(item::pictureKey(o.subject)) > 0)
            continue;
        const bool inFolder = !o.path.empty() && o.path.starts_with(descriptionFolder);
        if (o.kind != batch::OutcomeKind::FetchFailed && !inFolder)
            continue;
        if (!described.insert(o.subject).second || !item::pictureExtension(o.subject))
            continue;
        d.descriptionPictures.push_back(
            {utf8(o.subject), namesPicture(o.kind) ? relativePath(job.itemPath, o.path) : ""});
    }
    if (d.video.source.empty()) {
        const GbkText video =
            job.dataObject ? job.dataObject->videoAddress : item::pageVideoAddress(job.pageBytes);
        d.video.source = utf8(video);
    }
    exports::finishItemData(d);
    return d;
}

ItemPackageExport::ItemPackageExport(app::MainWindowModel& model, PackageExporter::Clock clock)
    : m_model(model), m_clock(clock), m_exporter(model, std::move(clock))
{
}

void ItemPackageExport::listenTo(batch::BatchDriver& driver)
{
    m_driver = &driver;
    driver.addBatchListener(this);
}

void ItemPackageExport::batchStarted()
{
    m_exporter.startBatch();
    m_exports.startBatch(m_model.exportChoice());
}

void ItemPackageExport::batchContinued(int fromLine)
{
    m_exporter.continueBatch(fromLine);
    m_exports.continueBatch(fromLine);
}

void ItemPackageExport::batchEnded()
{
    const std::optional<batch::Outcome> failed =
        m_exporter.endBatch(m_driver && batch::WaitsForUser(m_driver->stopReason()));
    if (failed && m_driver)
        m_driver->showBatchOutcome(*failed);
    m_exports.endBatch();
}

void ItemPackageExport::prepareItem(item::ItemJob& job)
{
    ItemRun run = itemRun(job, {});
    m_exporter.prepareItem(run);
    job.packageFolder = run.packageFolder;
}

void ItemPackageExport::exportItem(item::ItemJob& job)
{
    const GbkText title = pageTitle(job.pageText);
    ItemRun run = itemRun(job, title);
    m_exporter.exportItem(run);
}

void ItemPackageExport::itemEnded(const item::ItemEnd& item, item::ItemLine& line)
{
    // Only an item whose every step ran is exported; the batch files take their items in list
    // order.
    if (!item.ranWhole || !m_exports.active() || !line.waitForTurn())
        return;
    line.step(batch::Step::ExportingItem);
    if (m_exports.wantsJson() && !item.folderName.empty())
        line.makeFolder(runtime::WithoutTrailingSeparator(item.itemPath));
    exports::ItemFiles files;
    files.line = item.line;
    files.batchPath = item.batchPath;
    // Without item folders every record would land on one name in the batch folder: each is
    // named after its item there.
    const auto& t = app::texts();
    files.recordPath =
        item.folderName.empty()
            ? runtime::PathJoin(
                  item.itemPath,
                  runtime::TxtJoin(item.itemId.empty() ? runtime::IntToTxt(item.line) : item.itemId,
                                   "_", t.itemRecordName))
            : runtime::PathJoin(item.itemPath, t.itemRecordName);
    files.writeFile = [&line](std::string_view path, std::string_view bytes) {
        return line.writeFile(path, bytes);
    };
    files.appendFile = [&line](std::string_view path, std::string_view bytes) {
        return line.appendFile(path, bytes);
    };
    files.log = [&line](std::string_view text) { line.note(batch::NoteKind::ExportNote, text); };
    m_exports.exportItem(itemDataOf(item, line.outcomes(), m_clock()), files);
}

void wireBatchWorkers(batch::BatchDriver& driver, ItemPackageExport& packageExport,
                      item::MarketplaceApi* api)
{
    item::setItemWorker(driver, {&packageExport, api});
    driver.setPictureWorker(lines::DirectPictureWorker);
    driver.setCsvPackageWorker(lines::CsvPackageWorker);
    packageExport.listenTo(driver);
}

} // namespace taotu::package
