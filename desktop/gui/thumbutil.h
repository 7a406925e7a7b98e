// Thumbnails of image files: an image loaded at most as large as asked,
// decoded at that size, and written as PNG. Files from a depot or a
// workspace may claim any size, so an image larger than 8192 x 8192 is not
// decoded at all. Stateless functions; safe from any thread.

#ifndef QX_DESKTOP_GUI_THUMBUTIL_H
#define QX_DESKTOP_GUI_THUMBUTIL_H

#include <QImage>
#include <QString>

class QIODevice;

namespace ThumbUtil {

// The largest width and height decoded.
constexpr int kMaxDecodedSide = 8192;

// Scaled down to fit, never up; null when the file cannot be loaded or is
// too large.
QImage ConvertFileToThumbnail(const QString& path, int maxWidth, int maxHeight);
// Writes the thumbnail as PNG to device (opened here when it is not), or
// without one to a new "<path without extension>_thumb.png", never over an
// existing file. Whether it was written; the device is closed in any case.
bool ConvertFileToThumbnail(const QString& path, QIODevice* device, int maxWidth, int maxHeight);
// The file a thumbnail of path is written to without a device.
QString ThumbnailPath(const QString& path);

}  // namespace ThumbUtil

#endif
