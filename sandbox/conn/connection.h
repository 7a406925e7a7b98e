// Conn::Connection: one named client connection of the broker to a server
// (the local qxd, a central server, the broker's own port). It runs
// commands tagged or not from mixed argument lists, keeps every callback of
// the last command as a record (Conn::ClientUser) or, run with a row
// handler, the ones the handler keeps and every warning and error, writes
// each command line and a summary of its results to the audit log, and
// throws the first record at or above its throw level (failed, unless told
// otherwise). It reads and writes specs as dictionaries, rendered with the
// definition the server sent on this connection, else with the built-in
// one of the type.
// Files the server asks it to send must lie under the connection's client
// root. Made only through Create, shared; one caller at a time.

#ifndef QX_SANDBOX_CONN_CONNECTION_H
#define QX_SANDBOX_CONN_CONNECTION_H

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox/auditlog.h"
#include "sandbox/conn/clientuser.h"
#include "sandbox/pdict.h"
#include "support/errorid.h"

class KeepAlive;
class RunCommand;

namespace Conn {

// 0 untagged, any other value tagged.
typedef int TagT;

class Connection;
typedef std::shared_ptr<Connection> PConnection;

// The built-in definition of a spec command word, or "".
const std::string& SpecDefinition(const std::string& type);

// The number in a change-created message's "change": "Change 12" or "12";
// 0 or less when there is none.
int ChangeNumber(const std::string& change);

class Connection {
 public:
  // A connection before it exists; the setters chain.
  class FromArgs {
   public:
    explicit FromArgs(const std::string& name) : name(name) {}

    FromArgs& Port(const std::string& v) { port = v; return *this; }
    FromArgs& User(const std::string& v) { user = v; return *this; }
    FromArgs& Client(const std::string& v) { client = v; return *this; }
    FromArgs& Audit(const Log::PAuditLog& v) { auditLog = v; return *this; }
    FromArgs& Cwd(const std::string& v) { cwd = v; return *this; }
    FromArgs& Host(const std::string& v) { host = v; return *this; }
    FromArgs& Unicode(bool v) { unicode = v; return *this; }
    FromArgs& Streams(bool v) { streams = v; return *this; }
    // Applies when cs is 0 or more or none is set yet; sets unicode with it.
    FromArgs& Charset(int cs);
    FromArgs& CmdCharset(int cs);
    FromArgs& Version(int v) { version = v; return *this; }
    FromArgs& ErrTag(const std::string& tag, const std::string& value) {
      errAddTag = tag;
      errAddVal = value;
      return *this;
    }
    // The roots (QXCLIENTPATH syntax) under which files may be sent to the
    // server; without one no file is sent.
    FromArgs& Root(const std::string& v) { root = v; return *this; }
    // Asked while the connect waits for the server (not owned): once it
    // says no, the connect fails as unanswered.
    FromArgs& ConnectBreak(::KeepAlive* v) { connectBreak = v; return *this; }
    // Seconds the connection waits for its server to answer, connect and
    // each command's every exchange (0: no bound): past them with nothing
    // moving, the command ends with "did not answer" naming the address.
    FromArgs& ReplyLimit(int seconds) { replyLimit = seconds; return *this; }
    // "client", "cwd", "host", "user" when present; "unicode" takes the
    // process's character sets.
    FromArgs& FromClient(const API::PDict& vars);

    std::string Describe() const;
    std::string Print() const;

    std::string name;
    std::string port;
    std::string user;
    std::string client;
    Log::PAuditLog auditLog;
    std::string cwd;
    std::string host;
    bool unicode = false;
    bool streams = true;
    int charset = -2;
    int cmdCharset = -2;
    int version = 70;
    std::string errAddTag;
    std::string errAddVal;
    std::string root;
    ::KeepAlive* connectBreak = nullptr;
    int replyLimit = 0;
  };

  // Connected and ready; throws a PError when the server cannot be reached.
  static PConnection Create(const FromArgs& args);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& Name() const { return name; }
  std::string TraceId() const;
  static char ProcessTag();

  // The command text's first word is the command, the others its leading
  // arguments; then each further argument by its kind: a literal text adds
  // its words, a string or StrPtr one argument unless empty, an int its
  // decimal text, a list of strings its non-empty elements.
  template <class... Args>
  void Run(TagT tag, const char* command, const Args&... args) {
    Begin(tag, command);
    (Add(args), ...);
    Execute(tag, commandName);
  }
  template <class... Args>
  void Run(const char* command, const Args&... args) {
    Run(0, command, args...);
  }
  // As Run, with each record handed to each as it arrives and kept only
  // when it says so (Conn::ClientUser::RowHandler): for a command whose
  // rows, one a file, the caller only counts, passes on or takes a few
  // fields of.
  template <class... Args>
  void RunEach(const ClientUser::RowHandler& each, TagT tag, const char* command,
               const Args&... args) {
    RowHandlerGuard guard(*user, each);
    Run(tag, command, args...);
  }
  void RunCommand(TagT tag, const char* command) { Run(tag, command); }
  void RunCommandUntagged(const char* command) { Run(0, command); }

  void AddArgv(const std::vector<std::string>& args);
  void AddArgWords(const char* text);
  void AddArg(const StrPtr& arg);
  void AddStringArg(const std::string& arg);
  void AddIntArg(int arg);
  void AddArgs(const std::vector<std::string>& args);
  void Execute(TagT tag, const std::string& command);

  // The records of the last command.
  VDict& Dicts() { return user->Dicts(); }
  API::PDict Tagged() const { return user->Tagged(); }
  VDict AllTagged() const { return user->AllTagged(); }
  VDict Messages() const { return user->Messages(); }
  std::string Text() const { return user->Text(); }
  std::string TextOnly() const { return user->TextOnly(); }
  std::string Data() const { return user->Data(); }
  Conn::ClientUser& User() { return *user; }
  ::Client& Client() { return *client; }
  const Log::PAuditLog& AuditLog() const { return auditLog; }

  void ThrowAt(int level) {
    throwLevel = level;
    throwing = true;
  }
  void NoThrow() { throwing = false; }
  int ThrowLevel() const { return throwLevel; }
  bool Throwing() const { return throwing; }

  // -2 (or any negative value) for a set not given.
  void SetTrans(bool unicode, int charset, int cmdCharset);

  // The message with its arguments, tagged with the connection's error tag.
  template <class... Args>
  [[noreturn]] void Throw(const ErrorId& id, const Args&... args) {
    PError e = std::make_shared<Error>();
    e->Set(id);
    (AddErrArg(*e, args), ...);
    AddErrTag(e);
    throw e;
  }

  // Spec operations; type is a spec command word, id a spec name.
  API::PDict FetchSpecNoName(const std::string& type);
  API::PDict FetchSpec(const std::string& type, const std::string& id);
  void WriteSpecInput(const std::string& type, const API::PDict& spec, const std::string& option);
  API::PDict WriteSpecNoName(const std::string& type, const API::PDict& spec,
                             const std::string& option);
  API::PDict WriteSpec(const std::string& type, const std::string& id, const API::PDict& spec,
                       const std::string& option);
  API::PDict DeleteSpec(const std::string& type, const std::string& id);
  API::PDict WriteProtect(const std::vector<std::string>& lines);
  // A new pending change with the description: the form the server gives
  // takes the default change's open files into it, unless empty asks for
  // none (its number can then be recorded before anything is put in it).
  int NewChange(const std::string& description, bool empty = false);
  // The definition a spec of the type is rendered with.
  std::string SpecDef(const std::string& type) const;

  // What the waits below read the time from and sleep with.
  struct Clock {
    std::function<int()> elapsedMs;  // since the wait began
    std::function<void(int)> sleepUs;
  };
  static Clock RealClock();

  // Returns once a server answers "help" on the port; throws "Timed out
  // waiting for qxd." when none did within 10 s, also when a program there
  // takes the connection and never answers.
  static void WaitForServerStartup(const std::string& port, const Log::PAuditLog& log,
                                   const Clock& clock = RealClock());
  // The same with "info"; false as soon as the started server has ended.
  static bool WaitForServerStartupOrExit(const std::string& port, const Log::PAuditLog& log,
                                         ::RunCommand& server, const Clock& clock = RealClock());
  // The root that the first server to answer "info" on the port reports
  // (asked in unicode mode when unicode), empty when it gives none; throws
  // as WaitForServerStartup does. One wait, connects included, for the
  // server and for whose it is.
  static std::string WaitForServerRoot(const std::string& port, const Log::PAuditLog& log, bool unicode,
                                       const Clock& clock = RealClock());

 private:
  explicit Connection(const FromArgs& args);

  void Begin(TagT tag, const char* command);
  void Add(const char* text) { AddArgWords(text); }
  void Add(const StrPtr& arg) { AddArg(arg); }
  void Add(const std::string& arg) { AddStringArg(arg); }
  void Add(int arg) { AddIntArg(arg); }
  void Add(const std::vector<std::string>& args) { AddArgs(args); }
  void PushArg(const StrPtr& arg);
  void LogCommand(TagT tag, const std::string& command);
  void LogResults();
  void AddErrTag(const PError& e) const;
  void AddErrTag(const API::PDict& d) const;
  static void AddErrArg(Error& e, const std::string& arg);
  static void AddErrArg(Error& e, const char* arg) { e << arg; }
  static void AddErrArg(Error& e, int arg) { e << arg; }
  API::PDict Fetched(const std::string& type);
  API::PDict WriteOver(const std::string& type, const API::PDict& current, const API::PDict& spec,
                       const std::string& option, const ErrorId& failed, const std::string& id);

  class ReplyWatch;

  std::string name;
  std::string port;
  std::unique_ptr<ReplyWatch> replyWatch;
  int serial;
  Log::PAuditLog auditLog;
  std::unique_ptr<Conn::ClientUser> user;
  std::unique_ptr<ClientSelfFinalizing> client;
  int throwLevel;
  bool throwing;
  std::string errAddTag;
  std::string errAddVal;
  std::vector<std::string> echo;
  std::string commandName;
  std::map<std::string, std::string> specDefs;
  long long startTime;
  long long endTime;
};

std::ostream& operator<<(std::ostream& out, const Connection::FromArgs& args);

// Sets a connection's throw policy while it lives and restores it after.
class SeverityGuard {
 public:
  SeverityGuard(const PConnection& conn, int level, bool on);
  ~SeverityGuard();
  SeverityGuard(const SeverityGuard&) = delete;
  SeverityGuard& operator=(const SeverityGuard&) = delete;

 private:
  PConnection conn;
  int savedLevel;
  bool savedThrowing;
};

// Hands a connection's records to a target as they arrive while it lives.
class RelayGuard {
 public:
  RelayGuard(const PConnection& conn, RelayTarget* target);
  ~RelayGuard();
  RelayGuard(const RelayGuard&) = delete;
  RelayGuard& operator=(const RelayGuard&) = delete;

 private:
  PConnection conn;
};

}  // namespace Conn

#endif
