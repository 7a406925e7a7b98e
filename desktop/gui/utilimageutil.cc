/*
 * Sorts QImage pixel formats into a few translated words with a single switch. Depth and
 * premultiplied variants share a word, so the result cannot tell RGB16 from RGB32.
 */
#include "desktop/gui/utilimageutil.h"

namespace UtilImageUtil {

QString FormatToName(QImage::Format format) {
  switch (format) {
    case QImage::Format_Invalid:
      return TC::tr("Invalid");
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return TC::tr("Monochrome");
    case QImage::Format_Indexed8:
      return TC::tr("Indexed");
    case QImage::Format_RGB32:
    case QImage::Format_RGB16:
    case QImage::Format_RGB666:
    case QImage::Format_RGB555:
    case QImage::Format_RGB888:
    case QImage::Format_RGB444:
      return TC::tr("RGB");
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_ARGB8565_Premultiplied:
    case QImage::Format_ARGB6666_Premultiplied:
    case QImage::Format_ARGB8555_Premultiplied:
    case QImage::Format_ARGB4444_Premultiplied:
      return TC::tr("RGB w/ alpha channel");
    default:
      // Formats not listed above, such as Format_Grayscale8, get a null string, unlike
      // Format_Invalid, which has a word of its own.
      return QString();
  }
}

}  // namespace UtilImageUtil
