// The launcher's actions on sandboxes. Launch::Base holds what every action
// starts from (the command line, a running environment, the audit log);
// Launch::Init creates a sandbox and starts its local server; AllBase finds
// one sandbox root or walks the list file for "all", and Start, Stop and
// Delete are built on it; List prints the list. Each runs in the launcher's
// one thread; refusals are thrown as PError.

#ifndef QX_SANDBOX_APP_ACTIONS_H
#define QX_SANDBOX_APP_ACTIONS_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sandbox/app/environment.h"
#include "sandbox/auditlog.h"
#include "sandbox/conn/connection.h"
#include "sandbox/launch/launchargs.h"
#include "sandbox/launch/localconfig.h"
#include "sandbox/launch/sandboxlist.h"
#include "support/errorid.h"

class StrBuf;

class RpcService;

namespace Launch {

// The -l path made absolute, else the default list path.
std::string ListPath(const LaunchArgs& args);
// The number of "N", "localhost:N" or "127.0.0.1:N" (N decimal digits);
// -1 for any other text.
int PortNumber(const std::string& port);
// The number of a broker port given as PortNumber reads it; any other
// text, 0 and numbers above 65535 are refused.
int BrokerPortNumber(const std::string& text);
// Throws "TCP listen on port ... failed" when something answers on the
// port of this machine or it cannot be listened on.
void CheckPortFree(int number);
// The broker's service, listening on the address ("localhost:N") from now
// on, so that no other program takes the port between this check and the
// broker's loop; throws as CheckPortFree.
std::unique_ptr<RpcService> ListenForBroker(const std::string& address);

// Files the ticket of the user under the port in the tickets file of the
// connection's client; a failure is said, not thrown.
void FileTicket(const Conn::PConnection& conn, const std::string& port, const std::string& user,
                const std::string& ticket);
// The sandbox's one human user, its owner, holds a ticket that the local
// server takes, filed under the broker's port; one that is gone (a logout,
// a tickets file lost) is taken again with the service user's rights,
// which the root's secrets give, and filed, which is said. Her ticket
// filed under formerPort (a broker port the sandbox left) is removed.
void RefileOwnerTicket(const std::string& localPort, const std::string& brokerPort, const std::string& root,
                       const Log::PAuditLog& log, const std::string& formerPort = std::string());

// The service password the root's secrets file holds; empty without one.
std::string ServicePassword(const std::string& root);
// Whether anything accepts on this machine's port ("localhost:N" or "N").
bool PortAnswers(const std::string& port);
// Waits until nothing accepts on the port, at most the seconds.
void WaitPortClosed(const std::string& port, int seconds);
// Each process the system lists (/proc), with its folder there.
void ForEachProcess(const std::function<void(pid_t, const std::string&)>& visit);
// SIGTERM to the process of this program and user that listens on this
// machine's port; false when none was found.
bool EndListener(const std::string& port);

// The root (as the list writes it, without its last "/") of the listed
// sandbox, other than root,
// whose broker or local server the list gives the port number; empty when
// none does, or the list cannot be read.
std::string ListedSandboxOnPort(const std::string& listPath, const std::string& root, int number);
// The root whose lock file the process of this program listening on the
// machine's port holds open (a broker keeps its root's); empty when no such
// process or file is found.
std::string ListenerRoot(const std::string& port);
// A broker answering on the status's broker port that serves another root
// (the root lock its process holds, else the root its "info" reports) is
// marked foreign, and not running: nothing of this sandbox's is done to it.
void MarkForeignBroker(QXDControl::Status& status, const std::string& root, const Log::PAuditLog& log);
// The folder whose journal lock the process listening on the machine's
// port holds open (a server keeps its journal's, by the path the system
// gives it now, after a move too); empty when none is found.
std::string ListenerTablesRoot(const std::string& port);
// A local server marked foreign that runs on the root's own tables and
// journal (the root moved while it ran, so it names the old path) is the
// sandbox's own: marked running, with the root it names.
void MarkMovedLocalServer(QXDControl::Status& status, const std::string& root);

// One init, start or stop of a root at a time: the root's lock, taken when
// the sandbox's state is first looked at and held across its move and its
// listen until its broker serves (LetGo) or the command ends. A busy root
// is waited for, which is said once, and refused after a bound. A folder
// without a server's configuration gets no lock file, unless init makes it.
class RootHold {
 public:
  explicit RootHold(const std::string& root, bool making = false);
  ~RootHold();
  RootHold(const RootHold&) = delete;
  RootHold& operator=(const RootHold&) = delete;
  // The broker of this process serves: the lock goes, the file stays open
  // (its process is known by it as the root's broker).
  static void LetGo();

 private:
  int fd = -1;
};

// What an init under way writes whole in its lock file in the root
// ("qxsandbox.init.lock") before it starts the local server, and removes
// once the sandbox is made: what a delete needs to stop that server and
// remove what the init made, should the init be cut short. The local
// server's pid follows the record's end once the server runs (PidLine):
// a record cut in that line is still whole, without it.
struct InitRecord {
  std::string root;
  std::string brokerPort;
  std::string localPort;
  std::string program;  // the local server's
  int localPid = 0;     // 0: not known
  bool unicode = false;
  bool rootMade = false;
  std::set<std::string> before;    // the root's names before, when not made
  std::vector<std::string> dirsMade;  // the folders above it made, deepest first

  std::string Text() const;
  static std::string PidLine(int pid);
  // False for a text that is not a whole record.
  static bool Parse(const std::string& text, InitRecord* record);
  static std::string PathIn(const std::string& root);
};
// Removes what an init made: the root when it made it, else the names it
// added there; then the folders above it made, while empty.
void RemoveWhatInitMade(const std::string& root, bool rootMade, const std::set<std::string>& before,
                        const std::vector<std::string>& dirsMade);
// The record of an init that no process holds (one cut short); 1 read, 0
// none there, -1 held by an init at work, -2 there but not readable whole,
// 2 empty (an init cut before it wrote a byte of it: it made no more than
// the root's folder, which may have been there, and its lock files).
int ReadCutInitRecord(const std::string& root, InitRecord* record);

// The first port after the broker's number (up to 100 on) that no other
// listed sandbox names and nothing holds, held listening from now on (its
// socket in held, for the local server); throws when there is none.
int HoldFreeLocalPort(const std::string& listPath, const std::string& root, int brokerNumber, int* held);

// Who holds a socket listening on this machine's port: nobody, the
// process pid (also when others share the port with it), or only others.
enum class PortListener { None, Process, Another };
PortListener WhoListens(const std::string& port, int pid);

// Waits for the local server just started over the root (process pid) to
// answer on its port; one that answers there as another root's (a server
// that took the port first) is left alone and "Another program took the
// local server's port ..." thrown, also after a wait that timed out while
// another process than pid listened there. The whole check takes at most
// the wait's limit.
void WaitForOwnLocalServer(const std::string& port, const std::string& root, bool unicode,
                           const Log::PAuditLog& log, int pid);

// Ends the local server this launcher started over the root at the port:
// a stop as the service user, else SIGTERM to the program's processes over
// the root. True once nothing accepts on the port; it then waits (boundedly)
// for the server's processes over the root to end, as they may still write
// table files there.
// With pid (the server's, as its launch gave it) that process is ended as
// well while it still runs over the root, whatever program it runs now (a
// -D program that is a script, say).
bool EndLocalServer(const std::string& port, const std::string& root, const std::string& program, bool unicode,
                    const Log::PAuditLog& log, int pid = 0);

// The text of a child's output read until its end or the deadline, at most
// limit bytes kept; the rest is read and dropped.
std::string ReadChildOutput(int fd, int seconds, size_t limit);

class Base {
 public:
  Base(const LaunchArgs& args, const Log::PAuditLog& log);
  virtual ~Base();

  std::string RootPath() const;
  void WriteConfigFile();
  // In the folder's file that QXCONFIG names, the line "QXPORT=<former>"
  // becomes "QXPORT=<now>"; the rest stays.
  void MoveConfigFilePort(const std::string& dir, const std::string& former, const std::string& now);
  // The config file's text; false, its error told, when it cannot be read.
  bool ReadConfigText(const std::string& path, StrBuf* text);
  void AddToList();

  const RunningEnvironment& Environment() const { return re; }
  // The broker's service listening on its port since the action checked
  // it (null when the action starts no broker): the loop serves it.
  std::unique_ptr<RpcService> TakeBrokerService();

 protected:
  LaunchArgs args;
  RunningEnvironment re;
  Log::PAuditLog log;
  std::unique_ptr<RpcService> brokerService;
  std::unique_ptr<RootHold> rootHold;
};

class Init : public Base {
 public:
  // Runs the whole init.
  Init(const LaunchArgs& args, const Log::PAuditLog& log);
  ~Init() override;

  RunningEnvironment MakeRunningEnvironment();
  Conn::PConnection SandboxServer();
  Conn::PConnection SandConnection();
  void SetupSandboxServer();

 private:
  // The passwords, the group without timeout, password security, the
  // user's ticket filed under the broker's address.
  void SecureSandboxServer();
  // After a failure: stops the local server when it was started and
  // removes what init made in the root (the root itself when made), then
  // the folders above it it made, when empty.
  void Undo(bool rootMade, const std::set<std::string>& before, bool started,
            const std::vector<std::string>& dirsMade, bool listedBefore);
  // Makes the root (make) and locks it for this init, or throws why not:
  // another init made or holds it, or it is initialized by now.
  void HoldRoot(bool make);
  Conn::PConnection sand;
  int rootLock = -1;
  int localPid = 0;  // the local server it started
  // The local server's port, held from its choice until the server takes
  // it (-1: not held).
  int localListener = -1;
};

class AllBase : public Base {
 public:
  AllBase(const LaunchArgs& args, const Log::PAuditLog& log, const ErrorId& perEntry);

  virtual void Run(const std::string& root, const std::string& qxdPath) = 0;
  virtual void RunEntry(const XML::SandboxInfo& entry, const std::string& qxdPath);
  void RunAllOrOne();

  // The listed entries whose roots are sandbox roots, in list order.
  std::vector<XML::SandboxInfo> ValidSandboxes() const;

 protected:
  // Why the walk leaves the entry alone (a relative root, no folder, a
  // folder that is no sandbox), or null.
  const ErrorId* SkipReason(const XML::SandboxInfo& entry) const;
  // The valid sandboxes; every other entry named with its reason and
  // counted in skipped.
  std::vector<XML::SandboxInfo> WalkedSandboxes();

  // A listed root whose folder is gone, its local server running on a
  // sandbox's tables elsewhere under the same port (moved while it ran):
  // that root, or empty.
  std::string MovedWhileRunning(const XML::SandboxInfo& entry) const;

  const ErrorId& perEntry;
  int skipped = 0;
  // Whether the walk follows an entry moved while it ran (a delete of
  // every sandbox removes only what the list names).
  bool followsRunningMoves = true;
};

class Start : public AllBase {
 public:
  Start(const LaunchArgs& args, const Log::PAuditLog& log);
  void Run(const std::string& root, const std::string& qxdPath) override;
  void RunEntry(const XML::SandboxInfo& entry, const std::string& qxdPath) override;
  void WriteTriggers(const std::string& localPort, const std::string& root);
  const RunningEnvironment& RunningEnv() const { return re; }
  // The sandbox was running already: the start has done its work once the
  // owner's ticket is seen to and what is left is settled.
  bool AlreadyRunning() const { return alreadyRunning; }

 private:
  bool alreadyRunning = false;
  // After a move: the configuration files of the sandbox's workspaces
  // that named its former port name the new one; a failure is said.
  void MoveConfigFiles(const std::string& localPort, const std::string& root, const std::string& former,
                       const std::string& now);
  // The root against the one the sandbox was made in (recorded, else its
  // service client's): a copy is refused, a move followed and said, and
  // the root recorded where it was not.
  void SettlePlace(const std::string& localPort, const std::string& root, const std::string& qxdPath,
                   const std::string& recorded);
  // RefileOwnerTicket, whose failure is said and ends nothing.
  void RefileOwnerTicketSaying(const std::string& localPort, const std::string& brokerPort, const std::string& root,
                               const std::string& formerPort = std::string());
  // The decisions of a start before it acts: a root cut in its init or
  // a copy refused, the port of a move (*moveTo) checked.
  QXDControl::Status Judge(const std::string& root, const std::string& qxdPath, std::string* moveTo);
  // What a start of the judged root would say, acting on nothing (-n).
  void SayJudged(const QXDControl::Status& status, const std::string& root, const std::string& qxdPath);
  // A root whose configuration names no ports is none.
  void ThrowIfNoPorts(const QXDControl::Status& status, const std::string& root);
  // The decisions of a start, in order. The port a -p names when it is
  // not the broker's now (or the local server's port is another's),
  // checked before anything is stopped or written; empty for none.
  std::string PortToMoveTo(const QXDControl::Status& status, const std::string& root);
  // Both running: the start is done once the ticket is seen to.
  void TakeRunning(const QXDControl::Status& status, const std::string& root);
  // One of the two running alone is stopped, so both start together.
  void StopHalfRunning(const QXDControl::Status& status, const std::string& moveTo, const std::string& password);
  // The configuration and the list name the ports a move takes (a free
  // local port too, when another program holds the old one); the held
  // listener of that port, or -1.
  int PointAtNewPorts(QXDControl::Status& status, const std::string& root, const std::string& qxdPath,
                      const std::string& moveTo);
  // The broker's listen and its local server, started and seen to serve
  // the root, its place settled; a failure ends the server it started.
  void StartLocalServer(const QXDControl::Status& status, const std::string& root, const std::string& qxdPath,
                        int* heldLocal, QXDLaunchArgs* record);
  // A move that failed changes nothing: the configuration and the list
  // name the former ports again.
  void RollBackMove(const QXDControl::Status& status, const std::string& root, const std::string& qxdPath,
                    const std::string& formerPort, const std::string& formerLocal);
  // The running environment, list, triggers and ticket of the started
  // sandbox, and what a move changed said.
  void FinishStart(const QXDControl::Status& status, const std::string& root, const QXDLaunchArgs& record,
                   const std::string& formerPort, const std::string& formerLocal);
};

class Stop : public AllBase {
 public:
  Stop(const LaunchArgs& args, const Log::PAuditLog& log);
  void Run(const std::string& root, const std::string& qxdPath) override;
};

class Delete : public AllBase {
 public:
  // Checks and runs the whole delete.
  Delete(const LaunchArgs& args, const Log::PAuditLog& log);
  void Run(const std::string& root, const std::string& qxdPath) override;
  // A root named was left as it was: it is no sandbox, or what an init
  // left there could not be removed.
  bool Failed() const { return failed; }

 private:
  // What an init cut short left in the root is stopped and removed; false
  // when no such init left it.
  bool RemoveCutInit(const std::string& root);
  bool removeList;
  bool failed = false;
};

void List(const LaunchArgs& args, const Log::PAuditLog& log);

}  // namespace Launch

#endif
