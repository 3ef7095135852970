#pragma once

#include <string>
#include <string_view>

#include "lines/item_end.h"
#include "lines/item_job.h"

// The item worker's use of the download archive: which line an item has there, skipping an item
// the archive holds before anything is fetched, and recording one whose every picture landed.

namespace taotu::item
{

// The archive's line of the item an address names: the marketplace's archive name and the item
// number ("taobao 123456", "1688 590449991333"); empty for an address that names no item of a
// known marketplace.
std::string archiveKeyOfAddress(std::string_view address);
// The same for an item known by its marketplace's row and number.
std::string archiveKeyOf(const sites::Site* site, std::string_view itemNumber);

// When the archive holds the job's item (its archiveKey): the item is reported as skipped and
// counted, and true is returned; the worker ends the item there.
bool skipIfArchived(ItemJob& job);

// At the item's end, after what comes before it (the item's exports): the item is recorded when
// at least one of its pictures is there and nothing of it failed or was cut off by a stop. A
// record that cannot be written is logged and counted as a failed write.
class ArchiveRecorder final : public ItemEndSubscriber
{
  public:
    // The archive (null: none) must outlive every batch; nothing is recorded while it is not open.
    explicit ArchiveRecorder(batch::DownloadArchive* archive) : m_archive(archive) {}
    void itemEnded(const ItemEnd& item, ItemLine& line) override;

  private:
    batch::DownloadArchive* m_archive;
};

} // namespace taotu::item
