// Stands in for the icon manager's image loader while it lives: every image
// an icon asks for is recorded by its resource path and comes back as a
// plain 16 x 16 pixmap of a colour of its own, so a test reads which images
// an icon was made of, in the order painted, and which base an unbadged
// icon shows. GUI thread only.

#ifndef QX_TESTS_DESKTOP_GUI_TESTUTIL_IMAGES_H
#define QX_TESTS_DESKTOP_GUI_TESTUTIL_IMAGES_H

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include "desktop/gui/iconmanager.h"

namespace QxTest {

class ScopedImageLoader {
 public:
  ScopedImageLoader() {
    Gui::IconManager::SetImageLoaderForTesting([this](const QString& path) { return load(path); });
  }
  ~ScopedImageLoader() { Gui::IconManager::SetImageLoaderForTesting({}); }
  ScopedImageLoader(const ScopedImageLoader&) = delete;
  ScopedImageLoader& operator=(const ScopedImageLoader&) = delete;

  // The images asked for since the last call, by name ("lock_badge" for
  // ":/lock_badge.png"); {"null"} when the icon itself is null.
  QStringList take(const QPixmap& icon) {
    QStringList out;
    out.swap(loaded);
    if (icon.isNull()) return {QStringLiteral("null")};
    return out;
  }
  // The name of the image at a point of an icon; "" where none is.
  QString nameAt(const QImage& image, int x, int y) const {
    const QRgb c = image.pixel(x, y);
    if (qAlpha(c) != 255 || qGreen(c) != 0x5a || qBlue(c) != 0xa5) return QString();
    const int i = qRed(c) - 1;
    return i >= 0 && i < known.size() ? known[i] : QString();
  }
  QString nameOf(const QIcon& icon) const {
    if (icon.isNull()) return QString();
    return nameAt(icon.pixmap(16, 16).toImage(), 8, 8);
  }

 private:
  QPixmap load(const QString& path) {
    QString name = path;
    if (name.startsWith(QLatin1String(":/"))) name.remove(0, 2);
    if (name.endsWith(QLatin1String(".png"))) name.chop(4);
    loaded << name;
    int i = known.indexOf(name);
    if (i < 0) {
      known << name;
      i = known.size() - 1;
    }
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(1 + i, 0x5a, 0xa5));
    return pixmap;
  }

  QStringList loaded;
  QStringList known;
};

}  // namespace QxTest

#endif
