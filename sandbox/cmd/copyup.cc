#include "sandbox/cmd/copyup.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "sandbox/cmd/resultfilters.h"
#include "sandbox/cmd/settlelock.h"
#include "sandbox/cmd/tablesmark.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"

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

// Whether the records tell of a connection lost (the server's process gone
// part way), not of a refusal by the server.
bool TellsConnectionLost(const VDict& records) {
  for (const API::PDict& d : records)
    if (API::Util::HasCodeOfSubsystem(d, MsgRpc::Closed)) return true;
  return false;
}

// Whether a submit failed in the local server's trigger because that
// trigger, the broker's own callback, lost the local server: no refusal
// the user could answer, so the merge down goes back to be run again.
bool CallbackLostTheLocalServer(const VDict& records) {
  for (const API::PDict& d : records)
    if (API::Util::HasCode(d, MsgServer::TriggerFailed) &&
        d.Get("result").find(MsgRpc::Closed.fmt) != std::string::npos)
      return true;
  return false;
}

// The copy or merge as the client would type it, through the broker's own
// port; what it returned goes to the client. A failure is said and thrown,
// *lost set when it was a lost connection; given notTaken, one that failed
// only on files the workspace could not take is said, and those files'
// workspace paths go there instead.
void RunThroughBroker(Base& command, const char* line, const std::vector<std::string>& args, bool* lost = nullptr,
                      std::vector<std::string>* notTaken = nullptr) {
  Conn::PConnection self = command.Broker()->ConnectBrokerAsUser();
  // A record from central still names its server, and relaying it says
  // so again: the line the other broker said before it would come twice.
  auto said = [&] { return DropMessages(self->Dicts(), {MsgBroker::FromCentral.code}); };
  try {
    self->Run(command.IsTagged() ? 1 : 0, line, args);
  } catch (const API::PDict&) {
    const bool gone = self->Client().Dropped() || TellsConnectionLost(self->Dicts());
    if (lost) *lost = gone;
    if (notTaken && OnlyWorkspaceFilesFailed(self->Dicts(), gone)) {
      command.Broker()->RelayResults(said());
      *notTaken = WorkspaceFilesFailed(self->Dicts());
      return;
    }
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
  ThrowIfTablesBehind(Broker()->SandboxRoot());
  Trace("CopyUp::Run");
  // Nothing here sends a file: the connection needs no read of the
  // workspace's root first.
  RunThroughBroker(*this, "copy -S", {MergeDown::Preflight(*this, UserConnNoSends())});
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
  return HasUnresolvedIn(user, Const::Change::Default);
}

bool MergeDown::HasUnresolvedIn(const Conn::PConnection& user, const std::string& change) {
  user->Run(1, "fstat -m1 -Ru -T depotFile -e", change, "//...");
  return static_cast<bool>(user->Tagged());
}

namespace {

bool HasOpenedIn(const Conn::PConnection& user, const std::string& change) {
  user->Run(1, "opened -m1 -c", change);
  return static_cast<bool>(user->Tagged());
}

// A record's state words: the merge's change is being made (its field the
// newest change number before it, kept once the change is named: what the
// change's number must pass), the merge stops with its files given to the
// default change, the merge's submit was sent; and a settle has begun to
// put the change back (a settle cut after still tells it).
const char* const kMaking = "making";
const std::string& kPuttingBack = Const::Record::PuttingBack;
const char* const kStopping = "stopping";
const char* const kSubmitting = "submitting";
const char* const kState = "state";
const char* const kStream = "stream";
// In a note of an older broker: the merge's files were in the default change.
const char* const kInDefault = "indefault";

}  // namespace

void MergeDown::Run() {
  ThrowIfTablesBehind(Broker()->SandboxRoot());
  Trace("MergeDown::Run");
  Conn::PConnection user = UserConn();
  const std::string stream = Preflight(*this, user);
  // Until the merge is submitted or has stopped for the user, the sandbox
  // root records it and the change it opens its files in, made before it
  // opens any: one cut short is put back by that number.
  Sand::WorkNote note(Broker()->SandboxRoot(), Const::Note::MergeDown, UserName(), ClientName());
  Sand::WorkFields record;
  record.Set(Const::Record::Command, Const::Note::MergeDown)
      .Set(Const::Record::User, UserName())
      .Set(Const::Record::Client, ClientName())
      .Set(kStream, stream)
      .Set(kMaking, GetCounter("change"));
  const auto save = [&] {
    if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  };
  if (!note.Lock(true)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  // One left, which this contact's settle could not settle, names a change
  // of its own: this merge down would write over it.
  if (note.Exists()) Err::Throw(MsgBroker::RecordLeft, note.Path(), "merge down", ClientName());
  save();
  const std::string change =
      std::to_string(user->NewChange(API::StrOps::Replace(Const::ChangeDesc::MergeDown, "%stream%", stream), true));
  record.Add(Const::Record::Local, change);
  save();
  try {
    MergeAndSubmit(user, stream, change, note, record);
  } catch (...) {
    // What failed was said, the merged files left where a merge down leaves
    // them: in the default change before its submit, in the change whose
    // submit failed after. Only a local server gone leaves the record: the
    // merge, its resolve or its submit may have stopped part way (a submit's
    // files locked), so the settle takes the change back by its number, and
    // the merge down again finds the default change as the user left it.
    try {
      // As a settle, under its lock whenever this process may have it.
      const auto putBack = [&] {
        const bool submitting = record.Get(kState) == kSubmitting;
        if (submitting && !user->Client().Dropped() && CallbackLostTheLocalServer(user->Dicts())) {
          // Put back now, as the settle would (the record stays until then).
          Settle(*this, record);
          note.Remove();
        } else if (!mergeLost && !user->Client().Dropped()) {
          if (!submitting) GiveToDefault(*this, change);
          note.Remove();
        }
      };
      if (!UnderSettleLock(Broker()->SandboxRoot(), putBack)) putBack();
    } catch (...) {
    }
    throw;
  }
  note.Remove();
}

void MergeDown::MergeAndSubmit(const Conn::PConnection& user, const std::string& stream, const std::string& change,
                               Sand::WorkNote& note, Sand::WorkFields& record) {
  // A file the workspace cannot take (a twin its disk folds onto another
  // name, a text its character set lacks) is not merged: whatever the
  // workspace holds at its path is not its text. The rest is merged and
  // submitted, and the file named.
  std::vector<std::string> notTaken;
  RunThroughBroker(*this, "merge -c", {change, "-rS", stream}, &mergeLost, &notTaken);
  if (!notTaken.empty()) LeaveOutNotTaken(user, change, notTaken);
  if (!HasOpenedIn(user, change)) {
    LocalChanges()->Delete(change, Const::Flag::Force);
    return;
  }
  if (HasUnresolvedIn(user, change)) {
    user->Run("resolve -c", change, "-am");
    if (HasUnresolvedIn(user, change)) {
      record.Set(kState, kStopping);
      note.Save(record);
      GiveToDefault(*this, change);
      Err::ThrowId(MsgBroker::CopyAutoResolve);
    }
  }
  record.Set(kState, kSubmitting);
  if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  user->Run(IsTagged() ? 1 : 0, "submit -c", change);
  Broker()->RelayResults(user->Dicts());
}

void MergeDown::LeaveOutNotTaken(const Conn::PConnection& user, const std::string& change,
                                 const std::vector<std::string>& paths) {
  user->Run(1, "fstat -Ro -T depotFile,clientFile -e", change, "//...");
  std::vector<std::string> opened;
  for (const API::PDict& d : user->AllTagged())
    if (API::Util::Contains(paths, d.Get("clientFile"))) opened.push_back(d.Get("depotFile"));
  // Reverted on the server alone: the disk's entry at that path is
  // another file's.
  if (!opened.empty()) user->Run(1, "revert -k -c", change, opened);
  for (const std::string& path : paths) Broker()->Report(MsgBroker::NotMergedDown, path);
}

void MergeDown::GiveToDefault(Base& base, const std::string& change) {
  // Stopped, the merge leaves its files for the user to resolve where a
  // merge down always left them: in the default change.
  Conn::PConnection user = base.UserConn();
  // Named one by one: reopen takes one -c, the target, so a second names
  // no change and "//..." would take the files of the user's own changes.
  user->Run(1, "opened -c", change);
  const std::vector<std::string> files = API::Util::ValuesOf(user->AllTagged(), "depotFile");
  if (!files.empty()) user->Run(1, "reopen -c", Const::Change::Default, files);
  if (!HasOpenedIn(user, change)) base.LocalChanges()->Delete(change, Const::Flag::Force);
}

Sand::WorkFields MergeDown::Upgrade(const std::vector<std::string>& lines) {
  Sand::WorkFields record;
  if (lines.size() != 1) return record;
  record.Set(Const::Record::Command, Const::Note::MergeDown).Set(kStream, lines[0]).Set(kInDefault, "yes");
  return record;
}

void MergeDown::Settle(Base& base, const Sand::WorkFields& record, const std::string& notePath) {
  Conn::PConnection user = base.UserConn();
  const std::string stream = record.Get(kStream);
  if (record.Has(kInDefault)) {
    // Of a broker before records named changes: the merge opened its files
    // in the default change, which held none when it began. A change its
    // cut submit may have left no record names: it stays.
    if (base.CurrentStreamName() == stream && HasOpenedIn(user, Const::Change::Default)) {
      user->Run(1, "revert -c", Const::Change::Default, "//...");
      base.Broker()->Report(MsgBroker::MergeDownPutBack, stream);
    }
    return;
  }
  const std::string tag = API::StrOps::Replace(Const::ChangeDesc::MergeDown, "%stream%", stream);
  const std::vector<std::string> changes = record.All(Const::Record::Local);
  if (changes.empty()) {
    // Cut while its change was being made.
    base.DropEmptyChangesSince(record.Get(kMaking), tag);
    return;
  }
  const std::string& change = changes.front();
  const bool stopping = record.Get(kState) == kStopping;
  // Only the change the merge made is touched: one of the user's, or none,
  // keeps the record, named.
  if (base.CommandChange(change, base.ClientName(), tag, record.Get(kMaking)) == Base::Made::Gone) {
    // Put back by a settle cut before it told it.
    if (record.Has(kPuttingBack)) {
      if (stopping)
        base.Broker()->ReportErrorId(MsgBroker::CopyAutoResolve);
      else
        base.Broker()->Report(MsgBroker::MergeDownPutBack, stream);
    }
    return;
  }
  const auto mark = [&] {
    if (notePath.empty() || record.Has(kPuttingBack)) return;
    Sand::WorkFields marked = record;
    marked.Set(kPuttingBack, "yes");
    if (!Sand::WorkNote(notePath).Save(marked))
      Err::Throw(MsgBroker::SandboxDirReadOnly, base.Broker()->SandboxRoot(), strerror(errno));
  };
  if (stopping) {
    mark();
    GiveToDefault(base, change);
    base.Broker()->ReportErrorId(MsgBroker::CopyAutoResolve);
    return;
  }
  // Whatever the merge had reached, and its submit too when that failed:
  // the change holds the merge's files alone.
  const bool opened = HasOpenedIn(user, change);
  if (opened) {
    mark();
    user->Run(1, "revert -c", change, "//...");
  }
  if (opened || record.Has(kPuttingBack)) base.Broker()->Report(MsgBroker::MergeDownPutBack, stream);
  base.LocalChanges()->Delete(change, Const::Flag::Force);
}

}  // namespace Cmd
