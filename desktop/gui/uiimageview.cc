/*
 * Scales an image twice at most: setImage cuts it down to the desktop once and keeps the result,
 * and paintEvent fits that to the current widget size on each paint without changing the held
 * copy.
 */
#include "desktop/gui/uiimageview.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace {

// The outline drawn around the picture.
const QColor kOutline(204, 204, 204);

QSize DesktopSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry().size() : QSize();
}

}  // namespace

UIImageView::UIImageView(QWidget* parent) : QFrame(parent) { setFrameStyle(0); }

QImage UIImageView::FitToDesktop(const QImage& image, const QSize& desktop) {
  // Without a screen DesktopSize() is invalid, and the image is kept at full size. Otherwise
  // 4000x2000 on a 1920x1080 desktop becomes 1920x960.
  if (image.isNull() || !desktop.isValid()) return image;
  if (image.width() <= desktop.width() && image.height() <= desktop.height()) return image;
  return image.scaled(desktop, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void UIImageView::setImage(const QImage& image) {
  held = FitToDesktop(image, DesktopSize());
  repaint();
}

void UIImageView::setCaption(const QString& caption) { text = caption; }

void UIImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  const int flags = Qt::AlignHCenter | Qt::AlignTop;
  const int captionHeight = text.isEmpty() ? 0 : painter.boundingRect(rect(), flags, text).height() + 3;
  if (held.isNull()) return;
  QPixmap pixmap;
  // Small images are not enlarged.
  if (held.width() <= w && held.height() <= h)
    pixmap = QPixmap::fromImage(held);
  else
    pixmap = QPixmap::fromImage(held.scaled(QSize(w, h - captionHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  const int x = (w - pixmap.width()) / 2;
  // With height 300, a caption height of 20 and a picture 200 high, y is 40; the lower bound keeps
  // the picture's top in view.
  const int y = qMax(0, (h - captionHeight - pixmap.height()) / 2);
  if (!text.isEmpty()) {
    const QRect caption = painter.boundingRect(QRect(0, pixmap.height(), w, h), flags, text);
    painter.drawText(QPoint(caption.left(), y + caption.bottom()), text);
  }
  painter.drawPixmap(x, y, pixmap);
  painter.setPen(kOutline);
  painter.drawRect(x, y, pixmap.width(), pixmap.height());
}
