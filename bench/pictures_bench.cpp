// The picture rules of a description on the largest real page of the shared samples (its page and
// description together): today's candidates against the same with the lazy-load rewrite, the
// placeholder test and the once-per-item keys. Skips when the samples are not there.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "item/item_parsers.h"
#include "item/page_forms.h"

namespace
{

using namespace taotu;

std::string sample()
{
    std::string all;
    for (const char* name :
         {"/pages/taobao-2017-dom.gbk.html", "/pages/taobao-2017-dom.desc.gbk.js"}) {
        std::ifstream in(std::string(TAOTU_REALDATA) + name, std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// The candidates as the description step takes them.
std::size_t candidates(std::string_view text, bool rules)
{
    std::size_t taken = 0;
    std::set<runtime::GbkText> keys;
    for (const runtime::GbkText& match : item::harvestAddresses(text))
        for (const runtime::GbkText& piece : item::addressesOfMatch(match)) {
            const runtime::GbkText address = item::stripQuotes(piece);
            if (!item::pictureExtension(address))
                continue;
            if (rules &&
                (item::isPlaceholder(address) || !keys.insert(item::pictureKey(address)).second))
                continue;
            ++taken;
        }
    return taken;
}

void BM_DescriptionPicturesToday(benchmark::State& state)
{
    const std::string text = sample();
    if (text.empty()) {
        state.SkipWithError("shared/realdata is not there");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(candidates(text, false));
    state.counters["pictures"] = static_cast<double>(candidates(text, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DescriptionPicturesToday)->Unit(benchmark::kMillisecond);

void BM_DescriptionPicturesWithLazyLoadAndOnce(benchmark::State& state)
{
    const std::string text = sample();
    if (text.empty()) {
        state.SkipWithError("shared/realdata is not there");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(candidates(item::withLazyLoadedPictures(text), true));
    state.counters["pictures"] =
        static_cast<double>(candidates(item::withLazyLoadedPictures(text), true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DescriptionPicturesWithLazyLoadAndOnce)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
