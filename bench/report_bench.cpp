/*
 * Builds a fixed batch of one thousand made-up entries once, then times turning them into the
 * report page and writing that page to a file in the temporary directory. Both steps run in every
 * iteration, so the figure covers rendering and writing together, while making the entries stays
 * outside it. The page size is given as a counter beside the time, and the file is removed at the
 * end.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/batch_report.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

// The report of a batch of a thousand items: made from its entries and written beside the batch.
// The target is well under a second; the page itself stays small because the thumbnails are the
// saved pictures, not copies of them.

namespace
{

using taotu::report::EntryKind;
using taotu::report::ReportEntry;

std::string gbk(const std::string& utf8)
{
    return *taotu::runtime::Utf8ToGbk(utf8);
}

std::vector<ReportEntry> thousandItems()
{
    std::vector<ReportEntry> entries;
    for (int i = 1; i <= 1000; ++i) {
        ReportEntry e;
        e.line = i;
        e.kind = EntryKind::Item;
        e.address = "https://item.taobao.com/item.htm?id=" + std::to_string(600000000 + i);
        // The angle brackets give the page text that has a meaning of its own in HTML.
        e.title =
            gbk("2024春季新款韩版宽松显瘦百搭长袖连衣裙女装 <热卖> 第" + std::to_string(i) + "款");
        e.folder = gbk(std::to_string(600000000 + i) + "_岚舟淘图_春季新款连衣裙");
        for (int p = 1; p <= 8; ++p)
            e.pictures.push_back(e.folder + gbk("/主图及属性图/") + std::to_string(p) + ".jpg");
        e.descriptionPictures = 20;
        e.descriptionPage = e.folder + gbk("/宝贝描述/详情.html");
        e.otherPictures = 3;
        if (i % 50 == 0)
            e.failures.push_back(gbk("下载失败：https://img.alicdn.com/x.jpg（HTTP 404）"));
        entries.push_back(std::move(e));
    }
    return entries;
}

void BM_ReportOfAThousandItemsWritten(benchmark::State& state)
{
    const std::vector<ReportEntry> entries = thousandItems();
    // These totals are set by hand and must follow thousandItems: 1000 items of 8 + 20 + 3
    // pictures make 31000, and one failure in every 50 items makes 20.
    taotu::report::ReportSummary summary;
    summary.batchName = gbk("20241216093000共淘图1000个地址");
    summary.items = 1000;
    summary.pictures = 31000;
    summary.failures = 20;
    const std::string path =
        (std::filesystem::temp_directory_path() / "taotu-report-bench.html").string();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string page = taotu::report::renderBatchReport(summary, entries);
        size = page.size();
        if (!taotu::runtime::FileWriteAll(path, {page}))
            state.SkipWithError("the page could not be written");
    }
    state.counters["page_bytes"] = static_cast<double>(size);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReportOfAThousandItemsWritten)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
