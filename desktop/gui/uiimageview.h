// A frame that shows one image fitted to the view, never larger than the
// desktop, outlined in light grey, with an optional caption centred under
// it. It owns the image it holds. GUI thread only.

#ifndef QX_DESKTOP_GUI_UIIMAGEVIEW_H
#define QX_DESKTOP_GUI_UIIMAGEVIEW_H

#include <QFrame>
#include <QImage>
#include <QSize>
#include <QString>

class UIImageView : public QFrame {
 public:
  explicit UIImageView(QWidget* parent = nullptr);

  // Kept at most as large as the desktop; repaints at once.
  virtual void setImage(const QImage& image);
  // Shown from the next paint.
  virtual void setCaption(const QString& caption);

  const QImage& image() const { return held; }
  QString caption() const { return text; }

  // The image as setImage keeps it for a desktop of that size: itself when
  // it fits, else scaled down to it keeping its aspect ratio.
  static QImage FitToDesktop(const QImage& image, const QSize& desktop);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage held;
  QString text;
};

#endif
