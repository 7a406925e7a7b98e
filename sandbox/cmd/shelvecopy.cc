// The central twin of a mirror shelf: the shelf's files and its one mirror
// stream, the twin found (only through a link it confirms) or made, the
// files opened there with the submit copy's actions and shelved, removed
// from it again, and the twin deleted with the local change.

#include <algorithm>
#include <memory>
#include <ostream>

#include "sandbox/cmd/shelve.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"

namespace Cmd {

namespace {

// Copies a local shelf up to its mirror's central server, or takes files out of there again.
// ShelveToCentral filters the cached ShelfRecords down to one mirror, then branches on args.d into
// CopyAddToCentral or CopyDeleteToCentral. Both reach the twin through MirrorToCentralChangelist,
// which trusts a link no further than CentralChangelist confirms it. args must be final before
// ShelfRecords is first called, because its answer is kept. A finished copy is told to the user's
// command through the shelve's record, and TakeBackCutTwins works the other way round, from the
// pending central changes back to the local ones.
const char* const kSandboxClientPrefix = "qxsandbox-";

std::string Description(const API::PDict& spec) {
  return spec ? spec.Get(Const::Field::Description.c_str()) : std::string();
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

VDict Shelve::ShelfRecords() {
  // The flag, not the list, tells that the shelf was read, so an empty shelf is not asked for
  // again. A later change to args does not reach the kept records.
  if (shelfLoaded) return shelfRecords;
  Conn::PConnection user = UserConn();
  if (args.d) {
    std::vector<std::string> paths = args.files.empty() ? std::vector<std::string>{"//..."} : args.files;
    // "@=" picks the revisions shelved in a change: with change 12 and no file arguments the one
    // path becomes "//...@=12", the whole shelf.
    for (std::string& p : paths) p += "@=" + args.change;
    // Files without a shelved revision are the local server's to refuse.
    Conn::SeverityGuard fatalOnly(user, 4, true);
    user->Run(1, "files", paths);
    shelfRecords = user->AllTagged();
  } else {
    shelfRecords = Submit::FstatChange(user, args.change, args.files);
  }
  shelfLoaded = true;
  return shelfRecords;
}

std::string Shelve::MirrorStreamOfShelf() {
  std::vector<std::string> mirrors;
  // Streams that are no service mainline are passed over, so a shelf may mix one mirror with
  // ordinary streams. The existence test stands first because the spec is read only for a stream
  // that is there.
  for (const std::string& stream : API::PathOps::StreamsOf(API::Util::ValuesOf(ShelfRecords(), "depotFile")))
    if (LocalStreamExists(stream) && IsServiceMainline(LocalStreamSpec(stream))) mirrors.push_back(stream);
  if (mirrors.size() > 1) Err::ThrowId(MsgBroker::ShelfMirrors);
  return mirrors.empty() ? std::string() : mirrors.front();
}

void Shelve::ShelveToCentral(const std::string& mirror) {
  // The slash keeps neighbours apart: without it "//depot/main" would also match files under
  // "//depot/main2".
  const std::string prefix = API::PathOps::WithTrailingSlash(mirror);
  VDict records;
  for (const API::PDict& d : ShelfRecords())
    if (API::PathOps::DepotFileUnder(prefix, d)) records.push_back(d);
  if (records.empty()) return;
  if (args.d) {
    CopyDeleteToCentral(mirror, records);
    return;
  }
  Submit copier(*this);
  VDict copyable;
  // The move/delete half of each move the copy takes whole: the move/add
  // that names it carries it to central.
  std::vector<std::string> movedWith;
  // Two passes, because a move/delete may be listed before the move/add that names it. Say a was
  // moved to b and a comes first: the first pass puts a in left and notes a as b's movedFile, and
  // the second finds a in movedWith and stays silent. Were b not in the shelf, a would be
  // reported.
  std::vector<API::PDict> left;
  for (const API::PDict& d : records) {
    if (copier.ClassifyFile(d).action != ActionNone) {
      copyable.push_back(d);
      if (ActionFromWord(d.Get("action")) == ActionMove) movedWith.push_back(d.Get("movedFile"));
      continue;
    }
    left.push_back(d);
  }
  for (const API::PDict& d : left) {
    if (ActionFromWord(d.Get("action")) == ActionIgnore && Contains(movedWith, d.Get("depotFile"))) continue;
    Broker()->Report(MsgBroker::OddShelving, d.Get("depotFile"), d.Get("action"));
    // Remembered so that CopyAddToCentral does not name the same file to the user a second time.
    reported.push_back(d.Get("depotFile"));
  }
  if (!copyable.empty()) CopyAddToCentral(mirror, copyable);
}

void Shelve::CopyAddToCentral(const std::string& mirror, const VDict& records) {
  if (Log::IsDebug(2))
    Log::Debug() << "Shelve::CopyAddToCentral() mirror=" << mirror << " vFile.sz=" << records.size() << std::endl;
  UpdateCentralClient(mirror, false);
  // What the copy would open is known before the twin is touched: a shelf
  // that cannot go up leaves no empty change on the central server.
  Submit copier(*this);
  const VDict files = Submit::FstatChange(UserConn(), args.change, args.files);
  const ActionMap map = copier.BuildActionMap(files);
  // One uncopyable file stops the whole copy here. The record's action stays ActNone, so
  // RecordShelveLink leaves the local description alone.
  if (map.HasUncopyable()) {
    for (const API::PDict& d : files)
      if (Submit::HasUncopyableMark(d) && !Contains(reported, d.Get("depotFile"))) {
        Broker()->Report(MsgBroker::OddShelving, d.Get("depotFile"), d.Get("action"));
        reported.push_back(d.Get("depotFile"));
      }
    return;
  }
  if (map.IsEmpty()) return;
  const API::PDict localSpec = LocalSpec("change", args.change);
  // The twin must have its number before the copy, which opens the files in that very change.
  const std::string central = CopyChangelistSpec(localSpec, mirror);
  Conn::PConnection conn = CentralConnOfMirror(mirror);
  const VDict opened = copier.CopyActionsToCentral(map, mirror, conn, central);

  // A copy, so that args keeps naming the local change. With local change 12 and twin 40, "-c 12
  // -f a.txt" goes up as "-c 40 -f" and the central depot path of a.txt.
  ShelveArgs up = args;
  up.change = central;
  up.i = false;
  // File arguments name local files, which mean nothing to the central server, so the depot paths
  // just opened there take their place. Without file arguments the list stays empty and the whole
  // twin is shelved.
  if (!up.files.empty()) {
    up.files.clear();
    for (const API::PDict& d : opened)
      if (!d.Get("depotFile").empty()) up.files.push_back(d.Get("depotFile"));
  }
  {
    // Failures below fatal stay in the results instead of being thrown, so the revert still runs
    // after a failed shelve.
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    conn->Run(IsTagged() ? 1 : 0, "shelve", up.Argv());
    // Taken before the revert runs, since Dicts() is read again below for the revert's own
    // results.
    const VDict failed = API::Util::AtLeastSeverity(E_FAILED, conn->Dicts());
    // "-k" drops the open state and leaves the workspace files untouched; the files just shelved
    // stay in the twin. It also has to come before "change -d", which the server refuses while
    // files are open in the change.
    conn->Run(1, "revert -k -c", central, "//...");
    // Files the twin keeps open would hold them on central for good: the
    // shelve is refused, and the next contact takes the twin back.
    const bool open = conn->Client().Dropped() || API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts());
    if (!failed.empty()) {
      // A twin without the files would empty the local shelf at the next
      // sweep: the shelve is refused instead. A twin made just now goes.
      Broker()->RelayResults(failed);
      // A twin from an earlier shelve that still holds shelved files is refused by the server; the
      // guard lets that refusal pass and the twin stays.
      conn->Run(1, "change -d", central);
      Err::ThrowId(MsgBroker::CentralShelveFailed);
    }
    // Thrown before the note is written: the record then has the mirror but not ActCentral, which
    // is the state RunShelve leaves marked.
    if (open) Err::ThrowId(MsgBroker::CentralShelveFailed);
  }

  // Last on purpose: ActCentral makes RunShelve write the link and drop the mark, so it may stand
  // in the record only once the files are shelved and no longer open.
  ShelveNote note = ReadShelveNote();
  note.action = ShelveNote::ActCentral;
  note.central = central;
  note.mirror = mirror;
  WriteShelveNote(note);
}

void Shelve::CopyDeleteToCentral(const std::string& mirror, const VDict& records) {
  if (Log::IsDebug(2))
    Log::Debug() << "Shelve::CopyDeleteToCentral() mirror=" << mirror << " vFile.sz=" << records.size()
                 << std::endl;
  UpdateCentralClient(mirror, false);
  API::PDict localSpec = LocalSpec("change", args.change);
  // Nothing is made here: without a confirmed twin there is nothing to remove, and RunShelveDelete
  // goes on with the local delete.
  API::PDict twin = MirrorToCentralChangelist(localSpec, mirror, false);
  if (!twin) return;
  const std::string central = twin.Get(Const::Field::Change.c_str());
  Conn::PSpecListAccess changes = CentralChanges(mirror);
  Conn::PConnection conn = changes->Conn();
  conn->Client().SetClient(twin.Get(Const::Field::Client.c_str()).c_str());
  const std::vector<std::string> paths =
      Mapper::MapAll(*this, conn, mirror, API::Util::ValuesOf(records, "depotFile"));
  conn->Run(IsTagged() ? 1 : 0, "shelve -d -c", central, paths);
  // One row is enough to show that the twin is still in use. If it held a and b and only a was
  // removed, b is found and both the twin and the link stay; the "opened" query does the same for
  // open files.
  conn->Run(1, "files -m1", "//...@=" + central);
  if (conn->Tagged()) return;
  conn->Run(1, "opened -m1 -c", central);
  if (conn->Tagged()) return;

  // The server does not delete a change that has jobs attached, so they are taken off first.
  if (!API::PDict::ListValues(twin, Const::Field::Jobs.c_str()).empty()) {
    API::Util::RemoveVarList(*twin, Const::Field::Jobs);
    conn->WriteSpecInput("change", twin, "-u");
  }
  changes->Delete(central, "");
  // The link goes after the twin. A stop in between leaves a link to a missing change, which
  // CentralChangelist answers with null; the other order could leave a twin that no local change
  // names.
  API::PDict extra = API::PDict::FromExtraInfo(Description(localSpec));
  extra->RemoveVar(Const::Extra::MirrorStream.c_str());
  extra->RemoveVar(Const::Extra::CentralChangelist.c_str());
  localSpec.SetVar(Const::Field::Description, extra.ToExtraInfo());
  UserConn()->WriteSpecInput("change", localSpec, "-u");
}

std::string Shelve::CopyChangelistSpec(const API::PDict& localSpec, const std::string& mirror) {
  if (Log::IsDebug(2))
    Log::Debug() << "Shelve::CopyChangelistSpec() mirrorChangelist=" << localSpec.Get(Const::Field::Change.c_str())
                 << std::endl;
  API::PDict twin = MirrorToCentralChangelist(localSpec, mirror, true);
  // Null here means that no linked twin was confirmed and no new change could be made.
  if (!twin) Err::ThrowId(MsgBroker::NoCentralChange);
  const std::vector<std::string> jobs = API::PDict::ListValues(localSpec, Const::Field::Jobs.c_str());
  // Local jobs replace the twin's, they are not merged. When the local change has none, the twin
  // keeps those it has.
  if (!jobs.empty()) {
    // List values sit in numbered fields, so writing two jobs over three would leave the third
    // behind.
    API::Util::RemoveVarList(*twin, Const::Field::Jobs);
    API::Util::SetVarList(twin, Const::Field::Jobs.c_str(), jobs);
    CentralChanges(mirror)->Write(twin, "-u");
  }
  return twin.Get(Const::Field::Change.c_str());
}

API::PDict Shelve::MirrorToCentralChangelist(const API::PDict& localSpec, const std::string& mirror,
                                             bool createIfMissing) {
  const std::string local = localSpec.Get(Const::Field::Change.c_str());
  if (Log::IsDebug(2))
    Log::Debug() << "Shelve::MirrorToCentralChangelist() mirrorChangelist=" << local
                 << " createIfMissing=" << (createIfMissing ? 1 : 0) << std::endl;
  const API::PDict extra = API::PDict::FromExtraInfo(Description(localSpec));
  // The twin names its local change, also after a sweep: the link is
  // confirmed through it.
  API::PDict back(API::PDict::NewDict);
  back.SetVar(Const::Extra::SandboxChangelist, local);
  // The twin gets the local free text and the back link alone; the local change's own link fields
  // are not carried over.
  const std::string description =
      API::PDict::ToExtraInfoWithPre(extra.GetStr(Const::Extra::Pre), back);

  Conn::PSpecListAccess changes = CentralChanges(mirror);
  if (!changes) return API::PDict();
  // The number from the local description is just a candidate. One that fails a check counts as no
  // twin, so with createIfMissing a fresh change is made and the change named there is left
  // untouched.
  API::PDict twin = CentralChangelist(extra.GetStr(Const::Extra::CentralChangelist), mirror, local);
  if (twin) {
    twin.SetVar(Const::Field::Description, description);
    changes->Conn()->Client().SetClient(twin.Get(Const::Field::Client.c_str()).c_str());
    changes->Write(twin, "-u");
  } else if (createIfMissing) {
    // Set before NewChange, because a new change belongs to the connection's current client, and
    // CentralChangelist later accepts the twin only in the mirror's central client.
    changes->Conn()->Client().SetClient(FetchCentralClientName(mirror).c_str());
    const int number = changes->Conn()->NewChange(description);
    if (number > 0) twin = changes->One(std::to_string(number));
  }
  if (Log::IsDebug(3))
    Log::Debug() << "Shelve::MirrorToCentralChangelist() centralChangelist="
                 << (twin ? twin.Get(Const::Field::Change.c_str()) : std::string()) << std::endl;
  return twin;
}

API::PDict Shelve::CentralChangelist(const std::string& central, const std::string& mirror,
                                     const std::string& localChange) {
  if (Log::IsDebug(2)) Log::Debug() << "Shelve::CentralChangelist cent=" << central << std::endl;
  // Each refusal traces its reason at level 3 and looks like "no twin" to the caller.
  auto fails = [&](const std::string& why) {
    if (Log::IsDebug(3)) Log::Debug() << "Shelve::CentralChangelist " << central << why << std::endl;
    return API::PDict();
  };
  if (central.empty()) {
    if (Log::IsDebug(3)) Log::Debug() << "Shelve::CentralChangelist empty" << std::endl;
    return API::PDict();
  }
  Conn::PSpecListAccess changes = CentralChanges(mirror);
  if (!changes || !changes->Exists(central)) return fails(" !exists");
  const API::PDict spec = changes->One(central);
  if (!spec) return fails(" null");
  const std::string status = spec.Get(Const::Field::Status.c_str());
  if (status != Const::Change::Pending) return fails(" Status=" + status + " != pending");
  const std::string user = spec.Get("User");
  if (user != ServiceUser()) return fails(" User=" + user + " != serviceUser(" + ServiceUser() + ")");
  // The link lives in a description the user may edit: only a change that
  // names this local change back and lives in the mirror's central client
  // is its twin.
  const std::string client = spec.Get(Const::Field::Client.c_str());
  if (client.empty() || client != FetchCentralClientName(mirror)) return fails(" Client=" + client + " not the mirror's");
  const std::string back = API::PDict::FromExtraInfo(Description(spec)).GetStr(Const::Extra::SandboxChangelist);
  // The empty test matters: a change without a back link gives "", which would otherwise equal an
  // empty localChange.
  if (localChange.empty() || back != localChange)
    return fails(" SandboxChangelist=" + back + " != " + localChange);
  if (Log::IsDebug(3)) Log::Debug() << "Shelve::CentralChangelist() returning PDict" << std::endl;
  return spec;
}

void Shelve::DeleteCentralIfOurs(const std::string& mirror, const std::string& localChange,
                                 const std::string& central) {
  const API::PDict twin = CentralChangelist(central, mirror, localChange);
  if (!twin) return;
  const std::string client = twin.Get(Const::Field::Client.c_str());
  // A second condition before anything is deleted: even a confirmed twin is kept when its client's
  // name lacks the sandbox prefix.
  if (!API::StrOps::StartsWith(client, kSandboxClientPrefix)) return;
  Conn::PConnection conn = CentralChanges(mirror)->Conn();
  conn->Client().SetClient(client.c_str());
  DeletePendingChange(conn, central, "", true);
}

void Shelve::DeleteCorrespondingCentral(Base& command, const std::string& localChange,
                                        const std::string& central, const std::string& mirror) {
  if (Log::IsDebug(2))
    Log::Debug() << "Shelve::DeleteCorrespondingCentral() sandChangeNum=" << localChange << std::endl;
  // The three values come from the caller because the local change, and the link in it, can no
  // longer be read; with one of them empty there was no link to follow.
  if (localChange.empty() || central.empty() || mirror.empty()) return;
  Shelve sweeper = SweepCopy(command);
  sweeper.ThrowIfCentralUnreachable(mirror);
  if (sweeper.CentralPortOfStream(mirror).empty()) return;
  sweeper.DeleteCentralIfOurs(mirror, localChange, central);
}

void Shelve::TakeBackCutTwins(const std::string& mirror, const Conn::PConnection& conn, const std::string& client) {
  const std::string root = Broker()->SandboxRoot();
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  // "-l" asks for full descriptions; the short form is cut off and could lose the
  // SandboxChangelist line read below.
  conn->Run(1, "changes -l -s pending -c", client);
  for (const API::PDict& d : conn->AllTagged()) {
    const std::string twin = d.Get("change");
    const std::string local = API::PDict::FromExtraInfo(d.Get("desc")).GetStr(Const::Extra::SandboxChangelist);
    // A change without a back link, or of another user, was not made as a twin and is left alone.
    if (twin.empty() || local.empty() || d.Get("user") != ServiceUser()) continue;
    const API::PDict spec = LocalSpecIfExists("change", local);
    const bool pending = spec && spec.Get(Const::Field::Status.c_str()) == Const::Change::Pending;
    std::unique_ptr<SubmitLock> held;
    // A local change that is gone or submitted needs no lock, and its twin goes on to be deleted.
    if (pending) {
      try {
        // The lock is that of the local change's owner and client, who need not be the user of
        // this command. It is held to the end of this round, so no shelve there can start while
        // the twin is judged and removed.
        held.reset(new SubmitLock(root, spec.Get("User"), spec.Get(Const::Field::Client.c_str()),
                                  MsgBroker::ShelveRunning));
      } catch (...) {
        // Its client's shelve or submit runs: the twin may be the one it
        // is making.
        continue;
      }
    }
    conn->Run(1, "opened -m1 -c", twin);
    const bool opened = static_cast<bool>(conn->Tagged());
    // With twin 40 naming local change 12: if 12 is pending and names 40, just the files open in
    // 40 are reverted. If 12 names 41, names nothing or is no longer pending, 40 is deleted.
    if (pending && API::PDict::FromExtraInfo(Description(spec)).GetStr(Const::Extra::CentralChangelist) == twin) {
      // The shelf it holds is the linked one's; a shelve again cut short
      // opened files in it.
      if (opened) conn->Run(1, "revert -k -c", twin, "//...");
      continue;
    }
    if (Log::IsDebug(2)) Log::Debug() << "Shelve::TakeBackCutTwins() " << mirror << " " << twin << std::endl;
    DeletePendingChange(conn, twin, "", true);
  }
}

Conn::PSpecListAccess Shelve::CentralChanges(const std::string& mirror) {
  const std::string port = CentralPortOfStream(mirror);
  // A null access stands for a mirror without a known central port; callers that may come first,
  // such as CentralChangelist, test for it.
  if (port.empty()) return Conn::PSpecListAccess();
  Conn::PSpecs specs = CentralAsServiceUser(port);
  return specs ? specs->Changes() : Conn::PSpecListAccess();
}

Conn::PConnection Shelve::CentralConnOfMirror(const std::string& mirror) {
  // Its own connection in the mirror's central client: a shelve sends the
  // files from the workspace, and nothing from outside its root.
  Conn::PConnection conn = Broker()->ConnectCentral(CentralPortOfStream(mirror), ServiceUser(), ClientRoot());
  // The twin's files are opened and shelved through this connection, so it has to work in the same
  // client that the twin belongs to.
  conn->Client().SetClient(FetchCentralClientName(mirror).c_str());
  return conn;
}

}  // namespace Cmd
