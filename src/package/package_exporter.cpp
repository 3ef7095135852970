#include "package/package_exporter.h"

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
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

void PackageExporter::endBatch()
{
    m_combined.reset();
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
    const auto& t = app::texts();
    if (!m_model.checked(Option::ExportCsvPackage) || pageExcluded(item.pageText))
        return;
    item.showStep(t.exportingPackage);
    if (!addressExportable(item.address))
        return;

    GbkText locationScript;
    if (std::optional<GbkText> script = locationScriptAddress(item.pageText))
        locationScript = BinToTxt(item.fetch(*script));

    if (m_model.checked(Option::StripHyperlinks)) {
        item.showStep(t.removingPackageLinks);
        m_model.setText(Control::ScratchBox, RemoveHyperlinks(m_model.text(Control::ScratchBox)));
    }
    const GbkText description = m_model.text(Control::ScratchBox);
    const GbkText listTime = FormatTimeStamp(m_clock());

    const SaleProperties properties = salePropertiesOf(item.pageText);
    if (properties.present)
        item.showStep(t.analysingPackagePictures);
    const MainPictures mainPictures = mainPicturesOf(item.pageText);
    // A picture met twice in one folder (or already there from an earlier item) is fetched once.
    std::vector<ItemRun::Picture> wanted;
    for (const auto* pictures : {&properties.pictures, &mainPictures.pictures})
        for (const PackagePicture& picture : *pictures) {
            GbkText path = TxtJoin(item.packageFolder, picture.fileName);
            if (!item.packageFolder.empty() && !PathExists(path))
                wanted.push_back({picture.address, std::move(path)});
        }
    if (!wanted.empty())
        item.savePictures(wanted);

    const GbkText modifiedTime = FormatTimeStamp(m_clock());
    RecordInput input{item.address, item.pageText, item.itemId,  item.title,
                      description,  listTime,      modifiedTime, locationScript};
    writePackage(item, assembleRecord(input, properties, mainPictures));
}

void PackageExporter::writePackage(const ItemRun& item, std::string_view record)
{
    const auto& t = app::texts();
    if (m_model.checked(Option::SeparatePackages) && m_model.checked(Option::ExportCsvPackage)) {
        item.writeFile(PathJoin(item.itemPath, TxtJoin(t.separatePackageName, ".csv")),
                       SerializePackage(record));
        return;
    }
    // The batch's own folder, where the combined package's pictures are, whatever the save box
    // has come to show since the batch began. A failed write loses nothing of the package: the
    // next item's write carries every record so far.
    item.writeFile(PathJoin(item.batchPath, TxtJoin(t.combinedPackageName, ".csv")),
                   m_combined.addNewest(SerializeRecord(record)));
}

} // namespace taotu::package
