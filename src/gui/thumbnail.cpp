#include "gui/thumbnail.h"

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "imaging/imaging.h"
#include "runtime/files.h"

namespace taotu::gui
{

namespace
{

// What Qt's own readers make of the bytes: for a picture libvips cannot read.
QImage readWithQt(std::string_view bytes, QSize box)
{
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return {};
    QSize fit = full;
    if (full.width() > box.width() || full.height() > box.height())
        fit = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Only JPEG's decoder gets cheaper when asked for less; the others read everything and then
    // scale in a slower way than scaling the whole picture here.
    const bool decodesSmaller = reader.format() == "jpeg";
    if (decodesSmaller)
        reader.setScaledSize(fit);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != fit)
        image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

QImage ReadThumbnail(std::string_view bytes, QSize box)
{
    if (bytes.empty() || box.isEmpty())
        return {};
    // libvips shrinks a JPEG or WebP while it decodes it and reads AVIF, which Qt's readers do
    // not; its small JPEG is then all Qt decodes.
    const imaging::Made made = imaging::thumbnail(bytes, std::max(box.width(), box.height()), 90);
    if (made.ok) {
        QImage image;
        if (image.loadFromData(reinterpret_cast<const uchar*>(made.bytes.data()),
                               static_cast<int>(made.bytes.size()), "JPEG")) {
            if (image.width() > box.width() || image.height() > box.height())
                image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return image;
        }
    }
    return readWithQt(bytes, box);
}

QImage ReadThumbnailFile(std::string_view path, QSize box)
{
    const runtime::ByteBlock bytes = runtime::FileReadAll(path);
    return ReadThumbnail(std::string_view(bytes.data(), bytes.size()), box);
}

} // namespace taotu::gui
