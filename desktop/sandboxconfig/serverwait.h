// The wizard's waits on a server (a connection check, a command, an object
// the store fetches). Each has a deadline: the connection's own (the
// net.maxwait tunable) when one is set, else 30 s, not counting the time a
// prompt that opened meanwhile is shown. Between events the GUI thread
// sleeps in the event loop; user input is delivered, so that the wizard's
// Cancel can end every wait at once (CancelAll). At the deadline or at
// Cancel the context's tasks are cancelled and the wait goes on, bounded,
// until they have ended. GUI thread only; nothing is owned.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SERVERWAIT_H
#define QX_DESKTOP_SANDBOXCONFIG_SERVERWAIT_H

#include <QString>
#include <functional>

#include "desktop/op/connectionchecker.h"
#include "desktop/op/enumstrings.h"

class QTimer;
class QWidget;

namespace Op {
class Context;
class Operation;
}  // namespace Op

class ServerWait {
 public:
  enum Outcome { Done, TimedOut, Cancelled };

  // In milliseconds.
  static int LimitMs();
  // For tests: another deadline; 0 gives back the usual one.
  static void SetLimitMsForTesting(int ms);

  // Ends the waits under way and refuses later ones until Reset.
  static void CancelAll();
  static bool IsCancelled();
  static void Reset();
  // Whether a wait is under way (the wizard then takes no Next).
  static bool InProgress();
  // The port of the server the innermost wait under way waits for; empty
  // when none does or its context is not known.
  static QString WaitingFor();

  // Until done() holds. context may be null: nothing is cancelled then.
  static Outcome Until(Op::Context* context, const std::function<bool()>& done, int limitMs = 0);
  // A whole check of the checker's context; status is what it found, or
  // a general error when it did not end.
  static Outcome Check(Op::ConnectionChecker& checker, Op::CheckConnectionRequest request,
                       Op::CheckConnectionStatus& status, int limitMs = 0);
  // Schedules the operation on the context and waits for its end.
  static Outcome Run(Op::Operation* operation, Op::Context* context, int limitMs = 0);

  // For waits the framework makes by itself: while it lives, the tasks of
  // the context (asked for when needed, as it may not exist yet) are
  // cancelled at the deadline or at Cancel.
  class Bound {
   public:
    explicit Bound(std::function<Op::Context*()> context, int limitMs = 0);
    ~Bound();
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    bool expired() const { return ranOut; }
    void cancel();

   private:
    std::function<Op::Context*()> context;
    QTimer* timer;
    QWidget* modalAtStart;
    int limit;
    bool ranOut = false;
  };

  // What the wizard says of a wait that ran out, naming the server.
  static QString TimeoutText(const QString& port, int limitMs = 0);
};

#endif
