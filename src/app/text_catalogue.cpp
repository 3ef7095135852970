#include "app/text_catalogue.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/encoding.h"

namespace taotu::app
{

namespace
{

GbkText toGbk(const char* utf8)
{
    auto converted = runtime::Utf8ToGbk(utf8);
    if (!converted) {
        // A catalogue text that GBK cannot hold is a mistake in this file, found by any test run.
        std::fprintf(stderr, "text catalogue: not representable in GBK: %s\n", utf8);
        std::abort();
    }
    return *converted;
}

TextCatalogue build()
{
    TextCatalogue t;
    t.urlListPlaceholder = toGbk("复制淘宝、天猫、阿里的商品连接地址粘贴到此文本框里，每行一个。");
    t.welcomeStatus = toGbk("欢迎使用《岚舟淘宝图片搬家工具》，快速打造您的网络商城！");
    t.counterIdle = toGbk("粘贴地址，点击“立即下载”");
    t.downloadCaption = toGbk("立即下载");
    t.downloadingCaption = toGbk("正在下载中……");
    t.messageCaption = toGbk("信息：");

    t.windowTitle = toGbk("《岚舟淘宝图片搬家工具》 淘宝、天猫、1688阿里图片批量下载器 "
                          "（包含CSS图片分析并下载）店铺宝贝复制 V8.0");
    t.programName = toGbk("岚舟淘宝图片搬家工具");
    t.urlListLabel = toGbk("淘宝地址：");
    t.saveFolderLabel = toGbk("保存位置：");
    t.styleSheetLabel = toGbk("CSS地址：");
    t.logLabel = toGbk("图片文件：");
    t.storeCaption = toGbk("整店宝贝下载");
    t.browseCaption = toGbk("浏览");
    t.openFolderCaption = toGbk("打开文件夹");
    // Each tip is indented by two full-width spaces and set off by an empty line.
    t.tipsText = toGbk(
        "您知道吗？\r\n\r\n"
        "　　1、可以复制淘宝、天猫、阿里的商品描述地址，或图片地址，或淘宝加密的图片地址。\r\n\r\n"
        "　　2、导出的CSV数据包，需要用淘宝助理导入然后上传到自已的店铺中，部分属性上传时需手动修改"
        "。\r\n\r\n"
        "　　3、可以将含有每行一个网址的TXT文档直接拖进来。\r\n\r\n"
        "　　4、可以把包含淘宝助理导出的外部链接的CSV数据包直接拖进来下载图片到本地。");
    const char* optionCaptions[] = {"下载主图",     "下载细节图",   "下载其他图",
                                    "智能分类保存", "显示宝贝标题", "导出CSV数据包",
                                    "独立包",       "复合包",       "自动删除超链接"};
    for (int i = 0; i < 9; ++i)
        t.optionCaptions[i] = toGbk(optionCaptions[i]);
    t.menuTitle = toGbk("右键菜单");
    t.menuWebSite = toGbk("打开官方网站");
    t.menuNewVersion = toGbk("下载新版本");
    t.menuHelp = toGbk("使用帮助");
    t.menuQuit = toGbk("关闭程序");
    t.pickFolderTitle = toGbk("选择要下载的位置");
    t.secondCopy = toGbk("请不要重复打开《岚舟淘宝图片搬家工具》！");
    t.secondCopyCaption = toGbk("岚舟提醒您：");
    t.newVersion = toGbk("请下载最新版本");

    t.noPictureOption = toGbk("您还未选择要下载的是主图或细节图或其他图片呢！？");
    t.noLinks = toGbk("宝贝链接还未输入！");
    t.saveFolderUnusable = toGbk("保存位置无法创建文件夹，请重新选择保存位置！");

    t.statusOpen = toGbk("（");
    t.creatingFolder = toGbk("）正在创建文件夹名为：");
    t.folderCreatedOpen = toGbk("）文件夹：《");
    t.folderCreatedClose = toGbk("》已创建成功！");
    t.pleaseWait = toGbk("）正在下载，请稍等……");
    t.allDone = toGbk("）全部下载完毕！");
    t.analysing = toGbk("）正在分析并下载中，请稍等……");
    t.mainPictures = toGbk("）正在下载主图与属性图……");
    t.description = toGbk("）正在下载宝贝描述中……");

    t.counterOpen = toGbk("新下载：");
    t.counterClose = toGbk("个文件");

    t.fetchFailedLine = toGbk("下载失败：");
    t.savedPageUnreadable = toGbk("无法读取保存的页面：");
    t.fetchFailedSuffix = toGbk("（下载失败）");
    t.dataObjectUnusable = toGbk("页面数据无法读取，改从页面收集图片：");
    t.descriptionUnreadable = toGbk("宝贝描述无法读取：");
    t.savedJsonNotItem = toGbk("不是宝贝数据：");
    t.savedDescriptionUsed = toGbk("宝贝描述，已用于上一行的宝贝：");

    t.batchNameMiddle = toGbk("共淘图");
    t.batchNameEnd = toGbk("个地址");

    t.itemFolderSuffix = toGbk("_岚舟淘图");
    t.recordFileName = toGbk("淘图记录.txt");
    t.mainPictureFolder = toGbk("主图及属性图");
    t.descriptionFolder = toGbk("宝贝描述");
    t.descriptionPage = toGbk("详情.html");
    t.otherPictureFolder = toGbk("其他图片");

    t.taobaoTitleSuffix = toGbk("-淘宝网");
    t.tmallTitleWord = toGbk("天猫");
    t.bookTitleOpen = toGbk("《");
    t.bookTitleClose = toGbk("》");

    t.summaryBatchFolder = toGbk("批次文件夹：");
    t.summaryWritten = toGbk("新下载文件：");
    t.summaryFailed = toGbk("下载失败：");
    return t;
}

} // namespace

const TextCatalogue& texts()
{
    static const TextCatalogue catalogue = build();
    return catalogue;
}

} // namespace taotu::app
