#include "desktop/gui/thumbutil.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include "desktop/core/util/path.h"

namespace ThumbUtil {

namespace {

// Reads path as format (empty: as its content says), decoded at the size
// that fits the maximum; false when it cannot be read or is too large.
bool ReadScaled(const QString& path, const QByteArray& format, int maxWidth, int maxHeight, QImage* out) {
  QImageReader reader(path, format);
  const QSize size = reader.size();
  if (size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide) return false;
  if (size.isValid() && (size.width() > maxWidth || size.height() > maxHeight))
    // A very long side must not scale the short one down to nothing.
    reader.setScaledSize(size.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  if (image.isNull()) return false;
  // A reader that cannot scale, or did not know the size, gives it whole.
  if (image.width() > maxWidth || image.height() > maxHeight)
    image = image.scaled(image.size().scaled(maxWidth, maxHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  *out = image;
  return true;
}

}  // namespace

QImage ConvertFileToThumbnail(const QString& path, int maxWidth, int maxHeight) {
  QImage image;
  const int dot = Core::Path::FindExtensionPosition(path);
  if (dot > 0 && ReadScaled(path, path.mid(dot + 1).toUpper().toLatin1(), maxWidth, maxHeight, &image)) return image;
  ReadScaled(path, QByteArray(), maxWidth, maxHeight, &image);
  return image;
}

QString ThumbnailPath(const QString& path) {
  const int dot = Core::Path::FindExtensionPosition(path);
  return (dot < 0 ? path : path.left(dot)) + QStringLiteral("_thumb.png");
}

bool ConvertFileToThumbnail(const QString& path, QIODevice* device, int maxWidth, int maxHeight) {
  const QImage image = ConvertFileToThumbnail(path, maxWidth, maxHeight);
  if (device) {
    bool written = false;
    if (!image.isNull() && (device->isOpen() || device->open(QIODevice::WriteOnly))) written = image.save(device, "PNG");
    device->close();
    return written;
  }
  if (image.isNull()) return false;
  const QString target = ThumbnailPath(path);
  // A file of that name may be the user's own.
  if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) return false;
  QSaveFile file(target);
  // Unless committed, the file leaves nothing behind.
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG")) return false;
  return file.commit();
}

}  // namespace ThumbUtil
