#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/text_catalogue.h"
#include "batch/outcome.h"
#include "report/batch_report.h"
#include "report/batch_report_writer.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

// The report of a batch of a thousand items: made from its entries and written beside the batch.
// The target is well under a second; the page itself stays small because the thumbnails are the
// saved pictures, not copies of them.
//
// Two rounds: the page from entries made up in memory, and the page of a batch that lies on disk
// (a thousand item folders with small real JPEG and PNG pictures), made from every line's
// outcomes as the batch hands them over. After the rounds, that page is written once more and
// opened in headless Chromium (when installed), which must load it and every thumbnail in view;
// the thumbnails below it load lazily and need not.

namespace
{

namespace fs = std::filesystem;
using taotu::batch::Outcome;
using taotu::batch::OutcomeKind;
using taotu::report::EntryKind;
using taotu::report::ReportEntry;

constexpr int kItems = 1000;
constexpr int kMainPictures = 8;
constexpr int kDescriptionPictures = 20;
constexpr int kOtherPictures = 3;
const char kBrowser[] = "/usr/bin/chromium";

std::string gbk(const std::string& utf8)
{
    return *taotu::runtime::Utf8ToGbk(utf8);
}

std::vector<ReportEntry> thousandItems()
{
    std::vector<ReportEntry> entries;
    for (int i = 1; i <= kItems; ++i) {
        ReportEntry e;
        e.line = i;
        e.kind = EntryKind::Item;
        e.address = "https://item.taobao.com/item.htm?id=" + std::to_string(600000000 + i);
        e.title =
            gbk("2024春季新款韩版宽松显瘦百搭长袖连衣裙女装 <热卖> 第" + std::to_string(i) + "款");
        e.folder = gbk(std::to_string(600000000 + i) + "_岚舟淘图_春季新款连衣裙");
        for (int p = 1; p <= kMainPictures; ++p)
            e.pictures.push_back(e.folder + gbk("/主图及属性图/") + std::to_string(p) + ".jpg");
        e.descriptionPictures = kDescriptionPictures;
        e.descriptionPage = e.folder + gbk("/宝贝描述/详情.html");
        e.otherPictures = kOtherPictures;
        if (i % 50 == 0)
            e.failures.push_back(gbk("下载失败：https://img.alicdn.com/x.jpg（HTTP 404）"));
        entries.push_back(std::move(e));
    }
    return entries;
}

taotu::report::ReportSummary thousandItemSummary()
{
    taotu::report::ReportSummary summary;
    summary.batchName = gbk("20241216093000共淘图1000个地址");
    summary.items = kItems;
    summary.pictures = kItems * (kMainPictures + kDescriptionPictures + kOtherPictures);
    summary.failures = kItems / 50;
    return summary;
}

void BM_ReportOfAThousandItemsWritten(benchmark::State& state)
{
    const std::vector<ReportEntry> entries = thousandItems();
    const taotu::report::ReportSummary summary = thousandItemSummary();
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

// A 24 x 24 JPEG, as small as a marketplace's smallest thumbnails.
const char kJpeg[] = "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x01\x00\x64\x00\x64\x00"
                     "\x00\xff\xdb\x00\x43"
                     "\x00\x0d\x09\x0a\x0b\x0a\x08\x0d\x0b\x0a\x0b\x0e\x0e\x0d\x0f\x13\x20\x15\x13"
                     "\x12\x12\x13\x27\x1c"
                     "\x1e\x17\x20\x2e\x29\x31\x30\x2e\x29\x2d\x2c\x33\x3a\x4a\x3e\x33\x36\x46\x37"
                     "\x2c\x2d\x40\x57\x41"
                     "\x46\x4c\x4e\x52\x53\x52\x32\x3e\x5a\x61\x5a\x50\x60\x4a\x51\x52\x4f\xff\xdb"
                     "\x00\x43\x01\x0e\x0e"
                     "\x0e\x13\x11\x13\x26\x15\x15\x26\x4f\x35\x2d\x35\x4f\x4f\x4f\x4f\x4f\x4f\x4f"
                     "\x4f\x4f\x4f\x4f\x4f"
                     "\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f"
                     "\x4f\x4f\x4f\x4f\x4f"
                     "\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\x4f\xff\xc0\x00\x11\x08"
                     "\x00\x18\x00\x18\x03"
                     "\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xc4\x00\x1f\x00\x00\x01\x05\x01\x01"
                     "\x01\x01\x01\x01\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\xff"
                     "\xc4\x00\xb5\x10\x00"
                     "\x02\x01\x03\x03\x02\x04\x03\x05\x05\x04\x04\x00\x00\x01\x7d\x01\x02\x03\x00"
                     "\x04\x11\x05\x12\x21"
                     "\x31\x41\x06\x13\x51\x61\x07\x22\x71\x14\x32\x81\x91\xa1\x08\x23\x42\xb1\xc1"
                     "\x15\x52\xd1\xf0\x24"
                     "\x33\x62\x72\x82\x09\x0a\x16\x17\x18\x19\x1a\x25\x26\x27\x28\x29\x2a\x34\x35"
                     "\x36\x37\x38\x39\x3a"
                     "\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59\x5a\x63\x64\x65"
                     "\x66\x67\x68\x69\x6a"
                     "\x73\x74\x75\x76\x77\x78\x79\x7a\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94"
                     "\x95\x96\x97\x98\x99"
                     "\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba"
                     "\xc2\xc3\xc4\xc5\xc6"
                     "\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6"
                     "\xe7\xe8\xe9\xea\xf1"
                     "\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xc4\x00\x1f\x01\x00\x03\x01\x01\x01"
                     "\x01\x01\x01\x01\x01"
                     "\x01\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\xff"
                     "\xc4\x00\xb5\x11\x00"
                     "\x02\x01\x02\x04\x04\x03\x04\x07\x05\x04\x04\x00\x01\x02\x77\x00\x01\x02\x03"
                     "\x11\x04\x05\x21\x31"
                     "\x06\x12\x41\x51\x07\x61\x71\x13\x22\x32\x81\x08\x14\x42\x91\xa1\xb1\xc1\x09"
                     "\x23\x33\x52\xf0\x15"
                     "\x62\x72\xd1\x0a\x16\x24\x34\xe1\x25\xf1\x17\x18\x19\x1a\x26\x27\x28\x29\x2a"
                     "\x35\x36\x37\x38\x39"
                     "\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59\x5a\x63\x64"
                     "\x65\x66\x67\x68\x69"
                     "\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x92"
                     "\x93\x94\x95\x96\x97"
                     "\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8"
                     "\xb9\xba\xc2\xc3\xc4"
                     "\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe2\xe3\xe4\xe5"
                     "\xe6\xe7\xe8\xe9\xea"
                     "\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03"
                     "\x11\x00\x3f\x00\xad"
                     "\x11\xab\x91\x1a\xcf\x88\xd5\xc8\x8d\x7a\x13\xc4\x9c\xf8\x54\x5f\x88\xd1\x51"
                     "\xc4\x68\xae\x49\x62"
                     "\x75\x3e\x82\x92\xf7\x4c\x48\x8d\x5c\x88\xd1\x45\x79\xd3\xa9\x23\xc3\xc2\xa2"
                     "\xe4\x46\x8a\x28\xae"
                     "\x59\x54\x95\xcf\xa0\xa4\xbd\xd3\xff\xd9";

std::uint32_t crc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void appendChunk(std::string& out, std::string_view type, std::string_view data)
{
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    appendBigEndian(out, crc32(body));
}

// A PNG of one colour, its pixels in stored (uncompressed) deflate blocks.
std::string png(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < width; ++x)
            raw += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    }
    std::string zlib = "\x78\x01";
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);
        zlib += {static_cast<char>(n & 0xff), static_cast<char>(n >> 8),
                 static_cast<char>(~n & 0xff), static_cast<char>((~n >> 8) & 0xff)};
        zlib.append(raw, at, n);
    }
    std::uint32_t a = 1, s = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        s = (s + a) % 65521;
    }
    appendBigEndian(zlib, (s << 16) | a);

    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header += {'\x08', '\x02', '\0', '\0', '\0'}; // 8 bits, RGB
    std::string out = "\x89PNG\r\n\x1a\n";
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", zlib);
    appendChunk(out, "IEND", "");
    return out;
}

// A batch of a thousand items on disk, as the batch left it, with every line's outcomes.
struct DiskBatch {
    fs::path root;
    std::string batchPath; // GBK, with its closing separator
    struct Line {
        std::string text, title, folder;
        std::vector<Outcome> outcomes;
    };
    std::vector<Line> lines;

    DiskBatch()
    {
        const auto& t = taotu::app::texts();
        root = fs::temp_directory_path() / ("taotu-report-bench-" + std::to_string(::getpid()));
        const fs::path batch = root / "20241216093000共淘图1000个地址";
        batchPath = gbk(batch.string()) + "/";
        const std::string jpeg(kJpeg, sizeof kJpeg - 1);
        for (int i = 1; i <= kItems; ++i) {
            const std::string id = std::to_string(600000000 + i);
            Line line;
            line.text = "https://item.taobao.com/item.htm?id=" + id;
            line.title =
                gbk("2024春季新款韩版宽松显瘦百搭长袖连衣裙女装 第" + std::to_string(i) + "款");
            const fs::path item = batch / (id + "_岚舟淘图");
            line.folder = gbk(item.string()) + "/";
            const fs::path main = item / utf8(t.mainPictureFolder);
            const fs::path description = item / utf8(t.descriptionFolder);
            const fs::path other = item / utf8(t.otherPictureFolder);
            fs::create_directories(main);
            fs::create_directories(description);
            fs::create_directories(other);
            auto saved = [&](const fs::path& file, std::string_view bytes, bool write) {
                if (write)
                    writeFile(file, bytes);
                Outcome o;
                o.kind = OutcomeKind::Saved;
                o.subject =
                    "https://img.alicdn.com/imgextra/i1/" + id + "/" + file.filename().string();
                o.path = gbk(file.string());
                line.outcomes.push_back(o);
            };
            for (int p = 1; p <= kMainPictures; ++p) {
                if (p % 2)
                    saved(main / (std::to_string(p) + ".jpg"), jpeg, true);
                else
                    saved(main / (std::to_string(p) + ".png"),
                          png(48, 48, static_cast<unsigned char>(i * 37), 140,
                              static_cast<unsigned char>(p * 30)),
                          true);
            }
            // The description's and the style sheets' pictures are counted on the page, not
            // shown: their files need not be there.
            for (int p = 1; p <= kDescriptionPictures; ++p)
                saved(description / (std::to_string(p) + ".jpg"), {}, false);
            writeFile(description / utf8(t.descriptionPage), "<html></html>");
            for (int p = 1; p <= kOtherPictures; ++p)
                saved(other / (std::to_string(p) + ".png"), {}, false);
            if (i % 50 == 0) {
                Outcome failed;
                failed.kind = OutcomeKind::FetchFailed;
                failed.subject = "https://img.alicdn.com/imgextra/i1/" + id + "/gone.jpg";
                failed.failure = taotu::runtime::WebFailure::HttpStatus;
                failed.status = 404;
                line.outcomes.push_back(failed);
            }
            lines.push_back(std::move(line));
        }
    }
    ~DiskBatch() { fs::remove_all(root); }

    static std::string utf8(const std::string& gbkName)
    {
        return taotu::runtime::GbkToUtf8Lossy(gbkName);
    }
    static void writeFile(const fs::path& file, std::string_view bytes)
    {
        if (!taotu::runtime::FileWriteAll(gbk(file.string()), {bytes}))
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
    }

    // The page as the report writer makes it at the batch's end: an entry from every line's
    // outcomes, the page, the file beside the batch. Returns the page's path (GBK), empty when it
    // could not be written.
    std::string writeReport(std::size_t* bytes = nullptr) const
    {
        std::vector<ReportEntry> entries;
        entries.reserve(lines.size());
        int line = 0;
        for (const Line& l : lines)
            entries.push_back(taotu::report::entryForLine(++line, l.text, l.title, l.folder,
                                                          l.outcomes, batchPath));
        const std::string page = taotu::report::renderBatchReport(thousandItemSummary(), entries);
        if (bytes)
            *bytes = page.size();
        const std::string path = batchPath + taotu::report::reportFileName();
        return taotu::runtime::FileWriteAll(path, {page}) ? path : std::string();
    }
};

const DiskBatch& diskBatch()
{
    static const DiskBatch batch;
    return batch;
}

void BM_ReportOfAThousandItemsOnDisk(benchmark::State& state)
{
    const DiskBatch& batch = diskBatch();
    std::size_t size = 0;
    for (auto _ : state)
        if (batch.writeReport(&size).empty())
            state.SkipWithError("the page could not be written");
    state.counters["page_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ReportOfAThousandItemsOnDisk)->Unit(benchmark::kMillisecond);

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A page that frames the report as a 1100 x 900 window and, once the report has loaded, waits
// for every picture in that window and writes what it found. The report itself holds no script.
std::string wrapperPage(const std::string& reportUrl)
{
    return "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" "
           "style=\"width:1100px;height:900px;border:0\" src=\"" +
           reportUrl +
           "\"></iframe><script>\n"
           "document.getElementById('f').onload = async function () {\n"
           "  let text;\n"
           "  try {\n"
           "    const doc = this.contentDocument, height = this.contentWindow.innerHeight;\n"
           "    const images = Array.from(doc.images);\n"
           "    const inView = images.filter(i => {\n"
           "      const r = i.getBoundingClientRect(); return r.bottom > 0 && r.top < height; });\n"
           "    await Promise.all(inView.map(i => i.complete ? null :\n"
           "      new Promise(r => { i.addEventListener('load', r); "
           "i.addEventListener('error', r); })));\n"
           "    const ok = l => l.filter(i => i.complete && i.naturalWidth > 0).length;\n"
           "    text = 'state=' + doc.readyState + ' lines=' + doc.querySelectorAll('li.line')"
           ".length +\n"
           "      ' images=' + images.length + ' in_view=' + inView.length +\n"
           "      ' in_view_loaded=' + ok(inView) + ' loaded_in_all=' + ok(images);\n"
           "  } catch (e) { text = 'error ' + e; }\n"
           "  const out = document.createElement('pre');\n"
           "  out.id = 'result';\n"
           "  out.textContent = text;\n"
           "  document.body.appendChild(out);\n"
           "};\n"
           "</script></body></html>";
}

// Writes the page of the batch on disk once more, timed, and opens it in the browser. Returns
// the exit status: 1 when the page was not written, or the browser did not load it and every
// thumbnail in view.
int writeAndOpenInBrowser()
{
    const DiskBatch& batch = diskBatch();
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::string report = batch.writeReport(&bytes);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (report.empty()) {
        std::printf("report of %d items: NOT WRITTEN\n", kItems);
        return 1;
    }
    std::printf("report of %d items (%d pictures on disk) written beside the batch in %.1f ms, "
                "%zu bytes\n",
                kItems, kItems * kMainPictures, ms, bytes);
    if (!fs::exists(kBrowser)) {
        std::printf("browser check: skipped, %s is not installed (apt-get install chromium)\n",
                    kBrowser);
        return 0;
    }
    const fs::path wrapper = batch.root / "wrapper.html";
    const std::string wrapperPath = gbk(wrapper.string());
    if (!taotu::runtime::FileWriteAll(wrapperPath,
                                      {wrapperPage(taotu::runtime::LocalFileUrl(report))}))
        return 1;
    const auto opened = std::chrono::steady_clock::now();
    const std::string dom =
        run(std::string("timeout 120 ") + kBrowser +
            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
            " --disable-background-networking --disable-component-update --disable-sync"
            " --no-proxy-server --allow-file-access-from-files --hide-scrollbars"
            " --user-data-dir=" +
            quote((batch.root / "profile").string()) + " --virtual-time-budget=30000 --dump-dom " +
            quote(taotu::runtime::LocalFileUrl(wrapperPath)) + " 2>/dev/null");
    const double browserSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    std::smatch result;
    if (!std::regex_search(dom, result, std::regex("<pre id=\"result\">([^<]*)</pre>"))) {
        std::printf("browser check: FAILED, Chromium gave no result (%.1f s)\n", browserSeconds);
        return 1;
    }
    const std::string found = result[1];
    std::smatch n;
    const bool loaded =
        std::regex_search(found, n,
                          std::regex("state=complete lines=([0-9]+) images=([0-9]+) "
                                     "in_view=([0-9]+) in_view_loaded=([0-9]+)")) &&
        std::stoi(n[1]) == kItems && std::stoi(n[2]) == kItems * kMainPictures &&
        std::stoi(n[3]) > 0 && n[3] == n[4];
    std::printf("browser check: %s in Chromium (%.1f s with its start): %s\n",
                loaded ? "ok" : "FAILED", browserSeconds, found.c_str());
    return loaded ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return writeAndOpenInBrowser();
}
