#include <gtest/gtest.h>

#include <string>

#include "item/sign_in_page.h"
#include "pages_2020.h"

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

// What an item page of 2020 as a browser saved it carries besides its item, and what the check
// pages of those years are.
TEST(IsSignInPage, AnItemPageIsNeverOneWhateverItsScriptsFramesAndLinksName)
{
    using namespace testing::pages2020;
    struct Case {
        const char* name;
        std::string finalAddress;
        std::string page;
        bool signIn;
    };
    const std::string slider = sliderPage();
    const Case cases[] = {
        {"a Taobao item page of 2020 with the mini-login frame, login hosts and a punish "
         "address in its scripts",
         kTaobaoAddress, taobaoItemPage(), false},
        {"a Tmall item page of 2020, the same", kTmallAddress, tmallItemPage(), false},
        {"the Taobao page with its gallery script gone: its title still says it is an item",
         kTaobaoAddress, taobaoItemPage(false), false},
        {"an item data object with the login form's name in it", kTaobaoAddress,
         "<script>window.__ICE_APP_CONTEXT__={\"loaderData\":{\"home\":{\"data\":{\"res\":{"
         "\"item\":{\"itemId\":\"7\",\"title\":\"t\",\"images\":[\"https://img.alicdn.com/"
         "imgextra/a.jpg\"]}}}}}};</script><script>var f='J_QRCodeLogin';</script>",
         false},
        {"the slider page served at the item's address", kTaobaoAddress, slider, true},
        {"the slider page once the browser went to its own address",
         "https://item.taobao.com/item.htm/_____tmd_____/slide?x5secdata=xy", slider, true},
        {"the punish page at its own address, even naming an item",
         "https://h5api.m.taobao.com/_____tmd_____/punish?x5secdata=1&x5step=1", taobaoItemPage(),
         true},
        {"the login page the mini-login frame loads, at its own address",
         "https://login.taobao.com/member/login.jhtml?style=mini&newMini2=true", loginPage(), true},
        {"the login page served in place of the item", kTmallAddress, loginPage(), true},
        {"an item address that carries a passed check's token, with its item",
         std::string(kTmallAddress) + "&x5secdata=done", tmallItemPage(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSignInPage(c.finalAddress, c.page), c.signIn) << c.name;
}

} // namespace
} // namespace taotu::item
