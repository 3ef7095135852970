#include "package/package_exporter.h"

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/outcome.h"
#include "package/data_object_record.h"
#include "package/item_record.h"
#include "package/package_text.h"
#include "runtime/files.h"

namespace taotu::package
{

using app::Control;
using app::Option;
using namespace runtime;

PackageExporter::PackageExporter(app::MainWindowModel& model, Clock clock)
    : m_model(model), m_clock(std::move(clock))
{
}

void PackageExporter::startBatch()
{
    m_combined.reset();
}

namespace
{

GbkText journalOf(std::string_view packagePath)
{
    return TxtJoin(packagePath, app::texts().packageJournalSuffix);
}

} // namespace

void PackageExporter::continueBatch(int fromLine)
{
    m_combined.dropFrom(fromLine);
    // The items from fromLine on are exported again: their entries leave the journal.
    if (const GbkText path = m_combined.path(); !path.empty())
        (void)FileWriteAll(journalOf(path), {m_combined.journal()});
}

std::optional<batch::Outcome> PackageExporter::endBatch(bool mayContinue)
{
    // Once per batch, the package whole, newest first; the journal stays when the write fails,
    // so that the next export into the folder writes it.
    std::optional<batch::Outcome> failed;
    if (const GbkText path = m_combined.path(); !path.empty()) {
        int error = 0;
        if (FileWriteAll(path, {m_combined.contents()}, &error)) {
            if (!mayContinue)
                FileRemove(journalOf(path));
        } else if (!m_toldUnwritable) {
            // Told once: a package the first item could not write is that item's failure.
            failed.emplace();
            failed->kind = batch::OutcomeKind::WriteFailed;
            failed->subject = path;
            failed->path = path;
            failed->error = error;
        }
    }
    // The records stay for a batch that may go on, which writes the package again whole.
    if (!mayContinue) {
        m_combined.reset();
        m_toldUnwritable = false;
    }
    return failed;
}

void PackageExporter::prepareItem(ItemRun& item)
{
    const auto& t = app::texts();
    item.packageFolder.clear();
    if (!m_model.checked(Option::ExportCsvPackage))
        return;
    if (m_model.checked(Option::CombinedPackage)) {
        item.packageFolder = FolderPrefix(PathJoin(item.batchPath, t.combinedPackageName));
    } else if (m_model.checked(Option::SeparatePackages)) {
        item.makeFolder(WithoutTrailingSeparator(item.itemPath));
        item.packageFolder = FolderPrefix(PathJoin(item.itemPath, t.separatePackageName));
    } else {
        return;
    }
    item.makeFolder(WithoutTrailingSeparator(item.packageFolder));
}

void PackageExporter::exportItem(ItemRun& item)
{
    if (!m_model.checked(Option::ExportCsvPackage) || pageExcluded(item.pageText))
        return;
    // The combined package takes its records in list order, and its pictures' folder is the
    // batch's: an item started ahead exports in its turn. A separate package is the item's own.
    if (!m_model.checked(Option::SeparatePackages) && item.waitForTurn && !item.waitForTurn())
        return;
    item.showStep(ExportStep::Exporting);
    // An item read from its data object (a saved .json line included) is exported whatever
    // its line names.
    if (item.dataObjectJson.empty() && !addressExportable(item.address))
        return;

    GbkText locationScript;
    if (std::optional<GbkText> script = locationScriptAddress(item.pageText);
        script && item.dataObjectJson.empty())
        locationScript = BinToTxt(item.fetch(*script));

    if (m_model.checked(Option::StripHyperlinks)) {
        item.showStep(ExportStep::RemovingLinks);
        item.description = RemoveHyperlinks(item.description);
        if (item.showDescription)
            item.showDescription(item.description);
    }
    const GbkText& description = item.description;
    if (!item.dataObjectJson.empty()) {
        exportObjectItem(item, description);
        return;
    }
    const GbkText listTime = FormatTimeStamp(m_clock());

    const SaleProperties properties = salePropertiesOf(item.pageText);
    if (properties.present)
        item.showStep(ExportStep::AnalysingPictures);
    const MainPictures mainPictures = mainPicturesOf(item.pageText);
    std::vector<PackagePicture> pictures = properties.pictures;
    pictures.insert(pictures.end(), mainPictures.pictures.begin(), mainPictures.pictures.end());
    savePackagePictures(item, pictures);

    const GbkText modifiedTime = FormatTimeStamp(m_clock());
    RecordInput input{item.address, item.pageText, item.itemId,  item.title,
                      description,  listTime,      modifiedTime, locationScript};
    RecordFields fields = pageRecordFields(input, properties, mainPictures);
    keepOnlyStoredPictures(item, fields);
    writePackage(item, recordText(fields));
}

void PackageExporter::exportObjectItem(ItemRun& item, const GbkText& description)
{
    const GbkText listTime = FormatTimeStamp(m_clock());
    ObjectRecordInput input;
    input.objectJson = item.dataObjectJson;
    input.generation = item.dataObjectGeneration;
    input.itemId = item.itemId;
    input.address = item.address;
    input.description = description;
    input.listTime = listTime;
    ObjectRecord record = objectRecordOf(input);
    if (!record.pictures.empty())
        item.showStep(ExportStep::AnalysingPictures);
    savePackagePictures(item, record.pictures);
    // Taken again once the pictures are in, as for pages.
    record.fields.modifiedTime = FormatTimeStamp(m_clock());
    if (item.log)
        for (const GbkText& note : record.notes)
            item.log(note);
    // A link left in for want of the description goes with the others when they go.
    if (m_model.checked(Option::StripHyperlinks))
        record.fields.description = RemoveHyperlinks(record.fields.description);
    keepOnlyStoredPictures(item, record.fields);
    writePackage(item, recordText(record.fields));
}

void PackageExporter::savePackagePictures(ItemRun& item,
                                          const std::vector<PackagePicture>& pictures)
{
    // A picture met twice in one folder (or already there from an earlier item) is fetched once.
    std::vector<ItemRun::Picture> wanted;
    for (const PackagePicture& picture : pictures) {
        GbkText path = TxtJoin(item.packageFolder, picture.fileName);
        if (!item.packageFolder.empty() && !PathExists(path))
            wanted.push_back({picture.address, std::move(path)});
    }
    if (!wanted.empty())
        item.savePictures(wanted);
}

void PackageExporter::keepOnlyStoredPictures(const ItemRun& item, RecordFields& fields)
{
    // The seller tool imports a record whose picture it cannot find as a broken listing; a
    // picture that could not be fetched was logged and counted with its fetch.
    keepExistingPictures(fields, [&item](std::string_view fileName) {
        return !item.packageFolder.empty() && PathExists(TxtJoin(item.packageFolder, fileName));
    });
}

void PackageExporter::writePackage(const ItemRun& item, std::string_view record)
{
    const auto& t = app::texts();
    if (m_model.checked(Option::SeparatePackages) && m_model.checked(Option::ExportCsvPackage)) {
        item.writeFile(PathJoin(item.itemPath, TxtJoin(t.separatePackageName, ".csv")),
                       SerializePackage(record));
        return;
    }
    writeCombined(item, record);
}

void PackageExporter::writeCombined(const ItemRun& item, std::string_view record)
{
    const auto& t = app::texts();
    // The batch's own folder, where the combined package's pictures are, whatever the save box
    // has come to show since the batch began.
    const GbkText path = PathJoin(item.batchPath, TxtJoin(t.combinedPackageName, ".csv"));
    const GbkText journal = journalOf(path);
    if (m_combined.path() != path) {
        // A journal left here is the record of a run that ended before writing its package:
        // this batch goes on from its records.
        m_combined.setPath(path);
        if (PathExistsLiteral(journal))
            for (const auto& [line, left] : ReadJournal(FileReadAll(journal)))
                m_combined.addNewest(line, left);
        item.writeFile(journal, m_combined.journal());
        // Written now as it stands, so that a package that cannot be written is reported with
        // the item that met it; the batch's end writes it again with every record.
        m_toldUnwritable = !item.writeFile(path, m_combined.contents());
    }
    const GbkText serialised = SerializeRecord(record);
    m_combined.addNewest(item.line, serialised);
    item.appendFile(journal, JournalEntry(item.line, serialised));
}

} // namespace taotu::package
