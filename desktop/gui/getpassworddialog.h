// The dialogs that collect a new password: GetPasswordDialog asks for it
// twice (and for the old one where the mode has it), explains the server's
// rules and accepts only a pair that passes PasswordChecker at the security
// level of its store's connection (0 without a store, which only checks
// that the entries match). ChangePasswordDialog also makes the change on
// the server through the change password agent and closes only once the
// server took it, showing the server's complaints in red meanwhile.
// Owned by the caller, who reads the passwords after exec; the store must
// outlive the dialog. GUI thread only.

#ifndef QX_DESKTOP_GUI_GETPASSWORDDIALOG_H
#define QX_DESKTOP_GUI_GETPASSWORDDIALOG_H

#include <QDialog>
#include <QString>

class QGridLayout;
class QLabel;
class QLineEdit;

namespace Obj {
class Agent;
class Stash;
}  // namespace Obj

namespace Op {
class Message;
class Operation;
}  // namespace Op

namespace Gui {

class GetPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  enum Mode { ChangePassword = 0, SetPassword = 1, ResetPassword = 2, ExpiredPassword = 3 };

  GetPasswordDialog(QWidget* parent, Mode mode);

  // Shows the rules when the connection's server has a security level.
  void init(Obj::Stash* stash);
  QString newPassword() const;
  // Empty when the mode asks for none.
  QString oldPassword() const;
  void showError(const QString& text);
  void showInfo(const QString& text);

 protected:
  // The builders append to the grid at its current row count.
  void addInstructions(QGridLayout* grid, const QString& text);
  void addOldPasswordField(QGridLayout* grid);
  void addNewPasswordField(QGridLayout* grid);
  void addInfoField(QGridLayout* grid);
  void addSpacer(QGridLayout* grid);
  // Called once OK passed the check.
  virtual void onValidPassword();

  Obj::Stash* stash() const { return mStash; }
  int securityLevel() const;

 private slots:
  void ok();

 private:
  Mode mMode;
  Obj::Stash* mStash = nullptr;
  QLineEdit* oldPasswordField = nullptr;
  QLineEdit* newPasswordField = nullptr;
  QLineEdit* confirmPasswordField = nullptr;
  QLabel* infoLabel = nullptr;
};

class ChangePasswordDialog : public GetPasswordDialog {
  Q_OBJECT
 public:
  ChangePasswordDialog(QWidget* parent, Mode mode);
  ~ChangePasswordDialog() override;

 protected:
  void onValidPassword() override;

 private slots:
  void message(const Op::Message& message, const Op::Operation* operation);
  void agentDone(bool success);

 private:
  // Changes under way, each holding one wait cursor.
  int waiting = 0;
};

}  // namespace Gui

#endif
