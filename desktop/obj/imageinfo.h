// What the desktop shows about an image file, and the names of pixel
// formats.

#ifndef QX_DESKTOP_OBJ_IMAGEINFO_H
#define QX_DESKTOP_OBJ_IMAGEINFO_H

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

namespace Obj {

struct ImageInfo {
  bool valid = false;
  QSize size{-1, -1};
  // Dots per inch.
  QSize resolution{-1, -1};
  QImage::Format format = QImage::Format_Invalid;
  int depth = 0;
  // The embedded text entries, keys in the image's order.
  QStringList textKeys;
  QHash<QString, QString> text;

  // A null image or one without a format gives the initial record.
  static ImageInfo FromImage(const QImage& image);
  // The format is guessed from the content; an unreadable file gives the
  // initial record.
  static ImageInfo FromLocalFile(const QString& path);
};

namespace ImageUtil {

// Only the translation context of the names.
class TC : public QObject {
  Q_OBJECT
};

// Formats past the 4-bit-per-channel one have no name: "".
QString FormatToName(QImage::Format format);

}  // namespace ImageUtil
}  // namespace Obj

#endif
