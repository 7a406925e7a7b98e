// The progress window of longer operations: a QProgressDialog that shows
// itself only when the work is still running after a delay (and was not
// cancelled), with a busy mode, a fixed width hint and a switch that makes
// reject() do nothing. The owner deletes it; its timer is its child. GUI
// thread only.

#ifndef QX_DESKTOP_GUI_PROGRESSDIALOG_H
#define QX_DESKTOP_GUI_PROGRESSDIALOG_H

#include <QProgressDialog>

class QTimer;

namespace Gui {

class ProgressDialog : public QProgressDialog {
  Q_OBJECT
 public:
  explicit ProgressDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~ProgressDialog() override;

  // 0 or less: the width QProgressDialog proposes. Takes effect at lockSize.
  void setHintWidth(int width) { hintWidth = width; }
  void enableReject(bool enable) { rejectEnabled = enable; }
  // Takes effect at the next startAutoShowTimer.
  void setDelayInSeconds(int seconds) { delayMs = seconds * 1000; }
  // Arms the delayed show once; nothing after a cancel or while armed.
  void startAutoShowTimer();
  void stopAutoShowTimer();
  // A range without an end.
  void setIndeterminate() { setRange(0, 0); }
  void lockSize() { setFixedSize(sizeHint()); }

  QSize sizeHint() const override;

 public slots:
  void autoShowTimeExpired();
  void reject() override;

 private:
  QTimer* autoShowTimer = nullptr;
  int delayMs = 2000;
  int hintWidth = 500;
  bool rejectEnabled = true;
};

}  // namespace Gui

#endif
