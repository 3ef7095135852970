/*
 * Checks the text functions that turn a typed shop address into listing page addresses and cut
 * item addresses out of the pages. No test fetches anything; page text is given inline or read
 * from a stored fragment. A shop address is first normalised, which also picks a marketplace
 * profile, and that profile then decides the page count marker, the listing path and the item
 * prefix. Most tests run a table of rows against the shared profiles below. Text is stepped
 * through as GBK, so a byte that looks like ASCII may be the second half of a character.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/test_paths.h"
#include "store/store_pages.h"

namespace taotu::store
{
namespace
{

using testing::gbk;

// Looks the profile up in the registered list and returns the registered object itself, not a
// copy. That matters because the address tests compare profiles by pointer. An unknown marketplace
// throws, so callers never have to handle a null.
const MarketplaceProfile& profileOf(sites::SiteId marketplace)
{
    for (const MarketplaceProfile* profile : marketplaceProfiles()) {
        if (profile->site == marketplace)
            return *profile;
    }
    throw std::logic_error("no profile");
}

// These three are bound during static initialisation, before a test body uses them, so the profile
// list must already be usable then. An exception thrown at that point would end the program
// instead of failing one test.
const MarketplaceProfile& tmall = profileOf(sites::SiteId::Tmall);
const MarketplaceProfile& taobao = profileOf(sites::SiteId::Taobao);
const MarketplaceProfile& alibaba = profileOf(sites::SiteId::Alibaba);

TEST(NormaliseShopAddress, KeepsTheHostBehindHttpAndChoosesTheMarketplace)
{
    using V = ShopAddress::Verdict;
    struct Case {
        std::string typed;
        V verdict;
        std::string address;
        std::string typedWithScheme;
        const MarketplaceProfile* profile;
    };
    const std::vector<Case> cases = {
        {"shop123.taobao.com/some/path?x=1", V::Accepted, "http://shop123.taobao.com",
         "http://shop123.taobao.com/some/path?x=1", &taobao},
        {"http://xyz.tmall.com/", V::Accepted, "http://xyz.tmall.com", "http://xyz.tmall.com/",
         &tmall},
        {"abc.1688.com", V::Accepted, "http://abc.1688.com", "http://abc.1688.com", &alibaba},
        {"  http://abc.1688.com/page/offerlist.htm  ", V::Accepted, "http://abc.1688.com",
         "http://abc.1688.com/page/offerlist.htm", &alibaba},
        // Tmall shops live under a Taobao-like name too; Tmall's domain is tried first.
        {"xyz.tmall.com?from=taobao.com", V::Accepted, "http://xyz.tmall.com",
         "http://xyz.tmall.com?from=taobao.com", &tmall},
        {"shop9.taobao.com#top", V::Accepted, "http://shop9.taobao.com",
         "http://shop9.taobao.com#top", &taobao},
        // A secure address and capitals: the scheme is recognised, the host read in lower case.
        {"https://Shop123.TAOBAO.com/search.htm", V::Accepted, "http://shop123.taobao.com",
         "https://Shop123.TAOBAO.com/search.htm", &taobao},
        {"HTTP://xyz.tmall.com", V::Accepted, "http://xyz.tmall.com", "HTTP://xyz.tmall.com",
         &tmall},
        // 0xC5 0x41 is one GBK character: its second byte stays a capital.
        {"\xc5\x41"
         "B.taobao.com",
         V::Accepted,
         "http://\xc5\x41"
         "b.taobao.com",
         "http://\xc5\x41"
         "B.taobao.com",
         &taobao},
        {"", V::Empty, "", "", nullptr},
        {" \xa1\xa1 ", V::Empty, "", "", nullptr},
        {"www.example.com", V::Refused, "", "http://www.example.com", nullptr},
        // A marketplace named only in the path or query is not a marketplace shop.
        {"evil.example/?x=shop.taobao.com", V::Refused, "",
         "http://evil.example/?x=shop.taobao.com", nullptr},
        // No host piece at all.
        {"http://", V::Refused, "", "http://", nullptr},
        {"http:///taobao.com", V::Refused, "", "http:///taobao.com", nullptr},
        {"/taobao.com/x", V::Refused, "", "http:///taobao.com/x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const ShopAddress shop = NormaliseShopAddress(c.typed);
        EXPECT_EQ(shop.verdict, c.verdict);
        EXPECT_EQ(shop.address, c.address);
        EXPECT_EQ(shop.typedWithScheme, c.typedWithScheme);
        // Pointer identity: the result must refer to the registered profile, or be null when no
        // shop was accepted.
        EXPECT_EQ(shop.profile, c.profile);
    }
}

TEST(ReadPageCount, ReadsTheTotalOfTheCountText)
{
    struct Case {
        const MarketplaceProfile* profile;
        std::string page;
        // Tells a missing count from a real zero, since on Taobao and Tmall both give 0 pages.
        bool markerFound;
        int pages;
    };
    // For Taobao and Tmall the total is the number after "/", so "1/12" gives 12 and "12" alone
    // gives 0. For 1688 the text is read from its start, so "1/3" gives 1. Fractions are cut off,
    // as 4.9 becomes 4, negative totals become 0, and 1e300 is held at the largest 32-bit int
    // instead of overflowing. A marker with nothing behind it counts as not found, whereas one
    // followed directly by "<" is found with 0 pages.
    const std::vector<Case> cases = {
        {&taobao, "<b class=\"page-info\">1/12</b>", true, 12},
        {&tmall, "<b class=\"ui-page-s-len\">1/7</b>", true, 7},
        {&taobao, "<b class=\"page-info\">1/0</b>", true, 0},
        {&taobao, "<b class=\"page-info\">2/95</b>", true, 95},
        // The first occurrence of the marker counts.
        {&taobao, "page-info\">1/3<i>page-info\">1/9<", true, 3},
        // The count text ends at the next "<", or at the end of the page.
        {&taobao, "page-info\">1/4", true, 4},
        {&taobao, "page-info\">1/4.9<", true, 4},
        // Without "/" no page is announced.
        {&taobao, "page-info\">12<", true, 0},
        {&taobao, "page-info\"><", true, 0},
        // Marker missing, or at the very end of the page: a failed first page.
        {&taobao, "<html>no count</html>", false, 0},
        {&tmall, "page-info\">1/4<", false, 0},
        {&taobao, "xx page-info\">", false, 0},
        {&taobao, "", false, 0},
        // Counts that no shop has are kept in range.
        {&taobao, "page-info\">1/-3<", true, 0},
        {&taobao, "page-info\">1/1e300<", true, 2147483647},
        // 1688: the count text itself; a page without the marker is one page.
        {&alibaba, "<em class=\"page-count\">3</em>", true, 3},
        {&alibaba, "<em class=\"page-count\">1/3</em>", true, 1},
        {&alibaba, "<html></html>", false, 1},
        {&alibaba, "page-count\">", false, 1},
        {&alibaba, "", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->name) + ": " + c.page);
        const PageCount count = ReadPageCount(c.page, *c.profile);
        EXPECT_EQ(count.markerFound, c.markerFound);
        EXPECT_EQ(count.pages, c.pages);
    }
}

TEST(ListingPageAddress, AppendsThePathAndThePageNumber)
{
    // The first page carries no page number. Later pages join theirs with "&" on Taobao and Tmall,
    // whose path already has a query, but with "?" on 1688, whose path has none.
    EXPECT_EQ(FirstPageAddress("http://shop123.taobao.com", taobao),
              "http://shop123.taobao.com/search.htm?search=y");
    EXPECT_EQ(ListingPageAddress("http://shop123.taobao.com", taobao, 2),
              "http://shop123.taobao.com/search.htm?search=y&pageNo=2");
    EXPECT_EQ(FirstPageAddress("http://xyz.tmall.com", tmall),
              "http://xyz.tmall.com/search.htm?search=y");
    EXPECT_EQ(ListingPageAddress("http://xyz.tmall.com", tmall, 12),
              "http://xyz.tmall.com/search.htm?search=y&pageNo=12");
    EXPECT_EQ(FirstPageAddress("http://abc.1688.com", alibaba),
              "http://abc.1688.com/page/offerlist.htm");
    EXPECT_EQ(ListingPageAddress("http://abc.1688.com", alibaba, 3),
              "http://abc.1688.com/page/offerlist.htm?pageNum=3");
}

TEST(ItemAddressesOfPage, CutsEveryIdInPageOrder)
{
    using List = std::vector<std::string>;
    const std::string tb = "http://item.taobao.com/item.htm?id=";
    const std::string tm = "http://detail.tmall.com/item.htm?id=";
    const std::string al = "http://detail.1688.com/offer/";
    struct Case {
        const char* what;
        const MarketplaceProfile* profile;
        std::string page;
        List addresses;
    };
    // Each occurrence of the item prefix starts a piece, and the digits at its start are the id:
    // "id=40&on_comment=1" gives 40. A piece with no leading digits yields nothing, as where one
    // prefix directly follows another. On 1688 the id runs up to ".html", so "7\n.html" is skipped
    // because of the line break, while the final piece "526" has no ending and still becomes
    // "526.html". Repeated ids are all returned, in page order.
    const std::vector<Case> cases = {
        {"plain, protocol-relative and https links",
         &taobao,
         "<a href=\"http://item.taobao.com/item.htm?id=1\"><a "
         "href=\"//item.taobao.com/item.htm?id=22\" x><a "
         "href='https://item.taobao.com/item.htm?id=333'>",
         {tb + "1", tb + "22", tb + "333"}},
        {"the comment link is the item itself",
         &taobao,
         "<a href=\"//item.taobao.com/item.htm?id=40&on_comment=1\">",
         {tb + "40"}},
        {"escaped quotes inside script text",
         &taobao,
         "var a=\"<a href=\\\"//item.taobao.com/item.htm?id=77\\\">\";",
         {tb + "77"}},
        {"a stray parameter never joins the id",
         &taobao,
         "//item.taobao.com/item.htm?id=5&spm=a1 //item.taobao.com/item.htm?id=6?x",
         {tb + "5", tb + "6"}},
        {"duplicates stay for the list's own test",
         &taobao,
         "//item.taobao.com/item.htm?id=9\" //item.taobao.com/item.htm?id=9\"",
         {tb + "9", tb + "9"}},
        {"empty pieces and pieces without digits give nothing",
         &taobao,
         "//item.taobao.com/item.htm?id=//item.taobao.com/item.htm?id=abc\" "
         "//item.taobao.com/item.htm?id=",
         {}},
        {"another marketplace's items are not this shop's",
         &taobao,
         "//detail.tmall.com/item.htm?id=1\" //detail.1688.com/offer/2.html",
         {}},
        {"Tmall ids end at the first non-digit",
         &tmall,
         "<a href=\"//detail.tmall.com/item.htm?id=101&rn=x\">"
         "<a href=\"https://detail.tmall.com/item.htm?id=10\">",
         {tm + "101", tm + "10"}},
        {"Tmall pages are not cleaned",
         &tmall,
         "//detail.tmall.com/item.htm?id=&on_comment=1 //detail.tmall.com/item.htm?id=3",
         {tm + "3"}},
        {"1688 ids end before .html, which the address keeps",
         &alibaba,
         "<a href=\"//detail.1688.com/offer/523.html?s=1\"><a "
         "href=\"http://detail.1688.com/offer/524.html\">",
         {al + "523.html", al + "524.html"}},
        {"a 1688 piece without .html is the id up to the end of the page",
         &alibaba,
         "<a href=\"http://detail.1688.com/offer/525.html\">//detail.1688.com/offer/526",
         {al + "525.html", al + "526.html"}},
        {"an id across a line break is skipped",
         &alibaba,
         "//detail.1688.com/offer/\r\n.html //detail.1688.com/offer/7\n.html "
         "//detail.1688.com/offer/.html //detail.1688.com/offer/8.html",
         {al + "8.html"}},
        {"a page without prefix", &alibaba, "<html>nothing</html>", {}},
        {"an empty page", &taobao, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemAddressesOfPage(c.page, *c.profile), c.addresses);
    }
}

TEST(ItemAddressesOfPage, ThePrefixIsNotFoundInsideATwoByteCharacter)
{
    // 0xBF 0x2F is one GBK character whose second byte is a slash: "/" + "/item..." must not
    // be read as the item prefix.
    const std::string page = "\xbf/" + std::string("/item.taobao.com/item.htm?id=5\"");
    // A plain byte search would find the prefix in both pages; only stepping by whole characters
    // tells them apart.
    EXPECT_TRUE(ItemAddressesOfPage(page, taobao).empty());
    // After a lead byte the 0xBF starts no character of its own, and the prefix stands aligned.
    EXPECT_EQ(ItemAddressesOfPage("\xb0" + page, taobao),
              std::vector<std::string>{"http://item.taobao.com/item.htm?id=5"});
}

TEST(ReadListingPage, ReadsThePageUpToItsFirstZeroByte)
{
    // The zero byte is appended as a char because a string built from a literal would stop at it
    // and lose the second link.
    const std::string bytes =
        std::string("page-info\">1/2<a href=\"//item.taobao.com/item.htm?id=1\">") + '\0' +
        "<a href=\"//item.taobao.com/item.htm?id=2\">";
    const ListingPage page = ReadListingPage(bytes, taobao);
    EXPECT_TRUE(page.count.markerFound);
    // The total comes from the "1/2" text and not from the links, so it is 2 although only one
    // item stands before the zero byte.
    EXPECT_EQ(page.count.pages, 2);
    EXPECT_EQ(page.itemAddresses, std::vector<std::string>{"http://item.taobao.com/item.htm?id=1"});
}

TEST(ItemAddressesOfPage, ReadsTheRealShopListingFragment)
{
    const auto path = testing::realDataFolder() / "pages" / "shop-2014-items-fragment.html";
    const std::string page = testing::readFile(path);
    // An empty result is taken as absent data, so the test is skipped instead of failing where the
    // sample pages are not installed.
    if (page.empty())
        GTEST_SKIP() << "real-world data not found at " << path;
    // The fragment is UTF-8; its links are ASCII either way, and its titles must not disturb the
    // cut in GBK stepping.
    const auto addresses = ItemAddressesOfPage(page, taobao);
    // Two items linked three times each give six addresses, since the cutter removes no repeats;
    // the link model's addLink refuses them later.
    const std::string first = "http://item.taobao.com/item.htm?id=40890292076";
    const std::string second = "http://item.taobao.com/item.htm?id=40889940937";
    // Photo link, name link and comment link of each item.
    EXPECT_EQ(addresses, (std::vector<std::string>{first, first, first, second, second, second}));
}

} // namespace
} // namespace taotu::store
