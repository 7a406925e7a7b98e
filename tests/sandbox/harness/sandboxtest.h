// The sandbox harness: broker behaviour tested as a user meets it. The
// fixture's own qxd is the central server, with a stream depot; the built
// qxsandbox and the built qxd (as qxsandbox-qxd) lie side by side in a
// bin folder of their own, and every program runs with a home of the
// test's (XDG_CONFIG_HOME under it, QXTICKETS naming its tickets file).
// InitSandbox runs "qxsandbox init" at a free port and waits (bounded) for
// the broker port; ViaSandbox runs qxrun against it in the workspace. The
// teardown stops the sandbox with "qxsandbox stop" and fails the test when
// either port still answers or a sandbox process is left, which it kills.

#ifndef QX_TESTS_SANDBOX_HARNESS_SANDBOXTEST_H
#define QX_TESTS_SANDBOX_HARNESS_SANDBOXTEST_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <thread>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2etest.h"

// A file system mounted over a folder of the test while the object lives
// (the process needs the right to mount; Mounted tells whether it had it):
// a small empty tmpfs, or the folder itself again, read-only.
class TestMount {
 public:
  enum Kind { SmallTmpfs, ReadOnlyAgain };
  TestMount(const std::string& dir, Kind kind);
  ~TestMount();
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  bool Mounted() const { return mounted; }
  // Fills the mount's free space with one file, as a full disk is.
  bool Fill() const;

 private:
  std::string dir;
  bool mounted = false;
};

class SandboxTest : public QxdTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder holding qxsandbox and qxsandbox-qxd; with serverToo false
  // one without the local server program.
  static std::string BinDir(bool serverToo = true);
  std::string Program(bool serverToo = true) const { return BinDir(serverToo) + "/qxsandbox"; }
  // The broker program with an accept-failure seam (tests/sandbox/app),
  // beside the local server; empty when the test binary has none.
  static std::string SeamProgram();

  // qxsandbox with the words, run in the folder of the scratch folder.
  QxResult Sandbox(const std::vector<std::string>& words, const std::string& dirRel = "ws",
                   bool serverToo = true);

  // "init -p <free port> -R <ws> -u alice -c alice-ws -P <central> [-l
  // <list>]" and the further words, run in the folder of the scratch
  // folder (the broker stays there); true once the broker port accepts.
  bool InitSandbox(const std::vector<std::string>& more = {}, const std::string& dirRel = "ws");
  QxResult last;  // what the last InitSandbox printed

  // One command through the broker port as alice in alice-ws (unless the
  // options say otherwise), in the workspace.
  QxResult ViaSandbox(const std::vector<std::string>& command, QxOptions opts = QxOptions());
  // The same straight to the local server's port.
  QxResult ViaLocal(const std::vector<std::string>& command, QxOptions opts = QxOptions());
  // A branch with the view lines, written on the local server as alice
  // through the broker.
  // The remote depots are hidden from her, so their hiding lines are
  // lifted while she writes it.
  void WriteLocalBranch(const std::string& name, const std::vector<std::string>& view,
                        const std::string& description = "\tby hand\n");
  // Files alice's ticket, which the local server issued for the broker's
  // port, for the local port too, so that ViaLocal runs as her.
  bool AliceTicketForLocalPort();
  // A second user of the sandbox, bob, made by alice (its super user) with
  // a password and the right to write everything, logged in through the
  // broker, with his own workspace bob-ws (folder "bob-ws") on the stream.
  void AddSecondUser(const std::string& stream);
  // One command through the broker as bob in bob-ws.
  QxResult AsBob(const std::vector<std::string>& command, const std::string& input = "");
  // ViaSandbox with standard input and, if asked, tagged output.
  QxResult Sandboxed(const std::vector<std::string>& command, const std::string& input = "",
                     bool tagged = false);
  // One command on the fixture's qxd, the central server, as alice in the
  // workspace client, run in its folder; CentralOk asserts it succeeded.
  QxResult Central(const std::vector<std::string>& command, const std::string& input = "",
                   const std::string& client = "cws");
  void CentralOk(const std::vector<std::string>& command, const std::string& input = "",
                 const std::string& client = "cws");
  // The central changes a record may name that are no copy of the
  // sandbox's: another client's (cws, holding `file` open) and the
  // sandbox's central client's twin of a shelf. MakeCentralChange makes
  // one pending on central and gives its number ("" and a failure if not).
  struct NotOwnCopy {
    const char* name;
    std::string client;
    std::string description;
  };
  static std::vector<NotOwnCopy> NotOwnCopies(const std::string& sandboxClient);
  std::string MakeCentralChange(const NotOwnCopy& kind, const std::string& file);

  // The central server as alice in cws, tagged, as records of fields.
  std::vector<std::map<std::string, std::string>> CentralRecords(const std::vector<std::string>& command);
  // The same straight to the local server.
  std::vector<std::map<std::string, std::string>> LocalRecords(const std::vector<std::string>& command);
  // The tagged records of qxrun's -ztag output.
  static std::vector<std::map<std::string, std::string>> Records(const std::string& text);
  // What central holds of the sandbox's: its pending changes and the files
  // its clients have open, a line each; empty when nothing is left.
  std::string CentralLeft();

  using Files = std::vector<std::pair<std::string, std::string>>;
  // A file of the test's folder written whole, its folders made and a
  // read-only copy a sync left made writable first.
  void WriteTree(const std::string& rel, const std::string& text);
  // The central server's first depot gives way to the stream depot "depot"
  // with the mainline //depot/main and its workspace cws.
  void CentralStream();
  // Files written and submitted centrally in one change through the
  // workspace; add or edit.
  void CentralSubmit(const Files& files, bool add, const std::string& client = "cws");
  // In a sandbox just made: the remote depot of central, local.txt added
  // and submitted on //streams/local, and the mirror //mirrors/main of
  // //depot/main made by the user with integ.
  void RemoteAndMirror();

  // The files below a folder (full paths), recursively, leaving out the
  // folder skip; nothing for a missing one.
  static void ListFiles(const std::string& dir, std::vector<std::string>* out, const std::string& skip = "");

  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  static size_t CountOf(const std::string& text, const std::string& part);
  // The lines of text (each with its newline) that do not hold part.
  static std::string LinesWithout(const std::string& text, const std::string& part);
  // The value of the first "... <field> <value>" line of tagged output.
  static std::string TaggedField(const std::string& text, const std::string& field);
  // A record's text (whole, as the broker wrote it) damaged every way, one
  // damage each: what was done, and the text. Each field but the count
  // line made empty, undecodable, with a line end, naming nothing, and one
  // that holds a number naming each of changes in turn ("what" names
  // them); then cut at each line boundary and in the middle of each line.
  static std::vector<std::pair<std::string, std::string>> DamagedRecords(
      const std::string& whole, const std::vector<std::pair<std::string, std::string>>& changes);

  // Waits (bounded) for a started program; its exit status, or -1 after
  // it had to be killed.
  static int WaitExit(pid_t pid, int seconds = 60);

  // A shell script at rel of the scratch folder that kills (kill -9) the
  // process group of each broker of the bin folders: the broker, the
  // processes serving its connections and its scheduler, not the local
  // server. Then it makes the file rel + ".done".
  void WriteBrokerGroupKiller(const std::string& rel);
  // Waits (bounded) until that script has run and the broker port refuses.
  bool WaitBrokerGroupKilled(const std::string& rel);
  // The same for every local server of the bin folders: its listener and
  // the processes serving its connections, passes over /proc until none is
  // left (a kill of the serving process ends the client's command while the
  // listener may still be alive, and /proc's order is no parent-first one).
  void WriteLocalServerKiller(const std::string& rel);
  // Waits (bounded) until that script has run and the local port refuses.
  bool WaitLocalServerKilled(const std::string& rel);
  // The process group a running broker of the bin folders leads; 0 when
  // none runs.
  static pid_t BrokerGroup();
  // The process group of a process listening on the port of this machine,
  // or 0.
  static pid_t ListenerGroup(int port);

  // Runs argv (the seam program's) in the scratch folder, the cut folder
  // "cuts" armed with arm, until its process stops at the armed step: its
  // pid, or 0 when it ended first or never stopped. The run goes on in
  // the thread, its result into out; the arm is gone on return.
  pid_t RunStoppedAt(const std::string& arm, const std::vector<std::string>& argv, std::thread* run, QxResult* out);

  // A local server program at rel of the scratch folder (for -D) that,
  // the first time it is to run a long-running server (its line begins
  // with -p), first starts the built one over the folder rel + ".root" on
  // that port and waits until it listens, then runs the real one, which
  // finds the port taken. The other server's pid goes into rel + ".pid".
  std::string WriteLocalServerTaker(const std::string& rel);

  // Holds the scheduler of the sandbox at root (sbRoot when empty) off
  // until the teardown: the test takes its lock, making the root (as init
  // would, 0700) when it is not there yet, so it is called before the init
  // or start whose broker would start it. A scheduler that cannot take its
  // lock does not run: no settle, pull or checkpoint of its comes between
  // a test's step and its check.
  void HoldScheduler(const std::string& root = "");
  std::vector<int> heldSchedulers;

  // Runs contact while the test holds the settle's lock, as a scheduler's
  // settle would at that moment; the lock is let go once some process
  // waits for it (a blocked flock of the lock's file) or contact ends.
  // Whether it was waited for.
  bool WaitedForHeldSettle(const std::function<QxResult()>& contact, QxResult* result);

  // A central trigger script, written at rel, that stops the central
  // server (its whole group, by SIGTERM) at its second run. It ignores the
  // stop itself and waits until the serving process that runs it has ended:
  // that process catches the stop and could otherwise go on with its
  // command before it ends.
  std::string WriteCentralStopAtSecondRun(const std::string& rel);

  // The local server's port the root's configuration names, or 0.
  int LocalPortOfRoot(const std::string& root);

  // Whether something accepts on the port number of this machine.
  static bool Answers(int number);
  // Waits (bounded) until the port accepts, or until it refuses.
  static bool WaitAccepts(int number, int seconds = 90);
  static bool WaitRefuses(int number, int seconds = 60);
  // The processes running one of the programs of the bin folders.
  static std::vector<pid_t> SandboxProcesses();
  // Whether the process runs the local server's program.
  static bool IsLocalServer(pid_t pid);
  // Every process of the local server among them killed (SIGKILL): its
  // listener and the processes serving its connections; those killed.
  static std::vector<pid_t> KillLocalServerProcesses();
  // The ports the local servers among them were started on.
  static std::vector<int> OwnLocalServerPorts();
  // The local servers' connection processes (each forked by the one that
  // listens) among them.
  static std::vector<pid_t> LocalServerConnections();
  // Waits (bounded) until the processes have ended and then the local
  // servers' connections whose peer has gone: each closes its tables a
  // moment after its client left, with file calls of its own. 0 once
  // they have, else a process still there.
  static pid_t WaitServedEnded(const std::set<pid_t>& processes, int seconds = 60);
  // The sockets of this machine in the state (tests/support/tcptable.h),
  // on a local port (0: any), each named as a descriptor's link names it,
  // "socket:[inode]"; and whether one of the process's descriptors is one
  // of them.
  static std::set<std::string> SocketsIn(unsigned state, int port = 0);
  // Its state as /proc writes it ('R', 'S', 'T' stopped, 'Z'), '?' when
  // there is no such process.
  static char ProcessState(pid_t pid);
  static bool HoldsOneOf(pid_t pid, const std::set<std::string>& sockets);
  // What the teardown does before the central server stops: every
  // sandbox stopped, a local server left by a failed init too, and a
  // failure for each process left, which it kills.
  void StopSandboxes();

  // Paths of the sandbox made by InitSandbox.
  std::string ws;        // the workspace, <scratch>/ws
  std::string sbRoot;    // <ws>/.qxsandbox
  // <scratch>/list.xml; cleared before InitSandbox, the broker keeps its
  // own list under XDG_CONFIG_HOME.
  std::string listPath;
  std::string home;      // the scratch folder
  int brokerPort = 0;
  int localPort = 0;     // read from the root's configuration after init
  // Roots the teardown stops, beside sbRoot.
  std::vector<std::string> moreRoots;
};

#endif
