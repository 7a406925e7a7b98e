/*
 * Turns a Return key press into an animated click of the focused push button, and passes other
 * keys, or Return without such a button, on to QWidget's handler.
 */
#include "desktop/gui/dialogbuttonbox.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

const int kClickAnimationMs = 100;

}  // namespace

bool DialogButtonBox::ClickFocusedOnReturn(QWidget* widget, QKeyEvent* event) {
  if (event->key() != Qt::Key_Return) return false;
  QPushButton* button = qobject_cast<QPushButton*>(widget->focusWidget());
  if (!button) return false;
  button->animateClick(kClickAnimationMs);
  event->accept();
  return true;
}

void DialogButtonBox::keyPressEvent(QKeyEvent* event) {
  if (!ClickFocusedOnReturn(this, event)) QWidget::keyPressEvent(event);
}
