// Asks for the login password under a prompt that may be rich text (the
// caller escapes what it did not write). Owned by the caller, who reads
// text after exec. GUI thread only.

#ifndef QX_DESKTOP_GUI_PASSWORDDIALOG_H
#define QX_DESKTOP_GUI_PASSWORDDIALOG_H

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Gui {

class PasswordDialog : public QDialog {
  Q_OBJECT
 public:
  PasswordDialog(const QString& prompt, QWidget* parent);

  QString text() const;

 private slots:
  // Return accepts only a password that is not empty.
  void tryAccept();
  void textChanged(const QString& text);

 private:
  QLabel* promptLabel;
  QLineEdit* passwordField;
  QPushButton* okButton;
};

}  // namespace Gui

#endif
