// The shop harvest's readers over any bytes: a listing page gives only item addresses of the
// marketplace's own form, one line each, and a typed shop address is either refused or made into
// "http://" + a host of that marketplace.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "store/store_pages.h"

using namespace taotu;

namespace
{

bool startsWith(std::string_view t, std::string_view prefix)
{
    return t.substr(0, prefix.size()) == prefix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const store::MarketplaceProfile* shopProfile : store::marketplaceProfiles()) {
        const store::MarketplaceProfile& profile = *shopProfile;
        const store::ListingPage page = store::ReadListingPage(bytes, profile);
        TAOTU_FUZZ_CHECK(page.count.pages >= 0);
        const runtime::GbkText prefix =
            runtime::TxtJoin("http://", profile.itemHost, profile.itemPath);
        for (const runtime::GbkText& address : page.itemAddresses) {
            TAOTU_FUZZ_CHECK(startsWith(address, prefix));
            TAOTU_FUZZ_CHECK(address.size() > prefix.size() + profile.lineSuffix.size());
            TAOTU_FUZZ_CHECK(address.find_first_of("\r\n") == runtime::GbkText::npos);
        }
    }

    const store::ShopAddress shop = store::NormaliseShopAddress(bytes);
    if (shop.verdict == store::ShopAddress::Verdict::Accepted) {
        TAOTU_FUZZ_CHECK(shop.profile != nullptr);
        TAOTU_FUZZ_CHECK(startsWith(shop.address, "http://"));
        const std::string_view host = std::string_view(shop.address).substr(7);
        TAOTU_FUZZ_CHECK(!host.empty());
        TAOTU_FUZZ_CHECK(host.find_first_of("/?#") == std::string_view::npos);
        TAOTU_FUZZ_CHECK(store::ProfileForHost(host) == shop.profile);
    }
    return 0;
}
