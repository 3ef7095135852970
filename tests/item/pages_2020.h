#pragma once

#include <string>
#include <vector>

// Item pages of 2020 as a browser saved them, made for the tests from what such pages are known to
// hold: besides the item (gallery, sale properties, description address, title), the site's
// mini-login dialog that the browser had put into the page as a frame, the login hosts inside the
// site's scripts and the top bar's links, and the punish address one of the page's own background
// requests answered with, kept by a script. And the check pages of those years. UTF-8 text; the
// live pages were GBK.

namespace taotu::testing::pages2020
{

inline constexpr const char* kTaobaoAddress = "https://item.taobao.com/item.htm?id=612345678901";
inline constexpr const char* kTmallAddress = "https://detail.tmall.com/item.htm?id=623456789012";
inline constexpr const char* kTaobaoDescription =
    "https://desc.alicdn.com/i1/610/120/612345678901/"
    "TB1Ok2020desc.desc%7Cvar%5Edesc%3Bsign%5Eabc%3Blang%5Egbk%3Bt%5E1590000000";
inline constexpr const char* kTmallDescription =
    "https://dsc.taobaocdn.com/i2/620/450/623456789012/"
    "TB1Tm2020desc.desc%7Cvar%5Edesc%3Bsign%5Edef%3Blang%5Egbk%3Bt%5E1590000001";

// What the browser and the site's scripts add to an item page: none of it is the item.
inline std::string loginStrings(const std::string& loginHost)
{
    return "<script>window.g_login_config={loginUrl:'https://" + loginHost +
           "/member/login.jhtml',miniLogin:'//" + loginHost +
           "/member/login.jhtml?style=mini'};var checkLogin=function(){return "
           "document.cookie.indexOf('_nk_')>-1||location.href.indexOf('login.tmall.com')>-1;};"
           "</script>\n"
           "<div class=\"site-nav\"><a href=\"//" +
           loginHost +
           "/member/login.jhtml?f=top&amp;redirectURL=x\">亲，请登录</a>"
           "<a href=\"//login.taobao.com/member/logout.jhtml?f=top&amp;out=true\">退出</a></div>\n"
           "<div class=\"mini-login-dialog\" style=\"display:none\"><iframe "
           "src=\"https://login.taobao.com/member/login.jhtml?style=mini&amp;newMini2=true&amp;"
           "from=taobao&amp;full_redirect=false&amp;redirectURL=https%3A%2F%2Fitem.taobao.com\" "
           "width=\"350\" height=\"330\" frameborder=\"0\" scrolling=\"no\"></iframe></div>\n"
           "<script>window.__mtop_cache__={\"api\":\"mtop.taobao.detail.getdynamic\",\"ret\":["
           "\"RGV587_ERROR::SM\"],\"data\":{\"url\":\"https://h5api.m.taobao.com/h5/"
           "mtop.taobao.detail.getdynamic/1.0/_____tmd_____/punish?x5secdata=xd5a7c1e9&x5step=1\""
           "}};</script>\n";
}

inline std::string taobaoPicture(const std::string& name, const std::string& size = "")
{
    return "//gd2.alicdn.com/imgextra/i2/2206123456/O1CN01" + name + "_!!2206123456.jpg" + size;
}

// The gallery pictures and sale-property pictures of the Taobao page, full size, as https.
inline std::vector<std::string> taobaoExpected()
{
    std::vector<std::string> out;
    for (const char* name : {"Aa11", "Bb22", "Cc33", "Dd44", "Ee55", "Ff66"})
        out.push_back("https:" + taobaoPicture(name));
    return out;
}

inline std::string taobaoItemPage(bool gallery = true)
{
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\">\n"
        "<title>2020夏季新款碎花连衣裙女-淘宝网</title>\n"
        "<link rel=\"canonical\" href=\"//item.taobao.com/item.htm?id=612345678901\">\n"
        "<script>var g_config={itemId:'612345678901',sellerId:'2206123456',\n"
        "descUrl:location.protocol==='http:'?'//dsc.taobaocdn.com/i1/610/120/612345678901/"
        "TB1Ok2020desc.desc%7Cvar%5Edesc%3Bsign%5Eabc%3Blang%5Egbk%3Bt%5E1590000000':'//"
        "desc.alicdn.com/i1/610/120/612345678901/"
        "TB1Ok2020desc.desc%7Cvar%5Edesc%3Bsign%5Eabc%3Blang%5Egbk%3Bt%5E1590000000'};\n";
    if (gallery) {
        page += "g_config.idata={item:{id:'612345678901',auctionImages:[";
        for (const char* name : {"Aa11", "Bb22", "Cc33", "Dd44"})
            page += "\"" + taobaoPicture(name) + "\",";
        page += "]}};\n";
    }
    page += "</script>\n"
            "<script src=\"//g.alicdn.com/kissy/k/1.4.16/seed-min.js\"></script>\n"
            "</head><body>\n" +
            loginStrings("login.taobao.com") +
            "<div class=\"shop-header\"><img src=\"//img.alicdn.com/imgextra/i1/2206123456/"
            "O1CN01Banner_!!2206123456.jpg\"></div>\n";
    if (gallery) {
        page += "<div class=\"tb-gallery\"><div class=\"tb-booth tb-pic tb-main-pic\"><a "
                "href=\"#\"><img id=\"J_ImgBooth\" src=\"" +
                taobaoPicture("Aa11", "_400x400.jpg") +
                "\" data-size=\"400x400\"></a></div>\n"
                "<ul id=\"J_UlThumb\" class=\"tb-thumb tb-clearfix\">\n";
        for (const char* name : {"Aa11", "Bb22", "Cc33", "Dd44"})
            page += "<li><div class=\"tb-pic tb-s50\"><a href=\"#\"><img data-src=\"" +
                    taobaoPicture(name, "_50x50.jpg_.webp") + "\"></a></div></li>\n";
        page += "</ul></div>\n"
                "<dl class=\"J_Prop tb-prop tb-clear J_Prop_Color\"><dt>颜色分类</dt><dd>\n"
                "<ul data-property=\"颜色分类\" class=\"J_TSaleProp tb-img tb-clearfix\">\n";
        for (const char* name : {"Ee55", "Ff66"})
            page += "<li data-value=\"1627207:28320\"><a href=\"javascript:;\" "
                    "style=\"background:url(" +
                    taobaoPicture(name, "_30x30.jpg") +
                    ") center no-repeat;\"><span>花色</span></a></li>\n";
        page += "</ul></dd></dl>\n";
    }
    page += "<div class=\"tb-recommend\"><img src=\"//img.alicdn.com/bao/uploaded/i3/"
            "O1CN01Other_!!0-item_pic.jpg_160x160.jpg\"></div>\n"
            "</body></html>\n";
    return page;
}

inline std::string tmallPicture(const std::string& name, const std::string& size = "")
{
    return "//img.alicdn.com/imgextra/i3/3012345678/O1CN01" + name + "_!!3012345678.jpg" + size;
}

inline std::vector<std::string> tmallExpected()
{
    std::vector<std::string> out;
    for (const char* name : {"Tm1a", "Tm2b", "Tm3c", "Tm4d", "Tm5e", "Tm6f", "Tm7g"})
        out.push_back("https:" + tmallPicture(name));
    return out;
}

inline std::string tmallItemPage()
{
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\">\n"
        "<title>旗舰店 2020新款运动鞋男透气跑步鞋-tmall.com天猫</title>\n"
        "</head><body>\n" +
        loginStrings("login.tmall.com") +
        "<div id=\"J_DetailMeta\" class=\"tm-detail-meta tm-clear\"><div class=\"tb-gallery\">"
        "<div class=\"tb-booth\"><a href=\"#\"><img id=\"J_ImgBooth\" src=\"" +
        tmallPicture("Tm1a", "_430x430q90.jpg") +
        "\"></a></div>\n<ul id=\"J_UlThumb\" class=\"tb-thumb tm-clear\">\n";
    for (const char* name : {"Tm1a", "Tm2b", "Tm3c", "Tm4d", "Tm5e"})
        page += "<li><a href=\"#\"><img src=\"" + tmallPicture(name, "_60x60q90.jpg") +
                "\"></a></li>\n";
    page += "</ul></div>\n<ul data-property=\"颜色分类\" class=\"tm-clear J_TSaleProp tb-img\">\n";
    for (const char* name : {"Tm6f", "Tm7g"})
        page += "<li data-value=\"1627207:3232483\"><a href=\"#\" style=\"background:url(" +
                tmallPicture(name, "_40x40q90.jpg") +
                ") center no-repeat;\"><span>黑</span></a>"
                "</li>\n";
    page += "</ul></div>\n"
            "<script>TShop.Setup({\"api\":{\"descUrl\":\"//dsc.taobaocdn.com/i2/620/450/"
            "623456789012/TB1Tm2020desc.desc%7Cvar%5Edesc%3Bsign%5Edef%3Blang%5Egbk%3Bt%"
            "5E1590000001\"},\"itemDO\":{\"itemId\":\"623456789012\"}});</script>\n"
            "<div id=\"J_TjWaterfall\"><img src=\"//img.alicdn.com/bao/uploaded/i1/"
            "O1CN01Else_!!0-item_pic.jpg_180x180.jpg\"></div>\n"
            "</body></html>\n";
    return page;
}

// A description of each, with two pictures.
inline std::string description(const std::string& seller, const std::string& a,
                               const std::string& b)
{
    return "var desc='<p><img src=\"https://img.alicdn.com/imgextra/i4/" + seller + "/" + a +
           ".jpg\"><img src=\"https://img.alicdn.com/imgextra/i4/" + seller + "/" + b +
           ".jpg\"></p>';";
}

// The slider that stops a visitor who asks for too much: no item, the slider's box and the
// punish address it reports to.
inline std::string sliderPage()
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>验证码拦截</title>"
           "<script>window._config_={\"action\":\"captcha\",\"HOST\":\"item.taobao.com\","
           "\"PATH\":\"/item.htm/_____tmd_____/punish\",\"NCTOKENSTR\":\"a1b2\"};</script>"
           "<script src=\"//g.alicdn.com/sd/nch5/index.js?t=2020\"></script></head><body>"
           "<div id=\"nocaptcha\" class=\"nc-container\"></div>"
           "<img src=\"//img.alicdn.com/tfs/TB1slider-bg.png\"></body></html>";
}

// The login page: the QR-code login form, a banner of its own.
inline std::string loginPage()
{
    return "<!DOCTYPE html><html><head><title>淘宝网 - 淘！我喜欢</title></head><body>"
           "<div id=\"J_QRCodeLogin\" class=\"qrcode-login\"></div>"
           "<img src=\"https://img.alicdn.com/imgextra/i1/O1CN01LoginBanner.jpg\"></body></html>";
}

} // namespace taotu::testing::pages2020
