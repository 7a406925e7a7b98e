// Threader: runs each unit of work (a connection, a background handler)
// inline or in a child process of its own, and carries stop and restart
// requests raised by signals or by a command. The accept loop tests the
// flags after each accept. Shared by the server and the sandbox broker.
// A launcher owns every Thread handed to Launch; the Process is the
// caller's. One launcher is current per process; signal handlers read it.

#ifndef QX_SUPPORT_THREADER_H
#define QX_SUPPORT_THREADER_H

#include <vector>

class Thread {
 public:
  virtual ~Thread() {}
  virtual void Run() = 0;
  // The descriptor whose last close tells the unit's peer that it ended
  // (its connection), or -1.
  virtual int Connection() { return -1; }
};

class Process {
 public:
  virtual ~Process() {}
  // In every new child, before its work runs.
  virtual void Child() = 0;
  // When a stop or a restart is requested.
  virtual void Cancel() = 0;
};

enum ThreadingMode {
  ThreadingSingle = 0,  // every unit inline, one after the other
  ThreadingMulti = 1,   // one child process per unit
  ThreadingDaemon = 2   // detach from the starting process, then as multi
};

class Threader {
 public:
  Threader() : cancelled(0), restarted(0), process(nullptr) {}
  virtual ~Threader();
  Threader(const Threader&) = delete;
  Threader& operator=(const Threader&) = delete;

  // Runs the thread and deletes it.
  virtual void Launch(Thread* t);
  virtual void Cancel();
  virtual void Restart();
  // After the accept loop ends: stops and collects every child, logging
  // (and adding to ended, when given) those LogReaped would.
  virtual void Reap(std::vector<long>* ended = nullptr) { (void)ended; }

  int IsCancelled() const { return cancelled; }
  int IsRestarted() const { return restarted; }

  // Writes the log entries of children collected since the last call
  // that ended before their work's end (by a signal or an exit status
  // other than 0), and adds their process ids to ended when given; how
  // many there were. The child-exit handler only records them, so that
  // nothing formats or writes inside a signal handler, and leaves ended
  // children uncollected while its record is full, for this call to
  // collect; the accept loop calls this.
  static unsigned LogReaped(std::vector<long>* ended = nullptr);

  // A launcher in its own processes keeps each child's connection open
  // until the child is collected: a child that ended with status 0 lets
  // it go at once; one logged by LogReaped keeps it until this call, which
  // the loop makes once it has settled what such children left. So no
  // peer sees its connection end, and sends its next command, before that.
  // Its table grows with the children; a connection it cannot copy (no
  // descriptor left) is logged and goes unheld.
  static void ReleaseSettled();

  // Waits until the descriptor (a listening socket) is ready, a child ended
  // or a signal came: whether the descriptor is ready. At once without a
  // launcher of processes or with a descriptor of -1.
  static bool AwaitWork(int fd);

  // The launcher signals go to; null before the first MakeThreader.
  static Threader* Current();

 protected:
  friend Threader* MakeThreader(int mode, Process* process);
  volatile int cancelled;
  volatile int restarted;
  Process* process;
};

class MultiThreader : public Threader {
 public:
  void Launch(Thread* t) override;
  void Cancel() override;
  void Restart() override;
  void Reap(std::vector<long>* ended = nullptr) override;
};

// The launcher for threading mode 0, 1 or 2, made current, or null for any
// other mode. Mode 2 detaches first: the starting process exits 0 and the
// work goes on in a child.
Threader* MakeThreader(int mode, Process* process);

// Fork failures injected for tests: the next n forks of Launch fail.
void ThreaderFailForks(int n);

// Raises this process's soft limit of open files to its hard limit (to the
// system's ceiling when that is unlimited): a launcher that holds each
// child's connection takes a descriptor for each live child. Logs why
// when it cannot.
void RaiseOpenFilesLimit();

#endif
