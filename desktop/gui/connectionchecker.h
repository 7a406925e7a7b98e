// Checks a connection configuration against its server on a private store
// of its own, with a dialog prompter on that store's context so the
// check's prompts (login, password, key) are answered by the user while the
// application's own connections are left alone. The check goes as deep as
// the configuration's fields allow: the server alone without a user, then
// the user and password, then the workspace when one is named. Every bad
// message of the check is shown as it comes; ShowError explains the end.
// When the user has just set or reset the password there, a fresh check
// runs and its status is the one reported.
// A checker used through start alone deletes itself after done; one used
// through check belongs to its caller. GUI thread only.

#ifndef QX_DESKTOP_GUI_CONNECTIONCHECKER_H
#define QX_DESKTOP_GUI_CONNECTIONCHECKER_H

#include <QObject>
#include <QPointer>

#include "desktop/op/configuration.h"
#include "desktop/op/enumstrings.h"

class QEventLoop;

namespace Obj {
class Stash;
}

namespace Op {
class ConnectionChecker;
class Context;
class Message;
class Operation;
}  // namespace Op

namespace Gui {

class ErrorPrompter;

class ConnectionChecker : public QObject {
  Q_OBJECT
 public:
  explicit ConnectionChecker(const Op::Configuration& configuration, QObject* parent = nullptr);
  ~ConnectionChecker() override;

  Op::Configuration configuration() const;
  // The private store's context, which the checker owns.
  Op::Context* context() const;
  // The status arrives through done; ignored while a check runs.
  void start();
  // Runs the check, serving events until it ends, and returns its status.
  Op::CheckConnectionStatus check();

  // Explains the status to the user; true only when the user has just set
  // or reset the password, so the caller should check again.
  static bool ShowError(Op::CheckConnectionStatus status, Op::Context* context);

 signals:
  void done(Op::CheckConnectionStatus status);

 private slots:
  void checkMessage(const Op::Operation& operation, const Op::Message& message);
  void checkDone(Op::CheckConnectionStatus status);

 private:
  void startEngineCheck();

  Obj::Stash* stash;
  Op::ConnectionChecker* checker;
  QPointer<ErrorPrompter> prompter;
  bool running = false;
  Op::CheckConnectionStatus result = Op::CCS_GeneralError;
  bool synchronous = false;
  // The wait of check, while one runs.
  QEventLoop* wait = nullptr;
};

}  // namespace Gui

#endif
