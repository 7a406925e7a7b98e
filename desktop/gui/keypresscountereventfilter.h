// Tells when the user has stopped typing in a widget: every key press (but
// Return and Enter) starts a 2000 ms check, and stoppedTyping() comes when
// the last pending check ends. Return and Enter drop the pending checks.
// Installed as an event filter; owned by its parent; GUI thread only.

#ifndef QX_DESKTOP_GUI_KEYPRESSCOUNTEREVENTFILTER_H
#define QX_DESKTOP_GUI_KEYPRESSCOUNTEREVENTFILTER_H

#include <QObject>

class KeyPressCounterEventFilter : public QObject {
  Q_OBJECT
 public:
  static const int kStoppedTypingMs = 2000;

  explicit KeyPressCounterEventFilter(QObject* parent = nullptr);

  // Off also forgets what is pending.
  void runCounter(bool on);
  bool useCounter() const { return counting; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void stoppedTyping();

 protected slots:
  void checkStoppedTyping();

 private:
  int pending = 0;
  bool counting = true;
};

#endif
