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

    t.reasonOpen = toGbk("（");
    t.reasonClose = toGbk("）");
    t.fetchFailedOpen = toGbk("（下载失败：");
    t.writeFailedLine = toGbk("写入失败：");
    t.folderFailedLine = toGbk("无法创建文件夹：");
    t.lineNotHandled = toGbk("未处理（暂不支持此类地址）：");
    t.lineFault = toGbk("出错：");
    t.stoppedNoSpace = toGbk("磁盘空间已满，批次停止下载。");
    t.stoppedInterrupted = toGbk("已中断，批次停止下载。");
    t.stoppedStatus = toGbk("）批次已停止！");
    t.summaryWriteFailed = toGbk("写入失败：");
    t.summaryLinesFailed = toGbk("未完成的行：");
    t.reasonHttp = toGbk("HTTP ");
    t.reasonResolve = toGbk("找不到主机");
    t.reasonRefused = toGbk("连接被拒绝");
    t.reasonConnectTimeout = toGbk("连接超时，限时");
    t.reasonStallTimeout = toGbk("传输停滞超时，限时");
    t.reasonDeadline = toGbk("超过传输总时限");
    t.reasonSeconds = toGbk("秒");
    t.reasonTls = toGbk("TLS 错误：");
    t.reasonTooLarge = toGbk("超过大小上限");
    t.reasonEmptyBody = toGbk("内容为空");
    t.reasonCancelled = toGbk("已中断");
    t.causeNoSpace = toGbk("磁盘空间不足");
    t.causeNameTooLong = toGbk("文件名太长");
    t.causeInvalidName = toGbk("文件名在此文件系统中无效");
    t.causeNoPermission = toGbk("没有写入权限");
    t.causeNoFolder = toGbk("文件夹不存在");
    t.causeReadOnly = toGbk("只读文件系统");
    return t;
}

} // namespace

const TextCatalogue& texts()
{
    static const TextCatalogue catalogue = build();
    return catalogue;
}

} // namespace taotu::app
