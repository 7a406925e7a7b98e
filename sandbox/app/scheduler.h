// Sand::Scheduler: the broker's child that keeps a sandbox up to date with
// nobody connected. Every cycle (at least a minute apart) it pulls every
// mirror when the hours of "qxsandbox_schedule_copy" have passed, and on
// the schedule of "qxsandbox_schedule_checkpoint" has the local server
// write a rolling checkpoint, rotates the server's log and prunes old
// rotated files. Its configuration is counters on the local server; what
// it does and every failure goes to the scheduler log. One per sandbox:
// it holds a flock on "<root>/qxsandbox.scheduler.lock" for its life.
// Borrows the broker, which has no client; one thread.

#ifndef QX_SANDBOX_APP_SCHEDULER_H
#define QX_SANDBOX_APP_SCHEDULER_H

#include <functional>
#include <iosfwd>
#include <string>

#include "sandbox/broker/broker.h"

namespace Sand {

class Scheduler {
 public:
  // What a scheduler reads its time from, waits with and works on; the
  // defaults are the real ones.
  struct Hooks {
    std::function<long long()> nowMs;  // milliseconds since 1970 (UTC)
    std::function<void()> sleepSecond;
    std::function<bool()> stopRequested;
    // Counters as text, "" when unset.
    std::function<std::string(const std::string&)> readCounter;
    std::function<void(const std::string&, const std::string&)> writeCounter;
    std::function<void()> pullAll;
    std::function<void()> checkpoint;
    // Before the first cycle: the local server's mode and the user; when
    // it fails, tried again before the next.
    std::function<void()> prepare;
    // At each cycle: the settle of what commands cut short left.
    std::function<void()> settle;
  };

  static const char* const LockFileName;
  static const int CycleMs = 60000;

  explicit Scheduler(Broker& broker);
  Scheduler(Broker& broker, const Hooks& hooks);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Takes the sandbox's scheduler lock; false when another process holds
  // it, or it cannot be made.
  bool Lock();
  // Cycles until the stop flag.
  void RunScheduler();
  // One cycle's work, each part guarded.
  void Cycle();
  bool IsScheduleDue(const std::string& intervalName, const std::string& lastName);
  // The checkpoint's file work: rotates "qxd.log" and keeps the newest
  // rotated logs and rolling files when the retention count is positive.
  void RotateAndPrune();

  // Runs the nested pull and the checkpoint as the sandbox's one user in
  // their workspace, when the local server has one.
  void AdoptSandboxUser();
  // The local server's mode and the user taken; a lost connection is made
  // again once.
  void AdoptSession();
  // AdoptSession, then the work interrupted
  // commands left settled (with wait, after a settle running elsewhere).
  void SettleLeftWork(bool wait);

 private:
  void Guarded(const std::function<void()>& body);
  // One line of the scheduler log.
  void Note(const std::string& line);
  long long CounterNumber(const std::string& name, long long unset);

  Broker& broker;
  Hooks hooks;
  int lockFd;
  // The values behind the broker's client variables.
  std::string user;
  std::string client;
  std::string cwd;
};

// A start's own settle, once its broker serves (the local server's
// triggers call it): the work interrupted commands left, as the scheduler
// settles it, its messages written to out. First the local server's
// tables are held to what markPath says the broker last saw of them (none
// when empty): found older, that is said and nothing is settled. Never
// throws.
void SettleAtStart(const std::string& localPort, const std::string& root, const std::string& listenAddress,
                   const std::string& markPath, const Log::PAuditLog& log, std::ostream& out);
// That look alone, for a start that serves in the foreground and settles
// nothing. Never throws.
void CheckTablesBeforeServing(const std::string& localPort, const std::string& root, const std::string& listenAddress,
                              const std::string& markPath, const Log::PAuditLog& log, std::ostream& out);

// Runs the scheduler in the broker's child process for the sandbox at
// root; the log is the scheduler log. Never returns a failure.
void RunSchedulerChild(const std::string& localPort, const std::string& root,
                       const std::string& listenAddress, const Log::PAuditLog& schedulerLog,
                       const std::string& mark);

// The sandbox's mark (Cmd::SandboxMarkAtStart) as a broker's process
// reads it at its start, made once if the sandbox has none; throws when
// the local server cannot tell or keep it.
std::string SandboxMarkOfRoot(const std::string& localPort, const std::string& root,
                              const std::string& listenAddress, const Log::PAuditLog& log);

}  // namespace Sand

#endif
