#pragma once

#include <string_view>

#include "runtime/text.h"

// The system's own texts (messages, captions, status pieces, folder and file names, markers) as
// GBK bytes. They are written in UTF-8 here and converted once, on first use.

namespace taotu::app
{

using runtime::GbkText;

struct TextCatalogue {
    // Window and controls
    GbkText urlListPlaceholder; // the list's placeholder
    GbkText welcomeStatus;      // StatusLabel at start
    GbkText counterIdle;        // CounterLabel outside a batch
    GbkText downloadCaption;    // "立即下载"
    GbkText downloadingCaption; // "正在下载中……"
    GbkText messageCaption;     // "信息："

    // The desktop window: title, labels, captions, tips, menu and tray
    GbkText windowTitle;
    GbkText programName;       // "岚舟淘宝图片搬家工具", the tray tip
    GbkText marketplacesLine;  // "淘宝 · 天猫 · 1688", under the name in the window's banner
    GbkText urlListLabel;      // "淘宝地址："
    GbkText saveFolderLabel;   // "保存位置："
    GbkText styleSheetLabel;   // "CSS地址："
    GbkText logLabel;          // "图片文件："
    GbkText storeCaption;      // "整店宝贝下载"
    GbkText browseCaption;     // "浏览"
    GbkText openFolderCaption; // "打开文件夹"
    GbkText tipsText;          // the tips label: a heading and four tips, CR LF between lines
    GbkText menuTitle;         // "右键菜单"
    GbkText menuWebSite;       // "打开官方网站"
    GbkText menuNewVersion;    // "下载新版本"
    GbkText menuHelp;          // "使用帮助"
    GbkText menuQuit;          // "关闭程序"
    GbkText menuStop;          // "停止下载": the running batch stops (also Esc)
    GbkText closeDuringBatch;  // the question before the window closes during a batch
    GbkText cannotOpen;        // before a file, folder or address the desktop could not open

    // Signing in: the settings dialog, the status line's piece and the check's message box
    GbkText menuSignIn;        // "登录设置…"
    GbkText signInTitle;       // "登录设置"
    GbkText signInState;       // "登录状态"
    GbkText signInNone;        // "不登录"
    GbkText signInBrowser;     // "使用浏览器的 cookies："
    GbkText signInFile;        // "使用 cookies 文件："
    GbkText signInNoBrowser;   // the browser list when no browser profile is found
    GbkText signInUserAgent;   // "浏览器标识（User-Agent）："
    GbkText signInApi;         // "通过淘宝接口读取宝贝（需要登录）"
    GbkText signInApiPause;    // "每个宝贝间隔（秒）："
    GbkText signInPace;        // "商品页间隔：", before the pace of item pages
    GbkText paceTo;            // "～", between the shortest and the longest pause
    GbkText paceSeconds;       // " 秒"
    GbkText paceOff;           // "不等待"
    GbkText signedInAs;        // "已登录："
    GbkText notSignedIn;       // "未登录"
    GbkText signInFailed;      // "无法读取 cookies："
    GbkText checkCaption;      // the check's message box caption
    GbkText checkOpen;         // "在浏览器中打开"
    GbkText checkContinue;     // "继续"
    GbkText pickFolderTitle;   // the folder picker's title
    GbkText secondCopy;        // the single-copy guard's message
    GbkText secondCopyCaption; // its caption
    GbkText newVersion;        // the update notice

    // The option boxes, in the order of app::Option, and the tip of the all-pictures box, which
    // the designed row does not have
    GbkText optionCaptions[11];
    GbkText allPicturesTip;

    // Messages
    GbkText noPictureOption;
    GbkText noLinks;
    GbkText saveFolderUnusable;

    // Status line pieces: "（" + progressText + one of the step texts
    GbkText statusOpen;         // "（"
    GbkText creatingFolder;     // "）正在创建文件夹名为："
    GbkText folderCreatedOpen;  // "）文件夹：《"
    GbkText folderCreatedClose; // "》已创建成功！"
    GbkText pleaseWait;         // "）正在下载，请稍等……"
    GbkText allDone;            // "）全部下载完毕！"
    GbkText analysing;          // "）正在分析并下载中，请稍等……"
    GbkText mainPictures;       // "）正在下载主图与属性图……"
    GbkText description;        // "）正在下载宝贝描述中……"
    GbkText mainVideo;          // "）正在下载主图视频……"

    // Counter text: counterOpen + n + counterClose
    GbkText counterOpen;  // "新下载："
    GbkText counterClose; // "个文件"

    // Log notes for pictures that could not be saved
    GbkText fetchFailedLine;     // "下载失败：" before an address, on a line of its own
    GbkText savedPageUnreadable; // "无法读取保存的页面：" before a saved page's path
    GbkText fetchFailedSuffix;   // "（下载失败）" right after a logged address
    // A picture whose name is taken: alreadyThereLine + name + fromItemOpen + item address +
    // fromItemClose, on a line of its own
    GbkText alreadyThereLine; // "已存在，跳过："
    GbkText fromItemOpen;     // "（来自 "
    GbkText fromItemClose;    // "）"
    // "页面数据无法读取，改从页面收集图片：" before the reason, when a data object is unusable
    GbkText dataObjectUnusable;
    // "宝贝描述无法读取：" before a description address whose answer holds no description
    GbkText descriptionUnreadable;
    // "不是宝贝数据：" before a .json line's path that holds no item
    GbkText savedJsonNotItem;
    // Why a data object, an API answer or a description answer gave nothing to go on; after the
    // object's marker or the API's name and ": " where one is named
    GbkText parseEmpty;         // "文件为空或无法读取"
    GbkText parseNoObject;      // "其中没有数据对象"
    GbkText parseNotClosed;     // "数据对象没有结尾"
    GbkText parseNotJson;       // "数据对象格式有误，无法解析"
    GbkText parseNoPictures;    // "数据对象中没有宝贝图片"
    GbkText parseAnswerFailed;  // "接口答复为失败" (a failed answer that gives no ret text)
    GbkText parseNoDescription; // "答复中没有宝贝描述"
    // "宝贝描述，已用于上一行的宝贝：" before a .json line holding the previous item's description
    GbkText savedDescriptionUsed;
    // Before an item address, then reasonOpen + API name + ": " + the answer's ret + reasonClose:
    GbkText apiAnswerFailed; // "接口未给出宝贝数据：" for an answer without the item
    GbkText apiCheckLine; // "淘宝接口要求验证：" for an answer that asks for a human check
    GbkText signInLine;   // "需要登录：" for an item page that is a sign-in or check page
    // The item's main video: videoLine + address, then reasonOpen + videoThere + reasonClose when
    // its file was there already; videoFailedLine + address + reasonOpen + reason + reasonClose
    GbkText videoLine;       // "主图视频："
    GbkText videoThere;      // "已存在，跳过"
    GbkText videoFailedLine; // "主图视频下载失败："

    // Batch folder name: clock digits + batchNameMiddle + lineCount + batchNameEnd
    GbkText batchNameMiddle; // "共淘图"
    GbkText batchNameEnd;    // "个地址"

    // Item folders and files
    GbkText itemFolderSuffix;      // "_岚舟淘图"
    GbkText recordFileName;        // "淘图记录.txt"
    GbkText shelfFolder;           // "上架图片": the item's pictures made ready for a shop
    GbkText reportFilesFolder;     // "淘图报告文件": the report's own files (thumbnails)
    GbkText pictureUnreadableLine; // "无法处理图片：" before the picture's path
    GbkText pictureNotDecoded;     // why: the pixels cannot be read (broken, cut off, unknown)
    // The window's choice of what 上架图片 receives: nothing, a preset, JPEGs of other formats.
    GbkText shelfNone;
    GbkText shelfTaobao;
    GbkText shelfShopify;
    GbkText shelfJpeg;
    GbkText mainPictureFolder;  // "主图及属性图"
    GbkText descriptionFolder;  // "宝贝描述"
    GbkText descriptionPage;    // "详情.html"
    GbkText otherPictureFolder; // "其他图片"
    GbkText videoFileName;      // "主图视频.mp4"

    // CSV data package export
    GbkText exportingPackage; // "）正在导出CSV数据包中……"
    GbkText removingPackageLinks; // "）正在删除CSV数据包中的超链接，很快就可以完成了。"
    GbkText analysingPackagePictures; // "）正在分析CSV数据包的主图及属性图中……"
    GbkText combinedPackageName;      // "岚舟淘图CSV复合数据包", folder and file base name
    GbkText separatePackageName;      // "岚舟淘图CSV独立数据包", folder and file base name
    GbkText packageHeader; // "version 1.00", CR LF, the 58 English names, CR LF, the 58 Chinese
    GbkText brandMarker;   // "品牌:"
    GbkText modelMarker;   // "型号:"
    GbkText modelPairName; // ";型号;" between brand and model in the user-input pairs
    GbkText packageNote;   // "CSV数据包：" before what a data object's record lacks or cut
    GbkText brandName;     // "品牌", a parameter's name in a data object
    GbkText modelName;     // "型号"

    // What a data object's record lacks or cut, after packageNote in the log
    GbkText noteNoSellerNick;          // "数据对象中没有卖家昵称"
    GbkText noteNoTitle;               // "数据对象中没有标题"
    GbkText noteTitleCutBefore;        // "标题超过 " before the column's bytes
    GbkText noteTitleCutAfter;         // " 字节，已截断：" before the whole title
    GbkText noteNoLocation;            // "数据对象中没有所在地"
    GbkText noteNoPrice;               // "数据对象中没有价格（按 0 填写）"
    GbkText noteNoStock;               // "数据对象中没有库存（按 1000 填写）"
    GbkText noteValueWithoutIds;       // a sale-property value without its ids is left out
    GbkText noteNoGallery;             // "数据对象中没有主图"
    GbkText noteVariantIncomplete;     // a variant without its id, path or price is left out
    GbkText noteVariantNoPriceOrStock; // a variant without its price or stock is left out
    GbkText noteDescriptionNotFetched; // no description fetched; the record links to its address
    GbkText noteNoDescription;         // "数据对象中没有宝贝详情"
    GbkText noteObjectUnparsable;      // "数据对象无法解析"
    GbkText noteAtByteBefore;          // "（第 " before the byte where the parse stopped
    GbkText noteAtByteAfter;           // " 字节）" after it

    // The exports beside the package: the window's choice, the files, the log's note and the
    // journal the combined package keeps beside its file.
    GbkText exportChoiceCaption;  // "导出格式"
    GbkText itemRecordName;       // "宝贝数据.json" in each item folder
    GbkText shopifyFileName;      // "shopify_products.csv" in the batch folder
    GbkText wooCommerceFileName;  // "woocommerce_products.csv" in the batch folder
    GbkText exportNote;           // "导出：" before what an exported item lacks or leaves out
    GbkText exportingItem;        // "）正在导出宝贝数据……"
    GbkText packageJournalSuffix; // ".journal" after the combined package file's name

    // What an exported item lacks, after exportNote in the log and in the record's "missing"
    GbkText exportNoTitle;       // "来源中没有标题"
    GbkText exportNoItemId;      // "来源中没有宝贝编号"
    GbkText exportNoPrice;       // "来源中没有价格"
    GbkText exportNoStock;       // "来源中没有库存"
    GbkText exportNoGallery;     // "来源中没有主图"
    GbkText exportNoDescription; // "来源中没有宝贝详情"
    GbkText exportNoSeller;      // "来源中没有卖家"
    GbkText exportNoLocation;    // "来源中没有所在地"
    GbkText exportShopOptions;   // before the sale properties the shops' CSVs leave out
    GbkText exportNameSeparator; // "、" between those names

    // Seller-tool packages (lines ending in ".csv")
    GbkText sellerPackageFolderSuffix;  // "CSV文件淘图" after the package name
    GbkText sellerDescriptionFolder;    // "宝贝详情"
    GbkText sellerMainPictureFolder;    // "宝贝主图及属性图"
    GbkText sellerPackageMissing;       // before the line: no such file
    GbkText sellerPackageUnreadable;    // before the line: empty or unreadable
    GbkText sellerPackageOwnForm;       // before the line: this program's own GBK package
    GbkText sellerPackageNotUtf16;      // before the line: odd length or a lone surrogate
    GbkText sellerPackageReplacedChars; // before the line: characters GBK lacks became "?"

    // Closing summary of the command line
    GbkText summaryBatchFolder; // "批次文件夹："
    GbkText summaryWritten;     // "新下载文件："
    GbkText summaryFailed;      // "下载失败："

    // Failures with their reasons, and a batch that stops early
    GbkText reasonOpen;      // "（" before a reason
    GbkText reasonClose;     // "）" after it
    GbkText fetchFailedOpen; // "（下载失败：" right after a logged address, before the reason
    GbkText writeFailedLine; // "写入失败：" before a path, on a line of its own
    GbkText folderFailedLine; // "无法创建文件夹：" before a path
    GbkText lineNotHandled; // "未处理（暂不支持此类地址）：" before a line no worker takes
    GbkText lineFault;      // "出错：" before the line whose worker failed
    GbkText stoppedNoSpace;       // the log line when the disk is full
    GbkText stoppedInterrupted;   // the log line when the user interrupts
    GbkText stoppedForCheck;      // the log line when the marketplace asks for a human check
    GbkText stoppedForSignIn;     // the log line when an item page is a sign-in or check page
    GbkText stoppedStatus;        // "）批次已停止！"
    GbkText summaryWriteFailed;   // "写入失败："
    GbkText summaryLinesFailed;   // "未完成的行："
    GbkText summaryReport;        // "报告："
    GbkText reportCaption;        // "查看报告"
    GbkText reasonHttp;           // "HTTP " before a status
    GbkText reasonResolve;        // the host is unknown
    GbkText reasonRefused;        // nothing listens
    GbkText reasonConnectTimeout; // before the limit in seconds
    GbkText reasonStallTimeout;   // before the limit in seconds
    GbkText reasonDeadline;       // before the limit in seconds
    GbkText reasonSeconds;        // "秒"
    GbkText reasonTls;            // the TLS handshake or the certificate check failed
    GbkText reasonBadAddress;     // an address that cannot be fetched (no http or https)
    GbkText reasonReset;          // the connection broke before the answer was whole
    GbkText reasonOther;          // any other failure of the transfer
    GbkText reasonTooLarge;
    GbkText reasonEmptyBody;
    GbkText reasonNotPicture; // "不是图片": a body that is no picture (a page, JSON, text)
    // Why an API call's answer is none: sent to a check ("被转到 " + host + " 进行验证"), a body
    // that is no API answer, an answer without a ret.
    GbkText apiSentToCheckOpen;
    GbkText apiSentToCheckClose;
    GbkText apiNoAnswer;
    GbkText apiNoRet;
    // Why a line's worker ended it: no thread to run it, memory that ran out, anything else the
    // worker threw without a message of its own.
    GbkText faultNoThread;
    GbkText faultNoMemory;
    GbkText faultUnknown;
    GbkText reasonCancelled;
    // A picture saved under the extension of its format: savedAsFormatLine + its format's name +
    // savedAsFormatName + the file's name.
    GbkText savedAsFormatLine; // "图片格式与扩展名不符（"
    GbkText savedAsFormatName; // "），保存为 "
    GbkText reasonTriesOpen;   // "，共试" after a reason, before the number of tries
    GbkText reasonTriesClose;  // "次"
    GbkText causeNoSpace;      // causes of a failed write
    GbkText causeNameTooLong;
    GbkText causeInvalidName;
    GbkText causeNoPermission;
    GbkText causeNoFolder;
    GbkText causeReadOnly;
    GbkText causeIsFolder;     // a folder stands where the file goes
    GbkText causeExists;       // a file stands where the folder goes
    GbkText causeTooManyFiles; // too many files open at once
    GbkText causeDiskError;    // the disk could not be read or written
    GbkText causeInUse;        // the file is held by another program
    GbkText causeSystemError;  // any other: "系统错误 " before the error's number
    GbkText summarySkipped;    // "已存在，跳过："

    // The download archive
    GbkText archiveSkipLine; // "已在下载存档中，跳过：" before an item the archive holds
    GbkText summaryArchived; // "下载存档中已有，跳过的宝贝："
    GbkText archiveUnusable; // "无法使用下载存档：" before its path, then the cause
    GbkText archiveBoxCaption; // "跳过已下载的宝贝", the window's box
    GbkText archiveBoxTip;     // its tip, followed by the archive's path

    // The sign-in settings: why a choice cannot be used, as the dialog and the sign-in line say
    GbkText cookiesFileUnreadable; // "无法读取 cookies 文件：" before its path
    GbkText cookiesFileNotCookies; // "不是 Netscape 格式的 cookies 文件：" before its path
    GbkText cookiesFileLine;       // "，第" before the number of the line it fails at
    GbkText cookiesFileLineClose;  // "行"
    GbkText cookiesFileNone;       // "请选择 cookies 文件"
    GbkText browserStoreUnreadable; // "无法读取浏览器的 cookies：" before the browser's choice
    GbkText keyringRefused;         // the desktop keyring withheld the browser's password
    GbkText cookiesFileDialogTitle; // "选择 cookies 文件"
    GbkText cookiesFileFilter;      // the file dialog's filter
    GbkText signInRefusedCaption;   // "登录设置" box caption when a choice is refused

    // Store link window: captions
    GbkText storeButtonCaption;  // "整店宝贝下载", the main window's StoreButton
    GbkText storeWindowTitle;    // "批量获取宝贝链接"
    GbkText storeAddressCaption; // "淘宝、天猫、阿里店铺地址："
    GbkText storeFetchCaption;   // "获取"
    GbkText storeLinksCaption;   // "整店宝贝链接："
    GbkText storeClearCaption;   // "清空"
    GbkText storeConfirmCaption; // "确定"
    // StoreExampleLabel: a heading and one example shop address per marketplace, CR LF between
    GbkText storeExample;

    // Store link window: messages
    GbkText storeNoAddress; // "店铺地址不能不输入的！"
    GbkText storeWrongAddress; // "请输入正确的店铺地址？！\r\n\r\n", followed by storeExample
    GbkText storeTimeout; // "网络超时，请重试！"
    GbkText storeNoLinks; // "您还未获取一个链接呢！"

    // StoreCountLabel: storeCountOpen + StoreLinkCount + storeCountClose
    GbkText storeCountOpen;  // "共获得 "
    GbkText storeCountClose; // " 个宝贝链接！"
};

// The catalogue, converted on first use; thread-safe.
const TextCatalogue& texts();

// The user help page: UTF-8 HTML, as the browser that shows it expects.
std::string_view HelpPageText();

} // namespace taotu::app
