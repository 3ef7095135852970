#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/workers.h"
#include "store/store_link_model.h"
#include "store/store_pages.h"

// The store window's fetch button and the harvest it starts: the shop's listing pages are read
// one after another on a worker thread and every item address found is added to the model.

namespace taotu::store
{

// A listing page that could not be fetched, and why, in the words the batch log uses (an HTTP
// status, the time limit that ended it, a refused connection).
struct PageFailure {
    GbkText address;
    GbkText reason;
};

struct HarvestSummary {
    // The first page arrived and, where the marketplace needs it, announced a page count.
    bool firstPageRead = false;
    int pagesAnnounced = 0;
    int pagesWalked = 0;
    int linksAdded = 0;
    bool cancelled = false; // the window closed before the last page
    // In walk order; a fetch cut off by the window's closing is not among them.
    std::vector<PageFailure> failures;
};

// Walks the listing pages of the shop at shopAddress ("http://" + host) on the calling thread,
// writing the progress bar, the links, the count and the messages into model. The fetch button
// is enabled again on every path. Pages of one shop are fetched one at a time (one host, and
// marketplaces throttle); the first page, fetched for the page count, is page 1 of the walk. A
// closed model stops the walk before its next page, and a page fetch in flight when it closes
// ends at once.
HarvestSummary StoreHarvest(StoreLinkModel& model, const MarketplaceProfile& profile,
                            std::string_view shopAddress);

enum class FetchStart {
    Started,    // the harvest runs on a worker
    Refused,    // no address or a wrong one: a message was shown, the button is enabled again
    Busy,       // the button was disabled: a harvest is still running
    NotStarted, // no worker thread could be started; the button is enabled again
};

// StoreFetchButton clicked: the address in StoreAddressBox is checked and written back as
// "http://" + its host, then StoreHarvest runs on a worker of runner with the address's
// marketplace. The worker keeps the model alive; done, when given, gets the summary on the worker
// thread after the harvest.
FetchStart StoreFetchClicked(std::shared_ptr<StoreLinkModel> model, runtime::WorkerRunner& runner,
                             std::function<void(const HarvestSummary&)> done = {});

} // namespace taotu::store
