#include "desktop/gui/keypresscountereventfilter.h"

#include <QKeyEvent>
#include <QTimer>

KeyPressCounterEventFilter::KeyPressCounterEventFilter(QObject* parent) : QObject(parent) {}

void KeyPressCounterEventFilter::runCounter(bool on) {
  counting = on;
  if (!on) pending = 0;
}

bool KeyPressCounterEventFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && counting) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      pending = 0;
    } else {
      ++pending;
      QTimer::singleShot(kStoppedTypingMs, this, &KeyPressCounterEventFilter::checkStoppedTyping);
    }
  }
  return QObject::eventFilter(watched, event);
}

void KeyPressCounterEventFilter::checkStoppedTyping() {
  if (pending == 0) return;
  if (--pending == 0 && counting) emit stoppedTyping();
}
