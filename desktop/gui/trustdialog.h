// Asks whether to trust the key a server sent: a first meeting, or a key
// that differs from the trusted one (with a warning). Connect is enabled
// only while the trust box is ticked. Server and fingerprint are shown as
// text, never as markup. Owned by the caller; GUI thread only.

#ifndef QX_DESKTOP_GUI_TRUSTDIALOG_H
#define QX_DESKTOP_GUI_TRUSTDIALOG_H

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Gui {

class TrustDialog : public QDialog {
  Q_OBJECT
 public:
  // changed: the key differs from the one trusted before.
  TrustDialog(QWidget* parent, const QString& server, const QString& fingerprint, bool changed);

 private slots:
  void trustCheckChanged(int state);

 private:
  QLabel* warningLabel = nullptr;
  QLabel* messageLabel;
  QLabel* fingerprintLabel;
  QCheckBox* trustBox;
  QPushButton* connectButton;
};

}  // namespace Gui

#endif
