/*
 * Reads the size, resolution, pixel format and text entries of an image into a plain record, and
 * separately turns a pixel format into a translated name. A file is first decoded into a QImage
 * and then takes the same path as an image already in memory. Callers tell a filled record from an
 * initial one by its valid flag.
 */
#include "desktop/obj/imageinfo.h"

#include <QImageReader>

#include "desktop/core/util/imageutil.h"

namespace Obj {

ImageInfo ImageInfo::FromImage(const QImage& image) {
  ImageInfo info;
  if (image.isNull() || image.format() == QImage::Format_Invalid) return info;
  info.valid = true;
  info.size = image.size();
  // QImage counts dots per metre, so both axes are converted; 3780 dots per metre is about 96 dots
  // per inch.
  info.resolution = QSize(CoreImageUtil::ToDPI(image.dotsPerMeterX()),
                          CoreImageUtil::ToDPI(image.dotsPerMeterY()));
  info.format = image.format();
  info.depth = image.depth();
  info.textKeys = image.textKeys();
  for (const QString& key : info.textKeys) info.text.insert(key, image.text(key));
  return info;
}

ImageInfo ImageInfo::FromLocalFile(const QString& path) {
  QImageReader reader(path);
  // With this set, a PNG file named photo.jpg is still decoded as PNG; the suffix does not decide.
  reader.setDecideFormatFromContent(true);
  return FromImage(reader.read());
}

namespace ImageUtil {

QString FormatToName(QImage::Format format) {
  // Indexed by format value, up to the last format the names cover.
  static const char* const kNames[] = {
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "Invalid"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "Monochrome"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "Monochrome"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "Indexed"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB w/ alpha channel"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB w/ alpha channel"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB w/ alpha channel"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB w/ alpha channel"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB w/ alpha channel"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB"),
      QT_TRANSLATE_NOOP("Obj::ImageUtil::TC", "RGB w/ alpha channel"),
  };
  const int index = static_cast<int>(format);
  // The table has sixteen entries: values 0 to 15 have a name, 16 and up do not. A new entry must
  // sit at the position of its QImage::Format value.
  if (index < 0 || index >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return QString();
  // The table holds source strings that are only marked for translation, so the lookup happens
  // here, on each call.
  return TC::tr(kNames[index]);
}

}  // namespace ImageUtil
}  // namespace Obj
