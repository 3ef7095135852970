#pragma once

#include <QImage>
#include <QSize>
#include <string_view>

// Thumbnails of saved pictures for the window. Safe on any thread: only QImage, never QPixmap.

namespace taotu::gui
{

// The picture in bytes, scaled to fit box with its aspect kept and never enlarged, made by
// libvips as the report's thumbnails are (a JPEG or WebP is decoded at a fraction of its full
// size, an AVIF is read too); what libvips cannot read is left to Qt's readers. The format is read
// from the bytes, as a package's pictures carry no picture extension. Null when the bytes are no
// picture this toolkit reads, or box is empty.
QImage ReadThumbnail(std::string_view bytes, QSize box);
// The same for a file named by its GBK path; null when it cannot be read.
QImage ReadThumbnailFile(std::string_view path, QSize box);

} // namespace taotu::gui
