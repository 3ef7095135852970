#include "lines/item_archive.h"

#include "batch/batch_context.h"
#include "batch/download_archive.h"
#include "batch/picture_fetch.h"
#include "item/page_forms.h"
#include "runtime/encoding.h"
#include "sites/sites.h"

namespace taotu::item
{

namespace
{

// An offer address's number: ".../offer/590449991333.html".
std::string offerId(std::string_view address)
{
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    const std::size_t at = path.rfind("/offer/");
    if (at == std::string_view::npos || !path.ends_with(".html"))
        return {};
    const std::string_view number = path.substr(at + 7, path.size() - at - 7 - 5);
    return isItemNumber(number) ? std::string(number) : std::string();
}

} // namespace

std::string archiveKeyOf(const sites::Site* site, std::string_view itemNumber)
{
    if (site == nullptr || !isItemNumber(itemNumber))
        return {};
    return batch::DownloadArchive::keyOf(site->archiveName, itemNumber);
}

std::string archiveKeyOfAddress(std::string_view address)
{
    if (!address.starts_with("http://") && !address.starts_with("https://"))
        return {};
    const sites::Site* site = sites::siteOfAddress(address);
    if (site == nullptr)
        return {};
    std::string number = queryItemNumber(address);
    if (number.empty() && site->itemAddressesWithoutId)
        number = offerId(address);
    return archiveKeyOf(site, number);
}

bool skipIfArchived(ItemJob& job)
{
    if (job.archive == nullptr || job.archiveKey.empty() || !job.archive->contains(job.archiveKey))
        return false;
    batch::Outcome o;
    o.kind = batch::OutcomeKind::InArchive;
    o.line = batch::LineKind::Item;
    o.subject = job.address;
    job.report(o);
    job.archive->countSkipped();
    return true;
}

void ArchiveRecorder::itemEnded(const ItemEnd& item, ItemLine& line)
{
    if (m_archive == nullptr || !m_archive->isOpen() || item.archiveKey.empty() ||
        line.stopRequested())
        return;
    bool landed = false;
    for (const batch::Outcome& o : line.outcomes()) {
        if (batch::isFailure(o) || o.kind == batch::OutcomeKind::Stopped ||
            o.kind == batch::OutcomeKind::InArchive)
            return;
        landed = landed || o.kind == batch::OutcomeKind::Saved ||
                 o.kind == batch::OutcomeKind::Reused || o.kind == batch::OutcomeKind::Skipped;
    }
    int error = 0;
    if (!landed || m_archive->add(item.archiveKey, &error))
        return;
    // The item is tried again next time; the user learns why.
    const std::u8string name = m_archive->path().u8string();
    batch::Outcome o;
    o.kind = batch::OutcomeKind::WriteFailed;
    o.subject = runtime::Utf8ToGbkReplacing(std::string(name.begin(), name.end())).text;
    o.error = error;
    line.report(o);
}

} // namespace taotu::item
