// The word for an image's pixel format, shown in a file's extended tool
// tip, translated in the context "UtilImageUtil::TC". Any thread.

#ifndef QX_DESKTOP_GUI_UTILIMAGEUTIL_H
#define QX_DESKTOP_GUI_UTILIMAGEUTIL_H

#include <QImage>
#include <QObject>
#include <QString>

namespace UtilImageUtil {

// Only the translation context of FormatToName.
class TC : public QObject {
  Q_OBJECT
};

// Null for the formats that have no word.
QString FormatToName(QImage::Format format);

}  // namespace UtilImageUtil

#endif
