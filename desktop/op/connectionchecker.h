// Checks step by step that a connection configuration works: the server
// answers ("info"), the user exists ("users"), the password or ticket is
// accepted ("protects -m", or "spec -o job" for old servers behind an
// authentication server) and the workspace exists ("client -o"). Ends
// with one status telling what is wrong. Runs its commands on the context
// it is a child of; one check at a time. GUI thread only.
// A check has a deadline (ServerWaitLimitMs, or the one set): a server that
// has not answered by then has its check's command cancelled, and the
// check ends with CheckTimedOut and a message naming the server. Time the
// user spends at a prompt of the context, or the check's listeners spend
// over one of its messages, does not count.

#ifndef QX_DESKTOP_OP_CONNECTIONCHECKER_H
#define QX_DESKTOP_OP_CONNECTIONCHECKER_H

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "desktop/op/enumstrings.h"
#include "desktop/op/message.h"
#include "desktop/op/tagdict.h"

class QTimer;

namespace Op {

class Context;
class Operation;

// How far a check goes.
enum CheckConnectionRequest {
  CheckNone = 0,
  CheckPortOnly = 1,
  CheckPortAndUser = 2,
  CheckPortUserAndPassword = 3,
  CheckAll = 4
};

class ConnectionChecker : public QObject {
  Q_OBJECT
 public:
  explicit ConnectionChecker(Context* context);

  Context* context() const { return ctx; }
  CheckConnectionStatus status() const { return result; }
  bool isBusy() const { return busy; }
  // The tagged fields of the last client spec read.
  QHash<QString, QString> clientData() const { return client; }

  // Runs a check to its end, sleeping between the events it delivers.
  CheckConnectionStatus check(CheckConnectionRequest request);

  // In milliseconds, for the checks that start later; 0: the usual one.
  void setTimeLimitMs(int ms) { limitMs = ms; }
  // What a check that ran out says, naming the server's port.
  static Op::Message TimeoutMessage(const QString& port, int limitMs);

 signals:
  void message(const Op::Operation& operation, const Op::Message& message);
  void done(Op::CheckConnectionStatus status);

 public slots:
  // Ignored while a check runs.
  void start(Op::CheckConnectionRequest request);
  void start() { start(CheckAll); }

 protected slots:
  void verifyPortMessage(const Op::Operation& op, const Op::Message& message);
  void verifyPortDone(const Op::Operation& op);
  void verifyUserMessage(const Op::Operation& op, const Op::Message& message);
  void verifyUserDone(const Op::Operation& op);
  void verifyPasswordMessage(const Op::Operation& op, const Op::Message& message);
  void verifyPasswordDone(const Op::Operation& op);
  void verifyClientMessage(const Op::Operation& op, const Op::Message& message);
  void verifyClientTaggedData(const Op::Operation& op, const Op::TagDict& data);
  void verifyClientDone(const Op::Operation& op);
  void finish();

 private slots:
  void deadlinePassed();

 private:
  void verifyPort();
  void verifyUser();
  // withProtects: "protects -m", else "spec -o job".
  void verifyPassword(bool withProtects);
  void verifyClient();
  void runStep(Operation* op, const char* prefix);
  // done is emitted once the operation has delivered everything.
  void readyToFinish(const Op::Operation& op);
  void checkError(const Op::Operation& op, const Op::Message& message);
  void emitMessage(const Op::Operation& op, const Op::Message& message);
  // What is left of the deadline, in milliseconds.
  qint64 leftMs() const;

  bool busy = false;
  bool passwordAccepted = false;
  Context* const ctx;
  CheckConnectionRequest request = CheckNone;
  CheckConnectionStatus result = CheckOk;
  QHash<QString, QString> client;
  int limitMs = 0;
  // Of the check under way.
  int activeLimitMs = 0;
  QElapsedTimer since;
  QTimer* deadline;
  // The command of the step under way.
  QPointer<Operation> step;
  // What the user has taken so far: the context's prompts since the start
  // (askedAtStart), and the check's listeners over its messages (told,
  // and the message being told now).
  qint64 askedAtStart = 0;
  qint64 toldMs = 0;
  int telling = 0;
  QElapsedTimer tellingClock;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::CheckConnectionRequest)

#endif
