#include "gui/thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "runtime/files.h"

namespace taotu::gui
{

QImage ReadThumbnail(std::string_view bytes, QSize box)
{
    if (bytes.empty() || box.isEmpty())
        return {};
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

QImage ReadThumbnailFile(std::string_view path, QSize box)
{
    const runtime::ByteBlock bytes = runtime::FileReadAll(path);
    return ReadThumbnail(std::string_view(bytes.data(), bytes.size()), box);
}

} // namespace taotu::gui
