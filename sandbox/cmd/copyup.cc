#include "sandbox/cmd/copyup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "sandbox/cmd/resultfilters.h"
#include "sandbox/cmd/settlelock.h"
#include "sandbox/cmd/tablesmark.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"
#include "support/iofault.h"
#include "support/msgrpc.h"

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

// Whether the connection ended, however it did: dropped, or a loss its
// last reply told.
bool ConnectionLost(const Conn::PConnection& conn) {
  return conn->Client().Dropped() || TellsConnectionLost(conn->Dicts());
}

// The copy or merge as the client would type it, through the broker's own
// port; what it returned goes to the client. A failure is said and thrown,
// *lost set when it was a lost connection; given notTaken, one that failed
// only on files the workspace could not take is not: the rest is said, and
// those failures go there instead, for the caller to tell. Given watch,
// it is told of each workspace file the command changed.
void RunThroughBroker(Base& command, const char* line, const std::vector<std::string>& args, bool* lost = nullptr,
                      VDict* notTaken = nullptr, const std::function<void(const std::string&)>& watch = nullptr) {
  Conn::PConnection self = command.Broker()->ConnectBrokerAsUser();
  const Conn::FileWatch watching(self->User(), watch);
  // A record from central still names its server, and relaying it says
  // so again: the line the other broker said before it would come twice.
  auto said = [&] { return DropMessages(self->Dicts(), {MsgBroker::FromCentral.code}); };
  try {
    self->Run(command.IsTagged() ? 1 : 0, line, args);
  } catch (const API::PDict&) {
    const bool gone = ConnectionLost(self);
    if (lost) *lost = gone;
    if (notTaken && OnlyWorkspaceFilesFailed(self->Dicts(), gone)) {
      command.Broker()->RelayResults(
          API::Util::ExtractIf(said(), [](const API::PDict& d) { return !API::Util::HasSeverityAtLeast(E_FAILED, d); }));
      *notTaken = API::Util::AtLeastSeverity(E_FAILED, self->Dicts());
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
// Each file the workspace cannot take that the merge takes from the parent
// on the server alone: kept out of the workspace by every revert.
const char* const kServerOnly = "serveronly";
// For each of those, the revision the workspace was said to have before
// ("FILE#N", or "FILE#none"): written with it, before the copy, so that
// whatever cut the merge, its have is put back to that.
const char* const kServerHave = "serverhave";
// In a note of an older broker: the merge's files were in the default change.
const char* const kInDefault = "indefault";
// A settle's, before it moves them to the default change: the workspace
// path of each file of the merge's change that holds bytes of hers, and of
// each in doubt, so that a settle cut after still names them.
const char* const kHers = "hers";
const char* const kInDoubt = "indoubt";

// Beside the record, while the merge and its resolve run: a line
// "STATE PATH" for each workspace file they wrote, made once the client
// is done with the file: its state then (device, inode, size, its
// modification and change times to the nanosecond), taken without
// reading a byte of it. What a settle finds at such a path in that state
// is the merge's own: the change time is what no user tool can set back,
// so a file written since is in another. A file of the merge's that no
// line names and whose bytes are not what the workspace had may hold
// what the merge was writing as it was cut, or the user's: it is kept, in
// doubt. An older broker's line holds the digest of the bytes instead.
std::string WroteLogPath(Base& base, const Sand::WorkFields& record) {
  return Sand::WorkNote(base.Broker()->SandboxRoot(), Const::Note::MergeDown, record.Get(Const::Record::User),
                        record.Get(Const::Record::Client))
             .Path() +
         ".wrote";
}

// The log serves its record alone: it goes once the record has gone (a
// cut between leaves a log of no record, which the next merge down
// removes before it writes its own record), never before.
void RemoveRecordAndLog(Sand::WorkNote& note, const std::string& log) {
  note.Remove();
  if (!note.Exists()) IoUnlink(log.c_str());
}

// A settle's log goes when the settle ends, however it ended but by a
// throw: the change the record names is then settled (gone, or given
// back), and nothing reads the log again; one that throws keeps it for
// the record, which stays.
class LogGoesWithSettle {
 public:
  explicit LogGoesWithSettle(std::string log) : log(std::move(log)), throwing(std::uncaught_exceptions()) {}
  ~LogGoesWithSettle() {
    if (std::uncaught_exceptions() == throwing) IoUnlink(log.c_str());
  }
  LogGoesWithSettle(const LogGoesWithSettle&) = delete;
  LogGoesWithSettle& operator=(const LogGoesWithSettle&) = delete;

 private:
  const std::string log;
  const int throwing;
};

// A workspace file's state as the log holds it; "none" when there is
// none to be had.
std::string StateOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "none";
  const auto ns = [](const timespec& t) {
    return std::to_string(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
  };
  return "s:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         ns(st.st_mtim) + ":" + ns(st.st_ctim);
}

// Whether the file at path is as the log's state says the merge left it:
// in that state; or, once the merge's own submit was sent, in it but for
// its change time, which the submit moves as it makes each file it sends
// read-only (and writable again when it fails). A write of hers would
// have moved the modification time too, or the size or inode, which she
// would have had to put back by hand.
bool AsTheMergeLeftIt(const std::string& logged, const std::string& path, bool submitSent) {
  if (logged == "none" || logged.compare(0, 2, "s:") != 0) return false;
  const std::string now = StateOf(path);
  if (now == logged) return true;
  const size_t changeTime = logged.rfind(':');
  return submitSent && now.compare(0, changeTime + 1, logged, 0, changeTime + 1) == 0;
}

// The digest of a workspace file's bytes; "none" when it cannot be read.
std::string DiskDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "none";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return API::StrOps::Md5Hex(bytes.str());
}

// Logs the writes it is told of while it lives. A line not written whole
// is remembered: the command then fails (the file is in doubt to a
// settle, never the merge's own).
class WroteLog {
 public:
  explicit WroteLog(const std::string& path) : path(path) {
    fd = IoOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) failure = errno;
  }
  ~WroteLog() {
    if (fd >= 0) close(fd);
  }
  // What a connection's client calls with each file it changed.
  std::function<void(const std::string&)> Watcher() {
    return [this](const std::string& file) { Line(StateOf(file) + " " + file + "\n"); };
  }
  // The errno of the first line it could not write (or of the log's
  // open); 0 when none.
  int Failure() const { return failure; }
  WroteLog(const WroteLog&) = delete;
  WroteLog& operator=(const WroteLog&) = delete;

 private:
  void Line(const std::string& line) {
    if (failure) return;
    size_t at = 0;
    while (at < line.size()) {
      const ssize_t n = IoWrite(fd, line.data() + at, line.size() - at, path.c_str());
      if (n < 0 && errno == EINTR) continue;
      // Nothing written and no error: a disk that takes no more.
      if (n <= 0) {
        failure = n < 0 ? errno : ENOSPC;
        return;
      }
      at += static_cast<size_t>(n);
    }
  }
  const std::string path;
  int fd = -1;
  int failure = 0;
};

// Each path the log names, with the state (or, an older broker's, the
// digest) it was left in last; nothing for a log that is not there. A
// last line cut short names no file.
std::map<std::string, std::string> ReadWroteLog(const std::string& path) {
  std::map<std::string, std::string> wrote;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;
    const size_t space = line.find(' ');
    if (space == std::string::npos || space + 1 >= line.size()) continue;
    wrote[line.substr(space + 1)] = line.substr(0, space);
  }
  return wrote;
}

bool SameDigest(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && API::StrOps::Fold(a) == API::StrOps::Fold(b);
}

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
      .MarkedBy(SandboxMark())
      .Set(kStream, stream)
      .Set(kMaking, GetCounter("change"));
  const auto save = [&] {
    if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  };
  if (!note.Lock(true)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  // One left, which this contact's settle could not settle, names a change
  // of its own: this merge down would write over it.
  if (note.Exists()) Err::Throw(MsgBroker::RecordLeft, note.Path(), "merge down", ClientName());
  const std::string log = WroteLogPath(*this, record);
  // With no record, a log there is of none.
  IoUnlink(log.c_str());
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
        const bool userLost = ConnectionLost(user);
        // A submit that failed in the local server's trigger because that
        // trigger, the broker's own callback, lost the local server, however
        // its connection ended: no refusal the user could answer, so the
        // merge down goes back to be run again.
        if (submitting && !userLost && TriggerLostItsConnection(user->Dicts())) {
          // Put back now, as the settle would (the record stays until then).
          Settle(*this, record);
          RemoveRecordAndLog(note, log);
        } else if (!mergeLost && !userLost) {
          // The change, or the default one, stays the user's: without the
          // files her workspace cannot hold, which a revert of hers would
          // write over another file's entry.
          RevertServerOnly(user, change, record);
          RestoreServerOnlyHaves(user, ServerOnlyHaves(record));
          if (!submitting) GiveToDefault(*this, change);
          RemoveRecordAndLog(note, log);
        }
      };
      if (!UnderSettleLock(Broker()->SandboxRoot(), putBack)) putBack();
    } catch (...) {
    }
    throw;
  }
  RemoveRecordAndLog(note, log);
}

void MergeDown::MergeAndSubmit(const Conn::PConnection& user, const std::string& stream, const std::string& change,
                               Sand::WorkNote& note, Sand::WorkFields& record) {
  // A file the workspace cannot take (a twin its disk folds onto another
  // name, a text its character set lacks) is not merged into the
  // workspace: whatever the workspace holds at its path is not its text.
  // The rest is merged and submitted; such a file is taken from the
  // parent on the server alone when the stream holds nothing of its own
  // in it, else named, left out.
  VDict notTaken;
  // What the merge and its resolve write is logged, for a settle to tell
  // from what the user typed since.
  WroteLog wrote(WroteLogPath(*this, record));
  const auto throwIfUnlogged = [&] {
    if (wrote.Failure()) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(wrote.Failure()));
  };
  throwIfUnlogged();
  RunThroughBroker(*this, "merge -c", {change, "-rS", stream}, &mergeLost, &notTaken, wrote.Watcher());
  throwIfUnlogged();
  std::vector<LeftOut> serverOnly;
  // Left out, each with its failure: named once it is known whether the
  // rest of the merge went in, in words that say which.
  std::vector<LeftOut> hers;
  const auto nameHers = [&](const ErrorId& how) {
    for (const LeftOut& file : hers) {
      Broker()->RelayResult(file.failure);
      Broker()->Report(how, file.path);
    }
  };
  if (!notTaken.empty()) serverOnly = LeaveOutNotTaken(user, stream, change, notTaken, hers);
  if (!HasOpenedIn(user, change) && serverOnly.empty()) {
    LocalChanges()->Delete(change, Const::Flag::Force);
    // Nothing else to merge: the rest, none, went in.
    nameHers(MsgBroker::NotMergedDown);
    return;
  }
  if (HasUnresolvedIn(user, change)) {
    // The resolve writes the merged texts: one the workspace cannot take
    // is left out as the merge's are, and the rest goes on.
    VDict unwritten;
    {
      const Conn::FileWatch watching(user->User(), wrote.Watcher());
      try {
        user->Run("resolve -c", change, "-am");
      } catch (const API::PDict&) {
        if (!OnlyWorkspaceFilesFailed(user->Dicts(), ConnectionLost(user))) throw;
        unwritten = API::Util::AtLeastSeverity(E_FAILED, user->Dicts());
      }
    }
    throwIfUnlogged();
    if (!unwritten.empty()) {
      const std::vector<LeftOut> more = LeaveOutNotTaken(user, stream, change, unwritten, hers);
      serverOnly.insert(serverOnly.end(), more.begin(), more.end());
      if (!HasOpenedIn(user, change) && serverOnly.empty()) {
        LocalChanges()->Delete(change, Const::Flag::Force);
        nameHers(MsgBroker::NotMergedDown);
        return;
      }
    }
    if (HasUnresolvedIn(user, change)) {
      record.Set(kState, kStopping);
      note.Save(record);
      GiveToDefault(*this, change);
      // Nothing of the merge is submitted: a file taken on the server alone
      // waits for the merge down after hers, which takes it so.
      nameHers(MsgBroker::NotMergedDownRestOpen);
      for (const LeftOut& file : serverOnly) {
        Broker()->RelayResult(file.failure);
        Broker()->Report(MsgBroker::NotMergedDownYet, file.path);
      }
      NameCentralMoves(user, stream, Const::Change::Default);
      Err::ThrowId(MsgBroker::CopyAutoResolve);
    }
  }
  if (!serverOnly.empty()) {
    // Named before they are opened: a revert of the change keeps their
    // workspace paths, which hold another file.
    for (const LeftOut& file : serverOnly)
      record.Add(kServerOnly, file.depotFile)
          .Add(kServerHave, file.depotFile + "#" + (file.haveRev.empty() ? "none" : file.haveRev));
    if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
    std::vector<std::string> files;
    for (const LeftOut& file : serverOnly) files.push_back(file.depotFile);
    // Virtual: the server records the copy and sends the workspace nothing.
    user->Run(1, "copy -v -F -c", change, "-r", "-S", stream, files);
    for (const LeftOut& file : serverOnly)
      Broker()->Report(MsgBroker::MergedDownOnServer, API::Util::MessageText(file.failure), file.depotFile);
  }
  record.Set(kState, kSubmitting);
  if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, Broker()->SandboxRoot(), strerror(errno));
  try {
    user->Run(IsTagged() ? 1 : 0, "submit -c", change);
  } catch (...) {
    nameHers(MsgBroker::NotMergedDownRestOpen);
    throw;
  }
  Broker()->RelayResults(user->Dicts());
  RestoreServerOnlyHaves(user, ServerOnlyHaves(record));
  nameHers(MsgBroker::NotMergedDown);
}

std::vector<std::string> MergeDown::ServerOnlyHaves(const Sand::WorkFields& record) {
  const std::vector<std::string> files = record.All(kServerOnly);
  const std::vector<std::string> haves = record.All(kServerHave);
  // One have, well formed, for each file and no other: else what the
  // workspace had cannot be told.
  bool whole = haves.size() == files.size();
  for (size_t i = 0; whole && i < haves.size(); ++i) {
    const std::string& have = haves[i];
    const size_t hash = have.rfind('#');
    const std::string rev = hash == std::string::npos ? std::string() : have.substr(hash + 1);
    whole = hash != std::string::npos && have.compare(0, hash, files[i]) == 0 && hash == files[i].size() &&
            !rev.empty() && (rev == "none" || rev.find_first_not_of("0123456789") == std::string::npos);
  }
  if (!whole) throw RecordNotTrue{&MsgBroker::DamageFieldUnreadable, kServerHave};
  return haves;
}

void MergeDown::RestoreServerOnlyHaves(const Conn::PConnection& user, const std::vector<std::string>& haves) {
  // A submit records the workspace as having what it submitted; it holds
  // no such file, and a have that said so would let her next edit of that
  // path submit another file's bytes. Only the have is put back (-k
  // writes nothing), to what it was: again, as often as it is cut.
  if (haves.empty()) return;
  Conn::SeverityGuard fatalOnly(user, 4, true);
  user->RunEach(Conn::KeepNone, 0, "sync -k", haves);
}

void MergeDown::RevertServerOnly(const Conn::PConnection& user, const std::string& change,
                                 const Sand::WorkFields& record) {
  const std::vector<std::string> files = record.All(kServerOnly);
  if (files.empty()) return;
  Conn::SeverityGuard fatalOnly(user, 4, true);
  user->Run(1, "revert -k -c", change, files);
}

void MergeDown::NameCentralMoves(const Conn::PConnection& user, const std::string& stream,
                                 const std::string& change) {
  // A pull copies central's move as a delete and an add, with nothing that
  // ties the two: her edit of the old name would be submitted beside the
  // new one. Central's own history of the deleted file tells the move.
  // Only told, so a failure to tell it leaves the stop as it is.
  try {
    user->Run(1, "fstat -Ru -Or -e", change, "//...");
    std::map<std::string, std::string> hers;  // by the mirror file the merge takes from: her file
    std::vector<std::string> sources;
    for (const API::PDict& d : user->AllTagged()) {
      const std::string from = d.Get("resolveFromFile0");
      if (from.empty() || d.Get("depotFile").empty()) continue;
      hers.emplace(from, d.Get("depotFile"));
      sources.push_back(from + "#" + d.Get("resolveEndFromRev0"));
    }
    if (sources.empty()) return;
    user->Run(1, "fstat -T depotFile,headAction", sources);
    std::vector<std::string> gone;
    for (const API::PDict& d : user->AllTagged())
      if (d.Get("headAction") == "delete") gone.push_back(d.Get("depotFile"));
    if (gone.empty()) return;
    const std::string mirror = API::PathOps::StreamOf(gone.front());
    const std::string port = CentralPortOfStream(mirror);
    const API::MapApiPtr view = API::CreateMapApiFromView(LocalSpec("branch", DomainBranchName(mirror)));
    if (port.empty() || !view) return;
    const std::string remoteDepot = RemoteDepotOfMirror(mirror);
    // As central stood when the mirror was last pulled: a later change
    // there is not what the merge brought.
    PullMark pulled;
    const bool marked = PullMark::Parse(FetchExtraInfoValue(mirror, Const::Extra::PulledCentral), pulled);
    std::vector<std::string> central;
    for (const std::string& file : gone) {
      if (API::PathOps::StreamOf(file) != mirror) continue;
      const std::string path = CentralFileOfMirror(view, file);
      if (!path.empty()) central.push_back(marked ? path + "@" + pulled.change : path);
    }
    if (central.empty()) return;
    Conn::PConnection conn = CentralAsServiceUser(port)->Conn();
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    // A move's delete names no new name; its add, in the same change, names
    // the file it came from.
    conn->Run(1, "filelog -m1", central);
    std::vector<std::string> changes;
    for (const API::PDict& log : conn->AllTagged())
      if (log.Get("action0") == Const::Action::MoveDelete && !API::Util::Contains(changes, log.Get("change0")))
        changes.push_back(log.Get("change0"));
    std::vector<std::string> added;
    for (const std::string& number : changes) {
      conn->Run(1, "describe -s", number);
      const API::PDict d = conn->Tagged();
      for (int i = 0; d && !d.Get(("depotFile" + std::to_string(i)).c_str()).empty(); ++i) {
        const std::string n = std::to_string(i);
        if (d.Get(("action" + n).c_str()) == Const::Action::MoveAdd)
          added.push_back(d.Get(("depotFile" + n).c_str()) + "#" + d.Get(("rev" + n).c_str()));
      }
    }
    if (added.empty()) return;
    conn->Run(1, "filelog -m1", added);
    for (const API::PDict& log : conn->AllTagged()) {
      if (log.Get("action0") != Const::Action::MoveAdd) continue;
      const std::string old = MirrorFileOfCentral(view, remoteDepot, log.Get("file0,0"));
      const auto her = hers.find(old);
      const std::string movedTo = MirrorFileOfCentral(view, remoteDepot, log.Get("depotFile"));
      if (her == hers.end() || movedTo.empty()) continue;
      const std::string oldName = API::PathOps::ReplaceStreamRoot(old, stream);
      const std::string newName = API::PathOps::ReplaceStreamRoot(movedTo, stream);
      // Her file under another name than the old one is a move of hers,
      // edited or not.
      if (her->second == oldName)
        Broker()->Report(MsgBroker::CentralMovedEdited, her->second, newName, log.Get("change0"));
      else
        Broker()->Report(MsgBroker::CentralMovedHerMove, oldName, her->second, newName, log.Get("change0"));
    }
  } catch (...) {
    if (Log::IsDebug(2)) Log::Debug() << "MergeDown::NameCentralMoves could not read central's moves" << std::endl;
  }
}

std::vector<MergeDown::LeftOut> MergeDown::LeaveOutNotTaken(const Conn::PConnection& user, const std::string& stream,
                                                             const std::string& change, const VDict& failures,
                                                             std::vector<LeftOut>& hers) {
  const std::vector<std::string> paths = WorkspaceFilesFailed(failures);
  user->Run(1, "fstat -Ro -T depotFile,clientFile -e", change, "//...");
  std::vector<std::string> opened;
  for (const API::PDict& d : user->AllTagged())
    if (API::Util::Contains(paths, d.Get("clientFile"))) opened.push_back(d.Get("depotFile"));
  // Reverted on the server alone: the disk's entry at that path is
  // another file's.
  if (!opened.empty()) user->Run(1, "revert -k -c", change, opened);
  std::vector<LeftOut> serverOnly;
  const std::string prefix = API::PathOps::WithTrailingSlash(stream);
  for (const API::PDict& failure : failures) {
    const std::vector<std::string> one = WorkspaceFilesFailed(VDict{failure});
    if (one.empty()) continue;
    const std::string& path = one.front();
    std::string depotFile, haveRev;
    {
      Conn::SeverityGuard fatalOnly(user, 4, true);
      user->Run(1, "fstat -T depotFile,haveRev", path);
      if (const API::PDict row = user->Tagged()) {
        depotFile = row.Get("depotFile");
        haveRev = row.Get("haveRev");
      }
    }
    // Taken from the parent only when the stream has nothing of its own
    // in it since the merge's base (its head holds the base's bytes, as
    // an automatic resolve would then take the parent's): nothing of hers
    // is written over. Any doubt leaves it out.
    bool own = true;
    if (API::StrOps::StartsWith(depotFile, prefix)) {
      Conn::SeverityGuard fatalOnly(user, 4, true);
      user->Run(1, "integrate -n -o -S", stream, "-r", depotFile);
      const API::PDict row = user->Tagged();
      const std::string base = row ? row.Get("baseName") : std::string();
      const std::string baseRev = row ? row.Get("baseRev") : std::string();
      if (!base.empty() && !baseRev.empty()) {
        // The row names the base's revision as "#N".
        const std::string baseAt = base + (baseRev[0] == '#' ? baseRev : "#" + baseRev);
        user->Run(1, "fstat -Ol -T depotFile,digest,headType", depotFile, baseAt);
        const VDict both = user->AllTagged();
        own = both.size() != 2 || both[0].Get("digest").empty() || both[0].Get("digest") != both[1].Get("digest") ||
              both[0].Get("headType") != both[1].Get("headType");
      }
    }
    (own ? hers : serverOnly).push_back({path, depotFile, haveRev, failure});
  }
  return serverOnly;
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
  const std::string log = WroteLogPath(base, record);
  const LogGoesWithSettle logGoes(log);
  const std::string tag = API::StrOps::Replace(Const::ChangeDesc::MergeDown, "%stream%", stream);
  const std::vector<std::string> changes = record.All(Const::Record::Local);
  if (changes.empty()) {
    // Cut while its change was being made.
    base.DropEmptyChangesSince(record.Get(kMaking), tag);
    return;
  }
  const std::string& change = changes.front();
  const bool stopping = record.Get(kState) == kStopping;
  // Read before anything is touched: a record whose haves cannot be read
  // is kept and named.
  const std::vector<std::string> haves = ServerOnlyHaves(record);
  // Only the change the merge made is touched: one of the user's, or none,
  // keeps the record, named.
  if (base.CommandChange(change, base.ClientName(), tag, record.Get(kMaking)) == Base::Made::Gone) {
    // Submitted, or put back: either way the workspace holds none of the
    // files taken on the server alone.
    RestoreServerOnlyHaves(user, haves);
    // Put back by a settle cut before it told it.
    if (record.Has(kPuttingBack)) {
      if (stopping)
        base.Broker()->ReportErrorId(MsgBroker::CopyAutoResolve);
      else
        base.Broker()->Report(MsgBroker::MergeDownPutBack, stream);
      TellKept(base, record);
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
  Sand::WorkFields told = record;
  if (opened) {
    mark();
    RevertServerOnly(user, change, record);
    const std::vector<Kept> kept = FindKept(base, change, log, record.Get(kState) == kSubmitting);
    if (!kept.empty()) {
      // Named in the record before they move: once in the default change
      // nothing else tells them from her own.
      told.Set(kPuttingBack, "yes");
      std::vector<std::string> files;
      for (const Kept& file : kept) {
        told.Add(file.inDoubt ? kInDoubt : kHers, file.path);
        files.push_back(file.depotFile);
      }
      if (!notePath.empty() && !Sand::WorkNote(notePath).Save(told))
        Err::Throw(MsgBroker::SandboxDirReadOnly, base.Broker()->SandboxRoot(), strerror(errno));
      user->Run(1, "reopen -c", Const::Change::Default, files);
    }
    if (HasOpenedIn(user, change)) user->Run(1, "revert -c", change, "//...");
  }
  RestoreServerOnlyHaves(user, haves);
  if (opened || record.Has(kPuttingBack)) {
    base.Broker()->Report(MsgBroker::MergeDownPutBack, stream);
    TellKept(base, told);
  }
  base.LocalChanges()->Delete(change, Const::Flag::Force);
}

void MergeDown::TellKept(Base& base, const Sand::WorkFields& record) {
  for (const std::string& file : record.All(kHers)) base.Broker()->Report(MsgBroker::MergeDownKeptHers, file);
  for (const std::string& file : record.All(kInDoubt)) base.Broker()->Report(MsgBroker::MergeDownKeptInDoubt, file);
}

std::vector<MergeDown::Kept> MergeDown::FindKept(Base& base, const std::string& change, const std::string& logPath,
                                                 bool submitSent) {
  // A file of the change is the merge's own when its disk holds what the
  // merge or its resolve wrote there (in the state they left it), what the
  // workspace had before the
  // merge, or nothing (a delete the merge made, a branch it had not yet
  // placed): a revert then takes back only the merge's. Any other bytes
  // were typed since, or were being written as the merge was cut (no line
  // of the log names them): the file goes to the default change as it is,
  // where a stopped merge down leaves its files.
  Conn::PConnection user = base.UserConn();
  const std::map<std::string, std::string> wrote = ReadWroteLog(logPath);
  user->Run(1, "fstat -Ro -T depotFile,clientFile,haveRev -e", change, "//...");
  const VDict files = user->AllTagged();
  std::vector<std::string> haves;
  for (const API::PDict& d : files)
    if (!d.Get("haveRev").empty() && d.Get("haveRev") != "none")
      haves.push_back(d.Get("depotFile") + "#" + d.Get("haveRev"));
  std::map<std::string, std::string> haveDigest;  // by depot file
  if (!haves.empty()) {
    Conn::SeverityGuard fatalOnly(user, 4, true);
    user->Run(1, "fstat -Ol -T depotFile,digest", haves);
    for (const API::PDict& d : user->AllTagged()) haveDigest[d.Get("depotFile")] = d.Get("digest");
  }
  std::vector<Kept> kept;
  for (const API::PDict& d : files) {
    const std::string path = d.Get("clientFile");
    if (path.empty()) continue;
    const auto logged = wrote.find(path);
    // As the merge left it: read no byte of it.
    if (logged != wrote.end() && AsTheMergeLeftIt(logged->second, path, submitSent)) continue;
    const std::string disk = DiskDigest(path);
    if (disk == "none" && access(path.c_str(), F_OK) != 0) continue;
    const auto had = haveDigest.find(d.Get("depotFile"));
    if ((logged != wrote.end() && SameDigest(disk, logged->second)) ||
        (had != haveDigest.end() && SameDigest(disk, had->second)))
      continue;
    kept.push_back({d.Get("depotFile"), path, logged == wrote.end()});
  }
  return kept;
}

}  // namespace Cmd
