#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/outcome.h"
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

Outcome outcome(OutcomeKind kind, LineKind line, const std::string& subject,
                const std::string& reason = "")
{
    Outcome o;
    o.kind = kind;
    o.line = line;
    o.subject = gbk(subject);
    o.reason = gbk(reason);
    return o;
}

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
    Outcome written = outcome(OutcomeKind::WriteFailed, LineKind::Item, "/save/b/1.jpg", "磁盘");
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
        {outcome(OutcomeKind::Stopped, LineKind::Item, "http://x/a.jpg", "已取消"), "", Tally::None,
         false},
        {outcome(OutcomeKind::FetchFailed, LineKind::Item, "http://x/\x01.jpg", "HTTP 404"),
         "下载失败：http://x/\\x01.jpg（HTTP 404）\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::FetchFailed, LineKind::Picture, "http://x/a.jpg", "HTTP 404"),
         "http://x/a.jpg（下载失败：HTTP 404）", Tally::FetchFailed, true},
        {outcome(OutcomeKind::WriteFailed, LineKind::Picture, "http://x/a.jpg", "磁盘"),
         "http://x/a.jpg（写入失败：磁盘）", Tally::WriteFailed, true},
        {written, "写入失败：/save/b/1.jpg（磁盘）\r\n", Tally::WriteFailed, true},
        {outcome(OutcomeKind::FolderFailed, LineKind::Item, "/save/b/1", "磁盘"),
         "无法创建文件夹：/save/b/1（磁盘）\r\n", Tally::WriteFailed, true},
        {outcome(OutcomeKind::SavedPageUnreadable, LineKind::Item, "/p.html"),
         "无法读取保存的页面：/p.html\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::SavedObjectNotItem, LineKind::Item, "/o.json", "no item"),
         "不是宝贝数据：/o.json (no item)\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::DescriptionUnreadable, LineKind::Item, "mtop.desc", "bad"),
         "宝贝描述无法读取：mtop.desc (bad)\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::ApiAnswerFailed, LineKind::Item, "http://item/1", "mtop.x: FAIL"),
         "接口未给出宝贝数据：http://item/1（mtop.x: FAIL）\r\n", Tally::FetchFailed, true},
        {outcome(OutcomeKind::ApiCheckRequired, LineKind::Item, "http://item/1", "mtop.x: RGV"),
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
        {outcome(OutcomeKind::LineFault, LineKind::Item, "a.htm", "broken page"),
         "出错：a.htm（broken page）\r\n", Tally::LineFailed, true},
        {outcome(OutcomeKind::VideoSaved, LineKind::Item, "http://v/\x01.mp4"),
         "主图视频：http://v/\\x01.mp4\r\n", Tally::Written, false},
        {outcome(OutcomeKind::VideoSkipped, LineKind::Item, "http://v/1.mp4"),
         "主图视频：http://v/1.mp4（已存在，跳过）\r\n", Tally::Skipped, false},
        {outcome(OutcomeKind::VideoFailed, LineKind::Item, "http://v/1.mp4", "HTTP 404"),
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

} // namespace
} // namespace taotu::testing
