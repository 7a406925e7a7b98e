#include "sandbox/cmd/cutwork.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <ostream>

#include "sandbox/broker/broker.h"
#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/cmd/copyup.h"
#include "sandbox/cmd/integstrategies.h"
#include "sandbox/cmd/settlelock.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/cmd/switch.h"
#include "sandbox/cmd/tablesmark.h"
#include "sandbox/const.h"
#include "sandbox/cutpoint.h"
#include "sandbox/debuglog.h"
#include "sandbox/file.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/strops.h"
#include "sandbox/submitfiles.h"
#include "sandbox/verb.h"
#include "sandbox/worknote.h"

namespace Cmd {

namespace {

std::string ClientVar(Sand::Broker& broker, const char* name) {
  const StrPtr* v = broker.ClientRpc().GetVar(name);
  return v ? std::string(v->Text(), v->Length()) : std::string();
}

// Text for the client's variables while the process lives: the
// dictionary keeps pointers, and what they pointed at may be gone by the
// time a forward reads them.
const std::string& Kept(const std::string& text) {
  static std::list<std::string> kept;
  kept.push_back(text);
  return kept.back();
}

// The broker's client variables, which every command reads who asked
// from, set to another workspace's while a record of it is settled, and
// put back as they were after: each in its place, for what follows the
// function's name in the message is no variable of the command's (a
// forward stops there).
class AsWorkspace {
 public:
  using Vars = std::vector<std::pair<std::string, std::string>>;
  AsWorkspace(Sand::Broker& broker, const std::string& user, const std::string& client)
      : vars(broker.GetRecvBuffer()->GetVars()) {
    StrRef var, val;
    for (int i = 0; vars->GetVar(i, var, val); ++i)
      saved.emplace_back(std::string(var.Text(), var.Length()), std::string(val.Text(), val.Length()));
    Vars as = With(With(saved, "user", user), "client", client);
    Put(as);
    // Where the workspace is: its own root, as its client spec has it.
    Base probe(&broker, false);
    const std::string cwd = probe.ClientRoot();
    if (!cwd.empty()) Put(With(as, "cwd", cwd));
  }
  ~AsWorkspace() { Put(saved); }
  AsWorkspace(const AsWorkspace&) = delete;
  AsWorkspace& operator=(const AsWorkspace&) = delete;

 private:
  // The list with the variable's value replaced where it is, or added
  // when there is none.
  static Vars With(Vars list, const std::string& name, const std::string& value) {
    bool found = false;
    for (auto& v : list)
      if (v.first == name) {
        v.second = value;
        found = true;
      }
    if (!found) list.emplace_back(name, value);
    return list;
  }
  void Put(const Vars& list) {
    vars->Clear();
    for (const auto& v : list) vars->SetVar(StrRef(Kept(v.first).c_str()), StrRef(Kept(v.second).c_str()));
  }

  StrPtrDict* vars;
  Vars saved;
};

// What the settle of one record came to.
enum class Outcome {
  Running,  // its command runs now: the record is its own
  Settled,  // done: once told, the record goes
  Stays,    // kept for later (what it says is said now)
};

// A kind of record: what a whole one holds, who is told of it, its cure,
// and its settle as its workspace.
struct Kind {
  std::string name;
  // What the record is of, as a user names it.
  std::string label;
  // Fields a whole record of it holds; "a|b" for one of them. Those of
  // countedNeeds only one this broker wrote holds (the broker before wrote
  // it without them).
  std::vector<std::string> needs;
  std::vector<std::string> countedNeeds;
  // Told to whoever contacts (the sandbox's own work), not its owner.
  bool everyone = false;
  const ErrorId* cure = nullptr;
  bool cureNamesClient = true;
  Outcome (*settle)(Base& base, const std::string& path, const Sand::WorkFields& record) = nullptr;
  // The record an older broker's lines tell; none: the kind reads them
  // itself (olderRead) or knows no older form.
  Sand::WorkFields (*upgrade)(const std::vector<std::string>& lines) = nullptr;
  bool olderRead = false;
  // Its command holds the record's lock while it runs; else the lock of
  // the workspace's submits (or nothing, for submitLocked false too).
  bool noteLocked = true;
  bool submitLocked = false;
  // Fields each of whose values is a change number (digits, not 0; the
  // newest change before one being made may be 0), and
  // fields each of whose values is a name (of a stream, a user, a client:
  // no line end in it, nor nothing unless it may be empty).
  std::vector<std::string> numbers;
  std::vector<std::string> names;
  std::vector<std::string> mayBeEmpty;
  // Fields each of whose values is a central change, "PORT N" ("-" for a
  // port not known, "?" for a change whose number no reply told).
  std::vector<std::string> centralChanges;
  // The fields, in order, of each record the broker before wrote without
  // its count line; none: the kind holds to its needs alone.
  std::vector<std::vector<std::string>> olderShapes;
  // A record without its count line that lacks this field is of the
  // broker before that one, which kept the field elsewhere.
  std::string olderIfLacking;
  // The field an older shape may end in any number of times (a first
  // mirror's paths left out).
  std::string olderTail;
  // Its file's name spells its user and client (a first mirror's, the
  // mirror's domain).
  bool namedForWorkspace = true;
  // Its "command" field as its command writes it; empty: the name.
  std::string command;
};

Outcome SettleSwitch(Base& base, const std::string& path, const Sand::WorkFields& record) {
  Switch::Settle(base, record, path);
  return Outcome::Settled;
}

Outcome SettleCopy(Base& base, const std::string& path, const Sand::WorkFields& record) {
  base.SettleCutCopy(record, path);
  return Outcome::Settled;
}

Outcome SettleMergeDown(Base& base, const std::string& path, const Sand::WorkFields& record) {
  MergeDown::Settle(base, record, path);
  return Outcome::Settled;
}

// A half-made first mirror is only told: its record stays for the integ
// that finishes it.
Outcome TellFirstMirror(Base& base, const std::string& path, const Sand::WorkFields& record) {
  // Its file is named for the mirror it names, and the workspace that
  // made it is one of the sandbox's, or it was not written so.
  const std::string mirror = record.Get("mirror");
  if (Sand::WorkspaceFilePath(base.Broker()->SandboxRoot(), Const::Note::FirstMirror, Const::ServiceUser,
                              Base::DomainName(mirror), ".note") != path)
    throw RecordNotTrue{&MsgBroker::DamageFieldUnreadable, "mirror"};
  for (const std::string& field : {Const::Record::User, Const::Record::Client})
    if (!base.LocalSpecExists(field, record.Get(field))) throw RecordNotTrue{&MsgBroker::DamageFieldUnreadable, field};
  const std::string untrue = IntegCentralToNewMirror::UntrueField(base, record);
  if (!untrue.empty()) throw RecordNotTrue{&MsgBroker::DamageFieldUnreadable, untrue};
  IntegCentralToNewMirror::ReportUnfinished(base, record);
  return Outcome::Stays;
}

// The service client's: a pass or a merge into a child running holds the
// service client's lock, and its change is not cut.
Outcome SettlePull(Base& base, const std::string& path, const Sand::WorkFields& record) {
  const std::string root = base.Broker()->SandboxRoot();
  if (ServiceClientLock::HeldElsewhere(root)) return Outcome::Running;
  ServiceClientLock lock(root);
  base.TakeBackCutCopies(record, path);
  return Outcome::Settled;
}

Outcome SettleChildMerge(Base& base, const std::string& path, const Sand::WorkFields& record) {
  const std::string root = base.Broker()->SandboxRoot();
  if (ServiceClientLock::HeldElsewhere(root)) return Outcome::Running;
  ServiceClientLock lock(root);
  Submit(base).TakeBackCutMerge(record, path);
  return Outcome::Settled;
}

// Each row checked: one settled leaves the record with its answer in it;
// one that cannot be checked yet stays and is said.
Outcome SettleCentralLeft(Base& base, const std::string& path, const Sand::WorkFields&) {
  Submit command(base);
  for (const Sand::LeftCentralRow& row : command.SettleLeftCentral(path)) {
    if (row.change == SubmitNote::UnknownChange)
      base.Broker()->ReportErrorId(MsgBroker::CentralMayBeLeft);
    else
      base.Broker()->Report(MsgBroker::CentralMaybeSubmitted, row.change);
  }
  return Sand::WorkNote(path).Load().Has(Const::Record::Left) ? Outcome::Stays : Outcome::Settled;
}

Outcome SettleShelve(Base& base, const std::string&, const Sand::WorkFields&) {
  return Submit(base).SettleShelveRecord() ? Outcome::Settled : Outcome::Running;
}

Outcome SettleSubmit(Base& base, const std::string& path, const Sand::WorkFields& record) {
  // Judged whole before anything: its fields as they are in the file (an
  // older broker's too).
  Sand::WorkFields fields = Sand::WorkNote(path).Load();
  if (fields.Empty()) fields = record;
  Submit submit(base);
  submit.JudgeRecord(fields);
  return submit.SettleRecord() ? Outcome::Settled : Outcome::Running;
}

// Words kept for their owner: nothing to do but tell them.
Outcome KeptWords(Base&, const std::string&, const Sand::WorkFields&) { return Outcome::Stays; }

// In the order they are settled: a command nested in another (a switch in
// a submit's sweep) goes first.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> k(10);
    k[0].label = "switch";
    k[0].name = Const::Note::Switch;
    k[0].needs = {"from", "to"};
    k[0].cure = &MsgBroker::CureSwitch;
    k[0].settle = SettleSwitch;
    k[0].upgrade = Switch::Upgrade;
    k[1].label = "copy up";
    k[1].name = Const::Note::Copy;
    k[1].needs = {"source", "mirror", "work"};
    k[1].cure = &MsgBroker::CureCopy;
    k[1].settle = SettleCopy;
    k[1].upgrade = Base::UpgradeCopyNote;
    k[2].label = "merge down";
    k[2].name = Const::Note::MergeDown;
    k[2].needs = {"stream", "making|local|indefault"};
    k[2].cure = &MsgBroker::CureMergeDown;
    k[2].settle = SettleMergeDown;
    k[2].upgrade = MergeDown::Upgrade;
    k[3].label = "first mirror";
    k[3].name = Const::Note::FirstMirror;
    k[3].needs = {"mirror", "source", "target"};
    k[3].everyone = true;
    k[3].cure = &MsgBroker::CureFirstMirror;
    k[3].cureNamesClient = false;
    k[3].settle = TellFirstMirror;
    k[4].label = "pull";
    k[4].name = Const::Note::Pull;
    k[4].everyone = true;
    k[4].cure = &MsgBroker::CureServiceChange;
    k[4].settle = SettlePull;
    k[5].label = "merge of a mirror into its child";
    k[5].name = Const::Note::ChildMerge;
    k[5].everyone = true;
    k[5].cure = &MsgBroker::CureServiceChange;
    k[5].settle = SettleChildMerge;
    k[6].label = "submit";
    k[6].name = Const::Note::CentralLeft;
    k[6].needs = {"left|said"};
    k[6].cure = &MsgBroker::CureCentralLeft;
    k[6].settle = SettleCentralLeft;
    k[6].noteLocked = false;
    // Its rows are a submit's, and so is its command.
    k[6].command = "submit";
    k[7].label = "shelve";
    k[7].name = Sand::ShelveRecordKind;
    k[7].cure = &MsgBroker::CureShelve;
    k[7].settle = SettleShelve;
    k[7].noteLocked = false;
    k[7].submitLocked = true;
    k[8].label = "submit";
    k[8].name = Sand::SubmitRecordKind;
    k[8].countedNeeds = {Sand::SubmitNoteField};
    k[8].cure = &MsgBroker::CureSubmit;
    k[8].settle = SettleSubmit;
    k[8].olderRead = true;
    k[8].noteLocked = false;
    k[8].submitLocked = true;
    k[9].label = "settle";
    k[9].name = Const::Note::Tell;
    k[9].cure = &MsgBroker::CureTell;
    k[9].settle = KeptWords;
    k[9].noteLocked = false;
    for (Kind& kind : k) kind.needs.insert(kind.needs.begin(), {Const::Record::User, Const::Record::Client});
    const std::string cmd = Const::Record::Command, user = Const::Record::User, client = Const::Record::Client,
                      local = Const::Record::Local, making = Const::Record::Making;
    k[0].numbers = {local, making};
    k[0].names = {"from", "to"};
    k[0].mayBeEmpty = {"from"};
    k[0].olderShapes = {{cmd, user, client, "from", "to"},
                        {cmd, user, client, "from", "to", making},
                        {cmd, user, client, "from", "to", local, Const::Record::Kept}};
    k[1].names = {"source", "mirror", "work"};
    k[1].olderShapes = {{cmd, "source", "mirror", "work", user, client}};
    k[2].numbers = {local, making};
    k[2].names = {"stream", "state"};
    k[2].olderShapes = {{cmd, user, client, "stream", making},
                        {cmd, user, client, "stream", local},
                        {cmd, user, client, "stream", local, "state"}};
    k[3].names = {"mirror", "source", "target", "follows"};
    k[3].namedForWorkspace = false;
    k[3].olderShapes = {{cmd, user, client, "mirror", "source", "target"}};
    k[3].olderTail = "exclude";
    // A broker before kept a submit's note in a counter beside its record;
    // the one after it wrote its note and then the local change it
    // submits: one with a note but no change may be a record cut short.
    const std::string note = Sand::SubmitNoteField, central = Const::Record::Central, sweep = Sand::SubmitSweepField;
    k[8].olderIfLacking = note;
    k[8].olderShapes = {{cmd, user, client, note, local},
                        {cmd, user, client, note, local, central},
                        {cmd, user, client, note, local, sweep},
                        {cmd, user, client, note, local, central, sweep}};
    k[8].numbers = {local, sweep};
    k[8].names = {note, Sand::SubmitMirrorField, Sand::SubmitStreamField, central};
    k[8].centralChanges = {central};
    k[7].numbers = {local};
    k[7].names = {"mirror", "action", central};
    k[7].centralChanges = {central};
    k[6].names = {Const::Record::Left};
    k[4].numbers = {local, making, Const::Record::TakingBack};
    k[5].numbers = {local, making, Const::Record::TakingBack};
    for (Kind& kind : k) kind.names.insert(kind.names.end(), {user, client});
    return k;
  }();
  return kinds;
}

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  for (const Kind& kind : Kinds()) names.push_back(kind.name);
  return names;
}

// The first field the record lacks of those its kind needs; "" when none.
std::string Lacking(const Kind& kind, const Sand::RecordRead& read) {
  std::vector<std::string> needs = kind.needs;
  if (read.hasCount) needs.insert(needs.end(), kind.countedNeeds.begin(), kind.countedNeeds.end());
  const Sand::WorkFields& record = read.fields;
  for (const std::string& need : needs) {
    bool has = false;
    for (const std::string& one : API::StrOps::Split(need, '|')) has = has || record.Has(one);
    if (!has) return need;
  }
  return std::string();
}

// The first field whose value its command could not have written: a
// number that is none, a name with a line end in it or with nothing; ""
// when none.
std::string BadField(const Kind& kind, const Sand::RecordRead& read) {
  if (!read.undecodable.empty()) return read.undecodable;
  const Sand::WorkFields& record = read.fields;
  // A mark is one a sandbox made, or the record is damaged.
  for (const std::string& mark : record.All(Sand::kSandboxField))
    if (!Sand::MarkWritten(mark)) return Sand::kSandboxField;
  // Of another command, or of none, it was not written so.
  if (record.Get(Const::Record::Command) != (kind.command.empty() ? kind.name : kind.command))
    return Const::Record::Command;
  // Words it keeps are told as they read: only what the broker said.
  for (const std::string& value : record.All(Const::Record::Said))
    if (!Sand::SaidWritten(value)) return Const::Record::Said;
  for (const std::string& field : kind.numbers)
    for (const std::string& value : record.All(field)) {
      bool ok = false;
      const int number = API::StrOps::ToInt(value, &ok);
      // The newest change before the one being made is 0 on a server
      // with none yet (a first mirror's populate on a fresh sandbox).
      const int least = field == Const::Record::Making ? 0 : 1;
      if (!ok || number < least) return field;
    }
  for (const std::string& field : kind.centralChanges)
    for (const std::string& value : record.All(field)) {
      const size_t blank = value.find(' ');
      const std::string change = blank == std::string::npos ? std::string() : value.substr(blank + 1);
      bool ok = false;
      if (blank == 0 || (change != "?" && (API::StrOps::ToInt(change, &ok) <= 0 || !ok))) return field;
    }
  for (const std::string& field : kind.names)
    for (const std::string& value : record.All(field)) {
      if (value.empty() && !API::Util::Contains(kind.mayBeEmpty, field)) return field;
      for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return field;
    }
  return std::string();
}

// A record without its count line read as the broker before wrote one:
// only when its fields are one of that broker's shapes exactly.
bool OlderShape(const Kind& kind, const Sand::RecordRead& read) {
  if (read.hasCount || kind.olderShapes.empty()) return true;
  if (!kind.olderIfLacking.empty() && !read.fields.Has(kind.olderIfLacking)) return true;
  std::vector<std::string> fields;
  for (const auto& item : read.fields.Items()) fields.push_back(item.first);
  while (!kind.olderTail.empty() && !fields.empty() && fields.back() == kind.olderTail) fields.pop_back();
  for (const std::vector<std::string>& shape : kind.olderShapes)
    if (fields == shape) return true;
  return false;
}

std::string TextOf(const ErrorId& id, const std::vector<std::string>& args = {}) {
  Error e;
  e.Set(id);
  for (const std::string& a : args) e << a.c_str();
  return API::StrOps::TrimEol(API::Util::ErrorText(e));
}

// A record that cannot be settled, named with what is wrong and its cure.
void NameDamaged(Sand::Broker& broker, const Kind& kind, const Sand::LeftRecord& left, const std::string& lacking,
                 const std::string& found = std::string()) {
  const Sand::RecordRead& read = left.read;
  if (!found.empty()) {
    broker.Report(MsgBroker::RecordDamaged, left.path, kind.label, found);
  } else if (read.state == Sand::RecordState::Unreadable) {
    broker.Report(MsgBroker::RecordUnreadable, left.path, kind.label, std::string(strerror(read.error)));
  } else {
    std::string damage;
    switch (read.state) {
      case Sand::RecordState::Empty:
        damage = TextOf(MsgBroker::DamageEmpty);
        break;
      case Sand::RecordState::CutShort:
        damage = TextOf(MsgBroker::DamageCutShort);
        break;
      case Sand::RecordState::LinesMissing:
        damage = TextOf(MsgBroker::DamageLinesMissing,
                        {std::to_string(read.lines.empty() ? 0 : read.lines.size() - 1), std::to_string(read.counted)});
        break;
      case Sand::RecordState::Older:
        damage = TextOf(MsgBroker::DamageUnknownForm);
        break;
      default:
        damage = TextOf(MsgBroker::DamageFieldMissing, {lacking});
        break;
    }
    broker.Report(MsgBroker::RecordDamaged, left.path, kind.label, damage);
  }
  if (kind.cureNamesClient)
    broker.Report(*kind.cure, left.client.empty() ? std::string("?") : left.client, left.path);
  else
    broker.Report(*kind.cure, left.path);
}

bool IsService(const std::string& user, const std::string& client) {
  return user == Const::ServiceUser && client == Const::ServiceClient;
}

}  // namespace

void RootStep(const char* step, const std::function<void()>& body) {
  Sand::AtCutPoint(Sand::CutPhase::Before, "root", step);
  body();
  Sand::AtCutPoint(Sand::CutPhase::After, "root", step);
}

bool RecordReadsWhole(const std::string& kindName, const Sand::RecordRead& read, const std::string& own) {
  for (const Kind& kind : Kinds())
    if (kind.name == kindName)
      return read.state == Sand::RecordState::Whole && Lacking(kind, read).empty() && BadField(kind, read).empty() &&
             OlderShape(kind, read) && !Sand::OfAnotherSandbox(read.fields, own);
  return false;
}

bool RecordNotOwn(const Sand::RecordRead& read, const std::string& own) {
  if (read.state != Sand::RecordState::Whole) return false;
  if (Sand::OfAnotherSandbox(read.fields, own)) return true;
  for (const std::string& mark : read.fields.All(Sand::kSandboxField))
    if (!Sand::MarkWritten(mark)) return true;
  return read.undecodable == Sand::kSandboxField;
}

bool KeepWords(Sand::Broker& broker, const std::string& user, const std::string& client,
               const std::vector<std::string>& said) {
  Sand::WorkNote words(broker.SandboxRoot(), Const::Note::Tell, user, client);
  if (!words.Lock(true)) return false;
  // Another sandbox's record of the name is kept as it is.
  if (RecordNotOwn(words.Examine(), broker.SandboxMark())) return false;
  Sand::WorkFields kept = words.Load();
  if (kept.Empty())
    kept.Set(Const::Record::Command, Const::Note::Tell)
        .Set(Const::Record::User, user)
        .Set(Const::Record::Client, client)
        .MarkedBy(broker.SandboxMark());
  for (const std::string& text : said) kept.Add(Const::Record::Said, text);
  bool saved = false;
  RootStep("keep", [&] { saved = words.Save(kept); });
  return saved;
}

namespace {

// What the record keeps said: told (says); then, told to its owner
// (toOwner), the record goes (settled, or only words) or keeps the rest;
// else the words go to her record of words kept and the record goes once
// settled.
void Deliver(Sand::Broker& broker, const Kind& kind, const std::string& path, bool says, bool toOwner) {
  Sand::WorkNote note(path);
  if (!note.Lock(true)) return;
  Sand::WorkFields record = note.Load();
  if (record.Empty()) return;
  const std::vector<std::string> said = record.All(Const::Record::Said);
  if (says)
    RootStep("tell", [&] {
      for (const std::string& text : said) broker.Retell(Sand::SaidRecord(text));
    });
  const bool done = record.Has(Const::Record::Settled) || kind.name == Const::Note::Tell;
  // Kept for her: the words go to her record of them first.
  if (!toOwner && kind.name != Const::Note::Tell && !said.empty() &&
      !KeepWords(broker, record.Get(Const::Record::User), record.Get(Const::Record::Client), said))
    return;
  if (!toOwner && kind.name == Const::Note::Tell) return;
  RootStep("remove", [&] {
    if (done) {
      note.Remove();
    } else if (!said.empty()) {
      record.Remove(Const::Record::Said);
      note.Save(record);
    }
  });
}

struct Contact {
  std::string user;
  std::string client;
};

// Records of one workspace that cannot both be true: a copy up moves the
// workspace between its source and its mirror, so a switch record beside
// its record names the same two streams, one way or the other. Each
// record of such a pair, by path, with the other's path.
std::map<std::string, std::string> Contradicted(const std::string& root, const std::string& own) {
  std::map<std::string, std::string> out;
  const auto whole = [&](const Sand::LeftRecord& r) {
    return r.read.state == Sand::RecordState::Whole && !Sand::OfAnotherSandbox(r.read.fields, own);
  };
  const std::vector<Sand::LeftRecord> switches = Sand::ListRecords(root, {Const::Note::Switch});
  for (const Sand::LeftRecord& copy : Sand::ListRecords(root, {Const::Note::Copy})) {
    if (!whole(copy)) continue;
    const Sand::WorkFields& c = copy.read.fields;
    for (const Sand::LeftRecord& sw : switches) {
      const Sand::WorkFields& s = sw.read.fields;
      if (!whole(sw) || s.Get(Const::Record::User) != c.Get(Const::Record::User) ||
          s.Get(Const::Record::Client) != c.Get(Const::Record::Client))
        continue;
      const std::string source = c.Get("source"), mirror = c.Get("mirror"), from = s.Get("from"), to = s.Get("to");
      if ((from == source && to == mirror) || (from == mirror && to == source)) continue;
      out[copy.path] = sw.path;
      out[sw.path] = copy.path;
    }
  }
  return out;
}

// The settle of one record, through its kind.
void SettleOne(Sand::Broker& broker, const Contact& contact, const Kind& kind, const Sand::LeftRecord& listed) {
  const std::string root = broker.SandboxRoot();
  Sand::WorkNote note(listed.path);
  // Its command runs now: the record is its own, and it is not waited for.
  if (kind.noteLocked && !note.Lock(false)) return;
  std::unique_ptr<SubmitLock> running;
  if (kind.submitLocked && !listed.user.empty() && !listed.client.empty()) {
    try {
      running.reset(new SubmitLock(root, listed.user, listed.client, MsgBroker::SubmitRunning));
    } catch (...) {
      return;
    }
  }
  // Read again under the lock: a command that just ended took it away.
  Sand::LeftRecord left = listed;
  left.read = note.Examine();
  if (left.read.state == Sand::RecordState::Missing) return;
  Sand::WorkFields record;
  std::string lacking;
  bool damaged = left.read.Damaged();
  if (!damaged && left.read.state == Sand::RecordState::Older) {
    // Of an older broker: read once, then kept in the fields of now.
    if (left.user.empty() && listed.path == Sand::WorkspaceFilePath(root, kind.name, contact.user, contact.client, ".note")) {
      left.user = contact.user;
      left.client = contact.client;
    }
    if (kind.upgrade) {
      record = kind.upgrade(left.read.lines);
      damaged = record.Empty() || left.user.empty() || left.client.empty();
      if (!damaged) {
        record.Set(Const::Record::User, left.user).Set(Const::Record::Client, left.client);
        record.MarkedBy(broker.SandboxMark());
        if (!note.Save(record)) return;
      }
    } else if (kind.olderRead) {
      damaged = left.user.empty() || left.client.empty();
      record.Set(Const::Record::User, left.user).Set(Const::Record::Client, left.client);
    } else {
      damaged = true;
    }
  } else if (!damaged) {
    record = left.read.fields;
    lacking = Lacking(kind, left.read);
    damaged = !lacking.empty();
  }
  std::string found;
  if (!damaged && left.read.state == Sand::RecordState::Whole) {
    std::string bad = BadField(kind, left.read);
    // Its fields name the workspace its file is named for.
    if (kind.namedForWorkspace && bad.empty() && !listed.namedUser.empty() &&
        record.Get(Const::Record::User) != listed.namedUser)
      bad = Const::Record::User;
    if (kind.namedForWorkspace && bad.empty() && !listed.namedClient.empty() &&
        record.Get(Const::Record::Client) != listed.namedClient)
      bad = Const::Record::Client;
    if (!bad.empty())
      found = TextOf(MsgBroker::DamageFieldUnreadable, {bad});
    else if (!OlderShape(kind, left.read))
      found = TextOf(MsgBroker::DamageUnknownForm);
    damaged = !found.empty();
  }
  if (damaged) {
    NameDamaged(broker, kind, left, lacking, found);
    return;
  }
  const std::string user = record.Get(Const::Record::User);
  const std::string client = record.Get(Const::Record::Client);
  const bool service = IsService(user, client);
  const bool own = user == contact.user && client == contact.client;
  // What it says is its owner's: told when she is the contact, else kept
  // in the record for her next contact; a start says it too, as what it
  // did. The sandbox's own work is told to whoever contacts; the
  // scheduler, which has no one to tell, keeps it for the next contact.
  const bool scheduler = broker.HasNoClient() && !broker.TellsStart();
  const bool toOwner = ((kind.everyone || service) && !scheduler) || (own && !broker.HasNoClient());
  // Words kept from before are no start's to say.
  const bool teller = toOwner || (broker.TellsStart() && kind.name != Const::Note::Tell);
  if (!record.Has(Const::Record::Settled)) {
    if (Log::IsDebug(2)) Log::Debug() << "Cmd::SettleLeftWork() " << kind.name << " of " << client << std::endl;
    VDict said;
    Outcome outcome = Outcome::Stays;
    VDict* const keeping = broker.KeptSaid();
    broker.KeepSaid(&said);
    try {
      // Only told, or the sandbox's own, or the contact's: the contact's
      // own connections serve.
      if (own || service || kind.everyone) {
        Base base(&broker, false);
        outcome = kind.settle(base, listed.path, record);
      } else {
        AsWorkspace as(broker, user, client);
        Base base(&broker, false);
        outcome = kind.settle(base, listed.path, record);
      }
    } catch (const RecordNotTrue& untrue) {
      // Found not true before anything was touched: kept, and named.
      broker.KeepSaid(keeping);
      NameDamaged(broker, kind, left, lacking,
                  TextOf(*untrue.damage, untrue.arg.empty() ? std::vector<std::string>() : std::vector<std::string>{untrue.arg}));
      return;
    } catch (...) {
      broker.KeepSaid(keeping);
      // What was done before the fault (a copy change taken back before
      // the next could not be) is told by no later settle: told now, or
      // kept for her; what the record keeps said of it too, which then
      // leaves the record.
      if (teller) {
        for (const API::PDict& d : said) broker.Retell(d);
      } else {
        std::vector<std::string> texts;
        for (const API::PDict& d : said) texts.push_back(Sand::SaidText(d));
        if (!texts.empty()) KeepWords(broker, user, client, texts);
        if (Log::IsDebug(2))
          Log::Debug() << "Cmd::SettleLeftWork() " << kind.name << " of " << client << " stays" << std::endl;
      }
      Deliver(broker, kind, listed.path, teller, toOwner);
      // It stays for the next settle; why is the owner's to hear.
      if (teller) broker.ReportCaught(std::current_exception());
      return;
    }
    broker.KeepSaid(keeping);
    if (outcome == Outcome::Running) return;
    if (outcome == Outcome::Stays) {
      if (teller)
        for (const API::PDict& d : said) broker.Retell(d);
    } else if (said.empty() && !Sand::WorkNote(listed.path).Load().Has(Const::Record::Said)) {
      // Nothing to tell: it goes.
      RootStep("remove", [&] { note.Remove(); });
      return;
    } else {
      // What it found is written into the record before it is told: a
      // settle cut after this tells it, and does nothing again.
      bool saved = false;
      Sand::WorkNote done(listed.path);
      if (!done.Lock(true)) return;
      RootStep("answer", [&] {
        Sand::WorkFields kept = done.Load();
        if (kept.Empty()) kept = record;
        kept.Set(Const::Record::Settled, "yes");
        for (const API::PDict& d : said) kept.Add(Const::Record::Said, Sand::SaidText(d));
        saved = done.Save(kept);
      });
      if (!saved) {
        // The root cannot be written: told now to its owner, the record
        // left as it was for the next settle otherwise.
        if (!toOwner) return;
        for (const API::PDict& d : said) broker.Retell(d);
        done.Remove();
        return;
      }
    }
  }
  Deliver(broker, kind, listed.path, teller, toOwner);
}

// An older broker's marks of the sandbox, read once into records: its
// file of central changes left, a pass's or a merge into a child's mark
// (under the service client's lock, the change each made found on the
// local server), a shelve's mark.
void FoldOlderMarks(Sand::Broker& broker) {
  const std::string root = broker.SandboxRoot();
  try {
    Base base(&broker, false);
    if (API::File::Exists(Sand::LeftCentralPath(root))) Submit(base).FoldOlderLeftCentral();
    const std::string mergeMark = API::File::ConcatPaths(root, Const::File::MergeDownMark);
    if ((API::File::Exists(base.PullMarkPath()) || API::File::Exists(mergeMark)) &&
        !ServiceClientLock::HeldElsewhere(root)) {
      ServiceClientLock lock(root);
      Sand::WorkNote pull(root, Const::Note::Pull, Const::ServiceUser, Const::ServiceClient);
      base.RecordOlderServiceMark(pull, base.PullMarkPath(), Const::Note::Pull);
      Sand::WorkNote merge(root, Const::Note::ChildMerge, Const::ServiceUser, Const::ServiceClient);
      base.RecordOlderServiceMark(merge, mergeMark, Const::Note::ChildMerge);
    }
  } catch (...) {
    // Read again at the next settle.
  }
  for (const Sand::ShelveMark& mark : Sand::ReadShelveMarks(root)) {
    // The records themselves are the shelve kind's.
    if (!API::StrOps::EndsWith(mark.path, ".shelve")) continue;
    try {
      SubmitLock held(root, mark.user, mark.client, MsgBroker::ShelveRunning);
      Sand::WorkNote record(root, Sand::ShelveRecordKind, mark.user, mark.client);
      if (!record.Exists() &&
          !record.Save(Sand::WorkFields()
                           .Set(Const::Record::Command, Sand::ShelveRecordKind)
                           .Set(Const::Record::User, mark.user)
                           .Set(Const::Record::Client, mark.client)
                           .MarkedBy(broker.SandboxMark())))
        continue;
      unlink(mark.path.c_str());
    } catch (...) {
      // Its shelve runs now: the mark is its own.
    }
  }
}

}  // namespace

bool HasLeftWork(Sand::Broker& broker) {
  const std::string root = broker.SandboxRoot();
  if (root.empty()) return false;
  return Sand::AnyRecord(root, KindNames()) || !Sand::ListOtherRecords(root, KindNames()).empty() ||
         Sand::AnyTemporary(root) || Sand::AnySubmitOrShelveMark(root) ||
         !Sand::LeftLocks(root, Const::Note::FirstMirror).empty() ||
         API::File::Exists(API::File::ConcatPaths(root, Const::File::PullMark)) ||
         API::File::Exists(API::File::ConcatPaths(root, Const::File::MergeDownMark)) ||
         API::File::Exists(Sand::LeftCentralPath(root));
}

void SettleLeftWork(Sand::Broker& broker, bool wait) {
  // A trigger's callback serves a command that is running, not a workspace.
  if (API::IsTriggerVerb(broker.CommandVerb())) return;
  if (!HasLeftWork(broker)) return;
  const std::string root = broker.SandboxRoot();
  // Records settled against tables older than they are would take their
  // changes for lost: they wait, kept, until the tables are settled.
  if (API::File::Exists(TablesBehindPath(root))) return;
  const Contact contact{ClientVar(broker, "user"), ClientVar(broker, "client")};
  // Its own records are what the contact's command would meet: it waits
  // for the settle, and first for a switch of its own that runs (the
  // settle never waits for a record's lock while it holds its own).
  bool own = false;
  for (const Sand::LeftRecord& left : Sand::ListRecords(root, KindNames())) {
    if (contact.user.empty() || left.user != contact.user || left.client != contact.client) continue;
    own = true;
    if (left.kind == Const::Note::Switch) Sand::WorkNote(left.path).Lock(true);
  }
  // So is one of a command it does not know, which the settle names.
  for (const Sand::LeftRecord& other : Sand::ListOtherRecords(root, KindNames()))
    own = own || (!contact.user.empty() && other.user == contact.user && other.client == contact.client);
  SettleLock lock(root, wait || own);
  if (!lock.Held()) return;
  Sand::SeverityCapScope cap(broker, E_WARN);
  Sand::RemoveStaleTemporaries(root);
  // A first mirror's lock outlives it only when cut before removing it.
  Sand::RemoveLeftLocks(root, Const::Note::FirstMirror);
  FoldOlderMarks(broker);
  // Judged before any is settled: the settle of one would take away what
  // shows the other untrue.
  const std::string mark = broker.SandboxMark();
  const std::map<std::string, std::string> contradicted = Contradicted(root, mark);
  for (const Kind& kind : Kinds())
    for (const Sand::LeftRecord& left : Sand::ListRecords(root, {kind.name})) {
      // Copied in from another sandbox: its work is that one's to settle.
      if (left.read.state == Sand::RecordState::Whole && Sand::OfAnotherSandbox(left.read.fields, mark)) {
        broker.Report(MsgBroker::RecordOfAnotherSandbox, left.path, kind.label);
        broker.Report(MsgBroker::CureAnotherSandbox, left.path);
        continue;
      }
      const auto other = contradicted.find(left.path);
      if (other != contradicted.end()) {
        NameDamaged(broker, kind, left, std::string(), TextOf(MsgBroker::DamageContradicted, {other->second}));
        continue;
      }
      try {
        SettleOne(broker, contact, kind, left);
      } catch (...) {
        // Its record is kept; the next settle tries again.
        if (Log::IsDebug(2)) Log::Debug() << "Cmd::SettleLeftWork() " << left.path << " stays" << std::endl;
      }
    }
  // Of a command this broker does not know: kept, and named to whoever
  // contacts.
  for (const Sand::LeftRecord& other : Sand::ListOtherRecords(root, KindNames())) {
    broker.Report(MsgBroker::RecordUnknownKind, other.path, other.kind);
    broker.Report(MsgBroker::CureUnknownKind, other.path);
  }
}

}  // namespace Cmd
