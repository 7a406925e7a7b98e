// The framed bar a tear-off tab puts its title into: at least 30 pixels
// high, with the title's widgets in titleLayout, which its owner fills.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_QXTITLEFRAME_H
#define QX_DESKTOP_GUI_QXTITLEFRAME_H

#include <QFrame>

class QHBoxLayout;

class QXTitleFrame : public QFrame {
 public:
  explicit QXTitleFrame(QWidget* parent = nullptr);

  QHBoxLayout* titleLayout;
};

#endif
