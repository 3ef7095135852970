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
    reader.setScaledSize(fit);
    QImage image = reader.read();
    // A decoder that ignores the asked size still gives a picture that fits.
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ReadThumbnailFile(std::string_view path, QSize box)
{
    const runtime::ByteBlock bytes = runtime::FileReadAll(path);
    return ReadThumbnail(std::string_view(bytes.data(), bytes.size()), box);
}

} // namespace taotu::gui
