/*
 * Runs IsSignInPage over a table of final addresses and page texts, each row with the verdict it
 * must give. Either input can be enough for a yes: a login host or punish path in the address, or
 * a login form or punish address in the page. The "no" rows hold near misses, such as a longer
 * host name that starts like the login host.
 */
#include <gtest/gtest.h>

#include <string>

#include "item/sign_in_page.h"

namespace taotu::item
{
namespace
{

TEST(IsSignInPage, LoginHostsLoginFormsAndPunishAddressesButNotTheLoginLinkOfAnItemPage)
{
    // An ordinary item address, so in the rows that use it only the page text can turn the
    // verdict.
    const std::string item = "https://item.taobao.com/item.htm?id=1";
    struct Case {
        const char* name;
        std::string finalAddress;
        std::string page;
        bool signIn;
    };
    const Case cases[] = {
        {"redirected to the login host",
         "https://login.taobao.com/member/login.jhtml?redirectURL=https%3A%2F%2Fitem.taobao.com",
         "", true},
        {"Tmall's login host, any case, a port", "HTTPS://Login.Tmall.com:443/?x=1", "", true},
        {"1688's", "https://login.1688.com/member/signin.htm", "", true},
        {"the QR-code login form", item, "<div id=\"J_QRCodeLogin\" class=\"qrcode-login\"></div>",
         true},
        {"a punish address in the page", item,
         "<script>location.href='https://h5api.m.taobao.com/_____tmd_____/punish?x5secdata=xd1'"
         "</script>",
         true},
        {"redirected to a punish address",
         "https://detail.tmall.com/item.htm/_____tmd_____/punish?x5secdata=abc", "", true},
        {"an item page with its top bar's login link", item,
         "<a href=\"//login.taobao.com/member/login.jhtml\">亲，请登录</a><img src=\"a.jpg\">",
         false},
        {"a host that only looks like the login host", "https://login.taobao.com.example/", "",
         false},
        {"the login host in the query only",
         "https://item.taobao.com/item.htm?from=login.taobao.com", "", false},
        {"nothing arrived", "", "", false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(IsSignInPage(c.finalAddress, c.page), c.signIn) << c.name;
}

} // namespace
} // namespace taotu::item
