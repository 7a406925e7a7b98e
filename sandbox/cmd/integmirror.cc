#include <cerrno>
#include <cstring>
#include <ostream>

#include "sandbox/cmd/clientlock.h"
#include "sandbox/cmd/integstrategies.h"
#include "sandbox/cmd/pull.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/worknote.h"

namespace Cmd {

namespace {

const char* const kMainline = "mainline";
const char* const kDevelopment = "development";
// A task counter that names no pending copy.
const char* const kNoTask = "0";
// A copy's note: source, mirror, and whether the workspace had work of its
// own open on the mirror.
const char* const kNoOwnWork = "alone";
const char* const kOwnWork = "own";
// A copy's record: the stream copied ("source"), the mirror it goes into,
// and whether the workspace had work of its own open there ("work": one
// of the two above). The copy opens its files on the mirror in the
// workspace's change; leaving the mirror reverts them.
const char* const kSource = "source";
const char* const kMirror = "mirror";
const char* const kWork = "work";

Sand::WorkFields CopyRecord(const std::string& source, const std::string& mirror, const std::string& work) {
  Sand::WorkFields record;
  record.Set(Const::Record::Command, Const::Note::Copy).Set(kSource, source).Set(kMirror, mirror).Set(kWork, work);
  return record;
}

Sand::WorkFields CopyRecord(Base& base, const std::string& source, const std::string& mirror, const std::string& work) {
  Sand::WorkFields record = CopyRecord(source, mirror, work);
  record.Set(Const::Record::User, base.UserName())
      .Set(Const::Record::Client, base.ClientName())
      .MarkedBy(base.SandboxMark());
  return record;
}

void ThrowIfDepotsDiffer(const IntegDirection& direction) {
  if (direction.from.depot != direction.to.depot) Err::ThrowId(MsgBroker::IntegDepots);
}

std::vector<std::string> DepotFilesOf(const VDict& rows) {
  std::vector<std::string> files;
  for (const API::PDict& d : rows) {
    const std::string file = d.Get("depotFile");
    if (!file.empty()) files.push_back(file);
  }
  return files;
}

// A copy up needs the mirror as central has it: a central server that did
// not answer, or refused the pull, says nothing of what it has. What the
// pull brought is no refusal by itself: only a change the source's view
// takes that the source lacks is, which the preview of the merge from the
// parent then finds (a change outside the source's paths is none).
void ThrowIfMirrorBehind(const VDict& refreshed, const std::string& mirror) {
  if (refreshed.empty()) return;
  Error e;
  if (API::Util::FindByCode(MsgBroker::CentralUnreachable, refreshed)) {
    e.Set(MsgBroker::CopyNeedsCentral) << mirror.c_str();
    VDict said = refreshed;
    said.push_back(API::Util::ErrorToDict(e));
    throw said;
  }
  // Central refused what the pull asked (its client, its stream): that,
  // not the mirror being ahead, is why nothing is copied.
  VDict refused = API::Util::AtLeastSeverity(E_FAILED, refreshed);
  if (!refused.empty()) {
    e.Set(MsgBroker::CopyNeedsPull) << mirror.c_str();
    refused.push_back(API::Util::ErrorToDict(e));
    throw refused;
  }
}

}  // namespace

void IntegLocalToMirror::Run() {
  const std::string source = FromStreamPath();
  const std::string mirror = ToStreamPath();
  if (verb == API::VerbPopulate) Err::ThrowId(MsgBroker::PopulateMirror);
  base.ThrowIfStreamNotOfType(source, kDevelopment);
  base.ThrowIfStreamNotOfType(mirror, kMainline);
  ThrowIfDepotsDiffer(direction);

  // Two copies into one mirror would both pass the pending-copy test
  // before either records itself; the sandbox's lock keeps them apart.
  ServiceClientLock lock(base.Broker()->SandboxRoot());
  const std::string counter = TaskCounterName(Base::DomainName(mirror));
  ThrowIfOtherCopyPending(counter);

  if (Log::IsDebug(3)) Log::Debug() << "IntegLocalToMirror::Run()" << std::endl;
  // A pass of the pull puts the service client on the mirror itself; the
  // preview below needs it on the source.
  ThrowIfMirrorBehind(base.IntegCentralToMirrorQuietly(mirror), mirror);

  Conn::PConnection service = base.ServiceConn();
  RevertKeepFiles(service);
  base.SwitchClientToStream(Const::ServiceClient, source);
  // Read before the preview: a change submitted or a view edited after it
  // moves the mark, and the submit's check then previews again.
  const std::string mark = ChildInStepMark(base, mirror, source);
  service->Run(1, "merge -nm1 -r -S", source);
  if (service->Tagged()) Err::Throw(MsgBroker::MergeFromParent, source);

  if (CopyIntoMirror(counter)) RecordChildInStep(base, mirror, source, mark);
}

void IntegLocalToMirror::ThrowIfOtherCopyPending(const std::string& counter) {
  const std::string source = FromStreamPath();
  const std::string mirror = ToStreamPath();
  std::string pending;
  Sand::ReadCounter(base.ServiceConn(), counter, pending);
  if (pending.empty() || pending == kNoTask || pending == source) return;
  const std::string wildcard = mirror + "/...";
  if (Log::IsDebug(3)) Log::Debug() << "+opened -am1 " << wildcard << std::endl;
  Conn::PConnection service = base.ServiceConn();
  service->Run(1, "opened -am1", wildcard);
  if (service->Tagged()) Err::Throw(MsgBroker::PendingIntoMirror, pending, mirror, source);
  base.DeleteCounter(counter);
}

bool IntegLocalToMirror::CopyIntoMirror(const std::string& counter) {
  const std::string source = FromStreamPath();
  const std::string mirror = ToStreamPath();
  // Until the copy has ended, on the mirror or back on the source, the
  // sandbox root notes it: one cut short is settled at the next contact.
  Sand::WorkNote note(base.Broker()->SandboxRoot(), Const::Note::Copy, base.UserName(), base.ClientName());
  Sand::WorkFields record = CopyRecord(base, source, mirror, kNoOwnWork);
  if (!note.Lock(true)) Err::Throw(MsgBroker::SandboxDirReadOnly, base.Broker()->SandboxRoot(), strerror(errno));
  // One left, which this contact's settle could not settle: this copy
  // would write over what it names.
  if (note.Exists()) Err::Throw(MsgBroker::RecordLeft, note.Path(), "copy up", base.ClientName());
  if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, base.Broker()->SandboxRoot(), strerror(errno));
  bool copied = false;
  try {
    copied = CopyOnMirror(counter, note);
  } catch (...) {
    // The switch back failed with the rest (the local server gone): the
    // note stays for the next contact.
    try {
      if (base.CurrentStreamAtChange() == source) note.Remove();
    } catch (...) {
    }
    throw;
  }
  note.Remove();
  return copied;
}

Sand::WorkFields Base::UpgradeCopyNote(const std::vector<std::string>& lines) {
  if (lines.size() != 3) return Sand::WorkFields();
  return CopyRecord(lines[0], lines[1], lines[2]);
}

// What a copy's record names is what its copy could have written: the
// mirror a mainline stream, the source a development stream under it (a
// copy up starts from the workspace's stream, which the mirror's
// integ takes as a child of the mirror), its work one of the two words;
// else the field that is not, empty when all are.
std::string Base::UntrueCopyField(const Sand::WorkFields& record) {
  const std::string source = record.Get(kSource);
  const std::string mirror = record.Get(kMirror);
  const std::string work = record.Get(kWork);
  if (work != kNoOwnWork && work != kOwnWork) return kWork;
  if (LocalStreamSpec(mirror).Get("Type") != kMainline) return kMirror;
  if (LocalStreamSpec(source).Get("Type") != kDevelopment) return kSource;
  // Streams are few levels deep; a loop of parents is no stream tree.
  std::string parent = StreamParent(source);
  for (int depth = 0; depth < 64 && !parent.empty() && parent != mirror; ++depth) parent = StreamParent(parent);
  return parent == mirror ? std::string() : kSource;
}

void Base::SettleCutCopy(const Sand::WorkFields& record, const std::string& notePath) {
  const std::string source = record.Get(kSource);
  const std::string mirror = record.Get(kMirror);
  // Judged before anything is read or moved: a source it never wrote
  // would move the workspace there.
  const std::string untrue = UntrueCopyField(record);
  if (!untrue.empty()) throw RecordNotTrue{&MsgBroker::DamageFieldUnreadable, untrue};
  LocalClients()->ClearCache();
  std::string pending;
  Sand::ReadCounter(ServiceConn(), TaskCounterName(DomainName(mirror)), pending);
  const std::string at = CurrentStreamAtChange();
  // A copy whose counter is written has ended on the mirror, as it should.
  if (pending == source && at == mirror) return;
  if (at != mirror) {
    // Neither where the copy began nor where it went: the record is not
    // true of this workspace, and nothing of it is settled.
    if (at != source) throw RecordNotTrue{&MsgBroker::DamageFitsNeither, std::string()};
    // Put back by a settle that died before it told it: it marked the
    // record first, with the workspace on the mirror.
    if (record.Has(Const::Record::PuttingBack)) broker->Report(MsgBroker::CopyPutBack, source, mirror);
    return;
  }
  if (pending == source) return;
  if (record.Get(kWork) == kNoOwnWork) {
    Sand::WorkFields marked = record;
    marked.Set(Const::Record::PuttingBack, "yes");
    if (!Sand::WorkNote(notePath).Save(marked))
      Err::Throw(MsgBroker::SandboxDirReadOnly, broker->SandboxRoot(), strerror(errno ? errno : EIO));
    // Leaving the mirror takes back what the copy opened there.
    EnsureCurrentStream(source);
    broker->Report(MsgBroker::CopyPutBack, source, mirror);
  } else {
    broker->Report(MsgBroker::CopyLeftOnMirror, source, mirror);
  }
}

bool IntegLocalToMirror::CopyOnMirror(const std::string& counter, Sand::WorkNote& note) {
  const std::string source = FromStreamPath();
  const std::string mirror = ToStreamPath();
  if (!args.c.empty()) base.SetCounter(Const::Counter::PrevCopyChange, args.c);

  Base::StreamRestorer restorer(&base, source);
  base.EnsureCurrentStream(mirror);
  const std::string change = args.ChangeOrDefault();
  Conn::PConnection user = base.UserConn();
  // Leaving a mirror reverts what is open there: a client that already
  // had its own work open on the mirror stays, whatever the copy does.
  user->Run(1, "opened");
  if (user->Tagged()) {
    restorer.Dismiss();
    note.Save(CopyRecord(base, source, mirror, kOwnWork));
  }
  // What the change held before: the client's own output may be untagged.
  user->Run(1, "opened -c", change);
  const std::vector<std::string> before = DepotFilesOf(user->AllTagged());

  IntegArgs copy = args;
  copy.v = false;
  user->Run(base.IsTagged() ? 1 : 0, base.CommandName().c_str(), copy.ToArgv());
  base.Broker()->RelayResults(user->Dicts());

  user->Run(1, "resolve -as -c", change);
  user->Run(1, "resolve -n -c", change);
  if (user->Tagged()) {
    // Only what this copy opened is undone: whatever else the user keeps
    // in that change stays there, and so does the change.
    user->Run(1, "opened -c", change);
    std::vector<std::string> files;
    for (const std::string& file : DepotFilesOf(user->AllTagged()))
      if (!API::Util::Contains(before, file)) files.push_back(file);
    if (!files.empty()) user->Run(1, "revert -c", change, files);
    if (change != Const::Change::Default) {
      user->Run(1, "opened -c", change);
      if (!user->Tagged()) base.LocalChanges()->Delete(change, Const::Flag::Force);
    }
    Err::Throw(MsgBroker::ManualResolve, mirror);
  }

  user->Run(1, "opened -c", change);
  if (user->Tagged()) {
    Sand::WriteCounter(base.ServiceConn(), counter, source);
    restorer.Dismiss();
    return true;
  }
  if (change != Const::Change::Default) base.LocalChanges()->Delete(change, Const::Flag::Force);
  return false;
}

void IntegMirrorToLocal::Run() {
  base.ThrowIfStreamNotOfType(FromStreamPath(), kMainline);
  base.ThrowIfStreamNotOfType(ToStreamPath(), kDevelopment);
  ThrowIfDepotsDiffer(direction);
  const std::string from = FirstOfTwoArgs();
  const std::string to = SecondOfTwoArgs();
  if (Log::IsDebug(3))
    Log::Debug() << "IntegMirrorToLocal::Run() argc=" << args.files.size() << " from=" << from << " to=" << to
                 << std::endl;
  if (API::PathOps::StreamRelative(from) == API::PathOps::StreamRelative(to))
    RunSameSubPath();
  else
    RunDifferentSubPath();
}

void IntegMirrorToLocal::RunSameSubPath() {
  if (Log::IsDebug(2)) Log::Debug() << "IntegMirrorToLocal::RunSameSubPath" << std::endl;
  // A pull that fails is told, and the merge goes on with what is there.
  // A central silent past the bound ends it (the pull throws only that).
  try {
    Pull::RunNested(*base.Broker(), {FromStreamPath()});
  } catch (const PError& e) {
    // Another central, or one restored older, is no central to merge from;
    // a silent one may hold what the merge would miss.
    if (Base::IsCentralIdentityRefusal(e) || Base::IsCentralSilence(e)) throw;
    base.Broker()->ReportError(e.get());
  }
  IntegParentToChild();
}

void IntegMirrorToLocal::RunDifferentSubPath() {
  if (Log::IsDebug(2)) Log::Debug() << "IntegMirrorToLocal::RunDifferentSubPath" << std::endl;
  base.EnsureCurrentStream(ToStreamPath());
  base.LetSandboxHandleIt(true);
}

void IntegLocalToNewLocal::Run() { IntegToNewLocal(""); }

void IntegMirrorToNewLocal::Run() { IntegToNewLocal(kMainline); }

}  // namespace Cmd
