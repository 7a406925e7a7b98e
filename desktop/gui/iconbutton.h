// A tool button that is nothing but its icon: no frame, no text, the icon's
// pixmap for the button's state drawn over its whole size. Owned by its
// parent; GUI thread only.

#ifndef QX_DESKTOP_GUI_ICONBUTTON_H
#define QX_DESKTOP_GUI_ICONBUTTON_H

#include <QToolButton>

class IconButton : public QToolButton {
 public:
  explicit IconButton(QWidget* parent = nullptr);
  IconButton(const QIcon& icon, QWidget* parent = nullptr);

  // The icon's own largest size.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

#endif
