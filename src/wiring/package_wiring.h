#pragma once

#include "export/item_exports.h"
#include "lines/package_export.h"
#include "package/package_exporter.h"

// The CSV package export wired into the item worker and the batch driver, the same for every
// front end: the command line and the desktop window write the same packages. The exports beside
// it (the JSON record, the Shopify and WooCommerce files) hang on the same hook.

namespace taotu::package
{

class ItemPackageExport final : public item::PackageExport
{
  public:
    explicit ItemPackageExport(app::MainWindowModel& model,
                               PackageExporter::Clock clock = runtime::LocalNow);

    // Registers for the driver's batches, whose stop tells whether a batch may go on.
    void listenTo(batch::BatchDriver& driver);

    void batchStarted() override;
    void batchContinued(int fromLine) override;
    void batchEnded() override;
    void prepareItem(item::ItemJob& job) override;
    void exportItem(item::ItemJob& job) override;
    // The item exports that name all of the item's files, in list order.
    void itemEnded(const item::ItemEnd& item, item::ItemLine& line) override;

  private:
    app::MainWindowModel& m_model;
    PackageExporter::Clock m_clock;
    PackageExporter m_exporter;
    exports::ItemExports m_exports;
    batch::BatchDriver* m_driver = nullptr;
};

// What the exports take of one finished item: its page or data object read as data, every picture
// with the file the item saved it to (from the line's outcomes), the description its steps made.
exports::ItemData itemDataOf(const item::ItemEnd& item, const std::vector<batch::Outcome>& outcomes,
                             const runtime::LocalDateTime& readAt);

// Hands the driver its workers for item lines (with the export, and the marketplace's API when
// given) and seller-package lines, and registers the export for the batch's start and end. Both
// must outlive the driver.
void wireBatchWorkers(batch::BatchDriver& driver, ItemPackageExport& packageExport,
                      item::MarketplaceApi* api = nullptr);

} // namespace taotu::package
