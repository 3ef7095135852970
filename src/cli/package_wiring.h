#pragma once

#include "item/package_export.h"
#include "package/package_exporter.h"

// The CSV package export wired into the item worker and the batch driver.

namespace taotu::cli
{

class ItemPackageExport final : public item::PackageExport
{
  public:
    explicit ItemPackageExport(app::MainWindowModel& model,
                               package::PackageExporter::Clock clock = runtime::LocalNow);

    void batchStarted() override;
    void batchEnded() override;
    void prepareItem(item::ItemJob& job) override;
    void exportItem(item::ItemJob& job) override;

  private:
    package::PackageExporter m_exporter;
};

// Hands the driver the item worker with the export (and the marketplace's API, when given) and
// registers the export for the batch's start and end. Both must outlive the driver.
void wirePackageExport(batch::BatchDriver& driver, ItemPackageExport& packageExport,
                       item::MarketplaceApi* api = nullptr);

} // namespace taotu::cli
