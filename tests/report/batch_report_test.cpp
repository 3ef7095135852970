#include "report/batch_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/outcome.h"
#include "report/batch_report_writer.h"
#include "runtime/encoding.h"

namespace taotu::testing
{
namespace
{

using report::EntryKind;
using report::ReportEntry;
using report::ReportSummary;

std::string gbk(std::string_view utf8)
{
    return *runtime::Utf8ToGbk(utf8);
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(BatchReport, TextIsEscapedAfterItsConversionToUtf8)
{
    struct Case {
        std::string gbkText;
        std::string html;
    } cases[] = {
        {"plain", "plain"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a \"b\" & 'c'", "a &quot;b&quot; &amp; &#39;c&#39;"},
        {gbk("连衣裙<b>"), "连衣裙&lt;b&gt;"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report::htmlText(c.gbkText), c.html) << c.gbkText;
}

TEST(BatchReport, LinksArePercentEncodedUtf8ComponentByComponent)
{
    struct Case {
        std::string gbkPath;
        std::string link;
    } cases[] = {
        {"1.jpg", "1.jpg"},
        {gbk("123_岚舟淘图/主图及属性图/1.jpg"),
         "123_%E5%B2%9A%E8%88%9F%E6%B7%98%E5%9B%BE/"
         "%E4%B8%BB%E5%9B%BE%E5%8F%8A%E5%B1%9E%E6%80%A7%E5%9B%BE/1.jpg"},
        // Characters that would end the attribute, start a query or a fragment, or change the
        // scheme are encoded; unreserved characters stay.
        {"a b\"c'<d>#e?f:g%h&i", "a%20b%22c%27%3Cd%3E%23e%3Ff%3Ag%25h%26i"},
        {"A-Z_a.z~0", "A-Z_a.z~0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report::relativeLink(c.gbkPath), c.link) << c.gbkPath;
}

ReportEntry item(int line, std::string title)
{
    ReportEntry e;
    e.line = line;
    e.kind = EntryKind::Item;
    e.address = "http://item.taobao.com/item.htm?id=" + std::to_string(line);
    e.title = std::move(title);
    e.folder = gbk(std::to_string(line) + "_岚舟淘图");
    e.pictures = {e.folder + gbk("/主图及属性图/1.jpg"), e.folder + gbk("/主图及属性图/2.png")};
    e.descriptionPictures = 3;
    e.descriptionPage = e.folder + gbk("/宝贝描述/详情.html");
    e.otherPictures = 1;
    return e;
}

TEST(BatchReport, EveryLineHasItsSectionInListOrderWithLazyThumbnails)
{
    std::vector<ReportEntry> entries{item(1, gbk("外套")), item(2, gbk("裙子"))};
    ReportEntry picture;
    picture.line = 4;
    picture.kind = EntryKind::Picture;
    picture.address = "http://img.alicdn.com/a.jpg";
    picture.pictures = {"a.jpg"};
    entries.push_back(picture);
    ReportSummary summary;
    summary.batchName = gbk("20261216_批次");
    summary.items = 2;
    summary.pictures = 5;
    summary.seconds = 2.26;
    const std::string html = report::renderBatchReport(summary, entries);

    const std::size_t first = html.find("id=\"line-1\"");
    const std::size_t second = html.find("id=\"line-2\"");
    const std::size_t fourth = html.find("id=\"line-4\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, fourth);
    EXPECT_NE(html.find("外套"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(count(html, "<img "), 5u);
    EXPECT_EQ(count(html, "loading=\"lazy\""), 5u);
    EXPECT_NE(html.find("src=\"a.jpg\""), std::string::npos);
    EXPECT_NE(html.find("href=\"1_%E5%B2%9A%E8%88%9F%E6%B7%98%E5%9B%BE/\""), std::string::npos);
    EXPECT_NE(html.find("href=\"http://item.taobao.com/item.htm?id=2\""), std::string::npos);
    EXPECT_NE(html.find("<b>2.3</b>"), std::string::npos) << "the time, to a tenth of a second";
    // Nothing failed: no failure list and no link to one.
    EXPECT_EQ(html.find("class=\"failures\""), std::string::npos);
    EXPECT_EQ(html.find("href=\"#line-"), std::string::npos);
    // No script is needed to read it, and none is in it.
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(BatchReport, FailuresAreMarkedListedWithTheirReasonsAndLinkedFromTheTop)
{
    ReportEntry good = item(1, "ok");
    ReportEntry bad = item(2, "bad");
    bad.failures = {gbk("http://img.alicdn.com/x.jpg（下载失败：HTTP 404）")};
    ReportSummary summary;
    summary.items = 2;
    summary.failures = 1;
    const std::string html = report::renderBatchReport(summary, {good, bad});

    EXPECT_NE(html.find("<li class=\"line failed\" id=\"line-2\">"), std::string::npos);
    EXPECT_NE(html.find("<li class=\"line\" id=\"line-1\">"), std::string::npos);
    EXPECT_NE(html.find("下载失败：HTTP 404"), std::string::npos);
    EXPECT_EQ(count(html, "href=\"#line-"), 1u);
    EXPECT_NE(html.find("href=\"#line-2\""), std::string::npos);
    EXPECT_LT(html.find("href=\"#line-2\""), html.find("id=\"line-1\""));
}

TEST(BatchReport, AnItemTheArchiveHeldSaysSoAndIsCountedNeverFailed)
{
    batch::Outcome held;
    held.kind = batch::OutcomeKind::InArchive;
    held.subject = "https://item.taobao.com/item.htm?id=5";
    const ReportEntry skipped =
        report::entryForLine(2, held.subject, "", "", {held}, "/nowhere/batch/");
    EXPECT_EQ(skipped.skippedAs,
              gbk("已在下载存档中，跳过：https://item.taobao.com/item.htm?id=5"));
    EXPECT_TRUE(skipped.failures.empty());
    ReportSummary summary;
    summary.items = 2;
    summary.archived = 1;
    const std::string html = report::renderBatchReport(summary, {item(1, "ok"), skipped});
    EXPECT_NE(html.find("<p class=\"skipped\">已在下载存档中，跳过：https://item.taobao.com/"
                        "item.htm?id=5</p>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("存档跳过：<b>1</b>"), std::string::npos);
    // Not fetched, so no counts of pictures that were never looked for.
    EXPECT_EQ(count(html, "描述图片"), 1u);
    EXPECT_EQ(html.find("href=\"#line-"), std::string::npos);
    // A batch without archived items shows no such figure.
    EXPECT_EQ(report::renderBatchReport(ReportSummary{}, {item(1, "ok")}).find("存档跳过"),
              std::string::npos);
}

TEST(BatchReport, NoTextFromOutsideBecomesMarkupOrAScriptLink)
{
    ReportEntry e;
    e.line = 1;
    e.kind = EntryKind::Item;
    e.address = "javascript:alert(1)//\"><script>x</script>";
    e.title = "<script>alert(\"t\")</script>'";
    e.failures = {"<img src=x onerror=alert(1)>"};
    ReportEntry web;
    web.line = 2;
    web.kind = EntryKind::Picture;
    web.address = "http://a.example/\"onmouseover=\"x<y>.jpg";
    ReportSummary summary;
    summary.batchName = "</title><script>";
    const std::string html = report::renderBatchReport(summary, {e, web});

    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_EQ(html.find("href=\"javascript"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;t&quot;)&lt;/script&gt;&#39;"),
              std::string::npos);
    EXPECT_NE(html.find("href=\"http://a.example/%22onmouseover=%22x%3Cy%3E.jpg\""),
              std::string::npos)
        << html;
}

TEST(BatchReport, TheFileNameIsTheReportsOwn)
{
    EXPECT_EQ(runtime::GbkToUtf8Lossy(report::reportFileName()), "淘图报告.html");
}

} // namespace
} // namespace taotu::testing
