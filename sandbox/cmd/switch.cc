#include "sandbox/cmd/switch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "sandbox/cmd/settlelock.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"
#include "support/msgdm.h"
#include "support/options.h"

namespace Cmd {

namespace {

const char* const kCommand = "switch";
// A switch's record: the position left ("from"), the position asked for
// ("to"), while its auto-shelve change is being made the newest change
// number before it ("making"), then that change ("local", and "kept" the
// shelf that keeps what the revert rewrites). Of an older broker: "byheader"
// when the change was being made, which only its header then tells.
const char* const kFrom = "from";
const char* const kTo = "to";
const char* const kMaking = "making";
const char* const kByHeader = "byheader";
const char* const kDomainType = "Client";

// What a sync says of files it leaves or just replaces.
bool IsSyncChatter(const API::PDict& d) {
  static const std::vector<int> codes = {MsgDm::SyncUptodate.code, MsgDm::SyncReplace.code,
                                         MsgDm::ExUPTODATE.code};
  return API::Util::HasAnyCode(d, codes);
}

}  // namespace

void Switch::Handle(Sand::Broker& broker) {
  Switch command(&broker, API::Util::RpcArgs(broker.ClientRpc()), false);
  command.Run();
}

int Switch::SwitchForCommand(const Base& base, const std::vector<std::string>& args) {
  Switch command(base, args, true);
  command.Run();
  return command.shelved;
}

Switch::Switch(Sand::Broker* broker, const std::vector<std::string>& args, bool runByCommand)
    : Base(broker, true), runByCommand(runByCommand) {
  Construct(args, "broker");
}

Switch::Switch(const Base& base, const std::vector<std::string>& args, bool runByCommand)
    : Base(base), runByCommand(runByCommand) {
  Construct(args, "base");
}

Switch::~Switch() = default;

void Switch::Construct(const std::vector<std::string>& args, const char* from) {
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "f", Options::OPT_ANY, MsgBroker::BadArguments);
  parsed.Has("f", options.force);
  options.arguments = parsed.Args();
  Log::AuditLog::LogCommand(AuditLog(), kCommand, args, AuditSourceName(runByCommand));
  if (Log::IsDebug(2))
    Log::Debug() << "Switch::Switch(" << from << ") conn=" << UserConn()->TraceId() << std::endl;
}

void Switch::Run() {
  if (Log::IsDebug(2)) Log::Debug() << "Switch::Run()" << std::endl;
  if (options.arguments.size() > 1) Err::ThrowId(MsgBroker::SwitchUsage);
  const API::PDict client = CurrentClientSpec();
  currentStream = client.Get(Const::Field::Stream.c_str());
  currentChange = client.Get(Const::Field::StreamAtChange.c_str());
  if (options.arguments.empty()) {
    ReportCurrentStream();
    return;
  }
  const bool emptyView = ClientViewIsEmpty();
  if (currentStream.empty() && !emptyView && !options.force)
    Err::Throw(MsgDm::ClassicSwitch, ClientName());
  if (Log::IsDebug(3)) {
    Log::Debug() << "Gargle ";
    API::Util::PrintDict(Log::Debug(), client);
    Log::Debug() << "\n mt=" << (emptyView ? 1 : 0) << " f=" << (options.force ? 1 : 0)
                 << " crr=" << currentStream << std::endl;
  }

  const std::vector<std::string> pieces = API::StrOps::Split(options.arguments[0], '@');
  target = pieces.empty() ? std::string() : pieces[0];
  targetChange = pieces.size() > 1 ? pieces[1] : std::string();
  const std::string resolved = ResolveStreamName(target);
  if (resolved.empty()) Err::Throw(MsgBroker::StreamNotFound, target);
  if (API::StrOps::WithAt(currentStream, currentChange) == API::StrOps::WithAt(resolved, targetChange))
    Err::Throw(MsgDm::DomainNoChange, kDomainType, ClientName());

  // Until the workspace is where it was asked to be, the sandbox root
  // notes where it comes from: a switch cut short is settled at the next
  // contact, its work never left in a shelf nothing names.
  const std::string from = API::StrOps::WithAt(currentStream, currentChange);
  const std::string to = API::StrOps::WithAt(resolved, targetChange);
  Sand::WorkNote note(Broker()->SandboxRoot(), Const::Note::Switch, UserName(), ClientName());
  int shelf = 0;
  Sand::WorkFields record;
  record.Set(Const::Record::Command, Const::Note::Switch)
      .Set(Const::Record::User, UserName())
      .Set(Const::Record::Client, ClientName())
      .MarkedBy(SandboxMark())
      .Set(kFrom, from)
      .Set(kTo, to);
  const auto noted = [&] {
    if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  };
  // A settle (a submit's sweep settled) never waits for a record's lock:
  // a switch of the workspace running meanwhile leaves it for later.
  if (!note.Lock(!SettleLock::HeldHere())) {
    if (SettleLock::HeldHere()) Err::Throw(MsgBroker::RecordInUse, kCommand, ClientName());
    Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  }
  // One left, which this contact's settle could not settle, keeps its own
  // work: this switch would write over what it names.
  if (note.Exists()) Err::Throw(MsgBroker::RecordLeft, note.Path(), kCommand, ClientName());
  noted();
  try {
    if (CurrentStreamIsMirror()) {
      UserConn()->Run("revert", API::PathOps::Wildcard(currentStream));
    } else {
      // Files changed or deleted without being opened are opened, so that
      // they are shelved with the rest.
      if (ClientHasAllWrite()) UserConn()->Run(1, "reconcile -ed", API::PathOps::Wildcard(ClientRoot()));
      AutoShelveOpenedFiles(!runByCommand, [&](int change) {
        shelf = change;
        if (change < 0) {
          record.Set(kMaking, GetCounter("change"));
        } else {
          record.Set(Const::Record::Local, std::to_string(change));
          record.Set(Const::Record::Kept, "shelf " + std::to_string(change));
        }
        noted();
      });
    }
    MoveAndRestore(resolved);
    if (shelf > 0) shelved = shelf;
  } catch (...) {
    // Failed before the workspace moved, the switch leaves the work where
    // it was; after, what failed was said. Should the settling fail too,
    // the note stays for the next contact.
    try {
      // As a settle, under its lock whenever this process may have it.
      const auto putBack = [&] {
        if (shelf < 0) {
          DropEmptyChangesSince(record.Get(kMaking), AutoShelveDescription(from));
          shelf = 0;
        }
        // Killed once the files are back, the next contact still says so.
        SettleCutSwitch(from, to, shelf, false, record.Get(kMaking), false, [&] {
          record.Set(Const::Record::PuttingBack, "yes");
          noted();
        });
        note.Remove();
      };
      if (!UnderSettleLock(Broker()->SandboxRoot(), putBack)) putBack();
    } catch (...) {
      if (Log::IsDebug(2)) Log::Debug() << "Switch::Run() left its note" << std::endl;
    }
    throw;
  }
  note.Remove();
}

void Switch::MoveAndRestore(const std::string& resolved) {
  VDict records = API::Util::ExtractIf(MoveCurrClientToStream(resolved, targetChange),
                                       [](const API::PDict& d) { return !IsSyncChatter(d); });
  if (target != resolved) {
    // The client reads the full path of the stream a short name meant.
    for (const API::PDict& d : records) {
      if (!API::Util::HasCode(d, MsgDm::DomainSwitch)) continue;
      API::PDict(d).SetVar("fmt0", API::StrOps::Replace(Const::Msg::Switched, "%val%", resolved));
      break;
    }
  }
  const bool relay = !runByCommand;
  if (relay) Broker()->RelayResults(records);
  // The sync says a row a file: each reaches the client as it arrives, a
  // file's failure too, in its place among them. A file the workspace
  // cannot take (a twin its disk folds onto another, a text its character
  // set lacks) fails alone: the sync wrote the rest and the workspace is
  // here, so the work comes back all the same, and a command that moved
  // the workspace for its own use names the file with a warning and goes
  // on. A server gone or a refusal of the server still ends the switch here.
  VDict notWritten;
  try {
    // The replies it relays, a line a file, reach the audit log together.
    Log::AuditLogHold held(Broker()->AuditLog());
    // Its text as the audit summary made it: formatted once.
    Conn::ClientUser& user = UserConn()->User();
    SyncAsUser({}, [this, relay, &user](const API::PDict& d) {
      if (relay && !IsSyncChatter(d)) Broker()->RelayResult(d, user.Described());
      return false;
    });
  } catch (const API::PDict&) {
    if (!OnlyWorkspaceFilesFailed(UserConn()->Dicts(), UserConn()->Client().Dropped())) {
      if (!relay) throw;
      throw VDict();
    }
    notWritten = API::Util::AtLeastSeverity(E_FAILED, UserConn()->Dicts());
  }
  if (!relay) ReportNotWritten(notWritten);
  AutoUnshelve(!runByCommand);
}

std::string Switch::ResolveStreamName(const std::string& name) {
  if (LocalSpecExists("stream", name)) return name;
  if (!API::StrOps::IsCleanName(name)) {
    if (Log::IsDebug(3)) Log::Debug() << "'" << name << "' not a legal stream short name." << std::endl;
    return std::string();
  }
  std::vector<std::string> depots;
  if (API::PathOps::IsStreamPath(currentStream)) depots.push_back(API::PathOps::DepotOf(currentStream));
  API::StrOps::AppendAll(depots, LocalDepots()->IDList());
  for (const std::string& depot : depots) {
    const std::string candidate = API::PathOps::JoinDepotPath(depot, name);
    if (LocalSpecExists("stream", candidate)) return candidate;
  }
  return std::string();
}

void Switch::ReportCurrentStream() {
  const std::string position = API::StrOps::WithAt(currentStream, currentChange);
  if (Broker()->IsClientTagged()) {
    API::PDict record(API::PDict::NewDict);
    if (currentStream.empty()) {
      record.Set("Stream", Const::None::CurrentStream);
    } else {
      const API::PDict spec = LocalStreamSpec(currentStream);
      const API::PathOps::DepotStream parts = API::PathOps::DepotStreamRest(currentStream);
      record.Set("Stream", position)
          .Set("Parent", spec.Get("Parent"), 1)
          .Set("Name", spec.Get("Name"))
          .Set("ShortName", parts.stream)
          .Set("Depot", parts.depot);
    }
    record.Set("func", "client-FstatInfo");
    Broker()->RelayResult(record);
    return;
  }
  if (currentStream.empty()) Err::ThrowId(MsgBroker::NotOnStream);
  Err::Throw(MsgBroker::OnStream, position);
}

void Base::SettleCutSwitch(const std::string& from, const std::string& to, int shelf, bool finish,
                           const std::string& after, bool puttingBack,
                           const std::function<void()>& markPuttingBack) {
  LocalClients()->ClearCache();
  LocalChanges()->ClearCache();
  const std::string at = CurrentStreamAtChange();
  if (Log::IsDebug(2))
    Log::Debug() << "Base::SettleCutSwitch() " << from << " -> " << to << " shelf " << shelf << " at " << at
                 << std::endl;
  // Cut between the two writes of the client below, it is left at a
  // change of its own position: that is still where it was.
  const bool atFrom = at == from || (at != to && !from.empty() && from.find('@') == std::string::npos &&
                                     API::StrOps::StartsWith(at, from + "@"));
  if (atFrom) {
    // A local server killed in the last table writes of the move can
    // leave the client's stored view on the other stream while its form
    // and have list are still here: nothing of this stream is then in its
    // view, and no file could come back. The server trusts a stored view
    // newer than the stream, so the client is first put at a change,
    // whose view it always builds anew, then at its position.
    if (!from.empty() && (finish || shelf != 0)) RebuildClientView(from);
    // The work goes back into its changes, from the shelf the record names
    // by its number; only a note of an older broker that was making it has
    // the header tell it (the switch had found none of this position
    // holding files).
    if (shelf == 0) {
      // A record that names no shelf while one of this position holds
      // files was cut, not written so: the shelf stays for the user.
      const API::PDict found = finish ? FindAutoShelveChange(from) : API::PDict();
      if (found && ShelfHoldsFiles(found.Get(Const::Field::Change.c_str())))
        throw RecordNotTrue{&MsgBroker::DamageFitsNeither, std::string()};
      return;
    }
    // Only the shelf this switch made is unshelved.
    const API::PDict left =
        shelf > 0 ? (CommandChange(std::to_string(shelf), ClientName(), AutoShelveDescription(from), after) == Made::Its
                         ? LocalChanges()->One(std::to_string(shelf))
                         : API::PDict())
                  : FindAutoShelveChange();
    if (!left) {
      // Put back by a settle that died before it told it.
      if (finish && puttingBack) broker->Report(MsgBroker::SwitchPutBackUncounted, ClientName(), to);
      return;
    }
    if (markPuttingBack && !puttingBack) markPuttingBack();
    int putBack = 0;
    if (RestoreAutoShelf(left, false, true, &putBack) && finish) {
      // After an earlier settle's part of the work, this one's count is
      // not the whole.
      if (puttingBack)
        broker->Report(MsgBroker::SwitchPutBackUncounted, ClientName(), to);
      else
        broker->Report(MsgBroker::SwitchPutBack, ClientName(), to, std::to_string(putBack));
    }
  } else if (at == to && finish) {
    SyncAsUser({});
    // The way back's shelf, found by its header as the switch finds it.
    const API::PDict back = FindAutoShelveChange();
    int putBack = 0;
    const bool restored = back && RestoreAutoShelf(back, false, true, &putBack);
    broker->Report(MsgBroker::SwitchFinished, ClientName(), to);
    if (restored)
      broker->Report(MsgBroker::ShelfRestored, back.Get(Const::Field::Change.c_str()), std::to_string(putBack));
  } else if (at != to && finish) {
    // Neither where it began nor where it was going: the record is not
    // true of this workspace.
    throw RecordNotTrue{&MsgBroker::DamageFitsNeither, std::string()};
  }
}

void Base::RebuildClientView(const std::string& position) {
  const std::vector<std::string> parts = API::StrOps::Split(position, '@');
  const std::string stream = parts.empty() ? std::string() : parts[0];
  const std::string change = parts.size() > 1 ? parts[1] : std::string();
  if (change.empty()) {
    Conn::PConnection conn = ServiceConn();
    conn->Run(1, "changes -m1 -s submitted");
    const std::string newest = conn->Tagged().Get("change");
    // A stream made after that change has no view at it: the plain write
    // below still stands then.
    try {
      if (!newest.empty()) MoveCurrClientToStream(stream, newest);
    } catch (const API::PDict&) {
      if (conn->Client().Dropped()) throw;
    }
  }
  MoveCurrClientToStream(stream, change);
}

void Switch::Settle(Base& base, const Sand::WorkFields& record, const std::string& notePath) {
  const std::string from = record.Get(kFrom);
  const std::string to = record.Get(kTo);
  const std::string local = record.Get(Const::Record::Local);
  int shelf = 0;
  if (record.Has(Const::Record::Local)) {
    // Its shelf is named twice, in one write: one that differs was not
    // written so.
    if (record.Has(Const::Record::Kept) && record.Get(Const::Record::Kept) != "shelf " + local)
      throw RecordNotTrue{&MsgBroker::DamageFieldUnreadable, Const::Record::Kept};
    bool ok = false;
    shelf = API::StrOps::ToInt(local, &ok);
    if (!ok || shelf <= 0) throw RecordNotTrue{&MsgBroker::DamageFieldUnreadable, Const::Record::Local};
  } else if (record.Has(kByHeader)) {
    shelf = -1;
  } else if (record.Has(kMaking)) {
    // Made but not yet named, the shelf holds nothing: no file was
    // reopened into it before its number was recorded.
    base.DropEmptyChangesSince(record.Get(kMaking), base.AutoShelveDescription(from));
  }
  const auto mark = [&] {
    if (notePath.empty()) return;
    Sand::WorkFields marked = record;
    marked.Set(Const::Record::PuttingBack, "yes");
    if (!Sand::WorkNote(notePath).Save(marked))
      Err::Throw(MsgBroker::SandboxDirReadOnly, base.Broker()->SandboxRoot(), strerror(errno));
  };
  base.SettleCutSwitch(from, to, shelf, true, record.Has(Const::Record::Local) ? record.Get(kMaking) : std::string(),
                       record.Has(Const::Record::PuttingBack), mark);
}

Sand::WorkFields Switch::Upgrade(const std::vector<std::string>& lines) {
  Sand::WorkFields record;
  if (lines.size() != 3) return record;
  record.Set(Const::Record::Command, Const::Note::Switch).Set(kFrom, lines[0]).Set(kTo, lines[1]);
  const int shelf = std::atoi(lines[2].c_str());
  if (shelf > 0) record.Set(Const::Record::Local, lines[2]).Set(Const::Record::Kept, "shelf " + lines[2]);
  if (shelf < 0) record.Set(kByHeader, "yes");
  return record;
}

int Base::EnsureCurrentStream(const std::string& target) {
  if (CurrentStreamAtChange() == target) return 0;
  LocalClients()->ClearCache();
  return Switch::SwitchForCommand(*this, {target});
}

}  // namespace Cmd
