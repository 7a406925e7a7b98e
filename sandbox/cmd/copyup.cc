#include "sandbox/cmd/copyup.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"

namespace Cmd {

namespace {

void Trace(const char* what) {
  if (Log::IsDebug(2)) Log::Debug() << what << std::endl;
}

void Audit(Base& command, const char* word) {
  Log::AuditLog::LogUserCommand(command.AuditLog(), word,
                                API::Util::RpcArgs(command.Broker()->ClientRpc()));
}

// The stream's spec read by the user, as the service connection's spec
// cache would give it but without opening that: no stream, or a Parent
// that is "none", itself or missing, is no parent. A stream that is gone
// reads as the server's template, whose Parent is "none".
bool HasParent(const Conn::PConnection& user, const std::string& stream) {
  if (stream.empty()) return false;
  API::PDict spec;
  {
    Conn::SeverityGuard fatalOnly(user, 4, true);
    spec = user->FetchSpec("stream", stream);
  }
  const std::string parent = spec ? spec.Get("Parent") : std::string();
  return !parent.empty() && parent != "none" && parent != stream;
}

bool HasOpenedInDefault(const Conn::PConnection& user) {
  user->Run(1, "opened -m1 -c", Const::Change::Default);
  return static_cast<bool>(user->Tagged());
}

// The copy or merge as the client would type it, through the broker's own
// port; what it returned goes to the client.
void RunThroughBroker(Base& command, const char* line, const std::string& stream) {
  Conn::PConnection self = command.Broker()->ConnectBrokerAsUser();
  // A record from central still names its server, and relaying it says
  // so again: the line the other broker said before it would come twice.
  auto said = [&] { return DropMessages(self->Dicts(), {MsgBroker::FromCentral.code}); };
  try {
    self->Run(command.IsTagged() ? 1 : 0, line, stream);
  } catch (const API::PDict&) {
    // Every failure and warning it ended with, not its first alone: what
    // follows names the server that failed and the cure.
    command.Broker()->RelayResults(API::Util::AtLeastSeverity(E_WARN, said()));
    throw VDict();
  }
  command.Broker()->RelayResults(said());
}

}  // namespace

void CopyUp::Handle(Sand::Broker& broker) {
  CopyUp command(&broker);
  command.Run();
}

CopyUp::CopyUp(Sand::Broker* broker) : Base(broker, true) { Audit(*this, "copyup"); }

void CopyUp::Run() {
  Trace("CopyUp::Run");
  // Nothing here sends a file: the connection needs no read of the
  // workspace's root first.
  RunThroughBroker(*this, "copy -S", MergeDown::Preflight(*this, UserConnNoSends()));
}

void MergeDown::Handle(Sand::Broker& broker) {
  MergeDown command(&broker);
  command.Run();
}

MergeDown::MergeDown(Sand::Broker* broker) : Base(broker, true) { Audit(*this, "mergedown"); }

std::string MergeDown::Preflight(Base& command, const Conn::PConnection& user) {
  Trace("MergeDown::Preflight");
  if (!API::Util::RpcArgs(command.Broker()->ClientRpc()).empty()) Err::ThrowId(MsgBroker::CopyNoFlags);
  // One read of the client for both the check and the command: only the
  // client's own commands move it, and this is one of them.
  const std::string stream = user->FetchSpecNoName("client").Get("Stream");
  if (!HasParent(user, stream)) Err::ThrowId(MsgBroker::CopyNeedsChild);
  if (HasOpenedInDefault(user)) Err::ThrowId(MsgBroker::CopyDefaultOpened);
  return stream;
}

bool MergeDown::HasUnresolvedInDefault(const Conn::PConnection& user) {
  user->Run(1, "fstat -m1 -Ru -T depotFile -e", Const::Change::Default, "//...");
  return static_cast<bool>(user->Tagged());
}

void MergeDown::Run() {
  Trace("MergeDown::Run");
  Conn::PConnection user = UserConn();
  const std::string stream = Preflight(*this, user);
  // Until the merge is submitted or has stopped for the user, the sandbox
  // root notes it: one cut short is taken back at the next contact.
  Sand::WorkNote note(Broker()->SandboxRoot(), Const::Note::MergeDown, UserName(), ClientName());
  if (!note.Lock(true) || !note.Write({stream}))
    Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  try {
    MergeAndSubmit(user, stream);
  } catch (...) {
    // What failed was said, the merged files left as they are; only a
    // local server gone leaves the note.
    try {
      HasOpenedInDefault(user);
      note.Remove();
    } catch (...) {
    }
    throw;
  }
  note.Remove();
}

void MergeDown::MergeAndSubmit(const Conn::PConnection& user, const std::string& stream) {
  RunThroughBroker(*this, "merge -rS", stream);
  if (!HasOpenedInDefault(user)) return;
  if (HasUnresolvedInDefault(user)) {
    user->Run("resolve -cdefault -am");
    if (HasUnresolvedInDefault(user)) Err::ThrowId(MsgBroker::CopyAutoResolve);
  }
  user->Run(IsTagged() ? 1 : 0, "submit -d",
            API::StrOps::Replace(Const::ChangeDesc::MergeDown, "%stream%", stream));
  Broker()->RelayResults(user->Dicts());
}

bool MergeDown::SettleCut(Base& base) {
  Sand::WorkNote note(base.Broker()->SandboxRoot(), Const::Note::MergeDown, base.UserName(), base.ClientName());
  // The merge down running now holds the lock, and waits for this process
  // when it is the one serving its merge.
  if (!note.Exists() || !note.Lock(false)) return false;
  const std::vector<std::string> lines = note.Read();
  if (lines.size() == 1 && base.CurrentStreamName() == lines[0]) {
    // Nothing was open in the default change before the merge: what is
    // there now is the merge's, and so is a change its submit left.
    Conn::PConnection user = base.UserConn();
    user->Run(1, "changes -s pending -c", base.ClientName());
    const std::string desc = API::StrOps::Replace(Const::ChangeDesc::MergeDown, "%stream%", lines[0]);
    std::vector<std::string> left = {Const::Change::Default};
    // The listing cuts a long description short.
    for (const API::PDict& d : user->AllTagged()) {
      const std::string shown = API::StrOps::Trim(d.Get("desc"));
      if (!shown.empty() && API::StrOps::StartsWith(desc, shown)) left.push_back(d.Get("change"));
    }
    bool reverted = false;
    for (const std::string& change : left) {
      user->Run(1, "opened -m1 -c", change);
      if (!user->Tagged()) continue;
      user->Run(1, "revert -c", change, "//...");
      if (change != Const::Change::Default) base.LocalChanges()->Delete(change, Const::Flag::Force);
      reverted = true;
    }
    if (reverted) base.Broker()->Report(MsgBroker::MergeDownPutBack, lines[0]);
  }
  note.Remove();
  return true;
}

}  // namespace Cmd
