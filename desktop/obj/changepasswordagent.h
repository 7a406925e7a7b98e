// Changes a user's password on the server with "passwd" and, when the
// password is the connection's own, logs the connection in again with the
// new one. The creator sets the two passwords and runs it once; they reach
// the server only as the operations' named inputs (never as arguments or in
// a log) and are cleared as soon as they are handed over. Only bad messages
// are passed on. Single shot; GUI thread only.

#ifndef QX_DESKTOP_OBJ_CHANGEPASSWORDAGENT_H
#define QX_DESKTOP_OBJ_CHANGEPASSWORDAGENT_H

#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/form.h"

namespace Op {
class Message;
class Operation;
}  // namespace Op

namespace Obj {

class ChangePasswordAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit ChangePasswordAgent(Agency* agency);
  ~ChangePasswordAgent() override;

  // The user spec whose password changes; none (or the connection's own
  // user) changes the connection's password and logs in again.
  void setUser(const Ptr<Form>& user) { mUser = user; }
  void run();

  QString oldPassword;
  QString newPassword;

 private slots:
  void passwdMessage(const Op::Operation& operation, const Op::Message& message);
  void passwdDone(const Op::Operation& operation);
  void loginMessage(const Op::Operation& operation, const Op::Message& message);
  void loginDone(const Op::Operation& operation);

 private:
  // Another user than the connection's.
  bool forOtherUser() const;
  void passOn(const Op::Operation& operation, const Op::Message& message);

  Ptr<Form> mUser;
  // Held from the change until the login takes it.
  QString loginPassword;
};

}  // namespace Obj

#endif
