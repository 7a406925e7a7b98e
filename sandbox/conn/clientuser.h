// How the broker's client connections capture a command: Conn::ClientUser
// prints and asks nothing, it keeps every callback of the command as one
// record (a VDict in arrival order), or hands each to a row handler that
// keeps only what it needs, summing up all of them for the audit log, and
// answers a form request from a spec dictionary or a prepared text;
// Conn::ClientSelfFinalizing says goodbye to a server still there when it
// goes; Conn::Rpc is the broker's side of one client connection, counting
// the releases it sends. One thread each.

#ifndef QX_SANDBOX_CONN_CLIENTUSER_H
#define QX_SANDBOX_CONN_CLIENTUSER_H

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientuser.h"
#include "rpc/rpc.h"
#include "sandbox/pdict.h"
#include "sandbox/print.h"

namespace Sand {
class Broker;
}

namespace Conn {

// Where records go as they arrive, besides the list (the broker passes
// them on to its own client).
class RelayTarget {
 public:
  virtual ~RelayTarget() = default;
  virtual void RelayResult(const API::PDict& record) = 0;
  // With the record's text as the audit summary already made it (empty:
  // none was made).
  virtual void RelayResult(const API::PDict& record, const std::string& described) {
    (void)described;
    RelayResult(record);
  }
};

class ClientUser : public ::ClientUser {
 public:
  // Sees each record as it arrives and says whether it is kept among the
  // records; a warning or an error always is, so that throwing and the
  // callers' checks see them as before.
  using RowHandler = std::function<bool(const API::PDict&)>;

  ClientUser();
  ~ClientUser() override;

  void InputData(StrBuf* answer, Error* e) override;
  void HandleError(Error* err) override;
  void Message(Error* err) override;
  void OutputError(const char* text) override;
  void OutputInfo(char level, const char* data) override;
  void OutputBinary(const char* data, int length) override;
  void OutputText(const char* data, int length) override;
  void OutputStat(StrDict* vars) override;
  void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error* e) override;
  void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, int noOutput, Error* e) override;
  void ErrorPause(char* text, Error* e) override;
  void Edit(FileSys* f1, Error* e) override;
  void Diff(FileSys* f1, FileSys* f2, int doPage, char* diffFlags, Error* e) override;
  void Diff(FileSys* f1, FileSys* f2, FileSys* fout, int doPage, char* diffFlags,
            Error* e) override;
  void Merge(FileSys* base, FileSys* leg1, FileSys* leg2, FileSys* result, Error* e) override;
  MergeStatus Resolve(ClientMerge* m, Error* e) override;
  MergeStatus Resolve(ClientResolveA* r, int preview, Error* e) override;
  void Help(const char* const* help) override;
  void Finished() override;
  // A workspace file the command changes passes a cut point.
  void FileChange(const StrPtr& path, int done) override;
  // Each watch that lives (FileWatch) is told of each workspace file the
  // command changed once the client is done with it (its mode set after
  // its bytes, say): as the next file's change begins, before the cut
  // point before it, or as the command ends. A cut after the file's
  // change falls between the file in place and its line in whatever log
  // of the writes is kept.
  using Watcher = std::function<void(const std::string& path)>;

  VDict& Dicts() { return records; }
  void ClearDicts();
  // What the audit log says of the command: every record, kept or not.
  const API::Util::ResultSummary& Summary() const { return summary; }
  // The short description of the record in hand, as the summary made it;
  // for a row handler that relays the record.
  const std::string& Described() const { return summary.Described(); }
  void SetRowHandler(RowHandler each) { handler = std::move(each); }
  API::PDict Tagged() const;
  VDict AllTagged() const;
  VDict Messages() const;
  std::string Text() const;
  std::string TextOnly() const;
  std::string Data() const;

  // The form a request for input gets: the spec rendered with the server's
  // definition of the request, else with the fallback; or the text.
  void SetSpecInput(Client* client, const API::PDict& spec, const std::string& fallbackDef);
  void SetInputText(const std::string& text);
  void ClearInput();

  void SetRelay(RelayTarget* target) { relay = target; }
  // What a prompt of the server (a password) is answered with; "" none.
  void SetPromptAnswer(const std::string& text) { promptAnswer = text; }

  void Record(const Error& e);
  // The variables of the message in hand; the label is for reading only.
  // With the message the client made of them, the audit summary takes its
  // text from it instead of formatting the variables again.
  void RecordCall(const char* label, const Error* message = nullptr);

 private:
  void Keep(const API::PDict& d, const Error* message = nullptr);
  // The dictionary the next call is copied into: the last one again when
  // nothing kept it, so a row a file costs no allocation.
  const API::PDict& Fresh();

  friend class FileWatch;
  // Tells the watches of the files changed and not yet told of.
  void TellWatchers();
  // In the order they were set; each FileWatch takes out its own alone.
  std::list<Watcher> watchers;
  std::vector<std::string> changed;
  VDict records;
  API::PDict scratch;
  API::Util::ResultSummary summary;
  RowHandler handler;
  std::string formText;
  Client* specClient;
  API::PDict specDict;
  std::string specFallback;
  RelayTarget* relay;
  std::string promptAnswer;
};

// Row handlers (warnings and errors stay whatever they say): none kept;
// the file rows counted, the others kept; or, of each file row, a copy
// with only the named fields put in into (whole when it has none of
// them), the others kept.
inline bool KeepNone(const API::PDict&) { return false; }
ClientUser::RowHandler CountFiles(size_t& count);
ClientUser::RowHandler KeepFields(VDict& into, std::vector<const char*> names);

// A row handler for one command: set while it lives, none after.
class RowHandlerGuard {
 public:
  RowHandlerGuard(ClientUser& user, ClientUser::RowHandler each) : user(user) {
    user.SetRowHandler(std::move(each));
  }
  ~RowHandlerGuard() { user.SetRowHandler(nullptr); }
  RowHandlerGuard(const RowHandlerGuard&) = delete;
  RowHandlerGuard& operator=(const RowHandlerGuard&) = delete;

 private:
  ClientUser& user;
};

// While it lives, watch (when set) is told of each workspace file the
// user's commands change, besides every other watch that lives; it takes
// out only its own, whatever was set or taken out since.
class FileWatch {
 public:
  FileWatch(ClientUser& user, const ClientUser::Watcher& watch);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

 private:
  ClientUser& user;
  std::list<ClientUser::Watcher>::iterator own;
  bool set;
};

class ClientSelfFinalizing : public Client {
 public:
  ClientSelfFinalizing() : armed(true) {}
  ~ClientSelfFinalizing() override;
  void FinalIfOpen();

 private:
  bool armed;
};

class Rpc : public ::Rpc {
 public:
  Rpc(RpcService* service, Sand::Broker* owner) : ::Rpc(service), owner(owner), releases(0) {}
  ~Rpc() override;
  Sand::Broker* Owner() const { return owner; }
  int InvokeCount() const { return releases; }
  void InvokeCounted();

 private:
  Sand::Broker* owner;
  int releases;
};

}  // namespace Conn

#endif
