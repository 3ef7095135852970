// The package record of one item page, read from pages of growing size: every field is a few
// scans of the page, so the time should grow in proportion to the page, a 50 MB page included.

#include <benchmark/benchmark.h>

#include <string>

#include "package/item_record.h"
#include "runtime/encoding.h"

namespace
{

using namespace taotu;

std::string gbk(const char* utf8)
{
    return runtime::Utf8ToGbk(utf8).value_or(std::string());
}

// An item page of the "descUrl" generation with its markers near the start, blown up to `bytes`
// with description-like markup, and sale properties at the end, so that every scan that misses
// runs over the whole page.
std::string itemPage(size_t bytes)
{
    std::string page = gbk("<title>春季新款</title>\"descUrl\":\"x\" <a href=\"?cat%5f1&\">"
                           "shopId=9; region\" value=\"浙江杭州\" &yen;9.00</span>"
                           "<ul><li class=\"tb-selected\"><img src=\"http://i/1.jpg_60x60q90.jpg\">"
                           "</ul>");
    const std::string filler =
        gbk("<div class=\"desc\"><p>本店所有商品均为正品，支持七天无理由退换货。</p>"
            "<img src=\"http://img.alicdn.com/imgextra/i1/TB2xK.jpg\"></div>\n");
    page.reserve(bytes + 256);
    while (page.size() < bytes)
        page += filler;
    page += gbk("<li data-value=\"1:2\" title=\"红色\"><li data-value=\"1:3\"><span>蓝色</span>");
    return page;
}

void BM_RecordOfAPage(benchmark::State& state)
{
    const std::string page = itemPage(static_cast<size_t>(state.range(0)));
    const package::RecordInput input{
        "http://item.taobao.com/item.htm?id=1", page, "1", "t", "", "", "", ""};
    for (auto _ : state) {
        const package::SaleProperties properties = package::salePropertiesOf(page);
        const package::MainPictures pictures = package::mainPicturesOf(page);
        benchmark::DoNotOptimize(package::assembleRecord(input, properties, pictures));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_RecordOfAPage)
    ->Arg(500 << 10)
    ->Arg(5 << 20)
    ->Arg(50 << 20)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
