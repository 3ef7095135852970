#pragma once

#include "item/package_export.h"
#include "package/package_exporter.h"

// The CSV package export wired into the item worker and the batch driver, the same for every
// front end: the command line and the desktop window write the same packages.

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

  private:
    PackageExporter m_exporter;
    const batch::BatchDriver* m_driver = nullptr;
};

// Hands the driver its workers for item lines (with the export, and the marketplace's API when
// given) and seller-package lines, and registers the export for the batch's start and end. Both
// must outlive the driver.
void wireBatchWorkers(batch::BatchDriver& driver, ItemPackageExport& packageExport,
                      item::MarketplaceApi* api = nullptr);

} // namespace taotu::package
