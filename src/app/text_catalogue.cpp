#include "app/text_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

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
    t.marketplacesLine = toGbk("淘宝 · 天猫 · 1688");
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
    const char* optionCaptions[] = {
        "下载主图", "下载细节图", "下载其他图",     "智能分类保存", "显示宝贝标题", "导出CSV数据包",
        "独立包",   "复合包",     "自动删除超链接", "全部图片",     "下载主图视频"};
    static_assert(std::size(optionCaptions) == std::size(t.optionCaptions));
    for (std::size_t i = 0; i < std::size(optionCaptions); ++i)
        t.optionCaptions[i] = toGbk(optionCaptions[i]);
    t.allPicturesTip = toGbk("把页面里的每个图片地址都当作主图下载，网站图标和重复的图片也不例外");
    t.menuTitle = toGbk("右键菜单");
    t.menuWebSite = toGbk("打开官方网站");
    t.menuNewVersion = toGbk("下载新版本");
    t.menuHelp = toGbk("使用帮助");
    t.menuQuit = toGbk("关闭程序");
    t.menuStop = toGbk("停止下载");
    t.closeDuringBatch = toGbk("正在下载中，关闭程序将停止下载（已下载的文件和报告会保留）。\r\n"
                               "确定要关闭吗？");
    t.cannotOpen = toGbk("无法打开：");
    t.menuSignIn = toGbk("登录设置…");
    t.signInTitle = toGbk("登录设置");
    t.signInState = toGbk("登录状态");
    t.signInNone = toGbk("不登录");
    t.signInBrowser = toGbk("使用浏览器的 cookies：");
    t.signInFile = toGbk("使用 cookies 文件：");
    t.signInNoBrowser = toGbk("（本机没有找到浏览器）");
    t.signInUserAgent = toGbk("浏览器标识（User-Agent）：");
    t.signInApi = toGbk("通过淘宝接口读取宝贝（需要登录）");
    t.signInApiPause = toGbk("每个宝贝间隔（秒）：");
    t.signInPace = toGbk("商品页间隔：");
    t.paceTo = toGbk("～");
    t.paceSeconds = toGbk(" 秒");
    t.paceOff = toGbk("不等待");
    t.signedInAs = toGbk("已登录：");
    t.notSignedIn = toGbk("未登录");
    t.signInFailed = toGbk("无法读取 cookies：");
    t.checkCaption = toGbk("需要验证");
    t.checkOpen = toGbk("在浏览器中打开");
    t.checkContinue = toGbk("继续");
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
    t.mainVideo = toGbk("）正在下载主图视频……");

    t.counterOpen = toGbk("新下载：");
    t.counterClose = toGbk("个文件");

    t.fetchFailedLine = toGbk("下载失败：");
    t.savedPageUnreadable = toGbk("无法读取保存的页面：");
    t.fetchFailedSuffix = toGbk("（下载失败）");
    t.alreadyThereLine = toGbk("已存在，跳过：");
    t.fromItemOpen = toGbk("（来自 ");
    t.fromItemClose = toGbk("）");
    t.dataObjectUnusable = toGbk("页面数据无法读取，改从页面收集图片：");
    t.descriptionUnreadable = toGbk("宝贝描述无法读取：");
    t.savedJsonNotItem = toGbk("不是宝贝数据：");
    t.parseEmpty = toGbk("文件为空或无法读取");
    t.parseNoObject = toGbk("其中没有数据对象");
    t.parseNotClosed = toGbk("数据对象没有结尾");
    t.parseNotJson = toGbk("数据对象格式有误，无法解析");
    t.parseNoPictures = toGbk("数据对象中没有宝贝图片");
    t.parseAnswerFailed = toGbk("接口答复为失败");
    t.parseNoDescription = toGbk("答复中没有宝贝描述");
    t.savedDescriptionUsed = toGbk("宝贝描述，已用于上一行的宝贝：");
    t.apiAnswerFailed = toGbk("接口未给出宝贝数据：");
    t.apiCheckLine = toGbk("淘宝接口要求验证：");
    t.signInLine = toGbk("需要登录：");
    t.videoLine = toGbk("主图视频：");
    t.videoThere = toGbk("已存在，跳过");
    t.videoFailedLine = toGbk("主图视频下载失败：");

    t.batchNameMiddle = toGbk("共淘图");
    t.batchNameEnd = toGbk("个地址");

    t.itemFolderSuffix = toGbk("_岚舟淘图");
    t.recordFileName = toGbk("淘图记录.txt");
    t.mainPictureFolder = toGbk("主图及属性图");
    t.shelfFolder = toGbk("上架图片");
    t.reportFilesFolder = toGbk("淘图报告文件");
    t.pictureUnreadableLine = toGbk("无法处理图片：");
    t.pictureNotDecoded = toGbk("图片数据已损坏、不完整或格式不受支持");
    t.shelfNone = toGbk("上架图片：不生成");
    t.shelfTaobao = toGbk("上架图片：淘宝 800×800");
    t.shelfShopify = toGbk("上架图片：Shopify 2048×2048");
    t.shelfJpeg = toGbk("上架图片：转为 JPG");
    t.descriptionFolder = toGbk("宝贝描述");
    t.descriptionPage = toGbk("详情.html");
    t.otherPictureFolder = toGbk("其他图片");
    t.videoFileName = toGbk("主图视频.mp4");

    t.exportingPackage = toGbk("）正在导出CSV数据包中……");
    t.removingPackageLinks = toGbk("）正在删除CSV数据包中的超链接，很快就可以完成了。");
    t.analysingPackagePictures = toGbk("）正在分析CSV数据包的主图及属性图中……");
    t.combinedPackageName = toGbk("岚舟淘图CSV复合数据包");
    t.separatePackageName = toGbk("岚舟淘图CSV独立数据包");
    // The seller tool's import header, names exactly as it spells them ("is_lighting_consigment"
    // and "foodparame" included); no line end after the last name.
    t.packageHeader = toGbk(
        "version 1.00\r\n"
        "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,auction_"
        "increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_"
        "warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,has_"
        "discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
        "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,user_"
        "name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,buyareatype,global_"
        "stock_type,global_stock_country,sub_stock_type,item_size,item_weight,sell_promise,custom_"
        "design_flag,wireless_desc,barcode,sku_barcode,newprepay,subtitle\r\n"
        "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
        "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
        "会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
        "用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,用户名称,宝贝状态,"
        "闪电发货,新品,食品专项,尺码库,采购地,库存类型,国家地区,库存计数,物流体积,物流重量,"
        "退换货承诺,定制工具,无线详情,商品条形码,sku 条形码,7天退货,宝贝卖点");
    t.brandMarker = toGbk("品牌:");
    t.modelMarker = toGbk("型号:");
    t.modelPairName = toGbk(";型号;");
    t.packageNote = toGbk("CSV数据包：");
    t.noteNoSellerNick = toGbk("数据对象中没有卖家昵称");
    t.noteNoTitle = toGbk("数据对象中没有标题");
    t.noteTitleCutBefore = toGbk("标题超过 ");
    t.noteTitleCutAfter = toGbk(" 字节，已截断：");
    t.noteNoLocation = toGbk("数据对象中没有所在地");
    t.noteNoPrice = toGbk("数据对象中没有价格（按 0 填写）");
    t.noteNoStock = toGbk("数据对象中没有库存（按 1000 填写）");
    t.noteValueWithoutIds = toGbk("销售属性值缺少编号，已略去");
    t.noteNoGallery = toGbk("数据对象中没有主图");
    t.noteVariantIncomplete = toGbk("规格缺少编号、属性组合或价格，未列入SKU表");
    t.noteVariantNoPriceOrStock = toGbk("规格缺少价格或库存，未列入SKU表");
    t.noteDescriptionNotFetched = toGbk("没有取到宝贝详情，记录中链接到详情地址");
    t.noteNoDescription = toGbk("数据对象中没有宝贝详情");
    t.noteObjectUnparsable = toGbk("数据对象无法解析");
    t.noteAtByteBefore = toGbk("（第 ");
    t.noteAtByteAfter = toGbk(" 字节）");
    t.exportChoiceCaption = toGbk("导出格式");
    t.itemRecordName = toGbk("宝贝数据.json");
    t.shopifyFileName = toGbk("shopify_products.csv");
    t.wooCommerceFileName = toGbk("woocommerce_products.csv");
    t.exportNote = toGbk("导出：");
    t.exportNoTitle = toGbk("来源中没有标题");
    t.exportNoItemId = toGbk("来源中没有宝贝编号");
    t.exportNoPrice = toGbk("来源中没有价格");
    t.exportNoStock = toGbk("来源中没有库存");
    t.exportNoGallery = toGbk("来源中没有主图");
    t.exportNoDescription = toGbk("来源中没有宝贝详情");
    t.exportNoSeller = toGbk("来源中没有卖家");
    t.exportNoLocation = toGbk("来源中没有所在地");
    t.exportShopOptions = toGbk("店铺只收三个销售属性，CSV中略去：");
    t.exportNameSeparator = toGbk("、");
    t.exportingItem = toGbk("）正在导出宝贝数据……");
    t.packageJournalSuffix = toGbk(".journal");
    t.brandName = toGbk("品牌");
    t.modelName = toGbk("型号");

    t.sellerPackageFolderSuffix = toGbk("CSV文件淘图");
    t.sellerDescriptionFolder = toGbk("宝贝详情");
    t.sellerMainPictureFolder = toGbk("宝贝主图及属性图");
    t.sellerPackageMissing = toGbk("找不到CSV数据包：");
    t.sellerPackageUnreadable = toGbk("CSV数据包是空文件或无法读取：");
    t.sellerPackageOwnForm = toGbk("这是本程序导出的GBK数据包，其中的图片已在包内：");
    t.sellerPackageNotUtf16 = toGbk("CSV数据包不是卖家工具导出的UTF-16文本：");
    t.sellerPackageReplacedChars = toGbk("CSV数据包中有GBK无法表示的字符，已换成“?”后查找图片：");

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
    t.stoppedForCheck = toGbk("淘宝要求验证，批次停止下载：请在浏览器中打开该宝贝，通过验证后"
                              "重新导出 cookies 文件再试。");
    t.stoppedForSignIn = toGbk("需要登录，批次停止下载：请在浏览器中打开该宝贝，登录或通过验证后"
                               "再继续。");
    t.stoppedStatus = toGbk("）批次已停止！");
    t.summaryWriteFailed = toGbk("写入失败：");
    t.summaryLinesFailed = toGbk("未完成的行：");
    t.summaryReport = toGbk("报告：");
    t.reportCaption = toGbk("查看报告");
    t.reasonHttp = toGbk("HTTP ");
    t.reasonResolve = toGbk("找不到主机");
    t.reasonRefused = toGbk("连接被拒绝");
    t.reasonConnectTimeout = toGbk("连接超时，限时");
    t.reasonStallTimeout = toGbk("传输停滞超时，限时");
    t.reasonDeadline = toGbk("超过传输总时限");
    t.reasonSeconds = toGbk("秒");
    t.reasonTls = toGbk("TLS 错误：安全连接或证书校验失败");
    t.reasonBadAddress = toGbk("地址无效");
    t.reasonReset = toGbk("连接中断");
    t.reasonOther = toGbk("传输出错");
    t.reasonTooLarge = toGbk("超过大小上限");
    t.reasonEmptyBody = toGbk("内容为空");
    t.reasonNotPicture = toGbk("不是图片");
    t.apiSentToCheckOpen = toGbk("被转到 ");
    t.apiSentToCheckClose = toGbk(" 进行验证");
    t.apiNoAnswer = toGbk("答复不是接口数据");
    t.apiNoRet = toGbk("答复中没有 ret");
    t.faultNoThread = toGbk("无法启动工作线程");
    t.faultNoMemory = toGbk("内存不足");
    t.faultUnknown = toGbk("未知的错误");
    t.savedAsFormatLine = toGbk("图片格式与扩展名不符（");
    t.savedAsFormatName = toGbk("），保存为 ");
    t.reasonCancelled = toGbk("已中断");
    t.reasonTriesOpen = toGbk("，共试");
    t.reasonTriesClose = toGbk("次");
    t.causeNoSpace = toGbk("磁盘空间不足");
    t.causeNameTooLong = toGbk("文件名太长");
    t.causeInvalidName = toGbk("文件名在此文件系统中无效");
    t.causeNoPermission = toGbk("没有写入权限");
    t.causeNoFolder = toGbk("文件夹不存在");
    t.causeReadOnly = toGbk("只读文件系统");
    t.causeIsFolder = toGbk("同名的文件夹已存在");
    t.causeExists = toGbk("同名的文件已存在");
    t.causeTooManyFiles = toGbk("打开的文件太多");
    t.causeDiskError = toGbk("磁盘读写出错");
    t.causeInUse = toGbk("文件正被其他程序使用");
    t.causeSystemError = toGbk("系统错误 ");
    t.summarySkipped = toGbk("已存在，跳过：");

    t.archiveSkipLine = toGbk("已在下载存档中，跳过：");
    t.summaryArchived = toGbk("下载存档中已有，跳过的宝贝：");
    t.archiveUnusable = toGbk("无法使用下载存档：");
    t.archiveBoxCaption = toGbk("跳过已下载的宝贝");
    t.archiveBoxTip =
        toGbk("每个图片全部下载成功的宝贝都记入下载存档，以后的批次不再下载它们。存档文件：");

    t.cookiesFileUnreadable = toGbk("无法读取 cookies 文件：");
    t.cookiesFileNotCookies = toGbk("不是 Netscape 格式的 cookies 文件：");
    t.cookiesFileLine = toGbk("，第");
    t.cookiesFileLineClose = toGbk("行");
    t.cookiesFileNone = toGbk("请选择 cookies 文件");
    t.browserStoreUnreadable = toGbk("无法读取浏览器的 cookies：");
    t.keyringRefused =
        toGbk("桌面密钥环没有给出浏览器的密码，请解锁密钥环（或重新登录桌面）后再试");
    t.cookiesFileDialogTitle = toGbk("选择 cookies 文件");
    t.cookiesFileFilter = toGbk("cookies 文件 (*.txt);;所有文件 (*)");
    t.signInRefusedCaption = toGbk("登录设置");

    t.storeButtonCaption = toGbk("整店宝贝下载");
    t.storeWindowTitle = toGbk("批量获取宝贝链接");
    t.storeAddressCaption = toGbk("淘宝、天猫、阿里店铺地址：");
    t.storeFetchCaption = toGbk("获取");
    t.storeLinksCaption = toGbk("整店宝贝链接：");
    t.storeClearCaption = toGbk("清空");
    t.storeConfirmCaption = toGbk("确定");
    t.storeExample = toGbk("店铺地址输入示例：\r\n"
                           "天猫店铺：http://xyz.tmall.com\r\n"
                           "淘宝店铺：http://shop123.taobao.com\r\n"
                           "1688店铺：http://abc.1688.com");

    t.storeNoAddress = toGbk("店铺地址不能不输入的！");
    t.storeWrongAddress = toGbk("请输入正确的店铺地址？！\r\n\r\n");
    t.storeTimeout = toGbk("网络超时，请重试！");
    t.storeNoLinks = toGbk("您还未获取一个链接呢！");

    t.storeCountOpen = toGbk("共获得 ");
    t.storeCountClose = toGbk(" 个宝贝链接！");
    return t;
}

} // namespace

const TextCatalogue& texts()
{
    static const TextCatalogue catalogue = build();
    return catalogue;
}

std::string_view HelpPageText()
{
    static constexpr std::string_view kHelpPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>岚舟淘宝图片搬家工具 使用帮助</title>
<style>
body { font-family: "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif; max-width: 52em;
       margin: 2em auto; padding: 0 1em; line-height: 1.6; color: #222; }
h1 { font-size: 1.5em; border-bottom: 2px solid #4a7ab5; padding-bottom: .3em; }
h2 { font-size: 1.2em; margin-top: 1.6em; color: #2f5d92; }
code, pre { background: #ececec; padding: .1em .3em; }
pre { padding: .6em; overflow-x: auto; }
table { border-collapse: collapse; }
td, th { border: 1px solid #bbb; padding: .3em .6em; text-align: left; vertical-align: top; }
</style>
</head>
<body>
<h1>岚舟淘宝图片搬家工具 使用帮助</h1>

<h2>一、怎样使用</h2>
<ol>
<li>把淘宝、天猫或 1688 阿里的商品地址复制到“淘宝地址”框里，每行一个。也可以把每行一个网址的 TXT 文档拖进框里（会替换框里的内容），或把淘宝助理导出的 CSV 数据包拖进来（其路径加为新的一行）。</li>
<li>在“保存位置”点“浏览”选择保存的文件夹；点“打开文件夹”可在文件管理器中打开它。</li>
<li>勾选要下载的内容，点“立即下载”。状态栏显示正在处理第几行，“新下载”显示当前地址新保存的文件数，“图片文件”框列出每个下载的地址。全部完成后状态栏显示“全部下载完毕！”。</li>
</ol>
<p>每一行按其结尾处理：以 <code>.jpg</code>、<code>.gif</code>、<code>.png</code> 或 <code>_.webp</code> 结尾的是图片地址，直接保存；以 <code>.csv</code> 结尾的是淘宝助理数据包的路径，下载包里链接的全部图片；其他的行都当作商品页面地址。</p>
<p>双击地址框清空它；双击“图片文件”框清空记录。关闭窗口会在当前这次下载结束前停止批次，已经保存的文件保留，未完成的文件不会留下。</p>

<h2>二、选项</h2>
<table>
<tr><th>选项</th><th>作用</th></tr>
<tr><td>下载主图</td><td>保存商品的主图和属性图（颜色、款式等小图的大图）。</td></tr>
<tr><td>下载细节图</td><td>保存宝贝描述里的图片，并写一份本地描述页“详情.html”。取消它会同时取消“导出CSV数据包”和“自动删除超链接”。</td></tr>
<tr><td>下载其他图</td><td>保存页面样式表（CSS）里用到的图片。</td></tr>
<tr><td>智能分类保存</td><td>每个商品一个文件夹，图片按类别分放。取消后全部图片直接放在批次文件夹里，并取消“导出CSV数据包”和“显示宝贝标题”。</td></tr>
<tr><td>显示宝贝标题</td><td>商品文件夹名后加上宝贝标题；勾选它会同时勾选“智能分类保存”。</td></tr>
<tr><td>导出CSV数据包</td><td>生成淘宝助理可导入的数据包；勾选它会同时勾选“下载细节图”。</td></tr>
<tr><td>独立包 / 复合包</td><td>每个商品一个数据包，或一次下载的全部商品合成一个数据包。</td></tr>
<tr><td>自动删除超链接</td><td>导出的宝贝描述中去掉超链接。</td></tr>
<tr><td>全部图片</td><td>把页面里的每个图片地址都当作主图下载，网站图标和重复的图片也不例外；不勾选时只保存商品自己的图片，每张一次。</td></tr>
<tr><td>下载主图视频</td><td>商品有主图视频时保存为“主图视频.mp4”，放在商品文件夹里（取消“智能分类保存”时以视频地址的文件名放在批次文件夹里）。</td></tr>
</table>

<h2>三、保存的文件夹</h2>
<p>每次点“立即下载”，在保存位置下新建一个批次文件夹，名字由当前时间和地址行数组成，例如 <code>2014102414505共淘图3个地址</code>。勾选“智能分类保存”时，每个商品在其中有自己的文件夹：</p>
<pre>批次文件夹/
  商品编号_岚舟淘图/
    淘图记录.txt        标题和商品地址
    主图视频.mp4        商品的主图视频（有的话）
    主图及属性图/        1.jpg、2.jpg ……
    宝贝描述/            描述图片和 详情.html（显示已保存图片的本地描述页）
    其他图片/            样式表里的图片
  图片地址的行直接保存在批次文件夹里</pre>
<p>同一文件夹里已有的文件不会再下载；下载失败的图片在记录中注明，下次运行会补上。</p>

<h2>四、CSV 数据包</h2>
<p>数据包是淘宝助理的导入格式：GBK 编码、CRLF 换行、三行表头，每个商品一条记录（标题、类目、价格、所在地、描述、销售属性、SKU 表和图片），旁边有一个放 <code>.tbi</code> 图片的文件夹。用淘宝助理导入后上传到自己的店铺，部分属性上传时需要手动修改。</p>
<p>把淘宝助理导出的、含外部图片链接的 CSV 数据包拖进地址框，可以把包里链接的图片全部下载到本地。</p>

<h2>五、整店宝贝下载</h2>
<p>点“整店宝贝下载”打开“批量获取宝贝链接”窗口：输入淘宝、天猫或 1688 店铺地址（例如 <code>http://shop123.taobao.com</code>），点“获取”，店铺各页的宝贝地址逐行列出，每个地址只列一次。“清空”清空地址框和列表，计数继续累加；“确定”用列表替换主窗口的地址框，再点“立即下载”即可。获取过程中关闭这个窗口会停止获取。</p>

<h2>六、右键菜单和托盘</h2>
<p>在窗口空白处、图片区或托盘图标上点右键打开菜单：“使用帮助”打开本页，“关闭程序”结束程序。双击托盘图标隐藏或显示窗口，隐藏时下载继续进行。同一时间只能运行一个程序副本。</p>
</body>
</html>
)";
    return kHelpPage;
}

} // namespace taotu::app
