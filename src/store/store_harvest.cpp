#include "store/store_harvest.h"

#include <cstdint>

#include "app/text_catalogue.h"
#include "batch/picture_fetch.h"
#include "runtime/web.h"
#include "sites/sites.h"

namespace taotu::store
{

using namespace runtime;

namespace
{

constexpr int kBarStarted = 5;
constexpr int kBarCounted = 10;
constexpr int kBarWalkSpan = 90;
constexpr int kBarDone = 100;

// The fetch button comes back however the harvest ends, a thrown allocation failure included.
class FetchButtonReturn
{
  public:
    explicit FetchButtonReturn(StoreLinkModel& model) : m_model(model) {}
    ~FetchButtonReturn() { m_model.setFetchEnabled(true); }
    FetchButtonReturn(const FetchButtonReturn&) = delete;
    FetchButtonReturn& operator=(const FetchButtonReturn&) = delete;

  private:
    StoreLinkModel& m_model;
};

// One listing page, fetched so that the window's closing cuts it off; a failure that is not the
// closing is noted with its reason.
ListingPage fetchListingPage(const StoreLinkModel& model, std::string_view address,
                             const MarketplaceProfile& profile, HarvestSummary& summary,
                             bool* ok = nullptr)
{
    WebRequestOptions request;
    request.session = &model.webSession();
    request.cancel = &model.closing();
    // Listing page after listing page is what a burst looks like: they go at the session's pace,
    // shared with the marketplace's item pages.
    request.paceGroup = sites::paceGroupOf(address);
    const WebResult result = WebGet(address, request);
    if (ok)
        *ok = result.ok;
    if (!result.ok && !model.closing())
        summary.failures.push_back({GbkText(address), batch::FetchFailureReason(result)});
    return ReadListingPage(result.body, profile);
}

} // namespace

HarvestSummary StoreHarvest(StoreLinkModel& model, const MarketplaceProfile& profile,
                            std::string_view shopAddress)
{
    FetchButtonReturn buttonBack(model);
    HarvestSummary summary;
    // The window closed: nothing more is fetched or written.
    auto stopped = [&] { return summary.cancelled = model.closed(); };
    if (stopped())
        return summary;

    int bar = kBarStarted;
    // Positioned before it shows, so a bar left at 100 by the last harvest never flashes.
    model.setProgress(bar);
    model.setProgressVisible(true);

    bool firstOk = false;
    const ListingPage firstPage =
        fetchListingPage(model, FirstPageAddress(shopAddress, profile), profile, summary, &firstOk);
    if (stopped())
        return summary;
    const PageCount& count = firstPage.count;
    if (profile.markerRequired && !count.markerFound) {
        model.showMessage(app::texts().storeTimeout);
        return summary;
    }
    summary.firstPageRead = firstOk;
    summary.pagesAnnounced = count.pages;
    if (count.markerFound) {
        bar = kBarCounted;
        model.setProgress(bar);
    }

    const int pages = count.pages;
    // Wide enough to step past the largest count a page may announce.
    for (std::int64_t page = 1; page <= pages; ++page) {
        if (stopped())
            return summary;
        const ListingPage pageRead =
            page == 1 ? firstPage
                      : fetchListingPage(model, ListingPageAddress(shopAddress, profile, page),
                                         profile, summary);
        // A page cut off by the closing is no page of the walk.
        if (stopped())
            return summary;
        for (const auto& address : pageRead.itemAddresses) {
            if (model.addLink(address))
                ++summary.linksAdded;
        }
        ++summary.pagesWalked;
        bar = static_cast<int>(bar + static_cast<double>(kBarWalkSpan) / pages);
        model.setProgress(bar);
    }

    model.setProgress(kBarDone);
    if (profile.hideBarAtEnd)
        model.setProgressVisible(false);
    return summary;
}

FetchStart StoreFetchClicked(std::shared_ptr<StoreLinkModel> model, runtime::WorkerRunner& runner,
                             std::function<void(const HarvestSummary&)> done)
{
    if (!model || !model->claimFetch())
        return FetchStart::Busy;

    const auto& t = app::texts();
    const ShopAddress shop = NormaliseShopAddress(model->text(StoreControl::StoreAddressBox));
    if (shop.verdict == ShopAddress::Verdict::Empty) {
        model->showMessage(t.storeNoAddress);
        model->setFetchEnabled(true);
        return FetchStart::Refused;
    }
    if (shop.typedWithScheme != model->text(StoreControl::StoreAddressBox))
        model->setText(StoreControl::StoreAddressBox, shop.typedWithScheme);
    if (shop.verdict == ShopAddress::Verdict::Refused) {
        model->showMessage(TxtJoin(t.storeWrongAddress, t.storeExample));
        model->setFetchEnabled(true);
        return FetchStart::Refused;
    }
    model->setText(StoreControl::StoreAddressBox, shop.address);

    // The address is taken once: pages of one harvest all come from the shop that was checked,
    // whatever the user types into the box meanwhile.
    const bool started = runner.WorkerStart(
        [model, profile = shop.profile, address = shop.address, done = std::move(done)] {
            const HarvestSummary summary = StoreHarvest(*model, *profile, address);
            if (done)
                done(summary);
        });
    if (!started) {
        model->setFetchEnabled(true);
        return FetchStart::NotStarted;
    }
    return FetchStart::Started;
}

} // namespace taotu::store
