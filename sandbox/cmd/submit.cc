#include "sandbox/cmd/submit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "sandbox/cmd/clientlock.h"
#include "sandbox/cmd/cutwork.h"
#include "sandbox/cmd/integ.h"
#include "sandbox/cmd/pull.h"
#include "sandbox/cmd/settlelock.h"
#include "sandbox/cmd/shelve.h"
#include "sandbox/cmd/tablesmark.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/submitfiles.h"
#include "sandbox/viewmap.h"
#include "sandbox/worknote.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"

namespace Cmd {

namespace {

const char* const kCommand = "submit";
// A merge into a child, as a record left names it.
const char* const kChildMergeLabel = "merge of a mirror into its child";
const char* const kCleanup = "cleanup";
const char* const kCleanupPull = "cleanup+pull";
// A cleanup whose copy had sent its central submit: the central server may
// have committed it without the reply coming back.
const char* const kSubmitting = "cleanup+submitted";

// The broker's held-back resubmit hints, sent as they came unless released
// otherwise before the scope ends.
class HeldHints {
 public:
  explicit HeldHints(Sand::Broker* broker) : broker(broker) { broker->HoldResubmitHints(); }
  ~HeldHints() {
    try {
      Release(false);
    } catch (...) {
      // The client is gone; there is nobody to tell.
    }
  }
  HeldHints(const HeldHints&) = delete;
  HeldHints& operator=(const HeldHints&) = delete;
  void Release(bool dropHints) {
    if (!broker) return;
    Sand::Broker* b = broker;
    broker = nullptr;
    b->ReleaseHeldResubmitHints(dropHints);
  }

 private:
  Sand::Broker* broker;
};
const char* const kSweep = "sweep";
// A settle's answers (Sand::SubmitAnswerField).
const char* const kCommitted = "committed";
const char* const kCentralHolds = "central";
const char* const kNoneReached = "none";

std::string MergeDownMarkPath(const std::string& root) {
  return API::File::ConcatPaths(root, Const::File::MergeDownMark);
}

}  // namespace

SubmitLock::SubmitLock(const std::string& root, const std::string& user, const std::string& client,
                       const ErrorId& running)
    : note(new Sand::WorkNote(root, Sand::SubmitRecordKind, user, client)) {
  // The submit record's own lock: the settle of that record holds it, and
  // what it runs nests in it.
  if (note->Lock(false)) return;
  const int err = errno;
  const std::string path = SubmitLockPath(root, user, client);
  if (err == EWOULDBLOCK) Err::Throw(running, user, client);
  Err::Throw(MsgBroker::SubmitLockFailed, path, strerror(err));
}

SubmitLock::~SubmitLock() = default;

const char* const SubmitNote::NoAction = "none";
const char* const SubmitNote::NoChange = "-";
const char* const SubmitNote::Cleanup = kCleanup;
const char* const SubmitNote::Submitting = kSubmitting;
const char* const SubmitNote::UnknownChange = "?";

SubmitNote::SubmitNote() : action(NoAction), mirr(NoChange), cent(NoChange) {}

std::string SubmitNote::Stored() const {
  return (action.empty() ? std::string(NoAction) : action) + " " + (mirr.empty() ? NoChange : mirr) + " " +
         (cent.empty() ? NoChange : cent);
}

SubmitNote SubmitNote::Parse(const std::string& value) {
  std::istringstream in(value);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() < 3) return SubmitNote();
  return SubmitNote(words[0], words[1], words[2]);
}

std::ostream& operator<<(std::ostream& out, const SubmitNote& note) {
  return out << note.action << " mirr=" << note.mirr << " cent=" << note.cent;
}

SubmitArgs ParseSubmitArgs(const std::vector<std::string>& args) {
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "ic:d:f:rts", Options::OPT_ANY, MsgBroker::SubmitSyntax);
  SubmitArgs out;
  out.all = args;
  parsed.Get("c", out.change);
  parsed.Get("d", out.description);
  parsed.Get("f", out.submitOption);
  parsed.Has("i", out.i);
  parsed.Has("r", out.r);
  parsed.Has("s", out.s);
  parsed.Has("t", out.t);
  out.files = parsed.Args();
  return out;
}

void Submit::Handle(Sand::Broker& broker) {
  Submit command(&broker);
  command.Dispatch();
}

Submit::Submit(Sand::Broker* broker) : Base(broker, true) {
  service = ServiceConn();
  const std::vector<std::string> all = API::Util::RpcArgs(broker->ClientRpc());
  Log::AuditLog::LogCommand(AuditLog(), broker->CommandName(), all,
                            API::IsTriggerVerb(broker->CommandVerb()) ? "sand_t" : "user");
  args = ParseSubmitArgs(all);
}

Submit::Submit(const Base& base) : Base(base) { service = ServiceConn(); }

void Submit::Dispatch() {
  if (Log::IsDebug(2))
    Log::Debug() << "Submit::Dispatch() " << CommandName() << " Base u=" << UserName() << " c=" << ClientName()
                 << std::endl;
  switch (Verb()) {
    case API::VerbSubmit:
      RunSubmit();
      break;
    case API::VerbTriggerChangeContent:
      RunTriggerChangeContent();
      break;
    case API::VerbTriggerChangeCommit:
      RunTriggerChangeCommit();
      break;
    default:
      break;
  }
}

std::string Submit::SubmitNotePath() const {
  return Sand::SubmitNoteMarkPath(Broker()->SandboxRoot(), UserName(), ClientName());
}

SubmitNote Submit::ReadSubmitNote(bool* set) {
  if (Log::IsDebug(2)) Log::Debug() << "Submit::ReadSubmitNote" << std::endl;
  Sand::WorkNote file(SubmitNotePath());
  const bool there = file.Exists();
  if (set) *set = there;
  if (!there) return SubmitNote();
  const Sand::WorkFields record = file.Load();
  if (record.Has(Sand::SubmitNoteField)) {
    const std::vector<std::string> central = API::StrOps::Split(record.Get(Const::Record::Central), ' ');
    return SubmitNote(record.Get(Sand::SubmitNoteField), record.Get(Const::Record::Local),
                      central.size() > 1 ? central[1] : std::string());
  }
  // An older broker kept the note in a counter of the local server beside
  // its mark: read once into the record, then the counter goes.
  const std::string name =
      API::StrOps::Replace2(Const::Counter::Submit, "%user%", UserName(), "%client%", ClientName());
  const std::string value = GetCounter(name);
  if (value.empty() || value == "0") return SubmitNote();
  const SubmitNote note = SubmitNote::Parse(value);
  WriteSubmitNote(note);
  DeleteCounter(name);
  return note;
}

void Submit::WriteSubmitNote(const SubmitNote& note) {
  if (Log::IsDebug(2)) Log::Debug() << "Submit::WriteSubmitNote " << note << std::endl;
  Sand::WorkNote file(SubmitNotePath());
  Sand::WorkFields record = file.Load();
  if (record.Empty())
    record.Set(Const::Record::Command, Sand::SubmitRecordKind)
        .Set(Const::Record::User, UserName())
        .Set(Const::Record::Client, ClientName())
        .MarkedBy(SandboxMark());
  record.Set(Sand::SubmitNoteField, note.IsNoneAction() ? SubmitNote::NoAction : note.action);
  if (note.IsNoMirror())
    record.Remove(Const::Record::Local);
  else
    record.Set(Const::Record::Local, note.mirr);
  if (note.cent.empty() || note.cent == SubmitNote::NoChange) {
    record.Remove(Const::Record::Central);
  } else {
    // The port once: a later note of the same submit keeps it.
    std::vector<std::string> was = API::StrOps::Split(record.Get(Const::Record::Central), ' ');
    std::string port = was.empty() ? std::string() : was[0];
    if (port.empty() || port == "-") {
      try {
        port = CentralPortOfStream(ToStream());
      } catch (...) {
        port.clear();
      }
    }
    record.Set(Const::Record::Central, (port.empty() ? std::string("-") : port) + " " + note.cent);
  }
  // Where the change goes and where it came from, once: a settle needs
  // them whatever has become of the change.
  if (!record.Has(Sand::SubmitMirrorField) && !ToStream().empty()) record.Set(Sand::SubmitMirrorField, ToStream());
  if (!record.Has(Sand::SubmitStreamField) && !FromStream().empty()) record.Set(Sand::SubmitStreamField, FromStream());
  // The commit trigger of the change the sweep names has nothing to
  // renumber, and asks nobody.
  if (note.action == kSweep && !note.IsNoMirror())
    record.Set(Sand::SubmitSweepField, note.mirr);
  else
    record.Remove(Sand::SubmitSweepField);
  if (!file.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
}

void Submit::DeleteSubmitNote() { Sand::WorkNote(SubmitNotePath()).Remove(); }

void Submit::RunSubmit() {
  ThrowIfTablesBehind(Broker()->SandboxRoot());
  // Two submits of one user through one client would share the record.
  SubmitLock lock(Broker()->SandboxRoot(), UserName(), ClientName(), MsgBroker::SubmitRunning);
  // A record damaged, or another sandbox's, is kept, and named by the
  // settle of this contact: nothing may write over it.
  const Sand::RecordRead read = Sand::ReadRecord(SubmitNotePath());
  if (read.Damaged() || RecordNotOwn(read, SandboxMark()))
    Err::Throw(MsgBroker::RecordLeft, SubmitNotePath(), kCommand, ClientName());
  // Nor over another's record of central changes this workspace left.
  const std::string centralLeft =
      Sand::WorkNote(Broker()->SandboxRoot(), Const::Note::CentralLeft, UserName(), ClientName()).Path();
  if (RecordNotOwn(Sand::ReadRecord(centralLeft), SandboxMark()))
    Err::Throw(MsgBroker::RecordLeft, centralLeft, kCommand, ClientName());
  try {
    JudgeRecord(Sand::WorkNote(SubmitNotePath()).Load());
  } catch (const RecordNotTrue&) {
    Err::Throw(MsgBroker::RecordLeft, SubmitNotePath(), kCommand, ClientName());
  }
  // A note left here means an earlier submit never got to read it.
  bool left = false;
  bool recovered = false;
  try {
    recovered = RecoverInterrupted(ReadSubmitNote(&left), true);
  } catch (const RecordNotTrue&) {
    // Named by the settle of this contact, and kept.
    Err::Throw(MsgBroker::RecordLeft, SubmitNotePath(), kCommand, ClientName());
  }
  if (recovered) return;
  if (left) DeleteSubmitNote();
  if (Log::IsDebug(3))
    Log::Debug() << "RunSubmit() about to run user's original command. Trigger(s) will fire next."
                 << " proc=" << Conn::Connection::ProcessTag() << " u=" << UserName() << " c=" << ClientName()
                 << std::endl;
  // The local server's hint to submit the change again reaches the client
  // only when the clean-up below has not deleted that change.
  HeldHints hints(Broker());
  PassThrough();
  if (Log::IsDebug(3))
    Log::Debug() << "RunSubmit() done running user's original command"
                 << " proc=" << Conn::Connection::ProcessTag() << " u=" << UserName() << " c=" << ClientName()
                 << std::endl;
  if (Log::IsDebug(3)) Log::Debug() << "RunSubmit() about to ReadSubmitNote" << std::endl;
  // Only a submit into a mirror leaves a note.
  const SubmitNote note = ReadSubmitNote(&left);
  if (Log::IsDebug(3)) Log::Debug() << "RunSubmit() got " << note << std::endl;
  // A sweep's note stays until the sweep has ended: whatever stops it
  // half way, the next command finishes it.
  // So does a clean-up's, until it has ended: cut in it, the settle
  // finishes it.
  const bool nothingToDo = note.IsNoneAction() || note.IsNoMirror();
  if (left && nothingToDo) DeleteSubmitNote();
  if (nothingToDo) return;
  const bool cleanup = note.action == kCleanup || note.action == kSubmitting;
  args.change = note.mirr;
  ClearCaches();
  // The central server took the copy, and then the local commit failed
  // (a process of the local server killed in it): the mirror change is
  // still pending, and the local server's hint to submit it again would
  // send it twice.
  const bool uncommitted = note.action == kSweep && !IsSubmittedChange();
  if (!cleanup && note.action != kCleanupPull) hints.Release(uncommitted);

  const std::string mirror = ToStream();
  if (!mirror.empty()) DeleteCounter(TaskCounterName(DomainName(mirror)));

  if (note.action == kSweep) {
    // The change is in on both servers: what fails from here on is said,
    // but the submit has succeeded.
    bool swept = false;
    {
      Sand::SeverityCapScope cap(*Broker(), E_WARN);
      try {
        if (uncommitted)
          FinishTakenCopy(mirror, note.mirr, note.cent);
        else
          PostSubmitSweep(note.mirr, note.cent);
        swept = true;
      } catch (...) {
        Broker()->ReportCaught(std::current_exception());
        Broker()->Report(MsgBroker::SweepUnfinished, note.IsNoCentral() ? note.mirr : note.cent);
      }
    }
    if (swept) DeleteSubmitNote();
  } else if (note.action == kCleanupPull) {
    PostSubmitCleanup(note.mirr);
    DeleteSubmitNote();
    hints.Release(true);
    PostSubmitPull(note.mirr);
  } else if (cleanup) {
    // In place of the local server's hint, which names the change just
    // deleted.
    // What central said that no copy up cures: a right it refuses, a login
    // it asks for again.
    std::string refusal;
    for (const char* said : {"permission", "namespace - access denied"})
      if (refusal.empty()) refusal = Broker()->HeldMessageLine(said);
    std::string login;
    for (const char* said : {"please login again", "invalid or unset"})
      if (login.empty()) login = Broker()->HeldMessageLine(said);
    hints.Release(true);
    // The copy may have left its central change, or had it committed after
    // all, when the central server went away in the middle.
    std::string submitted;
    bool unsettled = false;
    const std::string own = SubmitLockPath(Broker()->SandboxRoot(), UserName(), ClientName());
    if (!mirror.empty() && (!note.IsNoCentral() || note.IsUnknownCentral())) {
      try {
        if (note.IsUnknownCentral())
          unsettled = !DropLeftoversOf(mirror, own);
        else
          submitted = SettleCentralCopy(mirror, note.cent);
      } catch (...) {
        unsettled = true;
      }
    }
    if (!submitted.empty()) {
      FinishTakenCopy(mirror, note.mirr, submitted);
      DeleteSubmitNote();
      return;
    }
    const std::string local = FromStream();
    PostSubmitCleanup(note.mirr);
    if (unsettled) RememberLeftCentral(mirror, note.cent, local);
    DeleteSubmitNote();
    if (unsettled) {
      // Only a copy that sent its submit may have reached central.
      if (note.IsUnknownCentral())
        Broker()->ReportErrorId(MsgBroker::CentralMayBeLeft);
      else
        Broker()->Report(note.action == kSubmitting ? MsgBroker::CentralMaybeSubmitted : MsgBroker::CentralLeftPending,
                         note.cent);
    } else if (!login.empty()) {
      const std::string port = mirror.empty() ? std::string() : CentralPortOfStream(mirror);
      Broker()->Report(MsgBroker::SubmitCentralLogin, port, ServiceUser(), API::StrOps::Trim(login));
    } else if (!refusal.empty()) {
      Broker()->Report(MsgBroker::SubmitRefusedByCentral, API::StrOps::Trim(refusal));
    } else {
      Broker()->ReportErrorId(MsgBroker::SubmitNothingReached);
    }
  } else {
    if (Log::IsDebug(3)) Log::Debug() << "RunSubmit() unknown post-submit action=" << note.action << std::endl;
    DeleteSubmitNote();
  }
}

VDict Submit::FstatChange(const Conn::PConnection& conn, const std::string& change,
                          const std::vector<std::string>& files) {
  const std::vector<std::string> paths = files.empty() ? std::vector<std::string>{"//..."} : files;
  conn->Run(1, "fstat -Or -Ro -Op -T action,depotFile,movedFile,resolveFromFile0,path,type -e", change,
            paths);
  VDict out;
  for (const API::PDict& d : conn->AllTagged())
    if (!d.Get("action").empty()) out.push_back(d);
  return out;
}

void Submit::ClearCaches() {
  changeSpec = API::PDict();
  changeSpecKnown = false;
  fileRecords.clear();
  describedFiles.clear();
  describedKnown = false;
  fromStream.clear();
  toStream.clear();
  toStreamSpec = API::PDict();
  toStreamSpecKnown = false;
}

API::PDict Submit::ChangeSpec() {
  if (!changeSpecKnown) {
    // One "change -o": a change that is not there gives no spec.
    changeSpec = LocalSpecIfExists("change", args.change);
    changeSpecKnown = true;
  }
  return changeSpec;
}

bool Submit::IsSubmittedChange() {
  const API::PDict spec = ChangeSpec();
  return spec && spec.Get("Status") == "submitted";
}

VDict Submit::ChangeFiles() {
  if (!fileRecords.empty() || args.change.empty()) return fileRecords;
  Conn::PConnection user = UserConn();
  const API::PDict spec = ChangeSpec();
  if (spec && spec.Get("Status") == "pending") {
    fileRecords = FstatChange(user, args.change, {});
    return fileRecords;
  }
  std::vector<std::string> files = {"//...@=" + args.change};
  if (IsSubmittedChange()) {
    // The change's own files: a filelog of //...@=N looks at every file of
    // every depot.
    files.clear();
    for (const API::PDict& d : SubmittedChangeFiles()) files.push_back(d.Get("depotFile") + "@=" + args.change);
    if (files.empty()) return fileRecords;
  }
  user->Run(1, "filelog -m1", files);
  std::vector<std::string> added;
  const VDict logs = user->AllTagged();
  for (const API::PDict& log : logs)
    if (!log.Get("depotFile").empty() && ActionFromWord(log.Get("action0")) == ActionAdd)
      added.push_back(log.Get("depotFile"));
  // One where of every added file: a where each cost a round trip a file.
  std::map<std::string, std::string> addedPaths;
  if (!added.empty()) {
    user->Run(1, "where", added);
    for (const API::PDict& w : user->AllTagged())
      if (w.Get("unmap").empty()) addedPaths.emplace(w.Get("depotFile"), w.Get("path"));
  }
  for (const API::PDict& log : logs) {
    const std::string depotFile = log.Get("depotFile");
    if (depotFile.empty()) continue;
    API::PDict d(API::PDict::NewDict);
    const std::string action = log.Get("action0");
    d.SetVar("depotFile", depotFile);
    d.SetVar("action", action);
    if (action == "move/add")
      d.SetVar("movedFile", log.Get("file0,0"));
    else
      d.SetVar("resolveFromFile0", log.Get("file0,0"));
    const auto path = addedPaths.find(depotFile);
    if (path != addedPaths.end()) d.SetVar("path", path->second);
    d.SetVar("type", log.Get("type0"));
    fileRecords.push_back(d);
  }
  return fileRecords;
}

VDict Submit::SubmittedChangeFiles() {
  if (!describedKnown && !args.change.empty()) {
    Conn::PConnection user = UserConn();
    user->Run(1, "describe -s", args.change);
    describedFiles = DescribedFiles(user->Tagged());
    describedKnown = true;
  }
  return describedFiles;
}

std::string Submit::ToStream() {
  if (toStream.empty()) {
    // A submitted change's target needs only its describe; the filelog of
    // its files is for their sources and actions.
    const VDict rows = fileRecords.empty() && IsSubmittedChange() ? SubmittedChangeFiles() : ChangeFiles();
    const std::vector<std::string> roots = API::PathOps::StreamsOf(API::Util::ValuesOf(rows, "depotFile"));
    if (!roots.empty()) toStream = roots.front();
  }
  return toStream;
}

std::string Submit::FromStream() {
  if (fromStream.empty() && fileRecords.empty()) {
    // The stream is that of the first file's source: of a submitted
    // change, the filelog of its first file tells it unless that file was
    // moved (it names no source then), without a filelog of every file.
    const VDict described = IsSubmittedChange() ? SubmittedChangeFiles() : VDict();
    if (!described.empty()) {
      Conn::PConnection user = UserConn();
      user->Run(1, "filelog -m1", described.front().Get("depotFile") + "@=" + args.change);
      const API::PDict log = user->Tagged();
      if (log && log.Get("action0") != "move/add") {
        const std::vector<std::string> roots = API::PathOps::StreamsOf({log.Get("file0,0")});
        if (!roots.empty()) fromStream = roots.front();
      }
    }
  }
  if (fromStream.empty()) {
    const std::vector<std::string> roots =
        API::PathOps::StreamsOf(API::Util::ValuesOf(ChangeFiles(), "resolveFromFile0"));
    if (!roots.empty()) fromStream = roots.front();
  }
  return fromStream;
}

API::PDict Submit::ToStreamSpec() {
  if (!toStreamSpecKnown) {
    const std::string to = ToStream();
    if (to.empty()) return API::PDict();
    toStreamSpec = LocalStreamSpec(to);
    toStreamSpecKnown = true;
  }
  return toStreamSpec;
}

bool Submit::IsSubmitToMirror() {
  const API::PDict spec = ToStreamSpec();
  return spec && IsServiceMainline(spec) && !DomainBranchName(ToStream()).empty();
}

bool Submit::IsFromChildToParent() {
  const std::string from = FromStream();
  const std::string to = ToStream();
  if (Log::IsDebug(2)) Log::Debug() << "Submit::IsFromChildToParent() from=" << from << " to=" << to << std::endl;
  if (from.empty() || to.empty()) return false;
  const API::PDict spec = LocalStreamSpec(from);
  if (!spec) return false;
  if (Log::IsDebug(3))
    Log::Debug() << "Submit::IsFromChildToParent()"
                 << " from=" << from << " from.parent=" << spec.Get("Parent") << " to=" << to << std::endl;
  return spec.Get("Parent") == to;
}

std::string Submit::SubmittedCopyOf(const std::string& mirror, const std::string& cent) {
  Conn::PConnection conn = CentralAsServiceUser(CentralPortOfStream(mirror))->Conn();
  // By the number the copy made: -O finds the change that number became
  // when the central server renumbered it at its submit, which then names
  // cent as its "oldChange". No such change: cent was taken back.
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "describe -s -O", cent);
  const API::PDict known = conn->Tagged();
  if (!known) {
    // Only that answer says cent is gone; any other failure (a server gone,
    // one that knows no -O) tells nothing, and the record stays.
    if (!API::Util::FindByCode(MsgDm::NoSuchChange, conn->Dicts())) Err::Throw(MsgBroker::CentralMaybeSubmitted, cent);
    return std::string();
  }
  const std::string number = known.Get("change");
  if (number != cent && known.Get("oldChange") != cent) Err::Throw(MsgBroker::CentralMaybeSubmitted, cent);
  return known.Get("status") == "submitted" ? number : std::string();
}

std::string Submit::CheckedCentralCopy(const std::string& mirror, const std::string& cent,
                                       const Conn::PConnection& conn, const std::string& client) {
  const std::string submitted = SubmittedCopyOf(mirror, cent);
  conn->Run(1, "describe -s", submitted.empty() ? cent : submitted);
  const API::PDict described = conn->Tagged();
  // Only a copy of the sandbox's is taken back or told as in: one of the
  // mirror's central client that is no twin of a shelf (a twin names its
  // local change, and is the shelve's to settle). The copy's description
  // is the user's own text, so nothing more of it tells.
  if (described &&
      (client.empty() || described.Get("client") != client ||
       !API::PDict::FromExtraInfo(described.Get("desc")).GetStr(Const::Extra::SandboxChangelist).empty()))
    throw RecordNotTrue{&MsgBroker::DamageNotItsChange, cent};
  return submitted;
}

std::string Submit::SettleCentralCopy(const std::string& mirror, const std::string& cent) {
  const std::string client = FetchCentralClientName(mirror);
  Conn::PConnection conn = CentralCopyConn(mirror, client);
  const std::string submitted = CheckedCentralCopy(mirror, cent, conn, client);
  if (!submitted.empty()) return submitted;
  if (!CentralChangePending(conn, cent)) return std::string();
  BackOutCopyToCentral(cent, conn);
  if (CentralChangePending(conn, cent)) Err::Throw(MsgBroker::CentralLeftPending, cent);
  return std::string();
}

Conn::PConnection Submit::CentralCopyConn(const std::string& mirror, const std::string& client) {
  Conn::PConnection conn = Broker()->ConnectCentral(CentralPortOfStream(mirror), ServiceUser(), ClientRoot());
  conn->Client().SetClient(client.c_str());
  conn->ThrowAt(4);
  return conn;
}

bool Submit::CentralChangePending(const Conn::PConnection& central, const std::string& cent) {
  central->Run(1, "describe -s", cent);
  const API::PDict left = central->Tagged();
  return left && left.Get("status") == "pending";
}

namespace {

std::string LeftRowText(const Sand::LeftCentralRow& row) {
  return row.mirror + " " + row.change + " " + (row.local.empty() ? std::string("-") : row.local);
}

Sand::LeftCentralRow LeftRowOf(const std::string& text) {
  std::istringstream words(text);
  Sand::LeftCentralRow row;
  words >> row.mirror >> row.change >> row.local;
  if (row.local.empty()) row.local = "-";
  return row;
}

// Adds the rows to the workspace's record (the sandbox's of mark); false
// when it could not be written, or the record there is another sandbox's.
bool AddLeftRows(const std::string& root, const std::string& user, const std::string& client,
                 const std::string& mark, const Sand::LeftCentral& rows) {
  Sand::WorkNote note(root, Const::Note::CentralLeft, user, client);
  if (!note.Lock(true)) return false;
  Sand::WorkFields record = note.Load();
  if (Sand::OfAnotherSandbox(record, mark)) return false;
  if (record.Empty())
    record.Set(Const::Record::Command, "submit")
        .Set(Const::Record::User, user)
        .Set(Const::Record::Client, client)
        .MarkedBy(mark);
  const std::vector<std::string> held = record.All(Const::Record::Left);
  for (const auto& row : rows)
    if (!API::Util::Contains(held, LeftRowText(row))) record.Add(Const::Record::Left, LeftRowText(row));
  return note.Save(record);
}

}  // namespace

void Submit::RememberLeftCentral(const std::string& mirror, const std::string& cent, const std::string& local) {
  const Sand::LeftCentralRow left{mirror, cent, local.empty() ? std::string("-") : local};
  // Refused as every record's write is: the submit's own record, which
  // names the change too, then stays for the next settle.
  if (!AddLeftRows(Broker()->SandboxRoot(), UserName(), ClientName(), SandboxMark(), {left}))
    Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno ? errno : EIO));
}

void Submit::FoldOlderLeftCentral() {
  const std::string root = Broker()->SandboxRoot();
  if (access(Sand::LeftCentralPath(root).c_str(), F_OK) == 0)
    Sand::UpdateLeftCentral(root, [&](Sand::LeftCentral& rows) {
      if (!rows.empty() && AddLeftRows(root, Const::ServiceUser, Const::ServiceClient, SandboxMark(), rows))
        rows.clear();
    });
}

std::vector<Sand::LeftCentralRow> Submit::SettleLeftCentral(const std::string& path) {
  // Settles are one at a time (the settle's lock); the record's own lock
  // is held only while it is read or written, not while central is asked,
  // so a submit failing meanwhile adds its row without waiting.
  std::vector<Sand::LeftCentralRow> stay;
  std::vector<std::string> rows;
  {
    Sand::WorkNote note(path);
    if (!note.Lock(true)) return stay;
    rows = note.Load().All(Const::Record::Left);
  }
  // A row naming a central change that is no copy of the sandbox's makes
  // the record damaged before any row is settled (one settled would leave
  // its words in a record no settle then tells); one central cannot tell
  // of now stays, as below.
  for (const std::string& text : rows) {
    const Sand::LeftCentralRow row = LeftRowOf(text);
    if (row.change == SubmitNote::UnknownChange) continue;
    try {
      const std::string client = FetchCentralClientName(row.mirror);
      CheckedCentralCopy(row.mirror, row.change, CentralCopyConn(row.mirror, client), client);
    } catch (const RecordNotTrue&) {
      throw;
    } catch (...) {
    }
  }
  for (const std::string& text : rows) {
    const Sand::LeftCentralRow row = LeftRowOf(text);
    if (!SettleLeftRow(row)) {
      stay.push_back(row);
      continue;
    }
    // The check's answer goes into the record in the write that takes the
    // row out of it: a settle that dies before telling it leaves it there
    // to be told.
    VDict said;
    {
      Sand::SaidKept kept(*Broker());
      TellLeftRow(row);
      said = kept.Said();
    }
    Sand::WorkNote note(path);
    if (!note.Lock(true)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
    Sand::WorkFields record = note.Load();
    record.Remove(Const::Record::Left, text);
    for (const API::PDict& d : said) record.Add(Const::Record::Said, Sand::SaidText(d));
    if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  }
  return stay;
}

bool Submit::SettleLeftRow(const Sand::LeftCentralRow& row) {
  settledCopy.clear();
  const bool unknown = row.change == SubmitNote::UnknownChange;
  try {
    // A change whose number no reply told is one of the leftover copies.
    if (unknown) {
      if (!DropLeftoversOf(row.mirror, std::string())) return false;
    } else {
      settledCopy = SettleCentralCopy(row.mirror, row.change);
    }
  } catch (const RecordNotTrue&) {
    // No copy of the sandbox's: the record is kept, and named.
    throw;
  } catch (...) {
    // The central server still cannot say: the next contact asks again.
    if (Log::IsDebug(2)) Log::Debug() << "Submit::SettleLeftCentral() " << row.change << " stays" << std::endl;
    return false;
  }
  if (!settledCopy.empty()) {
    // As a sweep ends: the mirror pulled and merged down into the stream
    // the change came from, so its next copy up is not refused. A failure
    // keeps the row for the next contact.
    Pull::BringDown(*this, row.mirror);
    if (!row.local.empty() && row.local != SubmitNote::NoChange && LocalStreamExists(row.local)) {
      ClearCaches();
      fromStream = row.local;
      IntegMirrorToLocal();
      ClearCaches();
    }
  }
  return true;
}

void Submit::TellLeftRow(const Sand::LeftCentralRow& row) {
  // The check's answer is told either way: a change taken back is work
  // that never reached central.
  if (!settledCopy.empty())
    Broker()->Report(MsgBroker::SubmitRecovered, settledCopy);
  else if (row.change == SubmitNote::UnknownChange)
    Broker()->ReportErrorId(MsgBroker::CentralLeftTakenBack);
  else
    Broker()->Report(MsgBroker::CentralNotSubmitted, row.change);
}

bool Submit::SettleRecord() {
  const std::string root = Broker()->SandboxRoot();
  std::unique_ptr<SubmitLock> lock;
  try {
    lock.reset(new SubmitLock(root, UserName(), ClientName(), MsgBroker::SubmitRunning));
  } catch (...) {
    // A submit of the workspace is running: the record is its own.
    return false;
  }
  const std::string own = SubmitLockPath(root, UserName(), ClientName());
  const SubmitNote note = ReadSubmitNote();
  RecoverInterrupted(note, false);
  // What copies of cut submits left on central (pending, no shelf and no
  // twin's) goes too, unless another submit may be in the middle of its
  // copy.
  if (Sand::OtherSubmitRunning(root, own)) return true;
  for (const std::string& mirror : MirrorStreams()) {
    if (CentralPortOfStream(mirror).empty()) continue;
    const std::string client = FetchCentralClientName(mirror);
    if (!client.empty()) DropLeftoverCopies(CentralCopyConn(mirror, client), client);
  }
  return true;
}

bool Submit::SettleShelveRecord() {
  const std::string root = Broker()->SandboxRoot();
  // Only while no shelve or submit of the workspace runs: its record is
  // then its own. Not held meanwhile: the twins of this workspace's cut
  // shelve are taken back only while no process holds its lock.
  try {
    SubmitLock running(root, UserName(), ClientName(), MsgBroker::ShelveRunning);
  } catch (...) {
    return false;
  }
  for (const std::string& mirror : MirrorStreams()) {
    if (CentralPortOfStream(mirror).empty()) continue;
    const std::string client = FetchCentralClientName(mirror);
    if (client.empty()) continue;
    Shelve::SweepCopy(*this).TakeBackCutTwins(mirror, CentralCopyConn(mirror, client), client);
  }
  return true;
}

bool Submit::DropLeftoversOf(const std::string& mirror, const std::string& except) {
  if (Sand::OtherSubmitRunning(Broker()->SandboxRoot(), except)) return false;
  const std::string client = FetchCentralClientName(mirror);
  if (client.empty()) return true;
  DropLeftoverCopies(CentralCopyConn(mirror, client), client);
  return true;
}

std::vector<std::string> Submit::MirrorStreams() {
  std::vector<std::string> mirrors;
  for (const API::PDict& spec : LocalStreams()->All("mirror streams with central clients")) {
    const std::string stream = spec.Get("Stream");
    if (IsServiceMainline(spec) && !DomainBranchName(stream).empty()) mirrors.push_back(stream);
  }
  return mirrors;
}

void Submit::NoteAnswer(const std::string& answer) {
  Sand::WorkNote file(SubmitNotePath());
  Sand::WorkFields record = file.Load();
  if (record.Empty()) return;
  record.Set(Sand::SubmitAnswerField, answer);
  if (!file.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
}

void Submit::JudgeRecord(const Sand::WorkFields& record) {
  const auto untrue = [](const char* field) { return RecordNotTrue{&MsgBroker::DamageFieldUnreadable, field}; };
  for (const char* field : {Sand::SubmitMirrorField, Sand::SubmitStreamField})
    if (record.Has(field) && !LocalStreamExists(record.Get(field))) throw untrue(field);
  // Its mirror is one of a remote depot here, whose central server it asks.
  if (record.Has(Sand::SubmitMirrorField) && CentralPortOfStream(record.Get(Sand::SubmitMirrorField)).empty())
    throw untrue(Sand::SubmitMirrorField);
  if (record.Has(Sand::SubmitAnswerField)) {
    const std::string answer = record.Get(Sand::SubmitAnswerField);
    const std::string holds = std::string(kCentralHolds) + " ";
    bool ok = answer == kCommitted || answer == kNoneReached;
    if (!ok && answer.rfind(holds, 0) == 0) {
      bool number = false;
      ok = API::StrOps::ToInt(answer.substr(holds.size()), &number) > 0 && number;
    }
    if (!ok) throw untrue(Sand::SubmitAnswerField);
  }
  // An older broker's record without its note kept the note, and the
  // change it names, in a counter.
  if (!record.Has(Sand::SubmitNoteField)) return;
  const std::string note = record.Get(Sand::SubmitNoteField);
  bool known = false;
  for (const char* action : {SubmitNote::NoAction, kSweep, kCleanup, kCleanupPull, kSubmitting})
    known = known || note == action;
  if (!known) throw untrue(Sand::SubmitNoteField);
  const std::string local = record.Get(Const::Record::Local);
  // A sweep's record names the change it sweeps as its local one.
  if (record.Has(Sand::SubmitSweepField) && (note != kSweep || record.Get(Sand::SubmitSweepField) != local))
    throw untrue(Sand::SubmitSweepField);
  // The change this workspace's submit made: of its client, pending or
  // submitted, or gone since; never one past the counter.
  if (!local.empty() && local != SubmitNote::NoChange) CommandChange(local, ClientName(), std::string(), std::string());
}

std::string Submit::RecordInTheWay(const std::string& local) {
  const std::string root = Broker()->SandboxRoot();
  if (!ServiceClientLock::HeldElsewhere(root)) {
    // Its pull takes back a cut pass's copy, and its merge into the child
    // a cut merge's change: neither of a record this contact's settle
    // could not settle.
    Sand::WorkNote pull(root, Const::Note::Pull, Const::ServiceUser, Const::ServiceClient);
    if (pull.Exists()) return pull.Path();
    Sand::WorkNote merge(root, Const::Note::ChildMerge, Const::ServiceUser, Const::ServiceClient);
    if (merge.Exists()) return merge.Path();
  }
  // Its switch back to local would write over the workspace's own switch.
  Sand::WorkNote own(root, Const::Note::Switch, UserName(), ClientName());
  if (!local.empty() && own.Exists() && CurrentStreamAtChange() != local) return own.Path();
  return std::string();
}

bool Submit::RecoverInterrupted(const SubmitNote& note, bool removes) {
  if (note.IsNoneAction() || note.IsNoMirror()) return false;
  if (Log::IsDebug(2)) Log::Debug() << "Submit::RecoverInterrupted() " << note << std::endl;
  const std::string asked = args.change;
  args.change = note.mirr;
  ClearCaches();
  const Sand::WorkFields record = Sand::WorkNote(SubmitNotePath()).Load();
  const API::PDict spec = ChangeSpec();
  // Not known is not "no such change": the note stays for the next try.
  if (service->Client().Dropped()) Err::ThrowId(MsgBroker::ConnectionFailed);
  // Where the change went and came from, as the record names them: the
  // change itself may be gone or emptied by a settle cut short. Only an
  // older broker's record leaves them to the change.
  std::string mirror = record.Get(Sand::SubmitMirrorField);
  if (mirror.empty() && spec && IsSubmitToMirror()) mirror = ToStream();
  if (mirror.empty()) {
    args.change = asked;
    ClearCaches();
    return false;
  }
  std::string local = record.Get(Sand::SubmitStreamField);
  if (local.empty() && spec) local = FromStream();
  toStream = mirror;
  if (!local.empty()) fromStream = local;
  // Another command's record in its way keeps this one as it is: nothing
  // is asked of central, written into the record or changed until that
  // one is settled or seen to.
  const std::string inTheWay = RecordInTheWay(local);
  if (!inTheWay.empty()) Err::Throw(MsgBroker::RecordWaits, SubmitNotePath(), kCommand, inTheWay);
  // What central holds, learnt once and recorded before anything here
  // changes: a settle cut after it finds the answer, not a change gone.
  std::string answer = record.Get(Sand::SubmitAnswerField);
  if (answer.empty()) {
    if (spec && spec.Get("Status") == "submitted") {
      answer = kCommitted;
    } else {
      // Whatever is asked of the central server here may fail: the note
      // stays for the next try.
      const std::string client = FetchCentralClientName(mirror);
      Conn::PConnection conn = CentralCopyConn(mirror, client);
      // Only a copy of the sandbox's is told as in or taken back.
      const std::string cent = note.IsNoCentral() ? std::string() : CheckedCentralCopy(mirror, note.cent, conn, client);
      if (cent.empty()) {
        // The copy's own change goes even when nothing was opened in it yet.
        if (!note.IsNoCentral() && CentralChangePending(conn, note.cent)) BackOutCopyToCentral(note.cent, conn);
        // A change whose number no reply told is one of the leftover
        // copies: while another submit may be making its own, it stays.
        if (!DropLeftoversOf(mirror, SubmitLockPath(Broker()->SandboxRoot(), UserName(), ClientName())) &&
            note.IsUnknownCentral())
          Err::ThrowId(MsgBroker::CentralMayBeLeft);
      }
      answer = cent.empty() ? std::string(kNoneReached) : std::string(kCentralHolds) + " " + cent;
    }
    NoteAnswer(answer);
  }
  DeleteCounter(TaskCounterName(DomainName(mirror)));
  std::string cent;
  if (answer == kCommitted) {
    PostSubmitSweep(note.mirr, note.cent);
    cent = note.IsNoCentral() ? note.mirr : note.cent;
  } else {
    if (answer.rfind(std::string(kCentralHolds) + " ", 0) == 0) cent = answer.substr(std::string(kCentralHolds).size() + 1);
    // The mirror change goes, emptied or not; a settle cut short may have
    // taken it already.
    LocalChanges()->ClearCache();
    if (IsPendingChange(note.mirr)) RevertMirror(mirror, note.mirr);
    if (!cent.empty()) {
      Pull::BringDown(*this, mirror);
      IntegMirrorToLocal();
    }
    if (!local.empty()) EnsureCurrentStream(local);
  }
  // The user's own submit of that change again ends in its answer.
  if (cent.empty() && asked == note.mirr) {
    if (removes) DeleteSubmitNote();
    Err::ThrowId(MsgBroker::SubmitNothingReached);
  }
  // Told before the record goes: at least once.
  if (cent.empty())
    Broker()->ReportErrorId(MsgBroker::SubmitNothingReached);
  else
    Broker()->Report(MsgBroker::SubmitRecovered, cent);
  if (removes) DeleteSubmitNote();
  // A submit of another change goes on.
  if (asked == note.mirr) return true;
  args.change = asked;
  ClearCaches();
  return false;
}

void Submit::FinishTakenCopy(const std::string& mirror, const std::string& mirr, const std::string& cent) {
  args.change = mirr;
  const std::string local = FromStream();
  RevertMirror(mirror, mirr);
  Pull::BringDown(*this, mirror);
  IntegMirrorToLocal();
  if (!local.empty()) EnsureCurrentStream(local);
  Broker()->Report(MsgBroker::SubmitRecovered, cent);
}

void Submit::PostSubmitSweep(const std::string& mirr, const std::string& cent) {
  if (Log::IsDebug(2)) Log::Debug() << "PostSubmitSweep mirr=" << mirr << " cent=" << cent << std::endl;
  args.change = mirr;
  const bool haveMirr = !mirr.empty() && mirr != SubmitNote::NoChange;
  if (haveMirr) RecordCentralChange(mirr, cent);
  const std::string mirror = ToStream();
  const std::string local = FromStream();
  // Her own submit is part of what the sandbox saw of central: a central
  // restored older than it is behind.
  if (!mirror.empty() && !cent.empty() && cent != SubmitNote::NoChange)
    NoteCentralChangeSeen(RemoteDepotOfMirror(mirror), cent);
  {
    CentralChangesHold hold(*this, true);
    if (haveMirr && !mirror.empty() && !cent.empty() && cent != SubmitNote::NoChange)
      AdvancePulledMarkPast(mirror, cent);
    Pull::BringDown(*this, mirror);
  }
  IntegMirrorToLocal();
  EnsureCurrentStream(local);
}

bool RevisionStates(const VDict& rows, const std::function<std::string(const std::string&)>& path,
                    std::map<std::string, RevisionState>* out) {
  for (const API::PDict& d : rows) {
    const std::string file = d.Get("depotFile");
    if (file.empty()) continue;
    const std::string at = path(file);
    if (at.empty()) return false;
    RevisionState& state = (*out)[at];
    state.deleted = d.Get("headAction").find("delete") != std::string::npos;
    state.type = d.Get("headType");
    state.digest = d.Get("digest");
  }
  return true;
}

VDict DescribedFiles(const API::PDict& described) {
  VDict rows;
  if (!described) return rows;
  for (int i = 0;; ++i) {
    const std::string n = std::to_string(i);
    const std::string file = described.GetStr("depotFile" + n);
    if (file.empty()) break;
    API::PDict d(API::PDict::NewDict);
    d.Set("depotFile", file).Set("headAction", described.GetStr("action" + n));
    d.Set("headType", described.GetStr("type" + n)).Set("digest", described.GetStr("digest" + n));
    rows.push_back(d);
  }
  return rows;
}

bool MarkMovedOnlyBy(const std::string& pulled, const std::string& before, const std::string& now,
                     const std::string& cent) {
  PullMark mark;
  if (pulled.empty() || before != pulled || cent.empty() || !PullMark::Parse(now, mark)) return false;
  return mark.change == cent;
}

void Submit::AdvancePulledMarkPast(const std::string& mirror, const std::string& cent) {
  try {
    const std::string branch = DomainBranchName(mirror);
    const std::string pulled = FetchExtraInfoValue(mirror, Const::Extra::PulledCentral);
    if (branch.empty() || pulled.empty()) return;
    const std::string remoteDepot = RemoteDepotOfMirror(mirror);
    const std::string importBranch = ImportBranchName(mirror);
    std::string before;
    const std::string now = PulledCentralMark(mirror, remoteDepot, branch, importBranch, nullptr, &before);
    if (!MarkMovedOnlyBy(pulled, before, now, cent)) return;

    // The central change must hold what the mirror change holds, file for
    // file: the central server may have stored something else (a type of
    // its own, content the workspace changed in between).
    std::map<std::string, RevisionState> local;
    if (!RevisionStates(SubmittedChangeFiles(), [](const std::string& f) { return f; }, &local)) return;
    Conn::PConnection central = CentralAsServiceUser(LocalDepotAddress(remoteDepot))->Conn();
    central->Run(1, "describe -s", cent);
    const API::MapApiPtr view = API::CreateMapApiFromView(LocalSpec("branch", branch));
    API::MapApiPtr importView;
    if (!importBranch.empty() && LocalBranches()->Exists(importBranch))
      importView = API::CreateMapApiFromView(LocalSpec("branch", importBranch));
    if (!view) return;
    // A file the import branch also copies would need its pass.
    auto toMirror = [&](const std::string& file) {
      const std::string remote = API::PathOps::MakeDepotPath(remoteDepot, file.substr(2));
      if (importView && !API::MapTranslate(importView, remote).empty()) return std::string();
      return API::MapTranslate(view, remote);
    };
    std::map<std::string, RevisionState> copied;
    if (!RevisionStates(DescribedFiles(central->Tagged()), toMirror, &copied) || copied.empty() || copied != local)
      return;
    if (Log::IsDebug(3)) Log::Debug() << "AdvancePulledMarkPast() " << mirror << " in step at " << now << std::endl;
    StoreExtraInfoValue(mirror, Const::Extra::PulledCentral, now);
  } catch (...) {
    // The pull then compares every file, as without the mark.
  }
}

void Submit::RecordCentralChange(const std::string& mirr, const std::string& cent) {
  Conn::PConnection user = UserConn();
  user->Run(1, "change -o", mirr);
  API::PDict spec = user->Tagged();
  if (!spec) return;
  API::PDict info = API::PDict::FromExtraInfo(spec.Get("Description"));
  if (cent.empty() || cent == SubmitNote::NoChange)
    info->RemoveVar(Const::Extra::CentralChangelist.c_str());
  else
    info.SetVar(Const::Extra::CentralChangelist, cent);
  spec.SetVar("Description", info.ToExtraInfo());
  user->WriteSpecInput("change", spec, "-u");
}

void Submit::PostSubmitCleanup(const std::string& mirr) {
  if (Log::IsDebug(2)) Log::Debug() << "PostSubmitCleanup " << mirr << std::endl;
  args.change = mirr;
  const std::string mirror = ToStream();
  const std::string local = FromStream();
  RevertMirror(mirror, mirr);
  if (!local.empty()) EnsureCurrentStream(local);
}

void Submit::RevertMirror(const std::string& mirror, const std::string& change) {
  if (Log::IsDebug(3)) Log::Debug() << "RevertMirror() mirror stream=" << mirror << " change " << change << std::endl;
  DeletePendingChange(UserConn(), change, Const::Flag::Force);
}

void Submit::PostSubmitPull(const std::string& mirr) {
  if (Log::IsDebug(2)) Log::Debug() << "PostSubmitPull " << mirr << std::endl;
  args.change = mirr;
  const std::string mirror = ToStream();
  if (!mirror.empty()) IntegCentralToMirrorQuietly(mirror);
}

void Submit::IntegMirrorToLocal() {
  if (Log::IsDebug(3)) Log::Debug() << "!Submit::IntegMirrorToLocal() -- pulling mirror's changes to local" << std::endl;
  ThrowOnFailures();
  const std::string local = FromStream();
  if (local.empty()) return;
  const std::string root = Broker()->SandboxRoot();
  // Only a merge cut short leaves its record: the others left nothing.
  Sand::WorkNote note(root, Const::Note::ChildMerge, Const::ServiceUser, Const::ServiceClient);
  if (note.Exists() || access(MergeDownMarkPath(root).c_str(), F_OK) == 0) DropCutMerges();
  ServiceClientLock lock(root);
  RevertKeepFiles(service);
  SwitchClientToStream(Const::ServiceClient, local);
  // The merge needs no have list: the few files it opens come to the
  // service client's own folder and leave it after the submit. A have list
  // of the whole stream would cost a row per file of the tree twice over.
  service->Run(1, "sync -k //...#none");
  // From before its change is made until it is in or gone.
  Sand::WorkFields record = ServiceRecord(Const::Note::ChildMerge);
  record.Set("stream", local).Set(Const::Record::Making, GetCounter("change"));
  if (!note.Lock(true) || !note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, root, strerror(errno));
  const int change = service->NewChange(Const::ChangeDesc::MirrorToLocal, true);
  const std::string number = std::to_string(change);
  record.Remove(Const::Record::Making);
  record.Set(Const::Record::Local, number);
  if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, root, strerror(errno));
  bool ok = true;
  VDict r1, r2;
  {
    Conn::SeverityGuard fatalOnly(service, 4, true);
    service->Run(1, "merge -c", number, "-r -S", local);
    if (service->Tagged()) {
      service->Run(1, "resolve -at -c", number);
      r1 = service->Dicts();
      service->Run(1, "submit -c", number);
      r2 = service->Dicts();
      service->RunEach(Conn::KeepNone, 1, "sync -f //...#none");
      // A refused submit has reported its files too.
      ok = API::Util::FirstFstatInfo(r2) && !API::Util::FirstAtLeastSeverity(E_FAILED, r2);
    } else {
      service->Run(1, "revert -c", number, "//...");
      LocalChanges()->Delete(number, "");
    }
    if (!ok) {
      service->Run(1, "revert -c", number, "//...");
      LocalChanges()->Delete(number, "");
      service->Run(1, "sync -f //...#none");
    }
  }
  // Thrown out of the block above, or the local server gone in it (its
  // failures are not thrown there), the record stays for the next contact;
  // so it does when the change is still pending, neither in nor taken back
  // (a process of the local server killed in it), to be taken back by its
  // number.
  if (service->Client().Dropped()) Err::ThrowId(MsgBroker::ConnectionFailed);
  LocalChanges()->ClearCache();
  if (!IsPendingChange(number)) note.Remove();
  if (!ok) {
    Broker()->RelayResults(r1);
    Broker()->RelayResults(r2);
    Err::Throw(MsgBroker::ManualResolve, local);
  }
}

void Submit::TakeBackCutMerge(const Sand::WorkFields& record, const std::string& notePath) {
  const std::string root = Broker()->SandboxRoot();
  Conn::SeverityGuard fatalOnly(service, 4, true);
  ServiceTakeBack how;
  how.tag = Const::ChangeDesc::MirrorToLocal;
  how.taken = &MsgBroker::ChildMergeTakenBack;
  how.notTaken = &MsgBroker::ChildMergeNotTakenBack;
  how.takeBack = [&](const std::string& change) {
    RevertAndDeleteChange(LocalChanges(), API::StrOps::ToInt(change), {"//..."});
  };
  // Nothing else lives in the service client's folder: the merge's files
  // come and go with it.
  how.after = [&] {
    Error e;
    API::File::RemoveTree(API::File::ConcatPaths(root, Const::ServiceClient), &e);
  };
  TakeBackCutChanges(record, notePath, how);
}

void Submit::DropCutMerges() {
  const std::string root = Broker()->SandboxRoot();
  // The two locks in their order (Cmd::SettleLock).
  SettleLock settling(root, ServiceClientLock::Depth() == 0);
  ServiceClientLock lock(root);
  Sand::WorkNote note(root, Const::Note::ChildMerge, Const::ServiceUser, Const::ServiceClient);
  if (!RecordOlderServiceMark(note, MergeDownMarkPath(root), Const::Note::ChildMerge))
    Err::Throw(MsgBroker::SandboxDirReadOnly, root, strerror(errno));
  DropCutServiceWork(note, Const::Note::ChildMerge, kChildMergeLabel,
                     [&](const Sand::WorkFields& record) { TakeBackCutMerge(record, note.Path()); });
}

bool Submit::IsOwnChange() {
  const API::PDict spec = ChangeSpec();
  return spec && spec.Get("User") == UserName() && spec.Get("Client") == ClientName();
}

bool Submit::IsBeingSubmitted() {
  const API::PDict spec = ChangeSpec();
  if (!spec || spec.Get("Status") != "pending" || !IsOwnChange()) return false;
  Conn::PConnection conn = service;
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "files -m1", "//...@=" + args.change);
  return static_cast<bool>(conn->Tagged());
}

void Submit::RunTriggerChangeContent() {
  if (!IsSubmitToMirror()) {
    if (Log::IsDebug(3)) Log::Debug() << "Submit::RunTriggerChangeContent() not submitting to mirror. Pass." << std::endl;
    return;
  }
  // Only the trigger of a running submit may copy a change to the central
  // server.
  if (!IsBeingSubmitted()) Err::Throw(MsgBroker::NotBeingSubmitted, args.change);
  for (const API::PDict& d : ChangeFiles()) {
    if (!d.Get("resolveFromFile0").empty()) continue;
    if (Log::IsDebug(3)) {
      Log::Debug() << "Submit::RunTriggerChangeContent() not an integ: ";
      API::Util::PrintDicts(Log::Debug(), {d}) << std::endl;
    }
    Err::Throw(MsgBroker::MirrorNoOpen, ToStream());
  }
  if (!IsFromChildToParent()) {
    if (Log::IsDebug(3)) Log::Debug() << "Submit::RunTriggerChangeContent() not child-to-parent." << std::endl;
    Err::Throw(MsgBroker::MirrorNoOpen, ToStream());
  }
  // Written whole before anything is copied: the user's submit and the
  // settle read it from here on.
  WriteSubmitNote(SubmitNote(kCleanup, args.change, SubmitNote::NoChange));
  const ActionMap map = ChangeActionMap();
  if (map.HasUncopyable()) {
    if (Log::IsDebug(3)) Log::Debug() << "Submit::RunTriggerChangeContent() found uncopyable files." << std::endl;
    Err::Throw(MsgBroker::MirrorNoOpen, ToStream());
  }
  if (map.IsEmpty()) return;
  central = CentralConnOfStream(ToStream());
  central->RunEach(Conn::KeepNone, 1, "sync -k //...#none");
  // Nothing this command sends central before its submit moves the mark:
  // the copy's pinning takes the clean check's read of it.
  CentralChangesHold hold(*this, false);
  if (!IsCentralToMirrorClean(ToStream())) {
    WriteSubmitNote(SubmitNote(kCleanupPull, args.change, SubmitNote::NoChange));
    Err::Throw(MsgBroker::MergeFromParent, FromStream());
  }
  VerifyLocalIsClean();
  copyForSubmit = true;
  int cent = 0;
  try {
    cent = CopyToCentral(map);
  } catch (...) {
    // Another change reached the central server first: clean up, pull and
    // have the user merge down.
    if (centralAhead) WriteSubmitNote(SubmitNote(kCleanupPull, args.change, SubmitNote::NoChange));
    throw;
  }
  if (Log::IsDebug(3))
    Log::Debug() << "RunTriggerChangeContent() CopyToCentral() returned centralChangeNum=" << cent << std::endl;
  Broker()->RelayResults(API::Util::WithAnyCode({MsgServer::TriggerOutput}, centralSubmitResults));
  WriteSubmitNote(SubmitNote(kSweep, args.change, std::to_string(cent)));
}

void Submit::VerifyLocalIsClean() {
  const std::string local = FromStream();
  if (local.empty()) return;
  if (Log::IsDebug(3)) Log::Debug() << "!Submit::VerifyLocalIsClean(" << local << ")" << std::endl;
  // The copy's own preview found nothing, and nothing has been submitted
  // since: this one would find the same.
  if (IsChildStillInStep(*this, ToStream(), local)) return;
  ServiceClientLock lock(Broker()->SandboxRoot());
  RevertKeepFiles(service);
  SwitchClientToStream(Const::ServiceClient, local);
  service->Run(1, "merge -nm1 -r -S", local);
  if (service->Tagged()) Err::Throw(MsgBroker::MergeFromParent, local);
}

Conn::PConnection Submit::CentralConnOfStream(const std::string& mirror) {
  UpdateCentralClient(mirror, false);
  return CentralAsServiceUser(CentralPortOfStream(mirror))->Conn();
}

void Submit::RunTriggerChangeCommit() {
  if (Log::IsDebug(3)) Log::Debug() << "RunTriggerChangeCommit() about to ReadSubmitNote" << std::endl;
  SubmitNote note = ReadSubmitNote();
  if (note.IsDefault()) return;
  // The copy's own note for a change the local server kept its number:
  // the write would leave it as it is.
  if (note.action == kSweep && note.mirr == args.change) return;
  const API::PDict spec = ChangeSpec();
  // Only a change this user's client has just committed.
  if (!spec || spec.Get("Status") != "submitted" || !IsOwnChange()) return;
  if (!IsSubmitToMirror()) return;
  note.action = kSweep;
  note.mirr = args.change;
  WriteSubmitNote(note);
}

}  // namespace Cmd
