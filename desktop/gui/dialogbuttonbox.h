// A QDialogButtonBox in which the Return key clicks the focused push button
// (the keypad Enter does not). Owned like any widget; GUI thread only.

#ifndef QX_DESKTOP_GUI_DIALOGBUTTONBOX_H
#define QX_DESKTOP_GUI_DIALOGBUTTONBOX_H

#include <QDialogButtonBox>

class QKeyEvent;

class DialogButtonBox : public QDialogButtonBox {
 public:
  using QDialogButtonBox::QDialogButtonBox;

  // Clicks widget's focused push button for a Return key press and consumes
  // it; whether it did.
  static bool ClickFocusedOnReturn(QWidget* widget, QKeyEvent* event);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

#endif
