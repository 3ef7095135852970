#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <string>

#include "gui/thumbnail.h"

// What the window's picture panel pays for the thumbnail of a picture just saved: a large JPEG
// and PNG read whole and scaled as smoothly, beside the thumbnail read that asks the decoder for
// the panel's size (which only JPEG's decoder can honour).

namespace
{

// A picture with detail in it, so that the encoder has work to keep.
std::string picture(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < height; y += 40)
        for (int x = 0; x < width; x += 40)
            painter.fillRect(x, y, 40, 40, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

const QSize kPanel(312, 203);

void fullDecode(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state) {
        QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(
            image.scaled(kPanel, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void thumbnail(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(taotu::gui::ReadThumbnail(bytes, kPanel));
}

const std::string& jpeg()
{
    static const std::string bytes = picture(4000, 3000, "JPEG");
    return bytes;
}
const std::string& png()
{
    static const std::string bytes = picture(2000, 2000, "PNG");
    return bytes;
}

void BM_Jpeg4000x3000_ReadWholeThenScaled(benchmark::State& state)
{
    fullDecode(state, jpeg());
}
void BM_Jpeg4000x3000_Thumbnail(benchmark::State& state)
{
    thumbnail(state, jpeg());
}
void BM_Png2000x2000_ReadWholeThenScaled(benchmark::State& state)
{
    fullDecode(state, png());
}
void BM_Png2000x2000_Thumbnail(benchmark::State& state)
{
    thumbnail(state, png());
}
BENCHMARK(BM_Jpeg4000x3000_ReadWholeThenScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg4000x3000_Thumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png2000x2000_ReadWholeThenScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png2000x2000_Thumbnail)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The image plugins (JPEG) are found through the application object.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
