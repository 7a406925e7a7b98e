#include "sandbox/cmd/cutwork.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <ostream>

#include "sandbox/broker/broker.h"
#include "sandbox/cmd/base.h"
#include "sandbox/cmd/copyup.h"
#include "sandbox/cmd/integstrategies.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/cmd/switch.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/file.h"
#include "sandbox/submitfiles.h"
#include "sandbox/verb.h"
#include "sandbox/worknote.h"

namespace Cmd {

namespace {

std::string ClientVar(Sand::Broker& broker, const char* name) {
  const StrPtr* v = broker.ClientRpc().GetVar(name);
  return v ? std::string(v->Text(), v->Length()) : std::string();
}

// The broker's client variables, which every command reads who asked
// from, set to another workspace's while a record of it is settled; the
// dictionary keeps pointers, so the values live here.
class AsWorkspace {
 public:
  AsWorkspace(Sand::Broker& broker, const std::string& user, const std::string& client)
      : vars(broker.GetRecvBuffer()->GetVars()), user(user), client(client) {
    for (const char* name : {"user", "client", "cwd"}) {
      const StrPtr* v = vars->GetVar(StrRef(name));
      saved.push_back(v ? std::make_pair(true, StrRef(v->Text(), v->Length())) : std::make_pair(false, StrRef()));
    }
    Put("user", &this->user);
    Put("client", &this->client);
    // Where the workspace is: its own root, as its client spec has it.
    Base probe(&broker, false);
    cwd = probe.ClientRoot();
    Put("cwd", cwd.empty() ? nullptr : &cwd);
  }
  ~AsWorkspace() {
    const char* const names[] = {"user", "client", "cwd"};
    for (size_t i = 0; i < saved.size(); ++i) {
      Put(names[i], nullptr);
      if (saved[i].first) vars->SetVar(StrRef(names[i]), saved[i].second);
    }
  }
  AsWorkspace(const AsWorkspace&) = delete;
  AsWorkspace& operator=(const AsWorkspace&) = delete;

 private:
  // The dictionary adds a value beside one of the same name: the old ones
  // go first. A null value leaves none.
  void Put(const char* name, const std::string* value) {
    while (vars->GetVar(StrRef(name))) vars->RemoveVar(StrRef(name));
    if (value) vars->SetVar(StrRef(name), StrRef(value->c_str()));
  }

  StrPtrDict* vars;
  std::string user;
  std::string client;
  std::string cwd;
  std::vector<std::pair<bool, StrRef>> saved;
};

// The record of an older broker's shape, in the fields the settle reads
// now; empty when its lines say nothing that could be settled.
Sand::WorkFields Upgrade(const std::string& kind, const std::vector<std::string>& lines) {
  if (kind == Const::Note::Switch) return Switch::Upgrade(lines);
  if (kind == Const::Note::Copy) return Base::UpgradeCopyNote(lines);
  if (kind == Const::Note::MergeDown) return MergeDown::Upgrade(lines);
  return Sand::WorkFields();
}

// Whether the record is settled: a half-made first mirror is only told,
// its record kept for the integ that finishes it.
bool SettleOne(Base& base, const std::string& kind, const Sand::WorkFields& record) {
  if (Log::IsDebug(2)) Log::Debug() << "Cmd::SettleLeftWork() " << kind << " of " << base.ClientName() << std::endl;
  if (kind == Const::Note::Switch)
    Switch::Settle(base, record);
  else if (kind == Const::Note::Copy)
    base.SettleCutCopy(record);
  else if (kind == Const::Note::MergeDown)
    MergeDown::Settle(base, record);
  else if (kind == Const::Note::FirstMirror) {
    IntegCentralToNewMirror::ReportUnfinished(base, record);
    return false;
  }
  return true;
}

// The records of every workspace whose commands no longer run.
void SettleRecords(Sand::Broker& broker, const std::string& root, const std::string& user,
                   const std::string& client) {
  std::vector<Sand::LeftRecord> records = Sand::ListRecords(root, RecordKinds());
  const std::vector<std::string>& order = RecordKinds();
  std::stable_sort(records.begin(), records.end(), [&](const Sand::LeftRecord& a, const Sand::LeftRecord& b) {
    return std::find(order.begin(), order.end(), a.kind) < std::find(order.begin(), order.end(), b.kind);
  });
  for (const Sand::LeftRecord& left : records) {
    Sand::WorkNote note(left.path);
    const bool own = left.user == user && left.client == client;
    // A command running now holds the lock; the workspace's own contact
    // waits for its switch, as its command would meet the switch's work.
    if (!note.Lock(own && left.kind == Const::Note::Switch) || !note.Exists()) continue;
    Sand::WorkFields record = note.Load();
    std::string who = left.user;
    std::string where = left.client;
    if (record.Empty()) {
      // Of an older broker: read once, then kept in the fields of now.
      if (who.empty() && left.path == Sand::WorkspaceFilePath(root, left.kind, user, client, ".note")) {
        who = user;
        where = client;
      }
      record = Upgrade(left.kind, note.Read());
      if (record.Empty() || who.empty() || where.empty()) {
        note.Remove();
        continue;
      }
      record.Set(Const::Record::User, who).Set(Const::Record::Client, where);
      note.Save(record);
    }
    who = record.Get(Const::Record::User);
    where = record.Get(Const::Record::Client);
    if (who.empty() || where.empty()) continue;
    try {
      bool settled = false;
      // Only told: the contact's own connections serve.
      if ((who == user && where == client) || left.kind == Const::Note::FirstMirror) {
        Base base(&broker, false);
        settled = SettleOne(base, left.kind, record);
      } else {
        AsWorkspace as(broker, who, where);
        Base base(&broker, false);
        settled = SettleOne(base, left.kind, record);
      }
      if (settled) note.Remove();
    } catch (...) {
      broker.ReportCaught(std::current_exception());
    }
  }
}

}  // namespace

namespace {
// Whether this process holds the settle's lock now.
bool settleHeld = false;
}  // namespace

SettleLock::SettleLock(const std::string& root, bool wait) {
  if (settleHeld) {
    nested = true;
    return;
  }
  const int opened = open(Sand::SettleLockPath(root).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (opened < 0) return;
  if (flock(opened, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    close(opened);
    return;
  }
  fd = opened;
  settleHeld = true;
}

SettleLock::~SettleLock() {
  if (fd < 0) return;
  close(fd);
  settleHeld = false;
}

void SettleLock::LeaveToParent() {
  // The lock stays the parent's: it goes with the last descriptor of it.
  if (fd >= 0) close(fd);
  fd = -1;
  nested = false;
  settleHeld = false;
}

const std::vector<std::string>& RecordKinds() {
  static const std::vector<std::string> kinds = {Const::Note::Switch, Const::Note::Copy, Const::Note::MergeDown,
                                                 Const::Note::FirstMirror};
  return kinds;
}

bool HasLeftWork(Sand::Broker& broker) {
  const std::string root = broker.SandboxRoot();
  if (root.empty()) return false;
  return Sand::AnyRecord(root, RecordKinds()) || Sand::AnyRecord(root, {Const::Note::Pull}) ||
         Sand::AnyTemporary(root) ||
         API::File::Exists(API::File::ConcatPaths(root, Const::File::PullMark)) || Submit::HasLeftWork(broker);
}

void SettleLeftWork(Sand::Broker& broker, bool wait) {
  // A trigger's callback serves a command that is running, not a workspace.
  if (API::IsTriggerVerb(broker.CommandVerb())) return;
  if (!HasLeftWork(broker)) return;
  const std::string root = broker.SandboxRoot();
  const std::string user = ClientVar(broker, "user");
  const std::string client = ClientVar(broker, "client");
  // Its own records are what the contact's command would meet.
  bool own = false;
  for (const std::string& kind : RecordKinds())
    own = own || (!user.empty() && Sand::WorkNote(root, kind, user, client).Exists());
  // A cut submit of this workspace too: run before it is settled, the
  // command would meet its half-made state (the client on the mirror).
  own = own || (!user.empty() && API::File::Exists(Sand::SubmitNoteMarkPath(root, user, client)));
  SettleLock lock(root, wait || own);
  if (!lock.Held()) return;
  Sand::SeverityCapScope cap(broker, E_WARN);
  Sand::RemoveStaleTemporaries(root);
  SettleRecords(broker, root, user, client);
  // The service client's: a pull's pass (a merge into a child goes with
  // the submit's part below).
  try {
    Base base(&broker, false);
    if (Sand::AnyRecord(root, {Const::Note::Pull}) || API::File::Exists(base.PullMarkPath()))
      base.DropCutCopies(false);
  } catch (...) {
    broker.ReportCaught(std::current_exception());
  }
  if (user.empty() || client.empty()) return;
  // An interrupted submit's local side is the next command's of its
  // workspace, which may be that submit itself, and tells its user.
  Submit::SettleLeft(broker, !broker.HasNoClient());
}

}  // namespace Cmd
