// The end-to-end harness: a test fixture that runs the built qxd on
// 127.0.0.1 at a free port over a fresh server root, waits until it
// accepts, and stops it at the end; and a driver that runs one command as a
// command-line user would, with the command-line client "qxrun" in a workspace
// folder. Every wait is bounded; a run that overstays is killed.
//
// Commands' own end-to-end cases derive from QxdTest and call Qx.

#ifndef QX_TESTS_E2E_E2ETEST_H
#define QX_TESTS_E2E_E2ETEST_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbschema.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "tests/support/scratch_dir.h"

// What one run of a program left.
struct QxResult {
  int status = -1;  // the exit status; -1 when it was killed or did not start
  std::string out;
  std::string err;
};

// How a command is run: the user and workspace it runs as, the folder it
// runs in (relative to the test's scratch folder), and the files its
// prompts, input and forms come from or go to (empty: none).
struct QxOptions {
  std::string user = "alice";
  std::string client = "ws";
  std::string dir = "ws";
  bool tagged = false;
  std::string answers;  // the text of the answers, one per line
  std::string input;    // standard input of the command
  std::string formIn;   // replaces a form the server gives to edit
  bool keepForm = false;  // the form the server gave is kept in Form()
  std::string level;      // the client protocol level announced; empty: the library's
  bool streams = false;   // the client announces that it knows streams
  std::vector<std::string> protocol;  // protocol variables announced with empty values
  std::string server;  // the address it runs against; empty: the fixture's port
};

// text with every "from" replaced by "to".
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The lines of text, without their ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// A run as the user, its prompts answered with the text.
inline QxOptions As(const std::string& user, const std::string& answers = "") {
  QxOptions o;
  o.user = user;
  o.answers = answers;
  return o;
}

class QxdTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs qxd once on the root with the arguments (a maintenance mode such
  // as -c "set monitor=1"), before or while the server runs.
  QxResult QxdMode(const std::vector<std::string>& args);
  // The same on another root (made as needed), its file calls failing as
  // fault says (QX_IO_FAULT, support/iofault.h; empty: none), each fault
  // (with N 0 each call) logged to the scratch file log when one is named,
  // the call named in the file shared (QX_IO_FAULT_SHARED) when one is.
  QxResult QxdModeIn(const std::string& rootDir, const std::vector<std::string>& args,
                     const std::string& fault = "", const std::string& log = "", const std::string& shared = "");
  // Runs one command with its arguments.
  QxResult Qx(const std::vector<std::string>& command, const QxOptions& opts = QxOptions());
  // Starts one command without waiting for it; its output is dropped. The
  // caller ends it (kill) and collects it (waitpid).
  pid_t QxStart(const std::vector<std::string>& command, const QxOptions& opts = QxOptions());
  // Runs any program in a folder of the scratch folder (made as needed)
  // with the environment every program here gets; killed after the
  // seconds (0: the bound of a command).
  QxResult RunIn(const std::vector<std::string>& argv, const std::string& dirRel, int seconds = 0);
  // Starts it without waiting, its output (both streams) to the file of
  // the scratch folder; it leads a process group of its own. The caller
  // collects it.
  pid_t StartIn(const std::vector<std::string>& argv, const std::string& dirRel,
                const std::string& outRel);
  // Writes the benchmarks' tree (bench/make-tree.py, named by script: 100
  // folders of 100 files) into the folder of the scratch folder and submits
  // it in one change as the client mapping it; false, with what failed on
  // standard error, after a failure.
  bool SubmitMakeTree(const std::string& script, const std::string& client,
                      const std::string& dirRel);
  // The form of the last run with keepForm.
  std::string Form() const;
  // The temporary folder (TEMP) of the server of the tag ("qxd", "qxd2"
  // for the first other server, ...), or "run" for every other program;
  // and the check that nothing is left in one (what is left is removed).
  std::string TempOf(const std::string& tag) const;
  void ExpectTempEmpty(const std::string& tag);

  // Kills the server and its connections at once, as a crash would; and
  // starts it again on the same root and port.
  void KillServer();
  // Kills the listening server alone, as an administrator's kill of its
  // pid would: its connections run on, orphaned, in its process group.
  // The listener's pid, that group's id.
  pid_t KillListenerAlone();
  void RestartServer();
  // Kills the server and starts it again with its file calls failing as
  // fault says (support/iofault.h; logged to the scratch file fault.log),
  // or without faults for an empty one; only the server has them.
  void RestartServerWithFaults(const std::string& fault);
  // The same with the call named by its kind, not by a number another run
  // gave it (the numbers differ from run to run): the nth call of kind
  // ("op file", the file as the log names it or its end after a '/') the
  // server's connections make once it has started meets fault's kind
  // ("1:SHORT,2:KILL": that write cut short, the writer's next call
  // killed), logged to fault.log as a fault there.
  void RestartServerWithFaultOfKind(const std::string& kind, long nth, const std::string& fault);
  // Names that call in the shared file (made by MakeSharedFaultFile and
  // given to the running server) once the harness's own look at the port
  // has ended, counted from the calls made so far.
  void NameFaultKindOnceIdle(const std::string& shared, const std::string& kind, long nth);
  // Waits until the harness's own look at the port, and the connection
  // it started, have ended (bounded; a failure when they did not).
  void WaitServerIdle();
  // Waits (bounded) until no connection of the server runs, so that what
  // one does after its client was answered (a table synced as it closes)
  // is done; whether none runs.
  bool WaitConnectionsEnded();
  // The same start, for a test that expects it may fail: whether it came
  // up (why not is in qxd.err and qxd.log).
  bool TryRestartServer();
  // Waits (bounded) for the server to end by itself, as after "admin
  // stop": its exit status, or -1 when it was still running and had to be
  // killed.
  int WaitServerExit();
  // Another qxd over its own root (made as needed) at a free port (or at
  // number, when given), stopped at the end; its address, or empty after a
  // failure. Qx runs against whatever port holds.
  std::string StartOtherServer(const std::string& otherRoot, int number = 0);
  // Kills that other server and its connections at once, as a crash would;
  // StartOtherServer with its root and port starts it again.
  void KillOtherServer(const std::string& address);
  // The process id of that other server (the one that listens), or -1.
  pid_t OtherServerPid(const std::string& address) const {
    for (const Other& o : others)
      if (o.address == address) return o.pid;
    return -1;
  }
  // The process id of the running server (its connections are its
  // children), or -1.
  pid_t ServerPid() const { return server; }
  // What the server printed on its standard output since it said it was
  // starting (or since the last call); it does not wait for more.
  std::string ServerOutput();

  // Runs f(DmContext&, Error&) on the tables of a server root, as qxd
  // would there; the test fails when f leaves an error.
  template <class F>
  void InRootOf(const std::string& rootDir, F f);

  // Runs f(DmContext&, Error&) with the data-manager object of the server
  // root, as qxd would; the test fails when f leaves an error.
  template <class F>
  void InRoot(F f) {
    InRootOf(root, f);
  }

  // Readies a root to be a read-only replica as a checkpoint of its master
  // leaves it: at the server's database level, which a replica may not
  // reach by upgrading itself.
  void SeedReplicaRoot(const std::string& rootDir) {
    mkdir(rootDir.c_str(), 0700);
    InRootOf(rootDir, [](DmContext& dm, Error& e) { dm.Upgrade(1, &e); });
  }

  // The number of rows of the table in the server root.
  int Rows(int table) {
    int n = 0;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(table, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      char* row = t->Schema()->New();
      while (c.Scan(row, &e)) ++n;
      t->Schema()->Free(row);
    });
    return n;
  }

  // The server's trigger table as this one trigger, or empty when action is.
  void SetTrigger(const std::string& name, int type, const std::string& path, const std::string& action) {
    SetTriggerIn(root, name, type, path, action);
  }
  // The same in the tables of another server root.
  void SetTriggerIn(const std::string& rootDir, const std::string& name, int type,
                    const std::string& path, const std::string& action) {
    InRootOf(rootDir, [&](DmContext& dm, Error& e) {
      DbArray rows(DmtTableList()[kDmtTabTrigger].schema);
      DmrTrigger t;
      t.TRname = name.c_str();
      t.TRtrigger = type;
      t.TRdfile = path.c_str();
      t.TRaction = action.c_str();
      if (!action.empty()) rows.Add(reinterpret_cast<const char*>(&t));
      dm.PutTriggers(rows, &e);
    });
  }

  // A trigger program that holds the command running it: round N (the
  // number in the scratch file "round") makes "entered.N" and waits until
  // "go.N" exists (30 s at most). Its path.
  std::string HoldingTrigger() {
    WriteFile("hold.sh",
              "#!/bin/sh\n"
              "n=$(cat " + Path("round") + ")\n"
              "touch " + Path("entered") + ".$n\n"
              "i=0\n"
              "while [ ! -e " + Path("go") + ".$n ] && [ $i -lt 600 ]; do\n"
              "  sleep 0.05; i=$((i+1))\n"
              "done\n");
    chmod(Path("hold.sh").c_str(), 0755);
    return Path("hold.sh");
  }
  // Bounded wait until the file of the scratch folder exists.
  bool AppearsWithin(const std::string& rel, int seconds);

  // A client workspace of the owner rooted at the scratch folder of its name.
  void Workspace(const std::string& name, const std::string& owner) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrDomain c;
      c.DOname = name.c_str();
      c.DOtype = 'c';
      c.DOowner = owner.c_str();
      c.DOmount = Path(name).c_str();
      dm.PutDomain(c, 1, &e);
    });
  }

  // Paths inside the scratch folder; folders are made as needed.
  std::string Path(const std::string& rel) const { return scratch + "/" + rel; }
  void WriteFile(const std::string& rel, const std::string& text);
  std::string ReadFile(const std::string& rel) const;

  ScratchDir dir;
  std::string scratch;  // everything of the test lives here, in dir
  std::string root;     // the server root
  std::string port;     // "127.0.0.1:N"
  // Set by a fixture's constructor to run qxd on another transport, such
  // as "ssl:" (its credentials are made in the folder "ssl" first).
  std::string portPrefix;
  std::string sslConfig;  // the "config.txt" those credentials are made with, if any
  // Further options of the test's own qxd (such as "-C1"), set by a
  // fixture's constructor.
  std::vector<std::string> serverOptions;
  // Further "NAME=value" entries of every program's environment, each in
  // place of the harness's own of that name.
  std::vector<std::string> environment;
  // The reads that fail (QX_IO_FAULT_READ, support/iofault.h) in the
  // server the fault restarts start and in QxdModeIn's runs; empty: none.
  std::string readFault;
  // Called once when a restart on a server's port finds the port still
  // bound, before it waits for it (none when empty).
  std::function<void()> onPortHeld;

 private:
  // Waits (bounded) until the port can be bound again, saying so when it
  // must wait; false, a failure naming what holds it, when it cannot be.
  bool WaitPortFree(int number, const std::string& tag);
  void StartServer();
  // Whether qxd came up on the port.
  bool StartServerOn(int number);
  void StopServer();
  bool Launch(int number, const std::string& rootDir, const std::string& tag,
              const std::string& address, pid_t* pid, int* outFd);
  // Whether it ended on SIGTERM.
  bool Stop(pid_t pid, int out);
  // The restart with faults, the processes sharing the count in the file
  // shared names (none when empty).
  void RestartWithFaultEnvironment(const std::string& fault, const std::string& shared);
  struct Other {
    pid_t pid = -1;
    int out = -1;
    std::string tag;
    std::string address;
  };
  bool startedApart = false;  // QxStart or StartIn ran a program
  std::vector<Other> others;
  std::vector<std::string> QxArgv(const std::vector<std::string>& command, const QxOptions& o);
  std::vector<std::string> ClientEnvironment() const;
  pid_t server = -1;
  int serverOut = -1;
};

// One qxd for a whole suite. Server is a QxdTest with bool Start() and
// Stop(); server stays null when it did not start, for SetUp to assert on.
template <class Server>
class QxdSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Server;
    if (!server->Start()) {
      server->Stop();
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (server) server->Stop();
    delete server;
    server = nullptr;
  }
  static inline Server* server = nullptr;
};

template <class F>
void QxdTest::InRootOf(const std::string& rootDir, F f) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(rootDir.c_str()), 0);
  Error e;
  {
    DmContext dm(DmtTableList());
    f(dm, e);
  }
  ASSERT_EQ(chdir(cwd), 0);
  StrBuf text;
  e.Fmt(text);
  ASSERT_FALSE(e.Test()) << text.Text();
}

#endif
