// The sweep of a mirror's shelves after a pull: each local change linked to
// a twin loses the shelved files the twin no longer holds, and the files
// that now equal the head revision on both servers; a change whose shelf
// ends up empty, or whose twin is gone, goes on both servers.

#include <ostream>
#include <unordered_set>

#include "sandbox/cmd/shelve.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/fileopenaction.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"

namespace Cmd {

namespace {

// A move's source counts as a delete, so the same test serves a shelved action and a head
// revision's action.
bool IsDeleting(const std::string& action) {
  const unsigned open = API::FileOpenActionFromString(action);
  return open == API::FileOpenDelete || open == API::FileOpenMoveDelete;
}

}  // namespace

// Lists the files shelved in the change, one record each; "@=" picks the shelved revisions. A
// change with nothing shelved gives an empty list, which PostPullSweepOne takes as an answer and
// not as a failure.
VDict Shelve::Shelved(const Conn::PConnection& conn, const std::string& change) {
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "files", "//...@=" + change);
  return conn->AllTagged();
}

void Shelve::PostPullSweep(Base& command, const std::string& mirror, bool report) {
  if (Log::IsDebug(2)) Log::Debug() << "Shelve::PostPullSweep() " << mirror << std::endl;
  if (mirror.empty()) return;
  // Only this client's changes: another client's cannot be swept from
  // here, and its failure would stop the sweep of the rest.
  Conn::PConnection conn = command.UserConn();
  // -l asks for whole descriptions: the link to the mirror is read from the extra info in them,
  // and a shortened text could lose it.
  conn->Run(1, "changes -l -s pending -c", command.ClientName());
  std::vector<std::string> linked;
  for (const API::PDict& d : conn->AllTagged())
    if (API::PDict::FromExtraInfo(d.Get("desc")).GetStr(Const::Extra::MirrorStream) == mirror)
      linked.push_back(d.Get("change"));
  if (linked.empty()) return;
  Shelve sweeper = SweepCopy(command);
  for (const std::string& change : linked) sweeper.PostPullSweepOne(change, report);
}

// centralShelf is read once, while localShelf is read again after files are removed from it, so
// the test near the end judges what is left and not what was there at the start.
void Shelve::PostPullSweepOne(const std::string& localChange, bool report) {
  if (Log::IsDebug(2)) Log::Debug() << "Shelve::PostPullSweepOne() " << localChange << std::endl;
  Conn::PConnection local = UserConn();
  local->Run(1, "change -o", localChange);
  const API::PDict localSpec = local->Tagged();
  if (!localSpec) return;
  const API::PDict extra = API::PDict::FromExtraInfo(localSpec.Get(Const::Field::Description.c_str()));
  const std::string mirror = extra.GetStr(Const::Extra::MirrorStream);
  const std::string central = extra.GetStr(Const::Extra::CentralChangelist);

  const API::PDict twin = MirrorToCentralChangelist(localSpec, mirror, false);
  // No twin is left to name the central change, so the message takes its number from the local
  // description.
  if (!twin) {
    if (Log::IsDebug(3))
      Log::Debug() << "Shelve::PostPullSweepOne() central change " << central << " no longer exists" << std::endl;
    DeletePendingChange(local, localChange, Const::Flag::Force);
    ReportIf(*this, report, MsgBroker::MirrorShelfDeleted, localChange, "");
    ReportIf(*this, report, MsgBroker::CentralChangeGone, central, "");
    return;
  }
  const std::string twinChange = twin.Get(Const::Field::Change.c_str());
  Conn::PConnection conn = CentralChanges(mirror)->Conn();
  // The shelf commands below act for the twin's own client, as a shelf belongs to the client of
  // its change.
  conn->Client().SetClient(twin.Get(Const::Field::Client.c_str()).c_str());

  VDict localShelf;
  bool remains = true;
  const VDict centralShelf = Shelved(conn, twinChange);
  if (centralShelf.empty()) {
    if (Log::IsDebug(3))
      Log::Debug() << "Shelve::PostPullSweepOne() central change " << central << " holds no shelved files"
                   << std::endl;
  } else {
    localShelf = Shelved(local, localChange);
    if (!localShelf.empty()) {
      std::unordered_set<std::string> held;
      for (const API::PDict& d : centralShelf) held.insert(d.Get("depotFile"));
      // Results pair with localShelf by index, as the loop below needs. If local files a and b map
      // to A and B and central holds A alone, b goes into gone.
      const std::vector<std::string> mapped =
          Mapper::MapAll(*this, conn, mirror, API::Util::ValuesOf(localShelf, "depotFile"));
      std::vector<std::string> gone;
      for (size_t i = 0; i < localShelf.size() && i < mapped.size(); ++i)
        if (!held.count(mapped[i])) gone.push_back(localShelf[i].Get("depotFile"));
      // Without this test an empty list would reach "shelve -d" with no file arguments, which
      // removes the whole shelf.
      if (!gone.empty()) {
        ReportIf(*this, report, MsgBroker::SweepingRemovedFiles, localChange, central);
        local->Run(1, "shelve -dc", localChange, gone);
      }
    }
    localShelf = Shelved(local, localChange);

    std::vector<std::string> head;
    for (const API::PDict& d : localShelf) {
      const std::string file = d.Get("depotFile");
      // A shelved delete has no content to compare; it equals head when the head revision is
      // itself a delete. With no fstat record the file stays shelved.
      if (IsDeleting(d.Get("action"))) {
        local->Run(1, "fstat", file);
        const API::PDict stat = local->Tagged();
        if (stat && IsDeleting(stat.Get("headAction"))) head.push_back(file);
        continue;
      }
      Conn::SeverityGuard fatalOnly(local, 4, true);
      // Compares head with the shelved revision. An answer other than "identical", or none, as for
      // a file without a head revision, keeps the file on the shelf.
      local->Run(1, "diff2", file, file + "@=" + localChange);
      const API::PDict diff = local->Tagged();
      if (diff && diff.Get("status") == "identical") head.push_back(file);
    }
    if (!head.empty()) {
      ReportIf(*this, report, MsgBroker::SweepingMirrorShelf, localChange, "");
      const std::vector<std::string> paths = Mapper::MapAll(*this, conn, mirror, head);
      local->Run(1, "shelve -dc", localChange, head);
      localShelf = Shelved(local, localChange);
      ReportIf(*this, report, MsgBroker::SweepingCentralShelf, central, "");
      Conn::SeverityGuard fatalOnly(conn, 4, true);
      conn->Run(1, "shelve -dc", central, paths);
      conn->Run(1, "files", "//...@=" + twinChange);
      remains = static_cast<bool>(conn->Tagged());
    }
  }
  // Both changes stay when each shelf still holds something. With two shelved files that both
  // equal head, localShelf is empty here and both changes go.
  if (!centralShelf.empty() && !localShelf.empty() && remains) return;
  // The twin goes first: the link sits in the local change, so a throw here leaves a later sweep
  // able to find the pair.
  DeletePendingChange(conn, twinChange, "", true);
  DeletePendingChange(local, localChange, Const::Flag::Force);
  ReportIf(*this, report, MsgBroker::MirrorShelfDeleted, localChange, "");
  ReportIf(*this, report, MsgBroker::CentralShelfDeleted, twinChange, "");
  ReportIf(*this, report, MsgBroker::CentralShelfEmpty, "", "");
}

}  // namespace Cmd
