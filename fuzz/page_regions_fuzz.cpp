// The item's own regions of a page over any bytes: every region lies inside the page and they come
// in page order; the main-picture harvest limited to them gives some of the whole page's harvest
// matches, in the same order, and at least one of them when it gives a list at all. A page that
// holds an item is never taken for a sign-in page at an item's address, whatever else it holds,
// and any page at the login host is one.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "item/item_parsers.h"
#include "item/page_regions.h"
#include "item/sign_in_page.h"
#include "runtime/text.h"

using namespace taotu;
using runtime::GbkText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The page as the worker holds it: up to a zero byte; the harvest reads it with every ")"
    // turned into a double quote.
    const GbkText page =
        runtime::BinToTxt(std::string_view(reinterpret_cast<const char*>(data), size));
    const GbkText pageText = runtime::TxtReplace(page, ")", "\"");

    if (const auto regions = item::itemRegionsOf(page)) {
        TAOTU_FUZZ_CHECK(!regions->generation.empty());
        std::size_t previous = 0;
        for (const item::ByteRange& range : regions->ranges) {
            TAOTU_FUZZ_CHECK(range.begin < range.end && range.end <= page.size());
            TAOTU_FUZZ_CHECK(range.begin >= previous);
            previous = range.begin;
        }
    }

    if (const auto own = item::itemOwnMatches(page, pageText)) {
        TAOTU_FUZZ_CHECK(!own->empty());
        const runtime::TextList all = item::harvestAddresses(pageText);
        std::size_t next = 0;
        for (const GbkText& match : *own) {
            while (next < all.size() && all[next] != match)
                ++next;
            TAOTU_FUZZ_CHECK(next < all.size());
            ++next;
        }
    }
    if (item::HoldsItem(page))
        TAOTU_FUZZ_CHECK(!item::IsSignInPage("https://item.taobao.com/item.htm?id=1", page));
    TAOTU_FUZZ_CHECK(item::IsSignInPage("https://login.taobao.com/member/login.jhtml", page));
    return 0;
}
