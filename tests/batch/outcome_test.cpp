#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "batch/outcome.h"
#include "batch/picture_fetch.h"
#include "fixture/test_paths.h"
#include "runtime/encoding.h"

namespace taotu::testing
{
namespace
{

using batch::LineKind;
using batch::Outcome;
using batch::OutcomeKind;
using batch::Tally;

using runtime::WebFailure;

// Why it failed, as the typed values an outcome carries.
struct Cause {
    WebFailure failure = WebFailure::None;
    int status = 0;
    int error = 0;
    batch::ParseCause parse;
    std::string fault;
};

Outcome outcome(OutcomeKind kind, LineKind line, const std::string& subject, Cause cause = {})
{
    Outcome o;
    o.kind = kind;
    o.line = line;
    o.subject = gbk(subject);
    o.failure = cause.failure;
    o.status = cause.status;
    o.error = cause.error;
    o.parse = std::move(cause.parse);
    o.fault = gbk(cause.fault);
    return o;
}

Cause failed(WebFailure failure, int status = 0)
{
    Cause c;
    c.failure = failure;
    c.status = status;
    return c;
}
Cause parsed(batch::ParseReason reason, const std::string& where, const std::string& detail)
{
    Cause c;
    c.parse = {reason, where, detail};
    return c;
}
Cause faulted(const std::string& fault)
{
    Cause c;
    c.fault = fault;
    return c;
}

const Cause kNotFound = failed(WebFailure::HttpStatus, 404);
const Cause kDiskFull = [] {
    Cause c;
    c.error = ENOSPC;
    return c;
}();

// Each kind's log text, as the log has always shown it, and the figure it counts toward.
TEST(OutcomeTest, EveryKindHasItsLogTextAndOneFigure)
{
    struct Case {
        Outcome o;
        std::string text;
        Tally tally;
        bool failure;
    };
    Outcome skippedFlat = outcome(OutcomeKind::Skipped, LineKind::Item, "http://x/a.jpg");
    skippedFlat.path = gbk("/save/b/a.jpg");
    skippedFlat.item = gbk("http://item/1");
    Outcome written = outcome(OutcomeKind::WriteFailed, LineKind::Item, "/save/b/1.jpg", kDiskFull);
    written.path = written.subject;
    Outcome stopped = outcome(OutcomeKind::BatchStopped, LineKind::Empty, "");
    stopped.stop = batch::StopReason::Interrupted;
    Outcome signInStop = stopped;
    signInStop.stop = batch::StopReason::SignInRequired;
    const std::vector<Case> cases{
        {outcome(OutcomeKind::Saved, LineKind::Item, "http://x/a.jpg"), "", Tally::Written, false},
        {outcome(OutcomeKind::Reused, LineKind::Item, "http://x/a.jpg"), "", Tally::Written, false},
        {outcome(OutcomeKind::Saved, LineKind::Package, "http://x/a.jpg"), "http://x/a.jpg\r\n",
         Tally::Written, false},
        {outcome(OutcomeKind::Saved, LineKind::Picture, "http://x/a.jpg"), "http://x/a.jpg",
         Tally::Written, false},
        {outcome(OutcomeKind::Skipped, LineKind::Item, "http://x/a.jpg"), "", Tally::Skipped,
         false},
        {skippedFlat, "已存在，跳过：a.jpg（来自 http://item/1）\r\n", Tally::Skipped, false},
        {outcome(OutcomeKind::Stopped, LineKind::Item, "http://x/a.jpg",
                 failed(WebFailure::Cancelled)),
         "", Tally::None, false},
        {outcome(OutcomeKind::FetchFailed, LineKind::Item, "http://x/\x01.jpg", kNotFound),
         "下载失败：http://x/\\x01.jpg（HTTP 404）\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::FetchFailed, LineKind::Picture, "http://x/a.jpg", kNotFound),
         "http://x/a.jpg（下载失败：HTTP 404）", Tally::FetchFailed, true},
        {outcome(OutcomeKind::WriteFailed, LineKind::Picture, "http://x/a.jpg", kDiskFull),
         "http://x/a.jpg（写入失败：磁盘空间不足）", Tally::WriteFailed, true},
        {written, "写入失败：/save/b/1.jpg（磁盘空间不足）\r\n", Tally::WriteFailed, true},
        {outcome(OutcomeKind::FolderFailed, LineKind::Item, "/save/b/1", kDiskFull),
         "无法创建文件夹：/save/b/1（磁盘空间不足）\r\n", Tally::WriteFailed, true},
        {outcome(OutcomeKind::SavedPageUnreadable, LineKind::Item, "/p.html"),
         "无法读取保存的页面：/p.html\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::SavedObjectNotItem, LineKind::Item, "/o.json",
                 parsed(batch::ParseReason::NotJson, "", "")),
         "不是宝贝数据：/o.json (数据对象格式有误，无法解析)\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::DescriptionUnreadable, LineKind::Item, "mtop.desc",
                 parsed(batch::ParseReason::NoDescription, "", "")),
         "宝贝描述无法读取：mtop.desc (答复中没有宝贝描述)\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::ApiAnswerFailed, LineKind::Item, "http://item/1",
                 parsed(batch::ParseReason::AnswerFailed, "mtop.x", "FAIL")),
         "接口未给出宝贝数据：http://item/1（mtop.x: FAIL）\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::ApiCheckRequired, LineKind::Item, "http://item/1",
                 parsed(batch::ParseReason::AnswerFailed, "mtop.x", "RGV")),
         "淘宝接口要求验证：http://item/1（mtop.x: RGV）\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::SignInRequired, LineKind::Item, "http://item/\x01"),
         "需要登录：http://item/\\x01\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::PackageMissing, LineKind::Package, "/g.csv"),
         "找不到CSV数据包：/g.csv\r\n", Tally::LineFailed, true},
        {outcome(OutcomeKind::PackageUnreadable, LineKind::Package, "/g.csv"),
         "CSV数据包是空文件或无法读取：/g.csv\r\n", Tally::LineFailed, true},
        {outcome(OutcomeKind::PackageNotUtf16, LineKind::Package, "/g.csv"),
         "CSV数据包不是卖家工具导出的UTF-16文本：/g.csv\r\n", Tally::LineFailed, true},
        {outcome(OutcomeKind::LineNotHandled, LineKind::Package, "/g.csv"),
         "未处理（暂不支持此类地址）：/g.csv\r\n", Tally::LineFailed, true},
        {outcome(OutcomeKind::LineFault, LineKind::Item, "a.htm", faulted("broken page")),
         "出错：a.htm（broken page）\r\n", Tally::LineFailed, true},
        {outcome(OutcomeKind::VideoSaved, LineKind::Item, "http://v/\x01.mp4"),
         "主图视频：http://v/\\x01.mp4\r\n", Tally::Written, false},
        {outcome(OutcomeKind::VideoSkipped, LineKind::Item, "http://v/1.mp4"),
         "主图视频：http://v/1.mp4（已存在，跳过）\r\n", Tally::Skipped, false},
        {outcome(OutcomeKind::VideoFailed, LineKind::Item, "http://v/1.mp4", kNotFound),
         "主图视频下载失败：http://v/1.mp4（HTTP 404）\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::InArchive, LineKind::Item, "http://item/?id=1\x01"),
         "已在下载存档中，跳过：http://item/?id=1\\x01\r\n", Tally::None, false},
        {stopped, "已中断，批次停止下载。\r\n", Tally::None, true},
        {signInStop, "需要登录，批次停止下载：请在浏览器中打开该宝贝，登录或通过验证后再继续。\r\n",
         Tally::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(runtime::GbkToUtf8Lossy(batch::renderOutcome(c.o)), c.text);
        EXPECT_EQ(batch::talliedAs(c.o.kind), c.tally);
        EXPECT_EQ(batch::isFailure(c.o), c.failure);
    }
}

// Every typed cause is worded once, from the catalogue: the transfer's tries and time limit, a body
// that is no picture, an API call whose answer never came, a fault's own message (escaped), a
// picture nothing could be made of.
TEST(OutcomeTest, TypedCausesAreWordedFromTheCatalogue)
{
    using std::chrono::milliseconds;
    Outcome stalled = outcome(OutcomeKind::FetchFailed, LineKind::Item, "http://x/a.jpg",
                              failed(WebFailure::StallTimeout));
    stalled.limit = milliseconds(29500);
    stalled.tries = 4;
    Outcome notPicture = outcome(OutcomeKind::FetchFailed, LineKind::Item, "http://x/a.jpg",
                                 failed(WebFailure::None, 200));
    notPicture.notPicture = true;
    notPicture.tries = 3;
    Outcome noAnswer = outcome(OutcomeKind::ApiAnswerFailed, LineKind::Item, "http://item/1",
                               parsed(batch::ParseReason::AnswerFailed, "mtop.x", ""));
    noAnswer.failure = WebFailure::ConnectTimeout;
    noAnswer.limit = milliseconds(15000);
    Outcome cutOff = outcome(OutcomeKind::Stopped, LineKind::Picture, "http://x/a.jpg",
                             failed(WebFailure::Cancelled));
    Outcome undecoded = outcome(OutcomeKind::PictureUnreadable, LineKind::Item, "");
    undecoded.path = gbk("/save/b/1.jpg");
    Outcome unwritten = undecoded;
    unwritten.error = ENOSPC;
    const std::vector<std::pair<Outcome, std::string>> cases{
        {stalled, "下载失败：http://x/a.jpg（传输停滞超时，限时30秒，共试4次）\r\n"},
        {notPicture, "下载失败：http://x/a.jpg（不是图片）\r\n"},
        {noAnswer, "接口未给出宝贝数据：http://item/1（mtop.x: 连接超时，限时15秒）\r\n"},
        {outcome(OutcomeKind::ApiAnswerFailed, LineKind::Item, "http://item/1",
                 parsed(batch::ParseReason::AnswerFailed, "mtop.x", "FAIL\r\n")),
         "接口未给出宝贝数据：http://item/1（mtop.x: FAIL\\x0D\\x0A）\r\n"},
        {cutOff, "http://x/a.jpg（下载失败：已中断）"},
        {outcome(OutcomeKind::Stopped, LineKind::Picture, "http://x/a.jpg"), "http://x/a.jpg"},
        {outcome(OutcomeKind::LineFault, LineKind::Item, "a.htm", faulted("bad\x01page")),
         "出错：a.htm（bad\\x01page）\r\n"},
        {undecoded, "无法处理图片：/save/b/1.jpg（图片数据已损坏、不完整或格式不受支持）\r\n"},
        {unwritten, "无法处理图片：/save/b/1.jpg（写入失败：磁盘空间不足）\r\n"},
    };
    for (const auto& [o, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(runtime::GbkToUtf8Lossy(batch::renderOutcome(o)), text);
    }
}

// A failed write is worded from the catalogue whatever the system's error; one the catalogue has
// no words for is named by its number, never in the system's English.
TEST(OutcomeTest, WriteFailuresAreWordedFromTheCatalogue)
{
    const struct {
        int error;
        const char* words;
    } cases[] = {
        {ENOSPC, "磁盘空间不足"},     {EACCES, "没有写入权限"},   {EISDIR, "同名的文件夹已存在"},
        {EEXIST, "同名的文件已存在"}, {EMFILE, "打开的文件太多"}, {EIO, "磁盘读写出错"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runtime::GbkToUtf8Lossy(batch::WriteFailureReason(c.error)), c.words) << c.error;
    EXPECT_EQ(runtime::GbkToUtf8Lossy(batch::WriteFailureReason(EXDEV)),
              "系统错误 " + std::to_string(EXDEV));
}

} // namespace
} // namespace taotu::testing
