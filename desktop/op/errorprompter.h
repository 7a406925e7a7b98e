// How the operations engine asks the user: for a login password, for old
// and new passwords, whether to trust a server key, whether to retry a
// connection, and whether to show an unhandled error. The application's
// dialogs implement it; every prompt returns once the user has answered.
// Set on contexts; the application keeps it, and one may serve many
// contexts. GUI thread only.

#ifndef QX_DESKTOP_OP_ERRORPROMPTER_H
#define QX_DESKTOP_OP_ERRORPROMPTER_H

#include <QObject>
#include <QString>

#include "desktop/op/configuration.h"
#include "desktop/op/message.h"

namespace Op {

class Operation;

class ErrorPrompter : public QObject {
  Q_OBJECT
 public:
  explicit ErrorPrompter(QObject* parent = nullptr) : QObject(parent) {}

  // True when the user gave what was asked.
  virtual bool promptLoginPassword(const Configuration& configuration, const Message& message) = 0;
  virtual bool promptOldAndNewPassword(const Configuration& configuration,
                                       const Message& message) = 0;
  // What the last prompt took: the new (or only) password, the old one.
  virtual QString newPassword() = 0;
  virtual QString oldPassword() = 0;
  // True when the user trusts the server's key.
  virtual bool promptFingerprint(const Configuration& configuration, const Message& message) = 0;
  // True when the user wants to retry.
  virtual bool promptConnection(const Configuration&, const Message&) { return true; }
  virtual bool promptReconnect() { return false; }
  // Shows the error; true keeps further dialogs of the operation away.
  virtual bool promptUnhandledError(const Operation&, const Message&) { return true; }
};

}  // namespace Op

#endif
