/*
 * Checks the table of marketplaces and the look-ups and lists derived from it. The first tests go
 * over the rows and map hosts and addresses back to them; the later ones compare the derived lists
 * with the rows that own their entries. Many checks compare addresses instead of values, so a
 * look-up has to return the table's own objects, not copies. The API key test changes the process
 * environment and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixture/test_paths.h"
#include "sites/sites.h"

namespace taotu::sites
{
namespace
{

using testing::gbk;

TEST(SitesTable, EveryMarketplaceHasOneRow)
{
    std::set<SiteId> seen;
    for (const Site& row : table()) {
        // insert() reports false in second when the id was already there, which is how a duplicate
        // row shows.
        EXPECT_TRUE(seen.insert(row.id).second) << row.name;
        EXPECT_EQ(&site(row.id), &row);
        EXPECT_FALSE(row.domains.empty()) << row.name;
        EXPECT_FALSE(row.itemHosts.empty()) << row.name;
        EXPECT_FALSE(row.cookieDomains.empty()) << row.name;
        // Every item host is a host of the site itself.
        for (std::string_view host : row.itemHosts)
            EXPECT_EQ(siteOfHost(host), &row) << host;
        // A row may come without a shop; one that has it must name its own site there, and its
        // item host must lead back to the same row.
        if (row.shop) {
            EXPECT_EQ(row.shop->site, row.id);
            EXPECT_EQ(siteOfHost(row.shop->itemHost), &row) << row.shop->itemHost;
        }
    }
    // Together with the duplicate check above, this pins the table to exactly one row for each of
    // these four ids.
    EXPECT_EQ(seen, (std::set<SiteId>{SiteId::Taobao, SiteId::Tmall, SiteId::TmallGlobal,
                                      SiteId::Alibaba}));
}

TEST(SitesTable, AnAddressBelongsToTheSiteOfItsHost)
{
    struct Case {
        std::string address;
        std::optional<SiteId> site;
    };
    // The accepted addresses show that letter case, user info and port do not matter. Among the
    // refused, nottaobao.com ends in taobao.com but has no dot before it, and the address without
    // a scheme yields no site although its text starts with a known host.
    const Case cases[] = {
        {"https://item.taobao.com/item.htm?id=1", SiteId::Taobao},
        {"http://shop123.taobao.com", SiteId::Taobao},
        {"HTTPS://Detail.TMALL.com/item.htm?id=2", SiteId::Tmall},
        {"https://detail.tmall.hk/hk/item.htm?id=3", SiteId::TmallGlobal},
        {"https://detail.1688.com/offer/4.html", SiteId::Alibaba},
        {"https://user:pw@item.taobao.com:443/item.htm", SiteId::Taobao},
        {"https://taobao.com/", SiteId::Taobao},
        // Only the host counts, and only a whole domain or a subdomain of one.
        {"https://example.com/?from=item.taobao.com", std::nullopt},
        {"https://nottaobao.com/item.htm?id=1", std::nullopt},
        {"https://item.taobao.com.example.com/", std::nullopt},
        {"item.taobao.com/item.htm?id=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Site* found = siteOfAddress(c.address);
        // Has to be an ASSERT: once both sides agree, a non-null found guarantees that c.site
        // holds a value to dereference below.
        ASSERT_EQ(found != nullptr, c.site.has_value());
        if (found) {
            EXPECT_EQ(found->id, *c.site);
        }
    }
}

TEST(SitesTable, CookieDomainsCoverEverySiteAndItsPictureHosts)
{
    const std::vector<std::string_view> domains = cookieDomains();
    for (std::string_view domain :
         {"taobao.com", "tmall.com", "tmall.hk", "1688.com", "alicdn.com"})
        EXPECT_NE(std::find(domains.begin(), domains.end(), domain), domains.end()) << domain;
    // A set drops repeats, so equal sizes mean that no domain is listed twice.
    EXPECT_EQ(std::set<std::string_view>(domains.begin(), domains.end()).size(), domains.size());
    // Every unique-name picture host lies under a cookie domain.
    for (std::string_view host : pictureHosts()) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(std::any_of(domains.begin(), domains.end(),
                                [&](std::string_view domain) { return host.ends_with(domain); }));
    }
}

TEST(SitesTable, AssetMarksNameTheStyleAndScriptHosts)
{
    // These marks begin at the slashes and end with the one after the host, so they match http,
    // https and scheme-less links alike, but only for the whole host name.
    const std::vector<std::string_view> marks = assetMarks();
    for (std::string_view mark : {"//g.alicdn.com/", "//assets.alicdn.com/"})
        EXPECT_NE(std::find(marks.begin(), marks.end(), mark), marks.end()) << mark;
}

TEST(SitesTable, RowsOfPagesAndDataObjectsAreTaggedWithTheirSite)
{
    // The loop below would pass on an empty list, hence this check. The data object rows need
    // none, because their names are compared with a full list.
    ASSERT_FALSE(pageGenerations().empty());
    for (const TaggedPageGeneration& tagged : pageGenerations()) {
        const Site& owner = site(tagged.site);
        EXPECT_TRUE(std::any_of(
            owner.pageGenerations.begin(), owner.pageGenerations.end(),
            [&](const PageGeneration& generation) { return &generation == tagged.generation; }));
    }
    std::vector<std::string_view> names;
    for (const TaggedDataObjectRow& tagged : dataObjectRows()) {
        names.push_back(tagged.row->name);
        const Site& owner = site(tagged.site);
        EXPECT_TRUE(std::any_of(owner.dataObjectRows.begin(), owner.dataObjectRows.end(),
                                [&](const DataObjectRow& row) { return &row == tagged.row; }));
    }
    // A vector comparison also fixes the order and the count: Taobao's row first, then the two of
    // 1688.
    EXPECT_EQ(names,
              (std::vector<std::string_view>{"taobao-pcdetail", "1688-init-data", "1688-context"}));
}

TEST(SitesTable, TitleSuffixesAreGbkInTableOrder)
{
    EXPECT_EQ(titleSuffixes(), (std::vector<GbkText>{gbk("-淘宝网"), gbk("-tmall.com天猫")}));
}

TEST(SitesTable, TheApiKeyIsASettingWithTheWebClientsKeyAsDefault)
{
    const char* before = std::getenv("TAOTU_API_APP_KEY");
    // Copied at once, since the pointer from getenv() may become invalid when the variable is
    // changed below.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ::unsetenv("TAOTU_API_APP_KEY");
    EXPECT_EQ(apiAppKey(), "12574478");
    ::setenv("TAOTU_API_APP_KEY", "", 1);
    // An empty value counts as unset. The calls around this one run in the same process with
    // changed settings, so the key cannot be cached at its first use.
    EXPECT_EQ(apiAppKey(), "12574478");
    ::setenv("TAOTU_API_APP_KEY", "99", 1);
    EXPECT_EQ(apiAppKey(), "99");
    // Reached even after a failed check, because the checks above are EXPECTs; later tests in the
    // process see the variable as it was.
    if (saved)
        ::setenv("TAOTU_API_APP_KEY", saved->c_str(), 1);
    else
        ::unsetenv("TAOTU_API_APP_KEY");
    // The sites the API answers for share one profile.
    for (SiteId id : {SiteId::Taobao, SiteId::Tmall, SiteId::TmallGlobal})
        EXPECT_EQ(site(id).api, &marketplaceApi());
    EXPECT_EQ(site(SiteId::Alibaba).api, nullptr);
}

} // namespace
} // namespace taotu::sites
