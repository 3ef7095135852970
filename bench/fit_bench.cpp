// The shop preset over a folder of pictures, as a batch runs it once its pictures are on disk:
// each file read, fitted on white with libvips and written as a JPEG, on the picture work's own
// threads. bench/presets.sh times it beside ImageMagick's convert and vipsthumbnail.
//
// bench_fit IN_FOLDER OUT_FOLDER WxH [QUALITY [THREADS]]

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window_model.h"
#include "imaging/imaging.h"
#include "imaging/work_queue.h"
#include "runtime/files.h"

int main(int argc, char** argv)
{
    using namespace taotu;
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_fit IN_FOLDER OUT_FOLDER WxH [QUALITY [THREADS]]\n");
        return 2;
    }
    const auto size = app::parseFitSize(argv[3]);
    if (!size) {
        std::fprintf(stderr, "bench_fit: not a size: %s\n", argv[3]);
        return 2;
    }
    const int quality = argc > 4 ? std::stoi(argv[4]) : 90;
    const int threads = argc > 5 ? std::stoi(argv[5]) : imaging::WorkQueue::defaultThreads();
    std::vector<std::filesystem::path> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file())
            pictures.push_back(entry.path());
    std::filesystem::create_directories(argv[2]);
    std::atomic<int> failed{0};
    {
        imaging::WorkQueue queue(threads);
        for (const auto& picture : pictures)
            queue.post([&, picture] {
                const runtime::ByteBlock bytes = runtime::FileReadAll(picture.string());
                const imaging::Made made =
                    imaging::fitOnWhite(bytes, size->width, size->height, quality);
                const std::string out =
                    (std::filesystem::path(argv[2]) / picture.stem()).string() + ".jpg";
                if (!made.ok || !runtime::FileWriteAll(out, {made.bytes}))
                    ++failed;
            });
        queue.wait();
    }
    std::printf("%zu pictures, %d failed, %d threads\n", pictures.size(), failed.load(), threads);
    return failed.load() == 0 ? 0 : 1;
}
