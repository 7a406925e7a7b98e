// The command base's client switching: the command's client moved to a
// stream, the all-depots view and the service client's depots, clients
// detached from streams, populating a stream through the service client,
// discarding a pending change, and the auto-unshelve with the text that
// records where each shelved file came from.

#include <algorithm>
#include <set>
#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"

namespace Cmd {

namespace {

const char* const kView = "View";

void Trace(const std::string& line) {
  if (Log::IsDebug(2)) Log::Debug() << line << std::endl;
}

bool IsGroupHeader(const std::string& line) {
  return line.size() > 2 && line.front() == '[' && line.back() == ']';
}

}  // namespace

std::string Base::AllDepotsViewLine(const std::string& client, const std::string& depot) {
  return API::PathOps::ViewLine(API::PathOps::DepotWildcardOf(depot),
                                API::PathOps::MakeDepotPath(client, depot, Const::Path::Wildcard));
}

VDict Base::MoveCurrClientToStream(const std::string& stream, const std::string& change) {
  Trace("Base::MoveCurrClientToStream " + stream + " " + change);
  ThrowOnFailures();
  // The client command changes the client behind the cache.
  LocalClients()->ClearCache();
  Conn::PConnection conn = ServiceConn();
  conn->Run(IsTagged() ? 1 : 0, "client -f -s -S", API::StrOps::WithAt(stream, change), ClientName());
  return conn->Dicts();
}

VDict Base::SwitchCurrClientToStream(const std::string& stream, const std::string& change,
                                     const Conn::ClientUser::RowHandler& each) {
  const VDict moved = MoveCurrClientToStream(stream, change);
  return API::Util::Concat(moved, SyncAsUser({}, each));
}

bool Base::CurrentStreamIsMirror() {
  const std::string stream = CurrentStreamName();
  return API::PathOps::IsStreamPath(stream) && IsServiceMainline(LocalStreamSpec(stream));
}

bool Base::ClientHasAllWrite() {
  const std::string options = LocalSpec("client", ClientName()).Get(Const::Field::Options.c_str());
  return options.find(Const::ClientOption::NoAllWrite) == std::string::npos &&
         options.find(Const::ClientOption::AllWrite) != std::string::npos;
}

bool Base::ClientViewIsEmpty() {
  return API::PDict::ListValues(LocalSpec("client", ClientName()), kView).empty();
}

void Base::SwitchClientToAllDepots(const std::string& client) {
  Trace("Base::SwitchClientToAllDepots() " + client);
  ServiceClientLock lock(broker->SandboxRoot(), client == Const::ServiceClient);
  std::vector<std::string> lines;
  for (const std::string& depot : LocalDepots()->IDList()) lines.push_back(AllDepotsViewLine(client, depot));
  // Another process may have moved the client since it was read.
  LocalClients()->Forget(client);
  API::PDict spec = LocalClients()->One(client);
  // Every copy pass and check of a mirror ends here: a client already on
  // that view is not written again.
  if (spec && spec.Get(Const::Field::Stream.c_str()).empty() && API::PDict::ListValues(spec, kView) == lines)
    return;
  spec->RemoveVar(Const::Field::Stream.c_str());
  API::Util::RemoveVarList(*spec, kView);
  API::Util::SetVarList(spec, kView, lines);
  LocalClients()->Write(spec, "");
}

void Base::AddDepotToSandboxClient(const std::string& depot) {
  Trace("Base::AddDepotToSandboxClient() " + depot);
  ServiceClientLock lock(broker->SandboxRoot());
  ThrowOnFailures();
  API::PDict spec = LocalSpec("client", Const::ServiceClient);
  API::Util::AppendVarN(spec, kView, AllDepotsViewLine(Const::ServiceClient, depot));
  LocalClients()->Write(spec, "");
}

bool Base::ClientMapsDepot(const std::string& client, const std::string& depot) {
  return API::Util::ContainsVarN(LocalSpec("client", client), kView, AllDepotsViewLine(client, depot));
}

void Base::DetachClientFromStream(const std::vector<std::string>& clients) {
  Trace("Base::DetachClientFromStream() " + API::StrOps::Join(", ", clients));
  ThrowOnFailures();
  if (clients.empty()) return;
  ServiceClientLock lock(broker->SandboxRoot(), API::Util::Contains(clients, Const::ServiceClient));
  for (const std::string& client : clients) {
    API::PDict spec = LocalClients()->One(client);
    spec.SetVar(Const::Field::Stream, "");
    API::Util::RemoveVarList(*spec, kView);
    LocalClients()->Write(spec, "");
  }
}

void Base::PopulateStream(const std::string& stream) {
  ServiceClientLock lock(broker->SandboxRoot());
  ThrowOnFailures();
  Conn::PConnection conn = ServiceConn();
  RevertKeepFiles(conn);
  SwitchClientToStream(Const::ServiceClient, stream);
  // Each of these says a row a file, which nothing reads.
  conn->RunEach(Conn::KeepNone, 0, "sync -k");
  // The populate's submit runs the local server's change triggers, which
  // call another broker process: it may need the lock meanwhile.
  ServiceClientLock::Released([&] { conn->RunEach(Conn::KeepNone, 0, "populate -r -S", stream); });
  SwitchClientToAllDepots(Const::ServiceClient);
  conn->RunEach(Conn::KeepNone, 0, "sync -k //...#none");
}

void Base::DeletePendingChange(const Conn::PConnection& conn, const std::string& change,
                               const std::string& option, bool keepFiles) {
  Trace("Base::DeletePendingChange() " + change);
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "fixes -c", change);
  const std::vector<std::string> jobs = API::Util::ValuesOf(conn->AllTagged(), "Job");
  if (!jobs.empty()) conn->Run(1, "fix -dc", change, jobs);
  conn->Run(1, keepFiles ? "revert -k -c" : "revert -c", change, "//...");
  conn->Run(1, "shelve -dc", change);
  conn->Run(1, "change -d", option, change);
}

std::string Base::OpenedFilesText(const std::unordered_map<std::string, VDict>& groups) {
  std::vector<std::string> changes = API::Util::Keys(groups);
  std::sort(changes.begin(), changes.end());
  std::string text;
  for (const std::string& change : changes) {
    text += "[" + change + "]\n";
    const VDict& rows = groups.at(change);
    if (rows.empty()) text += "\n";
    for (const API::PDict& row : rows) text += row.Get("depotFile") + "\n";
  }
  return text;
}

std::map<std::string, std::vector<std::string>> Base::ParseOpenedFilesText(const std::string& text) {
  std::map<std::string, std::vector<std::string>> groups;
  bool inGroup = false;
  std::string current;
  for (const std::string& line : API::StrOps::LinesOf(text)) {
    if (line.empty()) continue;
    if (IsGroupHeader(line)) {
      current = line.substr(1, line.size() - 2);
      inGroup = true;
    } else if (inGroup) {
      groups[current].push_back(line);
    }
  }
  return groups;
}

void Base::AutoUnshelve(bool relay, bool resume) {
  const API::PDict shelf = FindAutoShelveChange();
  if (shelf) RestoreAutoShelf(shelf, relay, resume);
}

bool Base::RestoreAutoShelf(const API::PDict& shelf, bool relay, bool resume) {
  const std::string change = shelf.Get(Const::Field::Change.c_str());
  Conn::PConnection conn = UserConn();
  conn->Run(1, "opened");
  const VDict opened = conn->AllTagged();
  if (!resume && !opened.empty()) Err::Throw(MsgBroker::OpenedNoUnshelve, change);
  // Resumed, a file already open is back where it was, or still waits in
  // the shelf's own change for its way back.
  std::set<std::string> open;
  std::set<std::string> inShelf;
  for (const API::PDict& d : opened) {
    open.insert(d.Get("depotFile"));
    if (d.Get("change") == change) inShelf.insert(d.Get("depotFile"));
  }
  std::set<std::string> shelved;
  if (resume) {
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    conn->Run(1, "fstat -Rs -T depotFile -e", change, "//...");
    for (const API::PDict& d : conn->AllTagged()) shelved.insert(d.Get("depotFile"));
  }

  bool restored = true;
  std::map<std::string, std::vector<std::string>> groups =
      ParseOpenedFilesText(shelf.Get(Const::Field::Description.c_str()));
  for (const std::string& file : inShelf) {
    bool listed = false;
    for (const auto& group : groups) listed = listed || API::Util::Contains(group.second, file);
    if (!listed) groups[Const::Change::Default].push_back(file);
  }
  for (const auto& group : groups) {
    std::vector<std::string> reopen;
    std::vector<std::string> unshelve;
    for (const std::string& file : group.second) {
      if (!resume)
        unshelve.push_back(file);
      else if (inShelf.count(file))
        reopen.push_back(file);
      else if (!open.count(file) && shelved.count(file))
        unshelve.push_back(file);
    }
    if (reopen.empty() && unshelve.empty()) continue;
    std::string target = group.first;
    if (!IsPendingChange(target)) {
      broker->Report(MsgBroker::UnshelveToDefault, target);
      target = Const::Change::Default;
    }
    try {
      if (!reopen.empty()) {
        conn->Run(1, "reopen -c", target, reopen);
        if (API::Util::FirstAtLeastSeverity(E_WARN, conn->Dicts())) restored = false;
      }
      if (unshelve.empty()) continue;
      // What a cut left in the workspace came from this very shelf: the
      // shelf's copy goes over it.
      if (resume)
        conn->Run(IsTagged() ? 1 : 0, "unshelve -f -s", change, "-c", target, unshelve);
      else
        conn->Run(IsTagged() ? 1 : 0, "unshelve -s", change, "-c", target, unshelve);
    } catch (...) {
      broker->Report(MsgBroker::AutoShelfKept, change);
      throw;
    }
    const VDict results = conn->Dicts();
    if (API::Util::FirstAtLeastSeverity(E_WARN, results)) restored = false;
    if (relay) broker->RelayResults(results);
  }
  // A file the unshelve could not bring back lives on only in the shelf.
  if (!restored) {
    broker->Report(MsgBroker::AutoShelfKept, change);
    return false;
  }
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run("shelve -d -c", change);
  LocalChanges()->Delete(change, Const::Flag::Force);
  return true;
}

}  // namespace Cmd
