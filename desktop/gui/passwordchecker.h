// Judges a new password and its confirmation against a server's security
// level and holds the one message to show: a mismatch before a weak
// password. A value; any thread.

#ifndef QX_DESKTOP_GUI_PASSWORDCHECKER_H
#define QX_DESKTOP_GUI_PASSWORDCHECKER_H

#include <QCoreApplication>
#include <QString>

namespace Gui {

class PasswordChecker {
  Q_DECLARE_TR_FUNCTIONS(Gui::PasswordChecker)

 public:
  PasswordChecker(int securityLevel, const QString& newPassword, const QString& confirmPassword);

  bool hasError() const { return !error.isEmpty(); }
  QString errorMessage() const { return error; }

  static QString PasswordInstructions();

 private:
  int level;
  QString password;
  QString confirm;
  QString error;
};

}  // namespace Gui

#endif
