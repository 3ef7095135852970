// The page scans against plain byte searches over the same bytes: TxtFind, TxtSplit and
// TxtReplace add character stepping on top of the search, and should stay close to it.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/encoding.h"
#include "runtime/text.h"

namespace
{

using namespace taotu::runtime;

std::string gbk(const char* utf8)
{
    return Utf8ToGbk(utf8).value_or(std::string());
}

// About 500 KB of item-page-like GBK: markup, runs of Chinese text, a picture address every few
// hundred bytes and a style-sheet "url(...)" now and then, with one marker near the end.
const std::string& page()
{
    // Built at the first call and shared by every benchmark after it. Each benchmark takes its
    // reference before its loop, so building the page is never timed.
    static const std::string text = [] {
        const std::string chinese =
            gbk("宝贝详情：本店所有商品均为正品，支持七天无理由退换货。颜色分类");
        std::string out;
        // The 20 KB above the loop's limit hold the last block's overshoot and the closing script,
        // so the string is not moved while it grows.
        out.reserve(520 * 1024);
        for (int block = 0; out.size() < 500 * 1024; ++block) {
            out += "<div class=\"desc\"><p>";
            out += chinese;
            out += "</p><img src=\"http://img.alicdn.com/imgextra/i";
            out += std::to_string(block % 4 + 1);
            // The product spreads the numbers so that neighbouring blocks differ: block 13 gives
            // 102947 % 100000, so /22002947.
            out += "/2200" + std::to_string(block * 7919 % 100000) + "/TB2xK_!!0-item_pic.jpg\"";
            out += " style=\"background:url(http://img.alicdn.com/tps/i1/T1bg.png) no-repeat\">";
            out += chinese;
            out += "<p>\r\n";
        }
        out += "<script>var g_config = {descUrl: \"//desc.alicdn.com/i8/520/item.desc\"};</script>";
        out += chinese + gbk("售后保障") + "</html>";
        return out;
    }();
    return text;
}

// Occurs once, in the closing script, so a search crosses nearly the whole page before it matches,
// and the full size can be counted as processed.
const std::string kNearEnd = "descUrl";
// The page has g_config but not this name, so the search runs to the end without a match.
const std::string kAbsent = "g_page_config";
// Found twice in each block, in the img tag and in its style, so a page of n blocks splits into 2n
// + 1 pieces.
const std::string kPicture = "http://img.alicdn.com/";

void TxtFindNearEnd(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(TxtFind(t, kNearEnd));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(TxtFindNearEnd);

void BaselineMemmemNearEnd(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(t.data(), t.size(), kNearEnd.data(), kNearEnd.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BaselineMemmemNearEnd);

void BaselineStringFindNearEnd(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.find(kNearEnd));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BaselineStringFindNearEnd);

void TxtFindAbsent(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(TxtFind(t, kAbsent));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(TxtFindAbsent);

void BaselineMemmemAbsent(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(t.data(), t.size(), kAbsent.data(), kAbsent.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BaselineMemmemAbsent);

// A Chinese marker: every candidate follows a run of two-byte characters, the case where telling
// a character start from a trail byte costs the most.
void TxtFindChineseNearEnd(benchmark::State& state)
{
    const std::string& t = page();
    // Converted once before the loop, so only the search is timed. The four characters are eight
    // bytes in GBK and stand only after the closing script.
    const std::string sought = gbk("售后保障");
    for (auto _ : state)
        benchmark::DoNotOptimize(TxtFind(t, sought));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(TxtFindChineseNearEnd);

void BaselineMemmemChineseNearEnd(benchmark::State& state)
{
    const std::string& t = page();
    const std::string sought = gbk("售后保障");
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(t.data(), t.size(), sought.data(), sought.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BaselineMemmemChineseNearEnd);

void TxtSplitFrequent(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state) {
        TextList pieces = TxtSplit(t, kPicture);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(TxtSplitFrequent);

// Collects each stretch between matches as a copied string. A match at byte 100 gives bytes 0 to
// 99 as a piece, and the next search starts at 122, past the 22 bytes of the address.
void BaselineSplitFrequent(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state) {
        std::vector<std::string> pieces;
        size_t start = 0;
        for (size_t at = t.find(kPicture); at != std::string::npos; at = t.find(kPicture, start)) {
            pieces.emplace_back(t, start, at - start);
            start = at + kPicture.size();
        }
        // A text ending in the address would leave start at its size, and no empty last piece is
        // added.
        if (start < t.size())
            pieces.emplace_back(t, start);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BaselineSplitFrequent);

void TxtReplaceParenthesis(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state) {
        GbkText out = TxtReplace(t, ")", "\"");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(TxtReplaceParenthesis);

// A byte search is enough here: the second byte of a GBK character is never below 0x40 and the
// parenthesis is 0x29, so each hit is a real one.
void BaselineReplaceParenthesis(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state) {
        std::string out;
        // One byte replaces one byte, so the result has the page's length and needs no more room
        // than this.
        out.reserve(t.size());
        size_t copied = 0;
        for (size_t at = t.find(')'); at != std::string::npos; at = t.find(')', copied)) {
            out.append(t, copied, at - copied);
            out += '"';
            copied = at + 1;
        }
        // With no match copied is still 0 and the whole page goes over; otherwise this is the rest
        // after the last match.
        out.append(t, copied);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BaselineReplaceParenthesis);

void TxtReplaceCaseInsensitive(benchmark::State& state)
{
    const std::string& t = page();
    for (auto _ : state) {
        // The page has this tag only in lower case, twice a block, so a search that respected case
        // would find nothing to remove.
        GbkText out = TxtReplace(t, "<P>", "", false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(TxtReplaceCaseInsensitive);

} // namespace

BENCHMARK_MAIN();
